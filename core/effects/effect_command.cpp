// Record rules of effect commands.
#include "core/effects/effect_command.h"

#include <cmath>

namespace zerel {

namespace {

// The limit itself is allowed. The isfinite test is needed because a NaN compares false against
// the limit and would otherwise pass.
bool finite_within(const std::array<float, 3>& values, float limit) {
    for (float v : values)
        if (!std::isfinite(v) || std::fabs(v) > limit) return false;
    return true;
}

}  // namespace

bool EffectCommand::is_valid() const {
    // The kind is a raw number, so a value outside the enum matches no case and falls to the final
    // return false.
    switch (static_cast<EffectCommandKind>(kind)) {
        case EffectCommandKind::Spawn:
        case EffectCommandKind::Relocate: {
            if (key == 0) return false;
            // Relocate shares this case but works on an existing instance, so its template_id is
            // not looked at.
            if (kind == static_cast<uint32_t>(EffectCommandKind::Spawn) && template_id == 0) return false;
            if (!finite_within(position, kEffectPlacementLimit) ||
                !finite_within(rotation, kEffectPlacementLimit))
                return false;
            // The lower bound also refuses zero and negative scales, so a command cannot mirror an
            // instance by itself.
            for (float s : scale)
                if (!(s >= 0.001f && s <= 1000.0f)) return false;  // NaN fails both
            return true;
        }
        case EffectCommandKind::Stop:
        case EffectCommandKind::Kill:
            return key != 0;
        case EffectCommandKind::Clear:
            return true;
    }
    return false;
}

}  // namespace zerel
