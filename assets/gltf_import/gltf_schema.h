// The JSON types of the glTF properties the importer reads. tinygltf skips a
// property of the wrong type and goes on with its default; a document that
// gives, say, a material's normal scale as a string or a texture index of -1
// is refused here instead.
#pragma once

#include <string_view>

#include "core/result.h"

namespace zerel {

// `json` is the document's JSON text (of a .glb, its JSON chunk).
Status check_gltf_schema(std::string_view json);

// Refuses a document of another glTF version than 2.0 (tinygltf's own
// messages for a glTF 1.0 file never say what is wrong with it). `bytes` is the
// whole file; a document too broken to tell its version passes.
Status check_gltf_version(std::string_view bytes, bool binary);

// The JSON chunk of a GLB container, or nothing when the header is malformed.
std::optional<std::string_view> glb_json_chunk(std::string_view bytes);

}  // namespace zerel
