// An Output that keeps what a command prints, for tests of zerel_cli commands.
#pragma once

#include <string>
#include <string_view>

#include "cli/cli.h"

namespace zerel::cli {

struct CapturedOutput final : Output {
    std::string stdout_text, stderr_text;
    void out(std::string_view text) override { stdout_text += text; }
    void err(std::string_view text) override { stderr_text += text; }
};

}  // namespace zerel::cli
