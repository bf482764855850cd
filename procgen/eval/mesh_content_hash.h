// The content hash that names a generated mesh file: equal geometry and
// surfaces give equal names, so an existing file is never written again.
#pragma once

#include <cstdint>

namespace zerel {

struct ModelAsset;

// FNV-1a 64 over, per part, the canonical JSON of {material, name, transform}
// then its vertex bytes (64 each) and its indices (4 bytes each, little-endian).
// The asset's version, name, rig and the parts' levels of detail do not enter.
uint64_t mesh_content_hash(const ModelAsset& asset);

}  // namespace zerel
