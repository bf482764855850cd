// The SPIR-V cache: key, memo, lock file, entry files.
#include "render/gpu/spirv_cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <glslang/build_info.h>
#include <spirv-tools/libspirv.h>

#include "core/fs/atomic_write.h"
#include "core/fs/read_file.h"
#include "core/os_error.h"
#include "core/sha256.h"
#include "render/gpu/glsl_options.h"

namespace zerel::gpu {

namespace {

// Raised whenever the file layout or what the key covers changes.
constexpr std::string_view kCacheFormat = "zerel spirv 1";
constexpr uint32_t kSpirvMagic = 0x07230203;
constexpr size_t kSpirvHeaderWords = 5;
// Far above any shader of ours; a larger file is not one of ours.
constexpr uint64_t kEntryLimit = 256 * kMiB;
constexpr TempName kEntryTempName{".zerel-spirv-", ".tmp"};

// An exclusive flock on a per-entry lock file, released when dropped (or when the process dies).
class EntryLock {
public:
    static Result<EntryLock> take(const std::filesystem::path& path) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) return last_os_error().context(fmt::format("Opening {}", path.string()));
        EntryLock lock(fd);
        while (::flock(fd, LOCK_EX) != 0)
            if (errno != EINTR) return last_os_error().context(fmt::format("Locking {}", path.string()));
        return lock;
    }
    EntryLock(EntryLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    EntryLock& operator=(EntryLock&&) = delete;
    ~EntryLock() {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    explicit EntryLock(int fd) : fd_(fd) {}
    int fd_;
};

struct ProcessCache {
    SpirvCache cache{compile_glsl};
    std::mutex folder_mutex;
    std::filesystem::path folder;  // guarded by folder_mutex
};

ProcessCache& process_cache() {
    static ProcessCache shared;
    return shared;
}

}  // namespace

SpirvCache::SpirvCache(GlslCompiler compile) : compile_(std::move(compile)) {}

Result<std::vector<uint32_t>> SpirvCache::compile(const std::filesystem::path& folder, std::string_view label,
                                                  std::string_view source, std::string_view entry_point,
                                                  ShaderStage stage) {
    const Result<std::string> key = spirv_cache_key(source, entry_point, stage);
    if (!key) {
        warn(folder, key.error());
        return compile_(label, source, entry_point, stage);
    }
    std::promise<Result<Words>> promise;
    std::shared_future<Result<Words>> pending;
    {
        std::lock_guard lock(memo_mutex_);
        auto [entry, added] = memo_.try_emplace(*key);
        if (added)
            entry->second = promise.get_future().share();
        else
            pending = entry->second;
    }
    if (pending.valid()) {
        const Result<Words>& words = pending.get();
        if (words) return words;
        // A failed compile is not kept: its message names the label the other caller gave.
        return compile_(label, source, entry_point, stage);
    }
    Result<Words> words = folder.empty() ? compile_(label, source, entry_point, stage)
                                         : through_folder(folder, *key, label, source, entry_point, stage);
    if (!words) {
        std::lock_guard lock(memo_mutex_);
        memo_.erase(*key);
    }
    promise.set_value(words);
    return words;
}

Result<std::vector<uint32_t>> SpirvCache::through_folder(const std::filesystem::path& folder,
                                                         const std::string& key, std::string_view label,
                                                         std::string_view source,
                                                         std::string_view entry_point, ShaderStage stage) {
    const std::filesystem::path file = folder / (key + ".spv");
    if (auto words = read_entry(file)) return std::move(*words);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        warn(folder, Error(error.message()).context(fmt::format("Creating {}", folder.string())));
        return compile_(label, source, entry_point, stage);
    }
    Result<EntryLock> lock = EntryLock::take(folder / (key + ".lock"));
    if (!lock) {
        warn(folder, lock.error());
        return compile_(label, source, entry_point, stage);
    }
    // Another process may have written the entry while this one waited for the lock.
    if (auto words = read_entry(file)) return std::move(*words);
    Result<Words> words = compile_(label, source, entry_point, stage);
    if (!words) return words;
    const std::string_view bytes(reinterpret_cast<const char*>(words->data()), words->size() * 4);
    if (Status written = write_file_atomically(file, bytes, kEntryTempName); !written)
        warn(folder, written.error().context(fmt::format("Writing {}", file.string())));
    return words;
}

std::optional<std::vector<uint32_t>> SpirvCache::read_entry(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return std::nullopt;
    Result<std::string> bytes = read_file_limited(file, kEntryLimit);
    if (!bytes) {
        warn(file.parent_path(), bytes.error().context(fmt::format("Reading {}", file.string())));
        return std::nullopt;
    }
    // A damaged entry counts as absent: the next compile replaces it.
    return spirv_from_bytes(*bytes);
}

void SpirvCache::warn(const std::filesystem::path& folder, const Error& error) {
    if (warned_.exchange(true)) return;
    fmt::print(stderr, "ZEREL: compiling shaders without the SPIR-V cache in {}: {}\n", folder.string(),
               error.one_line());
}

Result<std::string> spirv_cache_key(std::string_view source, std::string_view entry_point,
                                    ShaderStage stage) {
    Sha256 hash = ZEREL_TRY(Sha256::start());
    // Each field goes in after its length, so that no two lists of fields hash alike.
    const auto field = [&hash](std::string_view bytes) {
        hash.update(fmt::format("{}:", bytes.size()));
        hash.update(bytes);
    };
    field(kCacheFormat);
    field(spvSoftwareVersionDetailsString());
    field(fmt::format("glslang {}.{}.{}{}", GLSLANG_VERSION_MAJOR, GLSLANG_VERSION_MINOR,
                      GLSLANG_VERSION_PATCH, GLSLANG_VERSION_FLAVOR));
    field(fmt::format("env {} {} optimisation {} debug {}", static_cast<int>(kGlslTargetEnv),
                      static_cast<int>(kGlslTargetVersion), static_cast<int>(kGlslOptimisation),
                      kGlslDebugInfo));
    const auto slots = override_constant_slots();
    field(std::to_string(slots.size()));
    for (const auto& slot : slots)
        field(fmt::format("{} {} {}", slot.name, slot.constant_id, static_cast<int>(slot.kind)));
    field(std::to_string(static_cast<int>(stage)));
    field(entry_point);
    field(source);
    return hash.hex_digest();
}

std::optional<std::vector<uint32_t>> spirv_from_bytes(std::string_view bytes) {
    if (bytes.size() < kSpirvHeaderWords * 4 || bytes.size() % 4 != 0) return std::nullopt;
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    if (words[0] != kSpirvMagic) return std::nullopt;
    return words;
}

void set_spirv_cache_folder(std::filesystem::path folder) {
    ProcessCache& shared = process_cache();
    std::lock_guard lock(shared.folder_mutex);
    shared.folder = std::move(folder);
}

std::filesystem::path spirv_cache_folder() {
    ProcessCache& shared = process_cache();
    std::lock_guard lock(shared.folder_mutex);
    return shared.folder;
}

Result<std::vector<uint32_t>> compile_glsl_cached(std::string_view label, std::string_view source,
                                                  std::string_view entry_point, ShaderStage stage) {
    return process_cache().cache.compile(spirv_cache_folder(), label, source, entry_point, stage);
}

}  // namespace zerel::gpu
