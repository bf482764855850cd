// A stand-in for .NET's libhostfxr.so in the managed host tests: the three
// hosting exports and, behind the delegate, a tiny bridge whose methods spin
// bound bodies. Words of the form "fake-<knob>=<value>" in the runtime
// configuration file change its answers (results, ABI version, missing
// methods, error length, drained counts).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gameplay/game_api.h"
#include "script/tests/fake_hostfxr/fake_hostfxr_log.h"

namespace {

// Plays the .NET hosting library far enough for a host to start and make its game calls without a
// runtime. Initialization reads the knobs from the configuration file, the delegate request hands
// out a resolver, and the resolver looks names up in a table of plain C++ functions. Those
// functions share globals: the knobs, the bound entities, the last error text and the call record.
// A Bind therefore shapes later Ticks, and a failure is explained by a following GetError.
struct Knobs {
    int32_t init = 0;
    bool init_null = false;
    int32_t delegate = 0;
    int32_t abi = 7;
    std::string missing;  // a method name whose resolution fails
    bool error_length_set = false;
    int32_t error_length = 0;
    int32_t animations = 0;
};

Knobs knobs;
std::string error_text;
// An id bound twice is listed twice and turns twice as far per tick, until a reset empties the
// list.
std::vector<uint32_t> bound;

// Counts run from the moment the library is loaded; no call here sets them back.
FakeHostfxrLog log_record;

// Returns the text after the first match, up to a blank, quote, comma or brace, or an empty string
// when the knob is absent. The = in the key keeps names apart: a search for init does not stop at
// fake-init-null=1.
std::string knob(const std::string& text, const std::string& name) {
    const std::string key = "fake-" + name + "=";
    const size_t at = text.find(key);
    if (at == std::string::npos) return {};
    const size_t start = at + key.size();
    const size_t end = text.find_first_of(" \t\r\n\",}", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Keeps the text for a later GetError. Success does not clear it, so it only has meaning right
// after a failed call.
int32_t fail(std::string text) {
    error_text = std::move(text);
    return 1;
}

void copy_text(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text); }

// ---- The bridge ---------------------------------------------------------------------

int32_t bridge_load(const uint8_t* path, uint32_t length) {
    std::string text(reinterpret_cast<const char*>(path), length);
    copy_text(log_record.loaded_game, sizeof log_record.loaded_game, text.c_str());
    // Matches anywhere in the path, folders included; a test asks for the failure by naming its
    // file broken.dll.
    if (text.find("broken") != std::string::npos) return fail("Could not load the game assembly");
    return 0;
}
int32_t bridge_abi() { return knobs.abi; }
int32_t bridge_bind(uint32_t entity, const uint8_t* name, uint32_t length) {
    std::string text(reinterpret_cast<const char*>(name), length);
    if (text != "Sandbox.Spin") return fail("Unknown C# script '" + text + "'");
    bound.push_back(entity);
    return 0;
}
// Bodies are matched by id, not by array position. 60 ticks of 1/60 add up to a turn of 35.
int32_t bridge_tick(zerel::BodyState* states, uint32_t count, float step, double, uint32_t) {
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t entity : bound)
            if (states[i].id == entity) states[i].rotation[1] += 35.0f * step;
    return 0;
}
int32_t bridge_frame(zerel::BodyState*, uint32_t, zerel::CollisionBounds*, uint32_t, zerel::ViewState* view,
                     float step, double) {
    if (view->keys & 1) view->position[2] -= 3.5f * step;
    return 0;
}
// Also serves as Rebind in the table, so the resets count covers both names.
int32_t bridge_reset() {
    ++log_record.resets;
    bound.clear();
    return 0;
}
int32_t bridge_look(zerel::LookSettings*) { return 0; }
// Copies at most capacity bytes, without a terminator, but reports the full length. The
// error-length knob replaces only the reported number, not the copied bytes.
int32_t bridge_error(uint8_t* buffer, int32_t capacity) {
    const size_t n = std::min(error_text.size(), static_cast<size_t>(capacity));
    std::memcpy(buffer, error_text.data(), n);
    return knobs.error_length_set ? knobs.error_length : static_cast<int32_t>(error_text.size());
}
int32_t bridge_ui(zerel::ViewState*, const zerel::GameUiEvent*, uint32_t, zerel::UiFrameHeader*, float,
                  double) {
    return 0;
}
int32_t bridge_drain_effects(uint32_t, zerel::EffectCommand*, int32_t) { return 0; }
int32_t bridge_drain_animations(uint32_t, zerel::AnimationCommand* out, int32_t capacity) {
    for (int32_t i = 0; i < knobs.animations && i < capacity; ++i) {
        out[i] = zerel::AnimationCommand{};
        out[i].entity = 1;
        out[i].flags = 3;
    }
    // Reports the requested count even when fewer entries were written, so a test can claim more
    // than the buffer holds.
    return knobs.animations;
}

struct Method {
    const char* name;
    void* function;
};
const Method kMethods[] = {
    {"Load", reinterpret_cast<void*>(&bridge_load)},
    {"GetAbiVersion", reinterpret_cast<void*>(&bridge_abi)},
    {"Bind", reinterpret_cast<void*>(&bridge_bind)},
    {"Tick", reinterpret_cast<void*>(&bridge_tick)},
    {"Frame", reinterpret_cast<void*>(&bridge_frame)},
    {"Reset", reinterpret_cast<void*>(&bridge_reset)},
    {"Rebind", reinterpret_cast<void*>(&bridge_reset)},
    {"GetLookSettings", reinterpret_cast<void*>(&bridge_look)},
    {"GetError", reinterpret_cast<void*>(&bridge_error)},
    {"Ui", reinterpret_cast<void*>(&bridge_ui)},
    {"DrainEffects", reinterpret_cast<void*>(&bridge_drain_effects)},
    {"DrainAnimations", reinterpret_cast<void*>(&bridge_drain_animations)},
};

int32_t load_assembly_and_get_function_pointer(const char* assembly, const char* type, const char* method,
                                               const char* delegate_type, void*, void** function) {
    ++log_record.resolved;
    // The hosting API marks a method callable from unmanaged code with the pointer value -1
    // instead of a delegate type name.
    if (delegate_type != reinterpret_cast<const char*>(static_cast<intptr_t>(-1)))
        ++log_record.bad_delegate_type;
    copy_text(log_record.assembly, sizeof log_record.assembly, assembly);
    copy_text(log_record.type_name, sizeof log_record.type_name, type);
    if (knobs.missing == method) return static_cast<int32_t>(0x80070002u);
    for (const Method& m : kMethods) {
        if (std::strcmp(m.name, method) == 0) {
            *function = m.function;
            return 0;
        }
    }
    return static_cast<int32_t>(0x80131522u);
}

int32_t read_int(const std::string& text, int32_t fallback) {
    if (text.empty()) return fallback;
    // Base 0 accepts decimal and 0x forms. A code such as 0x80008089 does not fit int32_t, so it
    // is parsed as 64 bits and then narrowed, which keeps its 32 bits.
    return static_cast<int32_t>(std::stoll(text, nullptr, 0));
}

int handle_token = 0;

}  // namespace

extern "C" {

int32_t hostfxr_initialize_for_runtime_config(const char* runtime_config, const void*, void** handle) {
    ++log_record.initialized;
    copy_text(log_record.runtime_config, sizeof log_record.runtime_config, runtime_config);
    std::ifstream in(runtime_config);
    std::stringstream text;
    text << in.rdbuf();
    const std::string config = text.str();
    // Start from the defaults, so knobs of an earlier start do not linger while the library stays
    // loaded.
    knobs = Knobs{};
    knobs.init = read_int(knob(config, "init"), 0);
    knobs.init_null = knob(config, "init-null") == "1";
    knobs.delegate = read_int(knob(config, "delegate"), 0);
    knobs.abi = read_int(knob(config, "abi"), 7);
    knobs.missing = knob(config, "missing");
    // Presence is kept apart from the value, so a reported length of 0 can be requested too.
    knobs.error_length_set = !knob(config, "error-length").empty();
    knobs.error_length = read_int(knob(config, "error-length"), 0);
    knobs.animations = read_int(knob(config, "animations"), 0);
    *handle = knobs.init_null ? nullptr : &handle_token;
    return knobs.init;
}

int32_t hostfxr_get_runtime_delegate(void*, int32_t type, void** delegate) {
    // 5 is the hosting API's number for the load-assembly-and-get-function-pointer delegate, the
    // one kind offered here.
    if (type != 5) return static_cast<int32_t>(0x80008081u);
    if (knobs.delegate != 0) return knobs.delegate;
    *delegate = reinterpret_cast<void*>(&load_assembly_and_get_function_pointer);
    return 0;
}

// Only counts: functions already resolved keep working after the close.
int32_t hostfxr_close(void*) {
    ++log_record.closed;
    return 0;
}

// For the tests: what the host did.
const FakeHostfxrLog* fake_hostfxr_log() { return &log_record; }

}  // extern "C"
