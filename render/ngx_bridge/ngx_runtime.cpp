// The runtime search, the data folder's safety checks, and the bridge's name lists.
#include "render/ngx_bridge/ngx_runtime.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>

#include "core/os_error.h"
#include "core/utf8.h"
#include "render/ngx_bridge/ngx_bridge.h"

namespace zerel::render {

namespace fs = std::filesystem;

namespace {

// A file that is not a folder; a link to a folder counts as a folder.
bool is_runtime_file(const fs::path& path) {
    // The error_code form does not throw for a failed lookup; a missing path and an unreadable one
    // both give false.
    std::error_code ec;
    const auto status = fs::status(path, ec);
    return !ec && fs::exists(status) && !fs::is_directory(status);
}

// Treats a variable set to an empty string like one that is not set, so the callers move on to
// their next choice.
std::optional<std::string> set_value(const Environment& env, std::string_view name) {
    auto value = env(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

// The first usable variable wins. With only HOME=/home/u set, the result is /home/u/.cache. A
// relative XDG_CACHE_HOME is skipped, as the XDG base directory rules ask, and the search goes on
// to HOME.
fs::path data_base(const Environment& env) {
    if (auto local = set_value(env, "LOCALAPPDATA")) return *local;
    if (auto xdg = set_value(env, "XDG_CACHE_HOME"); xdg && fs::path(*xdg).is_absolute()) return *xdg;
    if (auto home = set_value(env, "HOME")) return fs::path(*home) / ".cache";
    std::error_code ec;
    return fs::temp_directory_path(ec);
}

// Makes the path absolute against the current folder without resolving links or requiring that it
// exists. An error comes back as a result instead of an exception.
Result<fs::path> absolute_of(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return os_error(ec.value());
    return absolute;
}

// Owned by this user or root, and writable by nobody else.
Status check_private(const fs::path& path) {
    // stat follows links, so the owner and mode checked are those of the link's target.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return last_os_error().context(fmt::format("Checking {}", path.string()));
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return make_error("{} belongs to another user", path.string());
    // Mode 0755 passes; 0775 fails because the group write bit is set, and 0757 because of the
    // write bit for others.
    if (info.st_mode & (S_IWGRP | S_IWOTH)) return make_error("{} is writable by other users", path.string());
    return {};
}

}  // namespace

Status check_instance_extensions(const std::vector<std::string>& required) {
    uint32_t count = 0;
    // Starts as VK_INCOMPLETE only to enter the loop. The second call returns the same value when
    // the list outgrew the array between the two calls, and then both calls are repeated with a
    // new count.
    VkResult result = VK_INCOMPLETE;
    std::vector<VkExtensionProperties> available;
    while (result == VK_INCOMPLETE) {
        if (VkResult r = vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr); r != VK_SUCCESS)
            return make_error("Listing the Vulkan instance extensions failed: {}", static_cast<int>(r));
        available.resize(count);
        result = vkEnumerateInstanceExtensionProperties(nullptr, &count, available.data());
    }
    if (result != VK_SUCCESS)
        return make_error("Listing the Vulkan instance extensions failed: {}", static_cast<int>(result));
    // The second call wrote the number of records it filled into `count`, which can be smaller
    // than the vector, so the search stops there. The first missing name ends the check, and an
    // empty `required` passes.
    for (const std::string& name : required)
        if (std::none_of(available.begin(), available.begin() + count,
                         [&](const VkExtensionProperties& p) { return name == p.extensionName; }))
            return make_error("Missing DLSS instance extension: {}", name);
    return {};
}

// Returns the runtime folder first and the data folder second; find_ngx_runtime unpacks them in
// that order.
std::pair<fs::path, fs::path> ngx_sdk_paths(const fs::path& root) {
    return {root / "lib" / kNgxSdkPlatform / "rel", root / "logs"};
}

Status prepare_ngx_data_folder(const fs::path& folder) {
    auto context = [&](Error error) {
        return std::move(error).context(fmt::format("NGX data directory {}", folder.string()));
    };
    std::error_code ec;
    // A folder that already exists is no error here, so the checks below also cover folders made
    // earlier.
    fs::create_directories(folder, ec);
    if (ec) return context(os_error(ec.value()));
    struct stat info {};
    // lstat looks at the path itself, so a link in the folder's place is refused as not a
    // directory even when it points to one.
    if (::lstat(folder.c_str(), &info) != 0) return context(last_os_error());
    if (!S_ISDIR(info.st_mode)) return context(Error("not a directory"));
    // Stricter than check_private: a folder owned by root is refused too, unless the process runs
    // as root.
    if (info.st_uid != ::geteuid()) return context(Error("owned by another user"));
    // An existing folder with mode 0755, for example, is narrowed to 0700; one that already has
    // 0700 is left alone.
    if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return context(last_os_error());
    return {};
}

Result<NgxRuntimePaths> find_ngx_runtime(const Environment& env,
                                         const std::optional<fs::path>& program_folder) {
    std::optional<fs::path> candidate;
    if (program_folder && is_runtime_file(*program_folder / "nvidia-dlss" / kNgxRuntimeFile))
        candidate = *program_folder / "nvidia-dlss";
    std::optional<std::string> sdk = set_value(env, "ZEREL_DLSS_SDK");
    // Tests whether the first variable is present, not whether it has a value. Setting it to an
    // empty string therefore also switches off the second variable, and the choice falls to the
    // program's folder or the default.
    if (!env("ZEREL_DLSS_SDK")) sdk = set_value(env, "PRAIL_DLSS_SDK");

    fs::path runtime, data;
    // An explicit SDK path wins over the runtime beside the program. If it lacks the runtime file,
    // the search fails below and does not fall back to the other places.
    if (sdk)
        std::tie(runtime, data) = ngx_sdk_paths(*sdk);
    else if (candidate)
        runtime = *candidate, data = data_base(env) / "zerel" / "ngx";
    else
        std::tie(runtime, data) = ngx_sdk_paths("/opt/nvidia-dlss");

    // Checked before the data folder is prepared, so a failed search creates no folders.
    if (!is_runtime_file(runtime / kNgxRuntimeFile))
        return make_error("NVIDIA Ray Reconstruction runtime not found in {}", runtime.string());
    ZEREL_TRY(prepare_ngx_data_folder(data));
    NgxRuntimePaths paths;
    paths.runtime_folder = ZEREL_TRY(absolute_of(runtime));
    paths.data_folder = ZEREL_TRY(absolute_of(data));
    paths.runtime_wide = to_wide_path(paths.runtime_folder.string());
    paths.data_wide = to_wide_path(paths.data_folder.string());
    return paths;
}

namespace {
std::optional<fs::path> program_folder() {
    std::error_code ec;
    // On Linux this link names the running executable. If it cannot be read, there is no program
    // folder, and the search simply skips that candidate.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe.parent_path();
}
}  // namespace

Result<NgxRuntimePaths> find_ngx_runtime() {
    return find_ngx_runtime(process_environment(), program_folder());
}

std::vector<std::string> parse_ngx_name_list(std::string_view buffer) {
    std::vector<std::string> names;
    size_t at = 0;
    while (at < buffer.size()) {
        // find returns npos when no NUL follows, and min turns that into the buffer's end, so an
        // unterminated last name is still taken. An empty name ends the list: "a", NUL, "b", NUL,
        // NUL gives two names, and any zero fill after them is ignored.
        const size_t end = std::min(buffer.find('\0', at), buffer.size());
        if (end == at) break;
        names.emplace_back(buffer.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

// Converts UTF-8 to UTF-16. The loop does not check that continuation bytes are present, so it
// depends on decode_utf8_lossy returning well-formed text.
std::u16string to_wide_path(std::string_view path) {
    std::u16string wide;
    const std::string text = decode_utf8_lossy(path);
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. Bytes
        // C3 A9 give 3, then (3 << 6) | 0x29 = 0xE9.
        uint32_t code = length == 1 ? byte : byte & (0x3F >> (length - 1));
        for (int k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (code >= 0x10000) {
            // Code points above 0xFFFF need a surrogate pair. 0x1F600 becomes 0xF600, whose upper
            // part 0x3D gives 0xD83D and whose lower ten bits 0x200 give 0xDE00.
            code -= 0x10000;
            wide.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            wide.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return wide;
}

Error ngx_failure(std::string_view operation, uint32_t code) {
    return make_error("NVIDIA NGX {} failed: 0x{:08x}", operation, code);
}

Result<std::vector<std::string>> ngx_instance_extensions(const NgxRuntimePaths& paths) {
    // A list that does not fit in this many bytes comes back as a failure, not as a shortened
    // list.
    std::string list(kNgxListBytes, '\0');
    const NgxResult code = ngx_bridge_instance_extensions(paths.runtime_wide.c_str(), paths.data_wide.c_str(),
                                                          list.data(), static_cast<uint32_t>(list.size()));
    if (ngx_bridge_failed(code)) return ngx_failure("instance extension requirements", code);
    return parse_ngx_name_list(list);
}

Result<NgxRequirements> ngx_device_requirements(const NgxDeviceIdentity& identity, void* instance,
                                                void* physical_device, const NgxRuntimeFinder& find) {
    static std::mutex lock;
    static std::map<NgxDeviceIdentity, NgxRequirements> cache;
    // Held during the whole query, so concurrent callers for one device wait for the first result
    // instead of asking the runtime again.
    std::lock_guard guard(lock);
    if (auto hit = cache.find(identity); hit != cache.end()) return hit->second;
    const NgxRuntimePaths paths = ZEREL_TRY(find());
    std::string list(kNgxListBytes, '\0');
    int32_t support = 0;
    const NgxResult code = ngx_bridge_device_requirements(
        instance, physical_device, paths.runtime_wide.c_str(), paths.data_wide.c_str(), list.data(),
        static_cast<uint32_t>(list.size()), &support);
    if (ngx_bridge_failed(code)) return ngx_failure("feature requirements", code);
    NgxRequirements requirements{static_cast<uint32_t>(support), parse_ngx_name_list(list)};
    // Only completed queries are stored, including those whose support code is not 0. A failure
    // returns earlier and is tried again on the next call.
    cache.emplace(identity, requirements);
    return requirements;
}

Status check_ray_reconstruction_support(const NgxDeviceIdentity& identity, void* instance,
                                        void* physical_device, const std::vector<std::string>& enabled,
                                        const NgxRuntimeFinder& find) {
    const NgxRequirements requirements =
        ZEREL_TRY(ngx_device_requirements(identity, instance, physical_device, find));
    // Any code other than 0 means unsupported and is reported before the extensions are compared.
    if (requirements.support_code != 0)
        return make_error("NVIDIA Ray Reconstruction is unsupported: 0x{:x}", requirements.support_code);
    for (const std::string& name : requirements.extensions)
        if (std::find(enabled.begin(), enabled.end(), name) == enabled.end())
            return make_error("Vulkan device lacks required NVIDIA extension: {}", name);
    return {};
}

Status load_ngx_adapter(const fs::path& program_folder) {
    const fs::path library = program_folder / kNgxAdapterFile;
    // The folder is checked as well as the library, since write access to a folder is enough to
    // replace the files in it. Both checks come before dlopen, which already runs the library's
    // initialisers.
    ZEREL_TRY(check_private(program_folder));
    ZEREL_TRY(check_private(library));
    // RTLD_NOW resolves all symbols at once, so a missing one fails here with a message and not in
    // a later call. RTLD_LOCAL keeps the library's symbols out of the lookup for libraries loaded
    // afterwards.
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return make_error("Loading {}: {}", library.string(), ::dlerror());
    using TableFn = const NgxOperations* (*)();
    auto table = reinterpret_cast<TableFn>(::dlsym(handle, "zerel_ngx_operations"));
    if (!table || !table()) return make_error("{} has no NGX operations table", library.string());
    // The bridge copies the table, but its function pointers still lead into this library, so
    // closing the handle would leave them dangling.
    ngx_bridge_bind_operations(table());  // the library stays loaded for the process
    return {};
}

std::optional<std::vector<std::string>> setup_ngx_instance(
    const std::function<void(const std::string&)>& err) {
    // The lambda gives ZEREL_TRY a Result to return, so each failing step lands in the one error
    // report below. The order matters: the adapter binds the operations table, and without it the
    // extension query returns NGX_BRIDGE_NO_RUNTIME.
    auto attempt = [&]() -> Result<std::vector<std::string>> {
        const NgxRuntimePaths paths = ZEREL_TRY(find_ngx_runtime());
        const std::optional<fs::path> program = program_folder();
        if (!program) return Error("The program's folder is unknown");
        ZEREL_TRY(load_ngx_adapter(*program));
        std::vector<std::string> names = ZEREL_TRY(ngx_instance_extensions(paths));
        ZEREL_TRY(check_instance_extensions(names));
        return names;
    };
    Result<std::vector<std::string>> names = attempt();
    if (names) return std::move(names).value();
    // A failure is reported as one line and an empty result, which leaves the caller free to go on
    // without NGX.
    err("NVIDIA NGX instance setup unavailable: " + names.error().one_line() + "\n");
    return std::nullopt;
}

}  // namespace zerel::render
