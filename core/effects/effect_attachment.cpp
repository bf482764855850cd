// Attachment and local matrices of effect instances.
#include "core/effects/effect_attachment.h"

#include <cmath>

#include "core/effects/effect_runtime.h"
#include "core/math/affine.h"
#include "core/records/object.h"

namespace zerel {

namespace {

float sign_of(float v) {
    // signbit also answers for a NaN, so without this test a NaN scale would come out as a
    // plausible 1 or -1.
    if (std::isnan(v)) return v;
    return std::signbit(v) ? -1.0f : 1.0f;
}

}  // namespace

Mat4 attachment_matrix(const Object& entity, AttachmentScale rule) {
    Trs trs{entity.transform.position, entity.transform.rotation, entity.transform.scale};
    // A scale of (2, -3, 0.5) becomes (1, -1, 1) here, while position and rotation pass through
    // unchanged.
    if (rule == AttachmentScale::Ignore)
        trs.scale = {sign_of(trs.scale.x), sign_of(trs.scale.y), sign_of(trs.scale.z)};
    return trs_matrix(trs);
}

Mat4 instance_local_matrix(const EffectInstance& instance) {
    return trs_matrix(Trs{instance.position, instance.rotation, instance.scale});
}

}  // namespace zerel
