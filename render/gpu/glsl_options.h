// The shaderc settings every shader is compiled with. The SPIR-V cache keys its files on them, so a
// change here never reads words compiled under the old settings.
#pragma once

#include <shaderc/shaderc.h>

namespace zerel::gpu {

inline constexpr shaderc_target_env kGlslTargetEnv = shaderc_target_env_vulkan;
inline constexpr shaderc_env_version kGlslTargetVersion = shaderc_env_version_vulkan_1_3;
inline constexpr shaderc_optimization_level kGlslOptimisation = shaderc_optimization_level_performance;
// Quick code (ShaderCode::Quick) skips the SPIR-V optimiser: the path tracer's words come in a second
// instead of ten, for a driver that optimises what it is given anyway.
inline constexpr shaderc_optimization_level kGlslQuickOptimisation = shaderc_optimization_level_zero;
// Without debug info the label names the input only in error messages: it never reaches the words,
// and the cache leaves it out of its key.
inline constexpr bool kGlslDebugInfo = false;

}  // namespace zerel::gpu
