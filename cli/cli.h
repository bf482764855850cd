// zerel_cli: argument slots, the command table and dispatch.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace zerel::cli {

// Where a subcommand writes its result lines. Tests pass string buffers.
struct Output {
    virtual ~Output() = default;
    virtual void out(std::string_view text) = 0;
    virtual void err(std::string_view text) = 0;
    void line(std::string_view text) {
        out(text);
        out("\n");
    }
};

// What every subcommand body receives.
struct CommandContext {
    std::string project;            // the second argument, verbatim
    std::vector<std::string> rest;  // everything after it, unread
    Output& output;
};

using CommandBody = Status (*)(CommandContext&);

struct CliCommand {
    std::string_view name;
    CommandBody body;            // null for help
    bool loads_project = false;  // the project's load warnings are printed first
};

std::string_view usage_text();
std::span<const CliCommand> command_table();

// Runs one command line (without the program name); returns the exit status.
int run_cli(const std::vector<std::string>& args, Output& output);

}  // namespace zerel::cli
