# cmake -DSOURCE=<file> -DOUTPUT=<file.cpp> -DHEADER=<include> -DFUNCTION=<qualified name> -P embed_text.cmake
#
# Writes a C++ source whose FUNCTION (declared in HEADER, returning std::string_view) gives SOURCE's bytes.
# The bytes are written as numbers, so any text (and any compiler) takes them as they are.
file(READ "${SOURCE}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# One line of numbers a line of the text.
string(REPLACE "0x0a," "0x0a,\n    " bytes "${bytes}")
file(RELATIVE_PATH shown "${CMAKE_CURRENT_LIST_DIR}/.." "${SOURCE}")
file(WRITE "${OUTPUT}" "// Made at build time from ${shown}; edit that file.
#include \"${HEADER}\"

namespace {
// One byte more than the text, so that an empty file still makes an array.
constexpr unsigned char kBytes[${size} + 1] = {
    ${bytes}0};
}  // namespace

std::string_view ${FUNCTION}() { return std::string_view(reinterpret_cast<const char*>(kBytes), ${size}); }
")
