// The NGX bridge: flat C functions around the vendor's Ray Reconstruction runtime on Vulkan.
// The runtime is reached only through NgxOperations, a table filled when the runtime is loaded.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t NgxResult;

#define NGX_BRIDGE_SUCCESS 1u
#define NGX_BRIDGE_UNAVAILABLE 0xBAD00001u
#define NGX_BRIDGE_NO_RUNTIME 0xBAD00002u
#define NGX_BRIDGE_OUT_OF_SPACE 0xBAD00005u
#define NGX_BRIDGE_FEATURE_RAY_RECONSTRUCTION 13
#define NGX_BRIDGE_SDK_VERSION 0x15u

// A failure has 0xBAD in its top twelve bits; anything else is success.
static inline int ngx_bridge_failed(NgxResult code) { return (code & 0xFFF00000u) == 0xBAD00000u; }

// One image handed to an evaluation (32 bytes).
typedef struct NgxBridgeImage {
    uint64_t image;
    uint64_t view;
    uint32_t format;
    uint32_t width;
    uint32_t height;
    uint32_t ignored;
} NgxBridgeImage;

// The evaluation record the renderer fills (400 bytes); the images in binding order.
typedef struct NgxBridgeEvalInputs {
    NgxBridgeImage color;
    NgxBridgeImage depth;
    NgxBridgeImage motion_vectors;
    NgxBridgeImage diffuse_albedo;
    NgxBridgeImage specular_albedo;
    NgxBridgeImage normals_roughness;
    NgxBridgeImage specular_hit_distance;
    NgxBridgeImage output;
    float world_to_view[16];
    float view_to_clip[16];
    float jitter_x;
    float jitter_y;
    float frame_time_ms;
    int32_t reset;
} NgxBridgeEvalInputs;

// A Vulkan image-view resource as the runtime receives it.
typedef struct NgxBridgeResource {
    uint64_t view;
    uint64_t image;
    uint32_t aspect_mask;  // colour
    uint32_t base_mip;
    uint32_t mip_count;
    uint32_t base_layer;
    uint32_t layer_count;
    uint32_t format;
    uint32_t width;
    uint32_t height;
    uint32_t kind;  // 1: image view
    uint32_t read_write;
} NgxBridgeResource;

// One Vulkan extension property record: a 256-byte name and a version.
typedef struct NgxExtensionRecord {
    char name[256];
    uint32_t version;
} NgxExtensionRecord;

typedef void (*NgxLogCallback)(const char* message, int level, int component);

// What identifies the application to every runtime call that takes it.
typedef struct NgxIdentity {
    uint32_t sdk_version;
    int32_t feature;
    int32_t identifier_kind;  // 1: project identifier
    const char* project_id;
    int32_t engine_type;
    const char* engine_version;
    const char16_t* data_path;
    const char16_t* const* search_paths;
    uint32_t search_path_count;
    NgxLogCallback log;
    int32_t log_level;
    int32_t other_log_sinks;
} NgxIdentity;

typedef struct NgxParameters NgxParameters;
typedef struct NgxFeature NgxFeature;
typedef void* (*NgxProcResolver)(void* owner, const char* name);

// The runtime's operations. Every member must be set before the table is bound.
typedef struct NgxOperations {
    NgxResult (*instance_extensions)(const NgxIdentity* id, uint32_t* count,
                                     const NgxExtensionRecord** records);
    NgxResult (*feature_requirements)(void* instance, void* physical_device, const NgxIdentity* id,
                                      uint8_t requirement[264]);
    NgxResult (*device_extensions)(void* instance, void* physical_device, const NgxIdentity* id,
                                   uint32_t* count, const NgxExtensionRecord** records);
    NgxResult (*init)(const NgxIdentity* id, void* instance, void* physical_device, void* device,
                      NgxProcResolver instance_procs, NgxProcResolver device_procs);
    NgxResult (*capability_parameters)(NgxParameters** out);
    NgxResult (*destroy_parameters)(NgxParameters* parameters);
    NgxResult (*create_feature1)(void* device, void* command_buffer, int32_t feature,
                                 NgxParameters* parameters, NgxFeature** out);
    NgxResult (*create_feature)(void* command_buffer, int32_t feature, NgxParameters* parameters,
                                NgxFeature** out);
    NgxResult (*evaluate)(void* command_buffer, NgxFeature* feature, NgxParameters* parameters);
    NgxResult (*release_feature)(NgxFeature* feature);
    NgxResult (*shutdown1)(void* device);
    void (*set_uint)(NgxParameters* parameters, const char* name, uint32_t value);
    void (*set_int)(NgxParameters* parameters, const char* name, int32_t value);
    void (*set_float)(NgxParameters* parameters, const char* name, float value);
    void (*set_pointer)(NgxParameters* parameters, const char* name, const void* value);
    NgxResult (*get_int)(NgxParameters* parameters, const char* name, int32_t* value);
} NgxOperations;

typedef struct NgxBridgeContext NgxBridgeContext;

// Binds the runtime's table (copied); null unbinds. Calls without a table return NGX_BRIDGE_NO_RUNTIME.
void ngx_bridge_bind_operations(const NgxOperations* operations);

NgxResult ngx_bridge_instance_extensions(const char16_t* runtime_folder, const char16_t* data_folder,
                                         char* list, uint32_t capacity);
NgxResult ngx_bridge_device_requirements(void* instance, void* physical_device,
                                         const char16_t* runtime_folder, const char16_t* data_folder,
                                         char* list, uint32_t capacity, int32_t* support_code);
NgxResult ngx_bridge_init(void* instance, void* physical_device, void* device, NgxProcResolver instance_procs,
                          NgxProcResolver device_procs, const char16_t* runtime_folder,
                          const char16_t* data_folder, NgxBridgeContext** out);
NgxResult ngx_bridge_create_feature(NgxBridgeContext* context, void* command_buffer, int32_t width,
                                    int32_t height);
NgxResult ngx_bridge_evaluate(NgxBridgeContext* context, void* command_buffer,
                              const NgxBridgeEvalInputs* inputs);
NgxResult ngx_bridge_release_feature(NgxBridgeContext* context);
void ngx_bridge_destroy(NgxBridgeContext* context);
void ngx_bridge_log(const char* message, int level, int component);

// Number of contexts holding the runtime for a device (0 when it has no entry); for diagnostics.
int32_t ngx_bridge_init_count(void* device);

#ifdef __cplusplus
}
#endif
