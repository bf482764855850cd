// Checks of single records: the scene's environment records and the optional
// components of an object. Each gives the first violated rule's fixed message;
// the caller adds the context line that names the object.
#pragma once

#include <string_view>

#include "core/math/bounds.h"
#include "core/math/range_checks.h"
#include "core/math/vec.h"
#include "core/records/object.h"
#include "core/result.h"
#include "core/scene/environment.h"

namespace zerel {

Status validate_atmosphere(const Atmosphere& atmosphere);
Status validate_post_process(const PostProcess& post);
Status validate_light_sampling(const LightSampling& lighting);
Status validate_animation_state(const AnimationState& animation);
Status validate_audio_source(const AudioSource& audio);
Status validate_light_source(const LightSource& light);
Status validate_decal(const Decal& decal);
Status validate_object_effect(const ObjectEffect& effect);
Status validate_instance(const Instance& instance);
Status validate_material_layers(const MaterialLayers& layers, const Material& material,
                                PrimitiveKind primitive);

// A project-relative path whose extension is wav, ogg, mp3 or flac (any ASCII case).
bool is_supported_audio_file(std::string_view path);

}  // namespace zerel
