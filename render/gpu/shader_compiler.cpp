// GLSL to SPIR-V through shaderc, with the override-constant table.
#include "render/gpu/shader_compiler.h"

#include <array>
#include <cstring>
#include <memory>

#include <shaderc/shaderc.h>

#include "render/gpu/glsl_options.h"

namespace zerel::gpu {

namespace {

// Fixed ids: pipeline caches and shaders built earlier stay valid only while these never move.
constexpr std::array kSlots{
    OverrideConstantSlot{"DYNAMIC_TLAS", 0, ConstantKind::Bool},
    OverrideConstantSlot{"HARDWARE_ONLY", 1, ConstantKind::Bool},
    OverrideConstantSlot{"SHARED_PRIMARY", 2, ConstantKind::Bool},
    OverrideConstantSlot{"THIN_GLASS", 3, ConstantKind::Bool},
    OverrideConstantSlot{"WATER_TRACE", 4, ConstantKind::Bool},
    OverrideConstantSlot{"LIGHT_TREE", 5, ConstantKind::Bool},
    OverrideConstantSlot{"LIGHT_AUTHORED_ONLY", 6, ConstantKind::Bool},
    OverrideConstantSlot{"UV_MODES", 7, ConstantKind::U32},
    OverrideConstantSlot{"LIGHT_SAMPLING", 8, ConstantKind::Bool},
    OverrideConstantSlot{"SECONDARY_SHADING", 9, ConstantKind::U32},
    OverrideConstantSlot{"VERTEX_ROULETTE", 10, ConstantKind::Bool},
    OverrideConstantSlot{"ALPHA_PROBE", 11, ConstantKind::U32},
    OverrideConstantSlot{"WIDE_CONE", 12, ConstantKind::F32},
    OverrideConstantSlot{"TRACE_GROUP_X", 13, ConstantKind::U32},
    OverrideConstantSlot{"TRACE_GROUP_Y", 14, ConstantKind::U32},
    OverrideConstantSlot{"LIGHT_PROFILE", 15, ConstantKind::U32},
    OverrideConstantSlot{"LIGHT_ROULETTE", 16, ConstantKind::F32},
    OverrideConstantSlot{"reuse_rr_primary", 17, ConstantKind::Bool},
    OverrideConstantSlot{"SKY_IMAGES", 18, ConstantKind::U32},
    OverrideConstantSlot{"TRANSIENT_OVERLAY", 19, ConstantKind::Bool},
    OverrideConstantSlot{"TRANSIENT_EFFECTS", 20, ConstantKind::Bool},
    OverrideConstantSlot{"POST_STAGES", 32, ConstantKind::U32},
    OverrideConstantSlot{"TONE_MAPPER", 33, ConstantKind::U32},
};

// These deleters let unique_ptr own shaderc's C handles, so that each is released on every way out
// of a function, early error returns included.
struct CompilerDeleter {
    void operator()(shaderc_compiler_t c) const { shaderc_compiler_release(c); }
};
struct OptionsDeleter {
    void operator()(shaderc_compile_options_t o) const { shaderc_compile_options_release(o); }
};
struct ResultDeleter {
    void operator()(shaderc_compilation_result_t r) const { shaderc_result_release(r); }
};

// The shaderc compiler object is safe to share between threads.
shaderc_compiler_t shared_compiler() {
    // Made on the first call, which the language guards against threads racing, and kept until the
    // process ends. Callers get a borrowed pointer and must not release it.
    static std::unique_ptr<shaderc_compiler, CompilerDeleter> compiler(shaderc_compiler_initialize());
    return compiler.get();
}

// Lengths are passed along, so neither view needs a terminating nul. shaderc needs the strings
// only during the call, which is why callers may pass temporaries.
void define(shaderc_compile_options_t options, std::string_view name, std::string_view value) {
    shaderc_compile_options_add_macro_definition(options, name.data(), name.size(), value.data(),
                                                 value.size());
}

}  // namespace

// The span points at a table with static storage, so it stays valid for the whole run. The SPIR-V
// cache key covers this table too.
std::span<const OverrideConstantSlot> override_constant_slots() { return kSlots; }

// Names must match exactly, case included. An unknown name gives null; a found slot stays valid
// for the whole run.
const OverrideConstantSlot* find_override_constant(std::string_view name) {
    for (const auto& slot : kSlots)
        if (slot.name == name) return &slot;
    return nullptr;
}

Result<std::vector<uint32_t>> compile_glsl(std::string_view label, std::string_view source,
                                           std::string_view entry_point, ShaderStage stage, ShaderCode code) {
    // The options are built afresh for each call, because the stage and entry point defines differ
    // between calls while the compiler object is shared.
    std::unique_ptr<shaderc_compile_options, OptionsDeleter> options(shaderc_compile_options_initialize());
    shaderc_compile_options_set_target_env(options.get(), kGlslTargetEnv, kGlslTargetVersion);
    shaderc_compile_options_set_optimization_level(
        options.get(), code == ShaderCode::Quick ? kGlslQuickOptimisation : kGlslOptimisation);
    if (kGlslDebugInfo) shaderc_compile_options_set_generate_debug_info(options.get());
    // Every slot is defined whether or not this source declares it: THIN_GLASS gives
    // ZEREL_CONSTANT_ID_THIN_GLASS the value 3. A source that uses none of them is not affected.
    for (const auto& slot : kSlots)
        define(options.get(), fmt::format("ZEREL_CONSTANT_ID_{}", slot.name),
               std::to_string(slot.constant_id));
    // The preprocessor renames the chosen function: for an entry point `trace`, each token `trace`
    // in the source becomes `main`. Other entry points keep their names and are plain functions in
    // this module.
    define(options.get(), entry_point, kSpirvEntryPoint);
    shaderc_shader_kind kind = shaderc_glsl_compute_shader;
    switch (stage) {
        case ShaderStage::Vertex:
            kind = shaderc_glsl_vertex_shader;
            define(options.get(), "ZEREL_VERTEX", "1");
            break;
        case ShaderStage::Fragment:
            kind = shaderc_glsl_fragment_shader;
            define(options.get(), "ZEREL_FRAGMENT", "1");
            break;
        case ShaderStage::Compute:
            kind = shaderc_glsl_compute_shader;
            define(options.get(), "ZEREL_COMPUTE", "1");
            break;
    }
    // This name stands for the source file in shaderc's messages, so an error shows both the label
    // and the entry point, as in "Path tracer (trace)".
    const std::string name = fmt::format("{} ({})", label, entry_point);
    std::unique_ptr<shaderc_compilation_result, ResultDeleter> result(
        shaderc_compile_into_spv(shared_compiler(), source.data(), source.size(), kind, name.c_str(),
                                 kSpirvEntryPoint.data(), options.get()));
    // Only a failure is reported; the warnings of a compile that succeeds are not passed on.
    if (shaderc_result_get_compilation_status(result.get()) != shaderc_compilation_status_success)
        return make_error("Compiling shader {}: {}", name, shaderc_result_get_error_message(result.get()));
    // The length is in bytes and SPIR-V is made of 4-byte words, so 400 bytes give 100 words. The
    // copy is needed because the bytes belong to `result`, which is released on return.
    const size_t bytes = shaderc_result_get_length(result.get());
    std::vector<uint32_t> words(bytes / 4);
    std::memcpy(words.data(), shaderc_result_get_bytes(result.get()), bytes);
    return words;
}

}  // namespace zerel::gpu
