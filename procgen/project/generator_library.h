// The child side of a project generator run: the scripts library's exported
// function table (interface version 1), and one run that hands the request
// file's bytes to it and writes its reply to standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "core/result.h"

namespace zerel {

inline constexpr uint32_t kGeneratorAbiVersion = 1;
inline constexpr const char* kGeneratorApiSymbol = "zerel_generators_api";
// Requests are written by the runner; this bounds what a child reads.
inline constexpr uint64_t kGeneratorRequestLimit = 536870912;

extern "C" {

// A reply owned by the library until it is handed back to `release`. The
// capacity is the library's own; the child never reads it.
struct GeneratorBuffer {
    const uint8_t* data;
    size_t len;
    size_t capacity;
};

struct GeneratorApiTable {
    const void* library_own;  // never read
    GeneratorBuffer (*generate)(const uint8_t* request, size_t request_len);
    void (*release)(GeneratorBuffer buffer);
};

using GeneratorApiExport = const GeneratorApiTable* (*)(uint32_t abi_version);
}

// Loads a private copy of the library, once its bytes pass the trust record,
// answers the request in the file and unloads it; the reply goes to standard
// output unchanged.
Status run_generator_library(const std::filesystem::path& library, const std::filesystem::path& request_path);

}  // namespace zerel
