// Runs spirv-val on compiled shader words.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace zerel::test {

// The exit status, or -1 when the program cannot be started.
inline int spirv_val(const std::vector<uint32_t>& words) {
    // Process id and word count make up the name, so test processes running side by side do not
    // share a file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / fmt::format("zerel-spirv-{}-{}.spv", getpid(), words.size());
    // The temporary stream closes at the end of this statement, so the words are on file before
    // the program starts.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
    std::string program = "spirv-val", env_flag = "--target-env", env = "vulkan1.3", file = path.string();
    char* argv[] = {program.data(), env_flag.data(), env.data(), file.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "spirv-val", nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    // The file must stay until the program has ended.
    waitpid(pid, &status, 0);
    std::filesystem::remove(path);
    // A program ended by a signal has no exit status and also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zerel::test
