// Finding the engine root, and the project paths of gameplay builds.
#include "script/engine_root.h"

#include <cstdlib>

namespace zerel {

namespace fs = std::filesystem;

fs::path choose_engine_root(const std::optional<std::string>& variable, const fs::path& executable,
                            const fs::path& fallback) {
    if (variable) return fs::path(*variable);
    std::error_code ec;
    if (!executable.empty()) {
        // Links are resolved before the folder is taken: "/proc/self/exe" is itself a link, and
        // its plain parent would be "/proc/self" instead of the program's folder. A failure here
        // leads to the fallback.
        const fs::path canonical = fs::canonical(executable, ec);
        if (!ec && canonical.has_parent_path()) {
            const fs::path folder = canonical.parent_path();
            if (fs::is_regular_file(folder / kManagedBridgeProject, ec)) return folder;
        }
    }
    return fallback;
}

fs::path find_engine_root() {
    const char* variable = std::getenv("ZEREL_ENGINE_ROOT");
    // getenv gives null for an unset variable, which must not reach the std::string constructor.
    return choose_engine_root(variable ? std::optional<std::string>(variable) : std::nullopt,
                              "/proc/self/exe", ZEREL_ENGINE_SOURCE_ROOT);
}

fs::path native_gameplay_library_path(const fs::path& project_root) {
    return project_root / ".zerel" / "rust" / "libzerel_gameplay.so";
}

std::optional<ScriptBackend> project_script_backend(const fs::path& project_root) {
    auto loaded = load_project_manifest(project_root);
    // Two checks: ok() says that loading did not fail, has_value() that there was a manifest at
    // all. Either one failing leads to the inferred manifest.
    if (loaded.ok() && loaded->has_value()) return (*loaded)->script_backend;
    return infer_project_manifest(project_root).script_backend;
}

}  // namespace zerel
