// The SPIR-V cache: key, memo, lock file, entry files.
#include "render/gpu/spirv_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include <glslang/build_info.h>
#include <spirv-tools/libspirv.h>

#include "core/fs/atomic_write.h"
#include "core/fs/cache_entry.h"
#include "core/fs/file_lock.h"
#include "core/fs/read_file.h"
#include "core/os_error.h"
#include "core/sha256.h"
#include "render/gpu/glsl_options.h"
#include "render/gpu/spirv_specialisation.h"

namespace zerel::gpu {

namespace {

// Raised whenever the file layout or what the key covers changes.
constexpr std::string_view kCacheFormat = "zerel spirv 2";
// Raised whenever what specialise_spirv does changes.
constexpr std::string_view kSpecialisedFormat = "specialised 1";
constexpr CacheEntryKind kEntryKind{"ZERELSPV", 2};
constexpr uint32_t kSpirvMagic = 0x07230203;
// Magic number, version, generator, id bound and schema; the first instruction starts at word 5.
constexpr size_t kSpirvHeaderWords = 5;
// Far above any shader of ours; a larger file is not one of ours.
constexpr uint64_t kEntryLimit = 256 * kMiB;
constexpr TempName kEntryTempName{".zerel-spirv-", ".tmp"};

uint32_t execution_model(ShaderStage stage) {
    switch (stage) {
        case ShaderStage::Vertex:
            return 0;  // Vertex
        case ShaderStage::Fragment:
            return 4;  // Fragment
        case ShaderStage::Compute:
            return 5;  // GLCompute
    }
    // Matches no execution model, so a module checked against an unknown stage is refused.
    return UINT32_MAX;
}

// The nul-terminated string that starts at words[at], or none when it runs past `end`.
std::optional<std::string_view> literal_string(const std::vector<uint32_t>& words, size_t at, size_t end) {
    // SPIR-V packs four characters into a word, lowest byte first, so on a little-endian machine
    // the words can be read as plain text. "main" fills one word, and its nul takes a second.
    const char* first = reinterpret_cast<const char*>(words.data() + at);
    const size_t room = (end - at) * 4;
    // The search stops at `end`, so a damaged string cannot lead it past the instruction.
    const size_t length = strnlen(first, room);
    if (length == room) return std::nullopt;
    return std::string_view(first, length);
}

// compile_glsl giving `code`.
GlslCompiler compiler_of(ShaderCode code) {
    return [code](std::string_view label, std::string_view source, std::string_view entry_point,
                  ShaderStage stage) { return compile_glsl(label, source, entry_point, stage, code); };
}

// Each code has a cache of its own, because a SpirvCache is tied to one compiler and one code.
// Both use the same folder, read through spirv_cache_folder.
struct ProcessCache {
    SpirvCache cache{compiler_of(ShaderCode::Optimised)};
    SpirvCache quick{compiler_of(ShaderCode::Quick), kSpirvLockPatience, ShaderCode::Quick};
    std::mutex folder_mutex;
    std::filesystem::path folder;  // guarded by folder_mutex
};

ProcessCache& process_cache() {
    // Made on first use and kept until the process ends, and the memos with it.
    static ProcessCache shared;
    return shared;
}

}  // namespace

SpirvCache::SpirvCache(GlslCompiler compile, std::chrono::milliseconds lock_patience, ShaderCode code)
    : compile_(std::move(compile)), lock_patience_(lock_patience), code_(code) {}

// Tells whether compile could answer without compiling. It never compiles, and it does not wait
// for a compile that another thread has under way.
bool SpirvCache::holds(const std::filesystem::path& folder, std::string_view source,
                       std::string_view entry_point, ShaderStage stage) {
    const Result<std::string> key = spirv_cache_key(source, entry_point, stage, code_);
    if (!key) return false;
    {
        std::lock_guard lock(memo_mutex_);
        const auto found = memo_.find(*key);
        // A zero wait asks only whether the result is there: an entry still being compiled counts
        // as not held. Once the memo has the key, its answer stands and the folder is not looked
        // at.
        if (found != memo_.end())
            return found->second.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
                   found->second.get().ok();
    }
    // The entry is read and checked in full, not just looked for, so a damaged file does not
    // count. The words are dropped again and do not enter the memo.
    return !folder.empty() && read_entry(folder / (*key + ".spv"), *key, stage).has_value();
}

Result<std::vector<uint32_t>> SpirvCache::compile(const std::filesystem::path& folder, std::string_view label,
                                                  std::string_view source, std::string_view entry_point,
                                                  ShaderStage stage) {
    // The label reaches only the compiler and its messages. It is not part of the key, so equal
    // sources under two labels share one entry.
    const auto produce = [&] { return compile_(label, source, entry_point, stage); };
    const Result<std::string> key = spirv_cache_key(source, entry_point, stage, code_);
    // Without a key there is neither memo nor file, but the shader still compiles.
    if (!key) {
        warn(folder, key.error());
        return produce();
    }
    return cached(folder, *key, stage, produce);
}

Result<std::vector<uint32_t>> SpirvCache::specialised(const std::filesystem::path& folder,
                                                      std::string_view label, std::string_view source,
                                                      std::string_view entry_point, ShaderStage stage,
                                                      const std::vector<OverrideConstant>& constants) {
    // Runs only when the specialised module is not cached. It gets the whole module through
    // compile, which has its own memo entry and file, so many sets of constants share one GLSL
    // compile. The two keys are always taken in this order, specialised before whole, so their
    // locks cannot wait on each other in a circle.
    const auto produce = [&]() -> Result<Words> {
        const Words words = ZEREL_TRY(compile(folder, label, source, entry_point, stage));
        return specialise_spirv(words, constants);
    };
    const Result<std::string> key = specialised_key(source, entry_point, stage, constants);
    if (!key) {
        warn(folder, key.error());
        return produce();
    }
    return cached(folder, *key, stage, produce);
}

Result<std::string> SpirvCache::specialised_key(std::string_view source, std::string_view entry_point,
                                                ShaderStage stage,
                                                const std::vector<OverrideConstant>& constants) const {
    // The whole module's key already covers source, entry point, stage, code and tools, so a
    // change in any of them changes this key too.
    const std::string whole = ZEREL_TRY(spirv_cache_key(source, entry_point, stage, code_));
    Sha256 hash = ZEREL_TRY(Sha256::start());
    hash.update(kSpecialisedFormat);
    hash.update(whole);
    // The constants count in the order given, so the same set in another order is another entry.
    // The name's length goes first to keep neighbouring names and values apart: THIN_GLASS goes in
    // as "10:THIN_GLASS=" and its value.
    for (const auto& [name, value] : constants)
        hash.update(fmt::format("{}:{}={};", name.size(), name, value));
    return hash.hex_digest();
}

Result<std::vector<uint32_t>> SpirvCache::cached(const std::filesystem::path& folder, const std::string& key,
                                                 ShaderStage stage,
                                                 const std::function<Result<Words>()>& produce) {
    // The first caller of a key finds no memo entry, adds one and does the work; later callers
    // take its future and wait. The future is stored under the same lock that adds the entry, so
    // no other thread sees an entry without one.
    std::promise<Result<Words>> promise;
    std::shared_future<Result<Words>> pending;
    {
        std::lock_guard lock(memo_mutex_);
        auto [entry, added] = memo_.try_emplace(key);
        if (added)
            entry->second = promise.get_future().share();
        else
            pending = entry->second;
    }
    // Valid only in a caller that found an entry. It waits here with memo_mutex_ released, so that
    // other shaders can go on meanwhile.
    if (pending.valid()) {
        const Result<Words>& words = pending.get();
        if (words) return words;
        // A failed compile is not kept: its message names the label the other caller gave.
        return produce();
    }
    // An empty folder means that results are kept in memory only.
    Result<Words> words = folder.empty() ? produce() : through_folder(folder, key, stage, produce);
    if (!words) {
        // The failed entry goes before the promise is fulfilled, so a caller arriving after the
        // failure is known starts afresh. Those already waiting see the failure and run their own
        // produce.
        std::lock_guard lock(memo_mutex_);
        memo_.erase(key);
    }
    promise.set_value(words);
    return words;
}

Result<std::vector<uint32_t>> SpirvCache::through_folder(const std::filesystem::path& folder,
                                                         const std::string& key, ShaderStage stage,
                                                         const std::function<Result<Words>()>& produce) {
    const std::filesystem::path file = folder / (key + ".spv");
    // First try, without the lock: an entry already on disk costs no lock file and no wait. A file
    // that fails its checks counts as absent and leads on to the locked path.
    if (auto words = read_entry(file, key, stage)) return std::move(*words);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        warn(folder, Error(error.message()).context(fmt::format("Creating {}", folder.string())));
        return produce();
    }
    // The lock is per key, so processes wait for each other only over the same shader.
    const std::filesystem::path lock_file = folder / (key + ".lock");
    // After one lock was held past the patience, its holder is likely stopped and holds more:
    // later entries wait a tenth as long, so that start-up is not held for each of them.
    const auto patience = lock_warned_.load() ? lock_patience_ / 10 : lock_patience_;
    // There are three outcomes: an error, no lock within the patience, or a lock. A lock is kept
    // until this function returns, so it covers the second read, the compile and the write.
    Result<std::optional<FileLock>> lock = FileLock::take(lock_file, patience);
    if (!lock) {
        warn(folder, lock.error());
        return produce();
    }
    if (!*lock) {
        // Its holder may be stopped: compile, and leave the entry to the holder.
        if (!lock_warned_.exchange(true))
            fmt::print(stderr,
                       "ZEREL: another process has held {} for {} ms; compiling that shader without the "
                       "SPIR-V cache\n",
                       lock_file.string(), patience.count());
        return produce();
    }
    // Another process may have written the entry while this one waited for the lock.
    if (auto words = read_entry(file, key, stage)) return std::move(*words);
    Result<Words> words = produce();
    // Nothing is written for a failed compile, so the folder holds no failures and the next caller
    // tries again.
    if (!words) return words;
    Result<std::string> sealed = seal_spirv_entry(key, *words);
    // Failing to seal or write costs only the entry: it is warned about, and the caller still gets
    // the words.
    Status written = sealed ? write_file_atomically(file, *sealed, kEntryTempName) : Status(sealed.error());
    if (!written) warn(folder, written.error().context(fmt::format("Writing {}", file.string())));
    return words;
}

std::optional<std::vector<uint32_t>> SpirvCache::read_entry(const std::filesystem::path& file,
                                                            const std::string& key, ShaderStage stage) {
    std::error_code error;
    // A missing entry is the ordinary case on a first run, so it is sorted out here without a
    // warning. A file that exists but cannot be read does warn.
    if (!std::filesystem::exists(file, error)) return std::nullopt;
    Result<CacheEntryFile> read = read_cache_entry_file(kEntryKind, key, file, kEntryLimit);
    if (!read) {
        warn(file.parent_path(), read.error().context(fmt::format("Reading {}", file.string())));
        return std::nullopt;
    }
    // A damaged or foreign entry counts as absent: the next compile replaces it.
    if (read->refused) return std::nullopt;
    // Passing the entry's own checks is not enough: the payload must also be a module with an
    // entry point for this stage.
    Result<Words> words = open_spirv_entry(read->bytes, key, stage);
    if (!words) return std::nullopt;
    return std::move(*words);
}

void SpirvCache::warn(const std::filesystem::path& folder, const Error& error) {
    // One warning for the life of this cache, whatever goes wrong later; the exchange lets just
    // one of several threads print it. The message about a held lock has a flag of its own.
    if (warned_.exchange(true)) return;
    fmt::print(stderr, "ZEREL: compiling shaders without the SPIR-V cache in {}: {}\n", folder.string(),
               error.one_line());
}

Result<std::string> spirv_cache_key(std::string_view source, std::string_view entry_point, ShaderStage stage,
                                    ShaderCode code) {
    Sha256 hash = ZEREL_TRY(Sha256::start());
    // Each field goes in after its length, so that no two lists of fields hash alike.
    const auto field = [&hash](std::string_view bytes) {
        // The fields "ab" and "c" go in as "2:ab1:c", while "a" and "bc" go in as "1:a2:bc";
        // without the lengths both would be "abc".
        hash.update(fmt::format("{}:", bytes.size()));
        hash.update(bytes);
    };
    field(kCacheFormat);
    // The tools' versions are part of the key because another version may turn the same source
    // into other words. After an upgrade the old entries are simply no longer found.
    field(spvSoftwareVersionDetailsString());
    field(fmt::format("glslang {}.{}.{}{}", GLSLANG_VERSION_MAJOR, GLSLANG_VERSION_MINOR,
                      GLSLANG_VERSION_PATCH, GLSLANG_VERSION_FLAVOR));
    // Options that change the output belong here. The optimisation level is what separates the
    // quick code's keys from the optimised code's. An option added to compile_glsl must be added
    // here as well, or old entries would be served for it.
    field(
        fmt::format("env {} {} optimisation {} debug {}", static_cast<int>(kGlslTargetEnv),
                    static_cast<int>(kGlslTargetVersion),
                    static_cast<int>(code == ShaderCode::Quick ? kGlslQuickOptimisation : kGlslOptimisation),
                    kGlslDebugInfo));
    const auto slots = override_constant_slots();
    // The ids are built into each module, so the whole table is hashed. Adding or moving one slot
    // therefore gives every shader a new key, even one that does not use it.
    field(std::to_string(slots.size()));
    for (const auto& slot : slots)
        field(fmt::format("{} {} {}", slot.name, slot.constant_id, static_cast<int>(slot.kind)));
    field(std::to_string(static_cast<int>(stage)));
    field(entry_point);
    field(source);
    return hash.hex_digest();
}

Result<std::string> seal_spirv_entry(std::string_view key, const std::vector<uint32_t>& words) {
    // The words are stored as they lie in memory, without any change of byte order.
    return seal_cache_entry(kEntryKind, key,
                            std::string_view(reinterpret_cast<const char*>(words.data()), words.size() * 4));
}

Result<std::vector<uint32_t>> open_spirv_entry(std::string_view bytes, std::string_view key,
                                               ShaderStage stage) {
    const std::string_view payload = ZEREL_TRY(open_cache_entry(kEntryKind, key, bytes));
    // Tested before the division: 10 bytes would otherwise become two words, and the copy of 10
    // bytes would run past them.
    if (payload.size() % 4 != 0) return Error("its length is not whole words");
    std::vector<uint32_t> words(payload.size() / 4);
    // Copied rather than viewed in place, because bytes inside a string need not be aligned for
    // 32-bit words.
    std::memcpy(words.data(), payload.data(), payload.size());
    ZEREL_TRY(check_spirv_module(words, stage));
    return words;
}

// Checks the header, that the instructions fill the module exactly, and that the expected entry
// point is there. It does not validate what the instructions mean.
Status check_spirv_module(const std::vector<uint32_t>& words, ShaderStage stage) {
    constexpr uint32_t kOpEntryPoint = 15;
    constexpr uint32_t kIdLimit = 1u << 22;  // the smallest bound a consumer must accept
    if (words.size() < kSpirvHeaderWords || words[0] != kSpirvMagic) return Error("no SPIR-V magic number");
    const uint32_t version = words[1];
    // The version word holds major and minor in its middle bytes: 0x00010600 is 1.6 and passes,
    // 0x00010700 is refused, and so is any word with its top or bottom byte set.
    if ((version & 0xff0000ffu) != 0 || (version >> 16) != 1 || ((version >> 8) & 0xff) > 6)
        return Error("an unknown SPIR-V version");
    const uint32_t bound = words[3];
    // The last header word, the schema, must be 0. The generator in words[2] may be anything.
    if (bound == 0 || bound > kIdLimit || words[4] != 0) return Error("a damaged SPIR-V header");
    bool entry_found = false;
    size_t at = kSpirvHeaderWords;
    while (at < words.size()) {
        // The high half counts the instruction's words, its first included, and the low half is
        // the opcode: 0x0005000f is an OpEntryPoint of five words, which are this one, the model,
        // the function's id and two for "main".
        const uint32_t count = words[at] >> 16, opcode = words[at] & 0xffff;
        // A count of 0 would keep the loop in place for ever. Comparing with what is left, rather
        // than adding to `at`, cannot overflow.
        if (count == 0 || count > words.size() - at) return Error("an instruction runs past the end");
        // The count is tested first, so that the three words read after it lie inside the
        // instruction. The walk goes on after a match, so damage further on is still found.
        if (opcode == kOpEntryPoint && count >= 4 && words[at + 1] == execution_model(stage) &&
            words[at + 2] < bound && literal_string(words, at + 3, at + count) == kSpirvEntryPoint)
            entry_found = true;
        at += count;
    }
    if (!entry_found) return Error("no entry point for its stage");
    return {};
}

void set_spirv_cache_folder(std::filesystem::path folder) {
    ProcessCache& shared = process_cache();
    // Applies to calls that start later. What the memos already hold stays, and is still served
    // under the new folder.
    std::lock_guard lock(shared.folder_mutex);
    shared.folder = std::move(folder);
}

std::filesystem::path spirv_cache_folder() {
    ProcessCache& shared = process_cache();
    // Returns a copy, because another thread may set the folder as soon as the lock is released.
    std::lock_guard lock(shared.folder_mutex);
    return shared.folder;
}

Result<std::vector<uint32_t>> compile_glsl_cached(std::string_view label, std::string_view source,
                                                  std::string_view entry_point, ShaderStage stage,
                                                  ShaderCode code) {
    SpirvCache& cache = code == ShaderCode::Quick ? process_cache().quick : process_cache().cache;
    // The folder is read once here and passed down, so one call works with a single folder even if
    // it is changed meanwhile.
    return cache.compile(spirv_cache_folder(), label, source, entry_point, stage);
}

namespace {

constexpr TempName kMarkTempName{".zerel-warm-", ".tmp"};

// The index file of Mesa's shader cache as the driver finds it: its device and inode, which change when
// the cache folder is removed and made again; none while it does not exist.
std::optional<std::string> driver_cache_identity() {
    std::filesystem::path folder;
    // The first variable that is set and not empty decides, and the later ones are not tried even
    // if its folder has no index. An empty variable counts as unset.
    if (const char* chosen = std::getenv("MESA_SHADER_CACHE_DIR"); chosen && *chosen)
        folder = chosen;
    else if (const char* older = std::getenv("MESA_GLSL_CACHE_DIR"); older && *older)
        folder = older;
    else if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
        folder = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        folder = std::filesystem::path(home) / ".cache";
    else
        return std::nullopt;
    struct stat index {};
    if (::stat((folder / "mesa_shader_cache" / "index").c_str(), &index) != 0) return std::nullopt;
    // Device and inode name the file itself, not its path, so an index made again under the same
    // path normally gives another text.
    return fmt::format("{}:{}", static_cast<uint64_t>(index.st_dev), static_cast<uint64_t>(index.st_ino));
}

// The mark's file and what it holds; none without a folder or without the driver's cache.
std::optional<std::pair<std::filesystem::path, std::string>> driver_code_mark(std::string_view source,
                                                                              std::string_view entry_point,
                                                                              std::string_view constants,
                                                                              ShaderCode code) {
    const std::filesystem::path folder = spirv_cache_folder();
    // The stage is fixed, so marks are for compute shaders only.
    const Result<std::string> key = spirv_cache_key(source, entry_point, ShaderStage::Compute, code);
    Result<Sha256> hash = Sha256::start();
    const std::optional<std::string> driver_cache = driver_cache_identity();
    if (folder.empty() || !key || !hash || !driver_cache) return std::nullopt;
    hash->update(*key);
    // The key has a fixed length, so the constants can follow it without a separator. They are
    // hashed as given: the same constants written differently make another mark.
    hash->update(constants);
    // The quick code's marks are told apart by name from the optimised code's.
    std::string name = (code == ShaderCode::Quick ? "driver-quick-" : "driver-") + hash->hex_digest();
    // The driver cache's identity goes into the text and not into the file name. A new driver
    // cache therefore makes the old mark stale, and the next mark overwrites it instead of adding
    // a file.
    std::string text = name + "\n" + *driver_cache;
    return std::pair{folder / (name + ".warm"), std::move(text)};
}

}  // namespace

void mark_driver_code(std::string_view source, std::string_view entry_point, std::string_view constants,
                      ShaderCode code) {
    const auto mark = driver_code_mark(source, entry_point, constants, code);
    if (!mark) return;
    std::error_code error;
    // The error is not looked at: if the folder is missing, the write below fails and there is
    // simply no mark.
    std::filesystem::create_directories(mark->first.parent_path(), error);
    // A mark that cannot be written leaves later processes the warm-up again.
    (void)write_file_atomically(mark->first, mark->second, kMarkTempName);
}

bool driver_code_marked(std::string_view source, std::string_view entry_point, std::string_view constants,
                        ShaderCode code) {
    // Worked out anew at each call, so the comparison below is with the driver's cache as it is
    // now.
    const auto mark = driver_code_mark(source, entry_point, constants, code);
    if (!mark) return false;
    std::error_code error;
    // A missing mark is ordinary and means no; so does anything at that path that is not a regular
    // file.
    if (!std::filesystem::is_regular_file(mark->first, error)) return false;
    // A mark is far shorter than the limit: at most 13 characters of prefix, 64 of digest, a
    // newline and two numbers of up to 20 digits with a colon, 119 bytes in all.
    const Result<std::string> bytes = read_file_limited(mark->first, 256);
    return bytes && *bytes == mark->second;
}

Result<std::vector<uint32_t>> specialised_glsl_cached(std::string_view label, std::string_view source,
                                                      std::string_view entry_point, ShaderStage stage,
                                                      ShaderCode code,
                                                      const std::vector<OverrideConstant>& constants) {
    // The code picks the cache and through it the key, so quick and optimised modules with the
    // same constants stay apart.
    SpirvCache& cache = code == ShaderCode::Quick ? process_cache().quick : process_cache().cache;
    return cache.specialised(spirv_cache_folder(), label, source, entry_point, stage, constants);
}

bool glsl_cached(std::string_view source, std::string_view entry_point, ShaderStage stage, ShaderCode code) {
    // The answer holds for this code only: a shader cached as quick may still have to be compiled
    // as optimised.
    SpirvCache& cache = code == ShaderCode::Quick ? process_cache().quick : process_cache().cache;
    return cache.holds(spirv_cache_folder(), source, entry_point, stage);
}

}  // namespace zerel::gpu
