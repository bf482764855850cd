// A stand-in for the vendor runtime: records every call and answers from settable fields.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "render/ngx_bridge/ngx_bridge.h"

namespace zerel::test {

// The operations below capture nothing and reach their fake through current(), so one fake can
// answer at a time. Tests set the answer fields before calling the bridge and read the counters
// and maps afterwards.
struct NgxFake {
    std::vector<NgxExtensionRecord> instance_names;
    std::vector<NgxExtensionRecord> device_names;
    int32_t support_code = 0;
    // The value 1 stands for success. A test puts a 0xBAD code in one of these to make that single
    // operation fail.
    NgxResult init_code = 1, capability_code = 1, evaluate_code = 1, create_code = 1, release_code = 1;
    int32_t available = 1;
    int inits = 0, shutdowns = 0, destroyed_parameters = 0, releases = 0, evaluations = 0;
    std::vector<std::string> calls;
    // A double holds every uint32_t, int32_t and float exactly, so one map serves the three
    // numeric setters. Setting a name again replaces the earlier value.
    std::map<std::string, double> numbers;
    std::map<std::string, const void*> pointers;
    std::vector<NgxBridgeResource> resources;
    // Their addresses serve as the opaque parameter and feature handles; the values are not used.
    int parameter_block = 0, feature = 0;
    NgxProcResolver instance_procs = nullptr, device_procs = nullptr;

    // Returns a reference to the pointer, so that operations() and the destructor of BoundNgxFake
    // can assign through it.
    static NgxFake*& current() {
        static NgxFake* fake = nullptr;
        return fake;
    }
    static NgxExtensionRecord name(const char* text) {
        NgxExtensionRecord record{};
        // The record starts zeroed and at most size minus one bytes are copied, so the name ends
        // in a NUL even when text is too long.
        std::strncpy(record.name, text, sizeof record.name - 1);
        return record;
    }

    NgxOperations operations() {
        // Must be set before an operation runs, since each of them that reads or counts something
        // dereferences current().
        current() = this;
        NgxOperations ops{};
        // Hands out the vector's own storage. The pointer holds until the test changes
        // instance_names; device_extensions does the same with device_names.
        ops.instance_extensions = [](const NgxIdentity*, uint32_t* count,
                                     const NgxExtensionRecord** records) {
            *count = static_cast<uint32_t>(current()->instance_names.size());
            *records = current()->instance_names.data();
            return NgxResult{1};
        };
        ops.feature_requirements = [](void*, void*, const NgxIdentity*, uint8_t requirement[264]) {
            // Fills just the first four bytes, where the bridge reads the support code; the rest
            // of the block stays as the caller left it.
            std::memcpy(requirement, &current()->support_code, 4);
            return NgxResult{1};
        };
        ops.device_extensions = [](void*, void*, const NgxIdentity*, uint32_t* count,
                                   const NgxExtensionRecord** records) {
            *count = static_cast<uint32_t>(current()->device_names.size());
            *records = current()->device_names.data();
            return NgxResult{1};
        };
        ops.init = [](const NgxIdentity*, void*, void*, void*, NgxProcResolver instance_procs,
                      NgxProcResolver device_procs) {
            // Counts the attempt before answering, so a refused init shows up in inits too.
            ++current()->inits;
            current()->instance_procs = instance_procs;
            current()->device_procs = device_procs;
            return current()->init_code;
        };
        ops.capability_parameters = [](NgxParameters** out) {
            *out = reinterpret_cast<NgxParameters*>(&current()->parameter_block);
            return current()->capability_code;
        };
        ops.destroy_parameters = [](NgxParameters*) {
            ++current()->destroyed_parameters;
            return NgxResult{1};
        };
        ops.create_feature1 = [](void*, void*, int32_t, NgxParameters*, NgxFeature** out) {
            // Records the entry point's name, so a test can tell how many creations reached the
            // runtime and by which of the two calls.
            current()->calls.push_back("create_feature1");
            if (!ngx_bridge_failed(current()->create_code))
                *out = reinterpret_cast<NgxFeature*>(&current()->feature);
            return current()->create_code;
        };
        ops.create_feature = [](void*, int32_t, NgxParameters*, NgxFeature** out) {
            current()->calls.push_back("create_feature");
            *out = reinterpret_cast<NgxFeature*>(&current()->feature);
            return current()->create_code;
        };
        ops.evaluate = [](void*, NgxFeature*, NgxParameters*) {
            ++current()->evaluations;
            return current()->evaluate_code;
        };
        ops.release_feature = [](NgxFeature*) {
            ++current()->releases;
            return current()->release_code;
        };
        ops.shutdown1 = [](void*) {
            ++current()->shutdowns;
            return NgxResult{1};
        };
        ops.set_uint = [](NgxParameters*, const char* name, uint32_t v) { current()->numbers[name] = v; };
        ops.set_int = [](NgxParameters*, const char* name, int32_t v) { current()->numbers[name] = v; };
        ops.set_float = [](NgxParameters*, const char* name, float v) { current()->numbers[name] = v; };
        ops.set_pointer = [](NgxParameters*, const char* name, const void* v) {
            current()->pointers[name] = v;
            // Each pointer is noted by name, but these two resources are also copied by value, so
            // a test can read their fields after the evaluation has returned.
            if (v && (std::string(name) == "Color" || std::string(name) == "Output"))
                current()->resources.push_back(*static_cast<const NgxBridgeResource*>(v));
        };
        // Ignores the name asked for: any integer query gets the availability answer.
        ops.get_int = [](NgxParameters*, const char*, int32_t* v) {
            *v = current()->available;
            return NgxResult{1};
        };
        return ops;
    }
};

// Binds a fake for one test and unbinds it afterwards.
struct BoundNgxFake : NgxFake {
    BoundNgxFake() {
        const NgxOperations ops = operations();
        ngx_bridge_bind_operations(&ops);
    }
    ~BoundNgxFake() {
        // Unbinds before clearing current(), so no bound operation is left to find it null.
        // Contexts must be destroyed earlier than this, because their destruction calls the
        // runtime.
        ngx_bridge_bind_operations(nullptr);
        current() = nullptr;
    }
};

}  // namespace zerel::test
