// The NGX bridge's bodies: one lock over every entry point, per-device init counts, and the
// parameter writes of feature creation and evaluation.
#include "render/ngx_bridge/ngx_bridge.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

// Turns flat C calls into calls through a bound operations table, which has to be bound before the
// runtime can be reached. A context then goes through init, feature creation, any number of
// evaluations, feature release and destroy. Contexts on the same device share one runtime
// initialisation, tracked by a count per device: the first context starts the runtime and the last
// one to go shuts it down. The table and the counts are process-wide state guarded by a single
// mutex, while the parameter block and feature handle belong to each context.
static_assert(sizeof(NgxBridgeImage) == 32);
// The record is eight 32-byte images (256), two 64-byte matrices (128) and four 4-byte fields
// (16), which makes 400. The offsets below follow from that: 256 after the images, 320 and 384
// after each matrix, and 396 for the last field. A changed or reordered member stops the build
// here instead of shifting what the renderer fills.
static_assert(sizeof(NgxBridgeEvalInputs) == 400);
static_assert(offsetof(NgxBridgeEvalInputs, world_to_view) == 256);
static_assert(offsetof(NgxBridgeEvalInputs, view_to_clip) == 320);
static_assert(offsetof(NgxBridgeEvalInputs, jitter_x) == 384);
static_assert(offsetof(NgxBridgeEvalInputs, reset) == 396);
static_assert(sizeof(NgxExtensionRecord) == 260);

// State of one caller on one device. The struct has no destructor of its own, so freeing it
// releases neither the parameters, the feature nor the device count; ngx_bridge_destroy and the
// failure paths of ngx_bridge_init do that explicitly. owns_init is 1 once this context has been
// added to the device's count.
struct NgxBridgeContext {
    void* device = nullptr;
    NgxParameters* parameters = nullptr;
    NgxFeature* feature = nullptr;
    uint32_t owns_init = 0;
};

namespace {

// The application's NGX project identifier (a setting of this build).
constexpr const char* kProjectId = "6c1f9d2e-8a4b-4e71-b3c5-0f2d7a9e4b18";

// Guards the table, the counts and the contexts' fields. The mutex is not recursive, so an entry
// point that holds it must not call another one that locks it. Being a function-local static, it
// is built on first use, whatever the order of static initialisation elsewhere.
std::mutex& bridge_lock() {
    static std::mutex lock;
    return lock;
}
// An empty optional means that no runtime is bound. Read and replace it only with bridge_lock
// held.
std::optional<NgxOperations>& table() {
    static std::optional<NgxOperations> operations;
    return operations;
}
// Live contexts per device handle. A zero entry exists only inside ngx_bridge_init while the
// runtime is being started; otherwise a device with no contexts has no entry.
std::map<void*, int32_t>& init_counts() {
    static std::map<void*, int32_t> counts;
    return counts;
}

// The identity stores pointers, not copies. search_paths points at the caller's `search` variable,
// used as an array of one path, so that variable and both folder strings must outlive each use of
// the returned value.
NgxIdentity identity(const char16_t* runtime_folder, const char16_t* data_folder, const char16_t** search) {
    *search = runtime_folder;
    NgxIdentity id{};
    id.sdk_version = NGX_BRIDGE_SDK_VERSION;
    id.feature = NGX_BRIDGE_FEATURE_RAY_RECONSTRUCTION;
    id.identifier_kind = 1;
    id.project_id = kProjectId;
    id.engine_type = 0;
    id.engine_version = "0.1.0";
    id.data_path = data_folder;
    id.search_paths = search;
    id.search_path_count = 1;
    id.log = ngx_bridge_log;
    id.log_level = 1;
    id.other_log_sinks = 0;
    return id;
}

// Names one after another, each with its NUL, then a closing NUL; never the buffer's last byte.
NgxResult copy_names(const NgxExtensionRecord* records, uint32_t count, char* list, uint32_t capacity) {
    // Without this check the write of list[0] below would already be out of bounds.
    if (capacity == 0) return NGX_BRIDGE_OUT_OF_SPACE;
    size_t at = 0;
    list[0] = '\0';
    for (uint32_t i = 0; i < count; ++i) {
        // The bounded length keeps a name that fills all 256 bytes without a NUL from being read
        // past its record.
        const size_t length = strnlen(records[i].name, sizeof records[i].name);
        // The 2 covers this name's NUL and the closing one. "ab" and "c" need 6 bytes: the first
        // ends with at = 3, then 3 + 1 + 2 = 6. With a capacity of 5 the second is refused, and
        // the list still holds "ab", properly closed.
        if (at + length + 2 > capacity) return NGX_BRIDGE_OUT_OF_SPACE;
        std::memcpy(list + at, records[i].name, length);
        at += length;
        list[at++] = '\0';
        // Closes the list after each name; the next name overwrites this byte.
        list[at] = '\0';
    }
    return NGX_BRIDGE_SUCCESS;
}

// Drops one device reference, shutting the runtime down for the device at zero.
void drop_reference(const NgxOperations& ops, void* device) {
    // The caller must hold bridge_lock. A device without an entry is ignored, so the runtime is
    // not shut down for a device that was not counted.
    auto& counts = init_counts();
    auto it = counts.find(device);
    if (it == counts.end()) return;
    if (--it->second <= 0) {
        // With the entry gone, a later ngx_bridge_init for the same handle finds no count and
        // starts the runtime again.
        counts.erase(it);
        ops.shutdown1(device);
    }
}

// Describes a single mip and a single layer of the image. The aspect is colour for every input,
// the depth image included, and only the evaluation's output is marked read_write.
NgxBridgeResource resource_of(const NgxBridgeImage& image, bool read_write) {
    NgxBridgeResource r{};
    r.view = image.view;
    r.image = image.image;
    r.aspect_mask = 1;
    r.base_mip = 0;
    r.mip_count = 1;
    r.base_layer = 0;
    r.layer_count = 1;
    r.format = image.format;
    r.width = image.width;
    r.height = image.height;
    r.kind = 1;
    r.read_write = read_write ? 1 : 0;
    return r;
}

// Inputs the evaluation leaves empty, besides the unused guides.
constexpr const char* kNullInputs[] = {
    "TransparencyMask",     "ExposureTexture",    "DLSS.Input.Bias.Current.Color.Mask",
    "GBuffer.Albedo",       "GBuffer.Roughness",  "GBuffer.Metallic",
    "GBuffer.Specular",     "GBuffer.Subsurface", "GBuffer.ShadingModelId",
    "GBuffer.MaterialId",   "GBuffer.Attrib.8",   "GBuffer.Attrib.9",
    "GBuffer.SpecularMvec", "GBuffer.Attrib.11",  "GBuffer.Attrib.12",
    "GBuffer.Attrib.13",    "GBuffer.Attrib.14",  "GBuffer.Attrib.15",
    "MotionVectors3D",      "IsParticleMask",     "AnimatedTextureMask",
    "DepthHighRes",         "Position.ViewSpace", "RayTracingHitDistance",
    "GBuffer.Emissive"};

// Inputs whose subrectangle base is written as (0, 0), besides the unused guides.
constexpr const char* kSubrectInputs[] = {"DLSS.Input.Color",
                                          "DLSS.Input.Depth",
                                          "DLSS.Input.MV",
                                          "DLSS.Input.Translucency",
                                          "DLSS.Input.Bias.Current.Color",
                                          "DLSS.Output",
                                          "DLSS.Input.DiffuseAlbedo",
                                          "DLSS.Input.SpecularAlbedo",
                                          "DLSS.Input.Normals",
                                          "DLSS.Input.Roughness"};

// The guides the evaluation does not use: left empty, with their subrectangle base at (0, 0).
constexpr const char* kUnusedGuides[] = {"DLSSD.Alpha",
                                         "DLSSD.OutputAlpha",
                                         "DLSSD.ReflectedAlbedo",
                                         "DLSSD.ColorBeforeParticles",
                                         "DLSSD.ColorAfterParticles",
                                         "DLSSD.ColorBeforeTransparency",
                                         "DLSSD.ColorAfterTransparency",
                                         "DLSSD.ColorBeforeFog",
                                         "DLSSD.ColorAfterFog",
                                         "DLSSD.ScreenSpaceSubsurfaceScatteringGuide",
                                         "DLSSD.ColorBeforeScreenSpaceSubsurfaceScattering",
                                         "DLSSD.ColorAfterScreenSpaceSubsurfaceScattering",
                                         "DLSSD.ScreenSpaceRefractionGuide",
                                         "DLSSD.ColorBeforeScreenSpaceRefraction",
                                         "DLSSD.ColorAfterScreenSpaceRefraction",
                                         "DLSSD.DepthOfFieldGuide",
                                         "DLSSD.ColorBeforeDepthOfField",
                                         "DLSSD.ColorAfterDepthOfField",
                                         "DLSSD.DiffuseHitDistance",
                                         "DLSSD.DiffuseRayDirection",
                                         "DLSSD.SpecularRayDirection",
                                         "DLSSD.DiffuseRayDirectionHitDistance",
                                         "DLSSD.SpecularRayDirectionHitDistance",
                                         "DLSS.TransparencyLayer",
                                         "DLSS.TransparencyLayerOpacity",
                                         "DLSS.TransparencyLayerMvecs",
                                         "DLSS.DisocclusionMask",
                                         "DLSSD.ResponsivityMask"};

}  // namespace

extern "C" {

void ngx_bridge_bind_operations(const NgxOperations* operations) {
    // Taking the lock means the table cannot change halfway through another entry point. The
    // function pointers in the copy must stay callable for as long as it is bound.
    std::lock_guard guard(bridge_lock());
    if (operations)
        table() = *operations;
    else
        table().reset();
}

NgxResult ngx_bridge_instance_extensions(const char16_t* runtime_folder, const char16_t* data_folder,
                                         char* list, uint32_t capacity) {
    std::lock_guard guard(bridge_lock());
    if (!table()) return NGX_BRIDGE_NO_RUNTIME;
    // Must stay in scope until the runtime call returns, because id.search_paths holds its
    // address.
    const char16_t* search = nullptr;
    const NgxIdentity id = identity(runtime_folder, data_folder, &search);
    uint32_t count = 0;
    const NgxExtensionRecord* records = nullptr;
    const NgxResult code = table()->instance_extensions(&id, &count, &records);
    if (ngx_bridge_failed(code)) return code;
    const NgxResult copied = copy_names(records, count, list, capacity);
    // A failed copy replaces the runtime's code. Otherwise the runtime's own success code is
    // passed on, which may differ from NGX_BRIDGE_SUCCESS, so callers should test with
    // ngx_bridge_failed rather than compare with 1.
    return ngx_bridge_failed(copied) ? copied : code;
}

NgxResult ngx_bridge_device_requirements(void* instance, void* physical_device,
                                         const char16_t* runtime_folder, const char16_t* data_folder,
                                         char* list, uint32_t capacity, int32_t* support_code) {
    std::lock_guard guard(bridge_lock());
    if (!table()) return NGX_BRIDGE_NO_RUNTIME;
    const char16_t* search = nullptr;
    const NgxIdentity id = identity(runtime_folder, data_folder, &search);
    // The runtime fills this as raw bytes, and only the first four are used, as the support code.
    // Zeroing it first makes the code 0 when the runtime writes nothing, and memcpy reads it
    // without any alignment assumption.
    uint8_t requirement[264] = {};
    NgxResult code = table()->feature_requirements(instance, physical_device, &id, requirement);
    int32_t support = 0;
    std::memcpy(&support, requirement, sizeof support);
    // Stored before the failure check, so the caller gets the support code even when the query
    // reports a failure. The return for an unbound table comes earlier and leaves the caller's
    // value untouched.
    if (support_code) *support_code = support;
    if (ngx_bridge_failed(code)) return code;
    uint32_t count = 0;
    const NgxExtensionRecord* records = nullptr;
    code = table()->device_extensions(instance, physical_device, &id, &count, &records);
    if (ngx_bridge_failed(code)) return code;
    const NgxResult copied = copy_names(records, count, list, capacity);
    return ngx_bridge_failed(copied) ? copied : code;
}

NgxResult ngx_bridge_init(void* instance, void* physical_device, void* device, NgxProcResolver instance_procs,
                          NgxProcResolver device_procs, const char16_t* runtime_folder,
                          const char16_t* data_folder, NgxBridgeContext** out) {
    std::lock_guard guard(bridge_lock());
    if (!table()) return NGX_BRIDGE_NO_RUNTIME;
    const NgxOperations& ops = *table();
    auto context = std::make_unique<NgxBridgeContext>();
    context->device = device;
    auto& counts = init_counts();
    // try_emplace leaves an existing count alone and inserts 0 for a new device. Two contexts on
    // one device go 0 to 1, with the runtime's init call, then 1 to 2 without it; destroying them
    // goes 2 to 1, then 1 to 0 with the shutdown.
    auto entry = counts.try_emplace(device, 0).first;
    if (entry->second == 0) {
        const char16_t* search = nullptr;
        const NgxIdentity id = identity(runtime_folder, data_folder, &search);
        const NgxResult code = ops.init(&id, instance, physical_device, device, instance_procs, device_procs);
        if (ngx_bridge_failed(code)) {
            // Removes the zero entry, so the device reads as not initialised and the next attempt
            // calls the runtime's init again.
            counts.erase(entry);
            return code;
        }
    }
    // Counted before the remaining steps, so each failure return below has to call drop_reference.
    // The unique_ptr only frees the struct.
    ++entry->second;
    context->owns_init = 1;

    NgxResult code = ops.capability_parameters(&context->parameters);
    if (ngx_bridge_failed(code)) {
        context->parameters = nullptr;
        drop_reference(ops, device);
        return code;
    }
    int32_t available = 0;
    code = ops.get_int(context->parameters, "SuperSamplingDenoising.Available", &available);
    // Two different refusals end here: the query itself failed, or it succeeded and reported 0. In
    // the second case `code` is a success value, so NGX_BRIDGE_UNAVAILABLE is returned in its
    // place.
    if (ngx_bridge_failed(code) || available == 0) {
        // The parameters go first, because dropping the last reference shuts the runtime down.
        ops.destroy_parameters(context->parameters);
        drop_reference(ops, device);
        return ngx_bridge_failed(code) ? code : NGX_BRIDGE_UNAVAILABLE;
    }
    // From here the caller owns the context and gives it back through ngx_bridge_destroy.
    if (out) *out = context.release();
    return code;
}

NgxResult ngx_bridge_create_feature(NgxBridgeContext* context, void* command_buffer, int32_t width,
                                    int32_t height) {
    std::lock_guard guard(bridge_lock());
    if (!table()) return NGX_BRIDGE_NO_RUNTIME;
    // A context holds one feature at a time. To change the size, release the old feature first; a
    // second create without that is refused before any parameter is written.
    if (!context || context->feature) return NGX_BRIDGE_OUT_OF_SPACE;
    const NgxOperations& ops = *table();
    NgxParameters* p = context->parameters;
    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    ops.set_uint(p, "CreationNodeMask", 1);
    ops.set_uint(p, "VisibilityNodeMask", 1);
    // The input and output sizes are the same, so the feature works at the render size without
    // upscaling.
    ops.set_uint(p, "Width", w);
    ops.set_uint(p, "Height", h);
    ops.set_uint(p, "OutWidth", w);
    ops.set_uint(p, "OutHeight", h);
    ops.set_int(p, "PerfQualityValue", 5);
    ops.set_int(p, "DLSS.Feature.Create.Flags", 67);
    ops.set_int(p, "DLSS.Enable.Output.Subrects", 0);
    ops.set_int(p, "DLSS.Denoise.Mode", 1);
    ops.set_uint(p, "DLSS.Roughness.Mode", 1);
    ops.set_uint(p, "DLSS.Use.HW.Depth", 1);
    // A context made with a null device uses the creation call that takes no device.
    if (context->device)
        return ops.create_feature1(context->device, command_buffer, NGX_BRIDGE_FEATURE_RAY_RECONSTRUCTION, p,
                                   &context->feature);
    return ops.create_feature(command_buffer, NGX_BRIDGE_FEATURE_RAY_RECONSTRUCTION, p, &context->feature);
}

NgxResult ngx_bridge_evaluate(NgxBridgeContext* context, void* command_buffer,
                              const NgxBridgeEvalInputs* in) {
    std::lock_guard guard(bridge_lock());
    if (!table()) return NGX_BRIDGE_NO_RUNTIME;
    if (!context || !in) return NGX_BRIDGE_OUT_OF_SPACE;
    const NgxOperations& ops = *table();
    NgxParameters* p = context->parameters;
    // These records are locals whose addresses go into the parameter block below, so they have to
    // stay in scope until the evaluate call at the end returns.
    const NgxBridgeResource color = resource_of(in->color, false), depth = resource_of(in->depth, false),
                            motion = resource_of(in->motion_vectors, false),
                            diffuse = resource_of(in->diffuse_albedo, false),
                            specular = resource_of(in->specular_albedo, false),
                            normals = resource_of(in->normals_roughness, false),
                            hit = resource_of(in->specular_hit_distance, false),
                            output = resource_of(in->output, true);
    // The parameter block is the same object in every evaluation and in feature creation. Writing
    // the empty inputs each time, along with the used ones, keeps a frame from depending on what
    // was stored under these names before.
    for (const char* name : kNullInputs) ops.set_pointer(p, name, nullptr);
    for (const char* name : kUnusedGuides) ops.set_pointer(p, name, nullptr);
    // Builds both names from the base: "DLSS.Output" gives "DLSS.Output.Subrect.Base.X" and the
    // same with Y. The longest base in the lists has 48 characters and the suffix 15, so 64 bytes
    // with the NUL fit the buffer; snprintf would cut a longer name short, giving a different
    // parameter name.
    const auto subrect_at_origin = [&](const char* base) {
        char name[128];
        std::snprintf(name, sizeof name, "%s.Subrect.Base.X", base);
        ops.set_uint(p, name, 0);
        std::snprintf(name, sizeof name, "%s.Subrect.Base.Y", base);
        ops.set_uint(p, name, 0);
    };
    for (const char* base : kSubrectInputs) subrect_at_origin(base);
    for (const char* base : kUnusedGuides) subrect_at_origin(base);
    ops.set_pointer(p, "Color", &color);
    ops.set_pointer(p, "Output", &output);
    ops.set_pointer(p, "Depth", &depth);
    ops.set_pointer(p, "MotionVectors", &motion);
    ops.set_pointer(p, "DLSS.Input.DiffuseAlbedo", &diffuse);
    ops.set_pointer(p, "DLSS.Input.SpecularAlbedo", &specular);
    ops.set_pointer(p, "GBuffer.Normals", &normals);
    ops.set_pointer(p, "DLSSD.SpecularHitDistance", &hit);
    ops.set_float(p, "Jitter.Offset.X", in->jitter_x);
    ops.set_float(p, "Jitter.Offset.Y", in->jitter_y);
    ops.set_int(p, "Reset", in->reset);
    ops.set_float(p, "MV.Scale.X", 1.0f);
    ops.set_float(p, "MV.Scale.Y", 1.0f);
    ops.set_uint(p, "TonemapperType", 3);
    ops.set_float(p, "FrameTimeDeltaInMsec", in->frame_time_ms);
    // The rendered region is the whole colour image, matching the (0, 0) bases written above.
    ops.set_uint(p, "DLSS.Render.Subrect.Dimensions.Width", in->color.width);
    ops.set_uint(p, "DLSS.Render.Subrect.Dimensions.Height", in->color.height);
    ops.set_float(p, "DLSS.Pre.Exposure", 1.0f);
    ops.set_float(p, "DLSS.Exposure.Scale", 1.0f);
    ops.set_int(p, "DLSS.Indicator.Invert.X.Axis", 0);
    ops.set_int(p, "DLSS.Indicator.Invert.Y.Axis", 0);
    // Both matrices are passed as pointers into the caller's record, so `in` must stay valid and
    // unchanged during the call.
    ops.set_pointer(p, "WorldToViewMatrix", in->world_to_view);
    ops.set_pointer(p, "ViewToClipMatrix", in->view_to_clip);
    return ops.evaluate(command_buffer, context->feature, p);
}

NgxResult ngx_bridge_release_feature(NgxBridgeContext* context) {
    std::lock_guard guard(bridge_lock());
    // With nothing to release, the result is 1, the value of NGX_BRIDGE_SUCCESS, so releasing
    // twice is not reported as a failure.
    if (!context || !context->feature || !table()) return 1;
    const NgxResult code = table()->release_feature(context->feature);
    // Cleared even when the release fails. The handle is then not released a second time by
    // ngx_bridge_destroy, and a new feature can be created.
    context->feature = nullptr;
    return code;
}

void ngx_bridge_destroy(NgxBridgeContext* context) {
    if (!context) return;
    // Declared before the guard, so the lock is released first and the struct is freed last. The
    // struct is also freed on the early return for an unbound table, where no runtime operation
    // can be called.
    std::unique_ptr<NgxBridgeContext> owned(context);
    std::lock_guard guard(bridge_lock());
    if (!table()) return;
    const NgxOperations& ops = *table();
    // Feature, parameters, then the device reference: the last step may shut the runtime down, so
    // whatever belongs to it has to be released before.
    if (owned->feature) ops.release_feature(owned->feature);
    if (owned->parameters) ops.destroy_parameters(owned->parameters);
    if (owned->owns_init == 1) drop_reference(ops, owned->device);
}

// Handed to the runtime in NgxIdentity. It takes no lock, because a message can arrive while an
// entry point holds the mutex, and locking again would deadlock. Only the presence of either
// variable counts, so an empty value also turns the output on.
void ngx_bridge_log(const char* message, int, int) {
    if (std::getenv("ZEREL_NGX_DEBUG") || std::getenv("PRAIL_NGX_DEBUG"))
        std::fprintf(stderr, "NGX: %s\n", message);
}

int32_t ngx_bridge_init_count(void* device) {
    std::lock_guard guard(bridge_lock());
    // find, unlike operator[], does not insert an entry for a device that was only asked about.
    auto it = init_counts().find(device);
    return it == init_counts().end() ? 0 : it->second;
}

}  // extern "C"
