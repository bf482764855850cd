// The starter textures' PNG bytes, compiled into the program (starter_textures.S) from the files the
// build draws, so that no process draws or encodes them.
#include "script/starter_textures.h"

#include <cstdint>

extern "C" {
extern const char zerel_starter_texture_bytes[];
extern const uint64_t zerel_starter_texture_sizes[6];
}

namespace zerel {

std::array<std::string_view, 6> starter_texture_pngs() {
    std::array<std::string_view, 6> pngs;
    const char* at = zerel_starter_texture_bytes;
    for (size_t i = 0; i < pngs.size(); ++i) {
        pngs[i] = std::string_view(at, zerel_starter_texture_sizes[i]);
        at += zerel_starter_texture_sizes[i];
    }
    return pngs;
}

}  // namespace zerel
