// Walks the instructions of SPIR-V words, for tests that count what a module holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zerel::test {

// Calls `visit(at, opcode)` for each instruction after the header, `at` its first word; stops at an
// instruction that claims no words.
template <typename Visit>
void for_each_instruction(const std::vector<uint32_t>& spirv, Visit visit) {
    for (size_t at = 5; at < spirv.size() && (spirv[at] >> 16) != 0; at += spirv[at] >> 16)
        visit(at, spirv[at] & 0xffffu);
}

}  // namespace zerel::test
