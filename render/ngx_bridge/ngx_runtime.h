// Finding the Ray Reconstruction runtime and its data folder, and the NGX name lists and
// requirement queries built on the bridge.
#pragma once

#include <array>
#include <compare>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "render/lib/environment.h"

namespace zerel::render {

// This platform's runtime library and SDK platform folder.
inline constexpr const char* kNgxRuntimeFile = "libnvidia-ngx-dlssd.so";
// Our adapter, built against the vendor SDK, that exports the bridge's operations; it lives beside
// the program. The vendor runtime stays in the runtime folder, which the adapter hands to NGX as its
// feature search path.
inline constexpr const char* kNgxAdapterFile = "libzerel_ngx_bridge.so";
inline constexpr const char* kNgxSdkPlatform = "Linux_x86_64";
inline constexpr size_t kNgxListBytes = 4096;

struct NgxRuntimePaths {
    std::filesystem::path runtime_folder;
    std::filesystem::path data_folder;
    std::u16string runtime_wide;  // NUL-terminated by std::u16string
    std::u16string data_wide;
};

struct NgxRequirements {
    uint32_t support_code = 0;
    std::vector<std::string> extensions;
};

// (root/lib/<platform>/rel, root/logs).
std::pair<std::filesystem::path, std::filesystem::path> ngx_sdk_paths(const std::filesystem::path& root);

// The runtime folder and data folder. `program_folder` is the running program's folder, if known.
Result<NgxRuntimePaths> find_ngx_runtime(const Environment& env,
                                         const std::optional<std::filesystem::path>& program_folder);
// The same with the process environment and /proc/self/exe.
Result<NgxRuntimePaths> find_ngx_runtime();

// Creates the data folder (and its parents); the folder itself must end up owned by this user
// with no access for others (0700), since a shared base such as the temporary folder may hold it.
Status prepare_ngx_data_folder(const std::filesystem::path& folder);

// Names up to the first empty piece or the end of the buffer.
std::vector<std::string> parse_ngx_name_list(std::string_view buffer);

std::u16string to_wide_path(std::string_view path);

// "NVIDIA NGX {operation} failed: 0x{code:08x}".
Error ngx_failure(std::string_view operation, uint32_t code);

// The instance extensions the runtime asks for.
Result<std::vector<std::string>> ngx_instance_extensions(const NgxRuntimePaths& paths);

// A physical device as the requirements cache tells devices apart.
struct NgxDeviceIdentity {
    uint32_t vendor_id = 0;
    uint32_t device_id = 0;
    uint32_t driver_version = 0;
    std::array<uint8_t, 16> pipeline_cache_uuid{};
    auto operator<=>(const NgxDeviceIdentity&) const = default;
};

using NgxRuntimeFinder = std::function<Result<NgxRuntimePaths>()>;

// The device's support code and extensions, asked once per identity for the process (only
// successful answers are kept); the cache lock is held across the runtime query.
Result<NgxRequirements> ngx_device_requirements(const NgxDeviceIdentity& identity, void* instance,
                                                void* physical_device, const NgxRuntimeFinder& find);

// The renderer's check of the device it was given (`enabled`: the device's extensions).
Status check_ray_reconstruction_support(const NgxDeviceIdentity& identity, void* instance,
                                        void* physical_device, const std::vector<std::string>& enabled,
                                        const NgxRuntimeFinder& find);

// Loads the adapter's operations table from the program's folder and binds it to the bridge. The
// folder and library must belong to this user or root and be writable by nobody else.
Status load_ngx_adapter(const std::filesystem::path& program_folder);

// Every required name must be among the loader's instance extensions ("Missing DLSS instance extension: {}").
Status check_instance_extensions(const std::vector<std::string>& required);

// The editor's start-up attempt: finds and loads the runtime and asks for the instance extensions.
// On failure writes the one line "NVIDIA NGX instance setup unavailable: <chain>" through `err`.
std::optional<std::vector<std::string>> setup_ngx_instance(
    const std::function<void(const std::string&)>& err);

}  // namespace zerel::render
