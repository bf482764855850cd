// A pipeline cache of its own for an editor a test starts: a copy, in the test's folder, of the tests'
// shared cache (ZEREL_PIPELINE_CACHE_DIR, which ctest sets and which a fixture fills before the editors'
// tests), so that what other tests compile meanwhile changes neither its start nor its background work,
// and what it writes reaches no other test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/tests/scoped_env.h"

namespace zerel {

// The copy's folder, `folder`/pipelines; an empty one when there is no shared cache. Entries that go
// away while another process writes the cache are left out: a missing entry is compiled again.
inline std::filesystem::path private_pipeline_cache(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    const fs::path own = folder / "pipelines";
    std::error_code error;
    fs::create_directories(own, error);
    const char* shared = std::getenv("ZEREL_PIPELINE_CACHE_DIR");
    if (shared == nullptr || *shared == '\0') return own;
    for (fs::recursive_directory_iterator it(shared, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        const fs::path to = own / fs::relative(it->path(), shared, ignored);
        if (it->is_directory(ignored))
            fs::create_directories(to, ignored);
        else if (it->is_regular_file(ignored))
            fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, ignored);
    }
    return own;
}

// The two variables naming the copy, for a shell command line: "NAME='value' NAME='value' ".
inline std::string private_pipeline_cache_words(const std::filesystem::path& folder) {
    const std::string own = private_pipeline_cache(folder).string();
    return "ZEREL_PIPELINE_CACHE_DIR='" + own + "' MESA_SHADER_CACHE_DIR='" + own + "/mesa' ";
}

// The two variables naming the copy, set in `env` for the programs the test starts.
inline void use_private_pipeline_cache(ScopedEnv& env, const std::filesystem::path& folder) {
    const std::string own = private_pipeline_cache(folder).string();
    env.set("ZEREL_PIPELINE_CACHE_DIR", own.c_str());
    env.set("MESA_SHADER_CACHE_DIR", (own + "/mesa").c_str());
}

}  // namespace zerel
