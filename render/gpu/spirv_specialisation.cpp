// SPIR-V specialisation through the SPIR-V optimiser's own passes.
#include "render/gpu/spirv_specialisation.h"

#include <string>
#include <unordered_map>

#include <fmt/core.h>
#include <spirv-tools/optimizer.hpp>

#include "render/gpu/shader_compiler.h"

namespace zerel::gpu {

std::vector<uint32_t> specialise_spirv(const std::vector<uint32_t>& words,
                                       const std::vector<OverrideConstant>& constants) {
    std::unordered_map<uint32_t, std::string> values;
    for (const auto& [name, value] : constants) {
        const OverrideConstantSlot* slot = find_override_constant(name);
        if (!slot) return words;
        switch (slot->kind) {
            case ConstantKind::Bool:
                values[slot->constant_id] = value != 0.0 ? "true" : "false";
                break;
            case ConstantKind::U32:
                values[slot->constant_id] = std::to_string(static_cast<uint32_t>(value));
                break;
            case ConstantKind::F32:
                // Shortest text that reads back as the same float.
                values[slot->constant_id] = fmt::format("{}", static_cast<float>(value));
                break;
        }
    }
    spvtools::Optimizer optimizer(SPV_ENV_VULKAN_1_2);
    optimizer.SetMessageConsumer([](spv_message_level_t, const char*, const spv_position_t&, const char*) {});
    optimizer.RegisterPass(spvtools::CreateSetSpecConstantDefaultValuePass(values));
    // A cheap set, a fraction of a second on the path tracer: no inlining or loop unrolling, which
    // the driver does itself. The local-variable passes let the constant propagation see through the
    // variables an unoptimised module keeps every value in.
    optimizer.RegisterPass(spvtools::CreateFreezeSpecConstantValuePass())
        .RegisterPass(spvtools::CreateFoldSpecConstantOpAndCompositePass())
        .RegisterPass(spvtools::CreateDeadBranchElimPass())
        .RegisterPass(spvtools::CreateEliminateDeadFunctionsPass())
        .RegisterPass(spvtools::CreateLocalSingleBlockLoadStoreElimPass())
        .RegisterPass(spvtools::CreateLocalSingleStoreElimPass())
        .RegisterPass(spvtools::CreateSSARewritePass())
        .RegisterPass(spvtools::CreateCCPPass())
        .RegisterPass(spvtools::CreateDeadBranchElimPass())
        .RegisterPass(spvtools::CreateAggressiveDCEPass())
        .RegisterPass(spvtools::CreateEliminateDeadFunctionsPass());
    spvtools::OptimizerOptions options;
    options.set_run_validator(false);  // the module came from our compiler; the driver reads it anyway
    std::vector<uint32_t> specialised;
    if (!optimizer.Run(words.data(), words.size(), &specialised, options)) return words;
    return specialised;
}

}  // namespace zerel::gpu
