// The calling side of a project generator run: the request written to a
// private temporary file, the child started on it, its output read under a
// time limit and a size limit, and the reply turned into a value or an error.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json/json_value.h"
#include "core/result.h"

namespace zerel {

inline constexpr std::chrono::milliseconds kGeneratorTimeout{60000};
inline constexpr uint64_t kGeneratorOutputLimit = 536870912;
inline constexpr size_t kGeneratorErrorTextLimit = 65536;

// A reply that does not have the shape the contract gives, with the reader's message as its cause.
Error generator_contract_error(Error cause);

struct GeneratorRunner {
    std::filesystem::path program;
    std::vector<std::string> args;  // placed before "--lib"
    std::filesystem::path library;
    std::chrono::milliseconds timeout = kGeneratorTimeout;
    uint64_t max_output = kGeneratorOutputLimit;

    // The standard limits: 60 s and 512 MiB.
    static GeneratorRunner make(std::filesystem::path program, std::vector<std::string> args,
                                std::filesystem::path library);
    // Smaller limits, for tests.
    static GeneratorRunner with_limits(std::filesystem::path program, std::vector<std::string> args,
                                       std::filesystem::path library, std::chrono::milliseconds timeout,
                                       uint64_t max_output);

    // One child run on `request`; the reply's "ok" member (null when absent),
    // or the error the reply or the run ended with. The request file, created
    // readable by this user only, is removed before this returns. With
    // `ReplyKeys::kUnique` (generate results) a key given twice anywhere in a
    // reply that names no error fails the contract; a list reply keeps the last.
    enum class ReplyKeys { kLastWins, kUnique };
    Result<JsonValue> run(const JsonValue& request, ReplyKeys keys = ReplyKeys::kLastWins) const;
};

}  // namespace zerel
