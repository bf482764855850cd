// GLSL to SPIR-V through shaderc, and the one place that maps WebGPU-style override constants
// and entry points onto GLSL: specialisation constant ids, entry-point defines, stage defines.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace zerel::gpu {

enum class ShaderStage : uint8_t { Vertex, Fragment, Compute };

// The name every compiled module gives its one entry point, whatever the source called it.
inline constexpr std::string_view kSpirvEntryPoint = "main";

enum class ConstantKind : uint8_t { Bool, U32, F32 };

// Every override constant a shader may declare. A GLSL source declares one as
//   layout(constant_id = ZEREL_CONSTANT_ID_THIN_GLASS) const bool THIN_GLASS = false;
// and the trace workgroup size as
//   layout(local_size_x_id = ZEREL_CONSTANT_ID_TRACE_GROUP_X,
//          local_size_y_id = ZEREL_CONSTANT_ID_TRACE_GROUP_Y) in;
// The compiler defines every ZEREL_CONSTANT_ID_<name> from this table.
struct OverrideConstantSlot {
    std::string_view name;
    uint32_t constant_id;
    ConstantKind kind;
};

std::span<const OverrideConstantSlot> override_constant_slots();
const OverrideConstantSlot* find_override_constant(std::string_view name);

// The words a shader is compiled to: through the SPIR-V optimiser, or without it (seconds sooner for a
// large shader; its driver's own compile then has more to do).
enum class ShaderCode : uint8_t { Optimised, Quick };

// Compiles `source` for one entry point: the define `<entry_point>=main` turns that function into
// the SPIR-V entry, and ZEREL_VERTEX, ZEREL_FRAGMENT or ZEREL_COMPUTE names the stage, so one text
// can hold several entry points. Targets Vulkan 1.3.
Result<std::vector<uint32_t>> compile_glsl(std::string_view label, std::string_view source,
                                           std::string_view entry_point, ShaderStage stage,
                                           ShaderCode code = ShaderCode::Optimised);

}  // namespace zerel::gpu
