// The pipeline cache file: location, round trip through a file, bad files, failed saves.
#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "core/fs/cache_entry.h"
#include "core/fs/read_file.h"
#include "render/gpu/recording_device.h"
#include "render/lib/pipeline_cache.h"
#include "render/lib/pipeline_variants.h"
#include "render/tests/env_table.h"
#include "render/tests/gpu_test_device.h"

namespace zerel::test {
namespace {

using namespace zerel::render;
namespace fs = std::filesystem;

TEST(PipelineCacheFile, Directory) {
    // Each case sets just the variables it names. An explicit folder wins over HOME, and a
    // variable set to an empty string still counts as set, for the explicit folder and for
    // LOCALAPPDATA; a relative XDG path, however, is passed over for HOME.
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::optional<std::string> expected;
    } cases[] = {
        {"nothing", {}, std::nullopt},
        {"explicit folder", {{"ZEREL_PIPELINE_CACHE_DIR", "/c"}, {"HOME", "/h"}}, "/c"},
        {"explicit empty", {{"ZEREL_PIPELINE_CACHE_DIR", ""}, {"HOME", "/h"}}, ""},
        {"LOCALAPPDATA empty", {{"LOCALAPPDATA", ""}, {"HOME", "/h"}}, "zerel/pipelines"},
        {"XDG absolute", {{"XDG_CACHE_HOME", "/x"}, {"HOME", "/h"}}, "/x/zerel/pipelines"},
        {"XDG relative skipped", {{"XDG_CACHE_HOME", "x"}, {"HOME", "/h"}}, "/h/.cache/zerel/pipelines"},
        {"HOME", {{"HOME", "/h"}}, "/h/.cache/zerel/pipelines"},
    };
    for (const auto& c : cases) {
        const auto dir = pipeline_cache_directory(env_of(c.env));
        // Comparing optionals keeps "no directory" apart from an empty path, which the first and
        // third cases need.
        EXPECT_EQ(dir ? std::optional<std::string>(dir->string()) : std::nullopt, c.expected) << c.name;
    }
}

TEST(PipelineCacheFile, NoCacheWithoutTheFeatureOrWhenSwitchedOff) {
    gpu::Adapter vulkan;
    vulkan.info.backend = gpu::Backend::Vulkan;
    gpu::Adapter gl = vulkan;
    gl.info.backend = gpu::Backend::Gl;
    // Opening does not need the folder to exist: the last open below succeeds with this same
    // environment.
    const auto env = env_of({{"HOME", "/nonexistent"}});
    // Each of the first three devices lacks one condition: the feature, the switch or the Vulkan
    // backend. The fourth meets them all and fails just when the environment gives no directory.
    gpu::RecordingDevice without(vulkan, 0);
    gpu::RecordingDevice switched(vulkan, gpu::Feature::PipelineCache);
    gpu::RecordingDevice other_backend(gl, gpu::Feature::PipelineCache);
    gpu::RecordingDevice with(vulkan, gpu::Feature::PipelineCache);
    EXPECT_FALSE(PipelineCacheFile::open(without, env));
    EXPECT_FALSE(PipelineCacheFile::open(switched, env_of({{"HOME", "/x"}, {"ZEREL_PIPELINE_CACHE", "0"}})));
    EXPECT_FALSE(PipelineCacheFile::open(other_backend, env));
    EXPECT_FALSE(PipelineCacheFile::open(with, env_of({})));
    EXPECT_TRUE(PipelineCacheFile::open(with, env));
    // A refused open must leave the device untouched, so no call may have been logged.
    for (auto* d : {&without, &switched, &other_backend}) EXPECT_TRUE(d->log().empty());
}

TEST(PipelineCacheFile, SaveFailureIsReportedOnceAndNotRetried) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("zerel-cache-fail-{}", getpid());
    fs::create_directories(dir);
    // A plain file stands where the cache folder should be, so nothing can be created below it and
    // the save has to fail.
    std::ofstream(dir / "not-a-folder") << "x";
    gpu::Adapter vulkan;
    vulkan.info.backend = gpu::Backend::Vulkan;
    gpu::RecordingDevice device(vulkan, gpu::Feature::PipelineCache);
    // Gives the device some cache bytes to hand out, so there is something to save.
    device.cache_data = std::vector<std::byte>(40, std::byte{1});
    auto file = PipelineCacheFile::open(
        device, env_of({{"ZEREL_PIPELINE_CACHE_DIR", (dir / "not-a-folder").string()}}));
    ASSERT_TRUE(file);
    // A save does nothing unless a pipeline was compiled since the last one, so the count is
    // raised by hand.
    ++compute_pipelines_compiled();
    testing::internal::CaptureStderr();
    file->save();
    file->save();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("ZEREL: could not save the pipeline cache " +
                                (dir / "not-a-folder/vulkan_0_0").string() + ": "))
        << err;
    // One line break for two saves: the second neither tries again nor reports again.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    fs::remove_all(dir);
}

TEST(PipelineCacheFile, AutosaveWaitsForTheIntervalAndNewCompiles) {
    gpu::Adapter vulkan;
    vulkan.info.backend = gpu::Backend::Vulkan;
    gpu::RecordingDevice device(vulkan, gpu::Feature::PipelineCache);
    const fs::path dir = fs::temp_directory_path() / fmt::format("zerel-cache-auto-{}", getpid());
    auto file = PipelineCacheFile::open(device, env_of({{"ZEREL_PIPELINE_CACHE_DIR", dir.string()}}));
    ASSERT_TRUE(file);
    auto start = std::chrono::steady_clock::now();
    {
        // The inner scope ends the autosave, and with it any save still running, before the folder
        // is removed.
        PipelineCacheAutosave autosave(start);
        // The interval is long over here, but without a new compile no save starts. This refusal
        // does not move the last attempt either, or the one at 20 seconds below would be too
        // early.
        EXPECT_FALSE(autosave.attempt(file, start + std::chrono::seconds(30)));  // nothing new
        ++render_pipelines_compiled();
        // Now there is a new compile but the interval of 20 seconds is not over; one second later
        // both conditions hold.
        EXPECT_FALSE(autosave.attempt(file, start + std::chrono::seconds(19)));
        EXPECT_TRUE(autosave.attempt(file, start + std::chrono::seconds(20)));
        EXPECT_EQ(autosave.last_attempt(), start + std::chrono::seconds(20));
    }
    fs::remove_all(dir);
}

// Holds the save threads back until the test opens it, so that a save can be caught running.
class SaveGate {
public:
    // Gives the autosave a way to start threads that wait at the gate before they run the save.
    // The function keeps a pointer to the gate, so the gate must outlive every thread started
    // through it.
    PipelineCacheAutosave::StartThread starter() {
        return [this](std::string name, std::function<void()> body) {
            return NamedThread::spawn(std::move(name), [this, body = std::move(body)] {
                {
                    std::unique_lock lock(mutex_);
                    // The condition also covers a gate opened before the thread arrives, whose
                    // notification would otherwise be missed, and spurious wakeups.
                    opened_.wait(lock, [&] { return open_; });
                }
                // The lock is released by now, so a long save does not block the gate.
                body();
            });
        };
    }
    // The gate stays open: threads that come later pass straight through.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// A save runs on the device; when the renderer ends, its autosave must not leave one running (nor
// the last hold on the cache file, whose end destroys the device's cache), as the device goes next.
TEST(PipelineCacheFile, AutosaveEndsItsSaveBeforeItGoes) {
    gpu::Adapter vulkan;
    vulkan.info.backend = gpu::Backend::Vulkan;
    gpu::RecordingDevice device(vulkan, gpu::Feature::PipelineCache);
    const fs::path dir = fs::temp_directory_path() / fmt::format("zerel-cache-end-{}", getpid());
    auto file = PipelineCacheFile::open(device, env_of({{"ZEREL_PIPELINE_CACHE_DIR", dir.string()}}));
    ASSERT_TRUE(file);
    // Watches the file without holding it, so it can tell when the last owner is gone.
    const std::weak_ptr<PipelineCacheFile> watched = file;
    const auto start = std::chrono::steady_clock::now();
    SaveGate gate;
    // Held by pointer so that the test can end the autosave at a chosen point, while the device
    // and the gate still exist.
    auto autosave = std::make_unique<PipelineCacheAutosave>(start, gate.starter());
    ++render_pipelines_compiled();
    ASSERT_TRUE(autosave->attempt(file, start + std::chrono::seconds(20)));
    // The frame never waits for a save still running: the next attempt starts nothing.
    ++render_pipelines_compiled();
    // Interval and compile count would both allow a save here, so the refusal comes from the one
    // still held at the gate.
    EXPECT_FALSE(autosave->attempt(file, start + std::chrono::seconds(40)));

    // Gives up the test's own hold, so that what remains belongs to the autosave and its save.
    file.reset();
    // The gate must open before the autosave goes: its end waits for the save, which would
    // otherwise never finish, and the test would hang.
    gate.open();
    autosave.reset();
    EXPECT_TRUE(watched.expired()) << "a save outlived the autosave that started it";
    const std::vector<std::string> log = device.log();
    // The cache was destroyed through the device while the device was still there to log it.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.starts_with("destroy pipeline_cache");
    }));
    fs::remove_all(dir);
}

// Gives each test a real device and a cache folder of its own, removed at the end.
class PipelineCacheOnDevice : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be checked here
        // before going on.
        if (IsSkipped()) return;
        // The process id keeps parallel test runs apart, the serial number the tests within one
        // process.
        dir_ = fs::temp_directory_path() / fmt::format("zerel-cache-{}-{}", getpid(), ++serial_);
        env_ = env_of({{"ZEREL_PIPELINE_CACHE_DIR", dir_.string()}});
    }
    void TearDown() override {
        GpuTest::TearDown();
        fs::remove_all(dir_);
    }

    // Compiles one pipeline through the cache file and saves it; the cache hit bit of the pipeline.
    bool compile_and_save(gpu::Device& device, PipelineCacheFile& file) {
        auto layout = device.create_pipeline_layout({"empty", {}});
        auto module = device.create_shader_module(
            {"cached", "#version 460\nlayout(local_size_x = 1) in;\nvoid cached_main() {}\n"});
        auto variants = PipelineVariants::create(device, layout, module, "cached", "cached_main", false, {},
                                                 file.cache());
        const bool hit = device.pipeline_cache_hit(variants->get(0));
        file.save();
        return hit;
    }

    // Uses the same adapter, features and limits as the first device, so the file name and the
    // driver's header match as they would on a next run. A failure is recorded and gives null.
    std::unique_ptr<gpu::Device> second_device() {
        gpu::DeviceRequest request;
        request.features = device_->features();
        request.limits = device_->limits();
        auto device = instance_->create_device(device_->adapter(), request);
        EXPECT_TRUE(device.ok());
        return device.ok() ? std::move(*device) : nullptr;
    }

    static inline int serial_ = 0;
    fs::path dir_;
    Environment env_;
};

TEST_F(PipelineCacheOnDevice, WrittenAtomicallyAndReadBackNextRun) {
    auto file = PipelineCacheFile::open(*device_, env_);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->path(), dir_ / pipeline_cache_file_name(device_->adapter().info));
    compile_and_save(*device_, *file);
    ASSERT_TRUE(fs::exists(file->path()));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // no temporary left
    // With the file gone, a save that wrote anything would show by bringing it back.
    fs::remove(file->path());
    file->save();  // nothing compiled since: nothing written
    EXPECT_FALSE(fs::exists(file->path()));
    // Compiling the same shader again still counts as a new compile, so this save puts the file
    // back for the next device.
    compile_and_save(*device_, *file);

    // The next run on a new device loads it; a driver that reports cache hits shows the reuse.
    auto next = second_device();
    testing::internal::CaptureStderr();
    auto reopened = PipelineCacheFile::open(*next, env_);
    // A good file is loaded without a word.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const bool hit = compile_and_save(*next, *reopened);
    // The hit is recorded but not required, as a driver need not report it.
    RecordProperty("pipeline_cache_hit", hit ? "reported" : "not reported by this driver");
}

TEST_F(PipelineCacheOnDevice, BadFilesAreIgnoredSilentlyAndReplaced) {
    const std::string name = pipeline_cache_file_name(device_->adapter().info);
    const fs::path path = dir_ / name;
    const auto& info = device_->adapter().info;
    // Builds the 32-byte header that Vulkan puts at the start of pipeline cache data: length,
    // version 1, vendor, device and the 16-byte cache UUID, copied over the four zero words.
    auto header = [&](uint32_t vendor) {
        std::vector<uint32_t> words = {32, 1, vendor, info.device_id, 0, 0, 0, 0};
        std::memcpy(&words[4], info.pipeline_cache_uuid.data(), 16);
        return std::string(reinterpret_cast<const char*>(words.data()), 32);
    };
    // A right file, as a save writes it.
    {
        auto file = PipelineCacheFile::open(*device_, env_);
        ASSERT_TRUE(file);
        // Ends with a save, so the file read below is a real one from this driver.
        compile_and_save(*device_, *file);
    }
    const std::string good = read_file_limited(path, 1 << 30).value();
    const CacheEntryKind kind{"ZERELPCF", 1};
    // Copied into a string of its own, so the cases can use the driver's bytes apart from the
    // entry around them.
    const std::string driver_bytes(open_cache_entry(kind, name, good).value());
    // Seals bytes with a right length and hash, so that the key or the contents are what is wrong
    // with the entry.
    const auto seal = [&](std::string_view key, std::string_view bytes) {
        return seal_cache_entry(kind, key, bytes).value();
    };
    std::string other_driver = header(info.vendor_id);
    // Byte 16 is the first of the UUID, after four words of 4 bytes. One changed bit makes it
    // another driver's.
    other_driver[16] ^= 1;
    std::string flipped = good;
    // Goes back half the payload's length from the end, which lands inside the payload: with 800
    // payload bytes at the end of a 900-byte entry, byte 500.
    flipped[good.size() - driver_bytes.size() / 2] ^= 0x10;
    // The reason is the exact text expected in the second loop. The first five cases fail as cache
    // entries; the last three are whole entries whose contents the device layer turns down.
    struct Case {
        const char* name;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"not ours", "not a cache", "it is not an entry of this kind"},
        {"the driver's bytes alone", driver_bytes, "it is not an entry of this kind"},
        {"cut", good.substr(0, good.size() - 7), "its length is wrong"},
        {"a flipped byte", flipped, "its contents do not match their hash"},
        {"another GPU's file", seal("vulkan_4318_7", driver_bytes), "it was stored under another key"},
        {"too short for the driver", seal(name, "x"), "the file is too short for a pipeline cache header"},
        {"foreign", seal(name, header(4318)),
         fmt::format("it was written for another device (vendor 4318, device {})", info.device_id)},
        {"other driver", seal(name, other_driver), "it was written by another driver version"},
    };
    for (const auto& c : cases) {
        fs::create_directories(dir_);
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before it is opened as a cache.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        testing::internal::CaptureStderr();
        auto file = PipelineCacheFile::open(*device_, env_);
        // A bad file must not disturb the user: the cache starts empty without a message.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
        ASSERT_TRUE(file);
        // The compile makes the save write, which is what replaces the bad file.
        compile_and_save(*device_, *file);
        // The save replaced it with a whole entry of this device.
        const std::string saved = read_file_limited(path, 1 << 30).value();
        // The opened bytes are a view into the saved string, which must therefore live until the
        // device has read them.
        const Result<std::string_view> opened = open_cache_entry(kind, name, saved);
        ASSERT_TRUE(opened.ok()) << c.name << ": " << opened.error().message();
        std::string reason;
        device_->destroy(
            device_->create_pipeline_cache("replaced", std::as_bytes(std::span(*opened)), &reason));
        // An empty reason means the device accepted the bytes as its own.
        EXPECT_EQ(reason, "") << c.name;
    }
    // What the layer says of the bytes it starts empty on: the header is checked before the driver
    // sees them.
    for (const auto& c : cases) {
        // The two layers are asked in turn: the device sees the bytes just when the entry opens.
        // The cut file stops here with a wrong length, while the one-byte payload passes and is
        // refused by the device for its short header.
        const Result<std::string_view> payload = open_cache_entry(kind, name, c.bytes);
        std::string reason = payload ? std::string() : payload.error().message();
        if (payload)
            device_->destroy(
                device_->create_pipeline_cache("probe", std::as_bytes(std::span(*payload)), &reason));
        EXPECT_EQ(reason, c.reason) << c.name;
    }
}

}  // namespace
}  // namespace zerel::test
