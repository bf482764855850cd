// Fuzzes the OBJ/MTL reader: the input is read as an OBJ file whose every
// material library is the same input read as MTL, and as a map statement.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "assets/obj_import/mtl_library.h"
#include "assets/obj_import/obj_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const zerel::MtlLoader loader = [&](std::string_view) { return zerel::parse_mtl(text); };
    (void)zerel::read_obj(text, loader);
    (void)zerel::parse_texture_map(text, "M/library.mtl");
    return 0;
}
