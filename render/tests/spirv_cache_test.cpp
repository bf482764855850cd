// The SPIR-V cache: hits after a miss in memory and on disk, what changes the key, damaged and
// foreign entries, locks held too long, left-over temporary files, callers racing on one shader, an unusable
// folder, the device compiling through it, and where the folder lives.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <latch>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "core/fs/read_file.h"
#include "core/tests/test_folder.h"
#include "render/gpu/spirv_cache.h"
#include "render/gpu/spirv_specialisation.h"
#include "render/lib/driver_shader_cache.h"
#include "render/lib/spirv_cache_directory.h"
#include "render/tests/env_table.h"
#include "render/tests/gpu_test_device.h"

namespace zerel::test {
namespace {

namespace fs = std::filesystem;
using gpu::ShaderCode;
using gpu::ShaderStage;
using gpu::SpirvCache;

// Two entry points and two stages in one text, as the stored modules have.
constexpr std::string_view kShader = R"(#version 460
#ifdef ZEREL_COMPUTE
layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer Out { uint value[]; } out_values;
void first() { out_values.value[0] = 1u; }
void second() { out_values.value[0] = 2u; }
#else
void first() { gl_Position = vec4(1.0); }
void second() { gl_Position = vec4(2.0); }
#endif
)";

// The real compiler, counting its runs; shared by caches that stand for separate processes.
struct CountingCompiler {
    // Shared, so that copies of the counter and each function made from it add to one number;
    // atomic, because racing threads compile at the same time.
    std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);

    // The closure holds the shared count and not `this`, so it may outlive the CountingCompiler,
    // as it does where a test calls function() on a temporary.
    gpu::GlslCompiler function() const {
        return [runs = runs](std::string_view label, std::string_view source, std::string_view entry,
                             ShaderStage stage) {
            // Counted before compiling, so that a failed compile counts as a run as well.
            ++*runs;
            return gpu::compile_glsl(label, source, entry, stage);
        };
    }
};

// The file name is the cache key plus ".spv". No code form is passed on, so this is the path of
// the optimised words, not of the quick ones.
std::string entry_path(const fs::path& folder, std::string_view source, std::string_view entry,
                       ShaderStage stage) {
    return (folder / (gpu::spirv_cache_key(source, entry, stage).value() + ".spv")).string();
}

// The bare words in the machine's own byte order, four bytes each, without the header that
// seal_spirv_entry puts before them.
std::string bytes_of(const std::vector<uint32_t>& words) {
    return std::string(reinterpret_cast<const char*>(words.data()), words.size() * 4);
}

// The file a cache keeps for `words` of this shader.
std::string sealed(std::string_view source, std::string_view entry, ShaderStage stage,
                   const std::vector<uint32_t>& words) {
    // The key is sealed into the entry along with the words, so the same words under another
    // shader's key make another file.
    return gpu::seal_spirv_entry(gpu::spirv_cache_key(source, entry, stage).value(), words).value();
}

// Follows one shader through three caches on one counter. The first compiles it (1 run) and then
// answers from memory, the second finds the file (still 1), and the third has no folder and an
// empty memo, so it must compile (2).
TEST(SpirvCache, SecondCompileIsAHitInMemoryAndInANewProcess) {
    const TempDir dir = test_folder();
    CountingCompiler counter;
    SpirvCache first(counter.function());
    auto compiled = first.compile(dir.path(), "a", kShader, "first", ShaderStage::Compute);
    ASSERT_TRUE(compiled.ok()) << compiled.error().one_line();
    EXPECT_EQ(*counter.runs, 1);
    EXPECT_EQ(first.compile(dir.path(), "a", kShader, "first", ShaderStage::Compute).value(), *compiled);
    EXPECT_EQ(*counter.runs, 1) << "the memo answers";

    // The file must equal a freshly sealed entry byte for byte, so sealing has to be
    // deterministic.
    const std::string file = entry_path(dir.path(), kShader, "first", ShaderStage::Compute);
    EXPECT_EQ(read_file_limited(file, kMiB).value(),
              sealed(kShader, "first", ShaderStage::Compute, *compiled));
    SpirvCache later(counter.function());  // a later process: empty memo, same folder
    EXPECT_EQ(later.compile(dir.path(), "a", kShader, "first", ShaderStage::Compute).value(), *compiled);
    EXPECT_EQ(*counter.runs, 1) << "the file answers";

    SpirvCache memory_only(counter.function());
    // An empty path means memory only: the file written above is not looked for.
    EXPECT_EQ(memory_only.compile({}, "a", kShader, "first", ShaderStage::Compute).value(), *compiled);
    EXPECT_EQ(*counter.runs, 2) << "no folder, no file";
}

// Each case is asked twice, once of a cache with a warm memo and once of a new cache on the same
// folder, because both have to tell the same shaders apart.
TEST(SpirvCache, WhatChangesTheWordsMisses) {
    // Only a comment is added, so the code means the same; the key still changes, since it is made
    // from the source text.
    const std::string changed_source = std::string(kShader) + "// one more line\n";
    struct Case {
        const char* name;
        const char* label;
        std::string_view source;
        const char* entry;
        ShaderStage stage;
        bool compiles;
    } cases[] = {
        {"the same shader", "a", kShader, "first", ShaderStage::Compute, false},
        {"another label only", "b", kShader, "first", ShaderStage::Compute, false},
        {"another source", "a", changed_source, "first", ShaderStage::Compute, true},
        {"another entry point", "a", kShader, "second", ShaderStage::Compute, true},
        {"another stage", "a", kShader, "first", ShaderStage::Vertex, true},
    };
    for (const bool on_disk : {false, true}) {
        const TempDir dir = test_folder();
        CountingCompiler counter;
        SpirvCache warm(counter.function());
        // Fills both the memo and the folder with the one shader that the cases vary. Without it
        // the cases expecting no compile would fail.
        ASSERT_TRUE(warm.compile(dir.path(), "a", kShader, "first", ShaderStage::Compute).ok());
        for (const Case& c : cases) {
            // On disk, each case asks a fresh cache, as a later process does.
            SpirvCache fresh(counter.function());
            // The memory round reuses `warm`. The disk round must not, or its memo would answer
            // and the file would go untested.
            SpirvCache& cache = on_disk ? fresh : warm;
            // The counter runs on through all the cases, so each one is judged by the difference.
            const int before = *counter.runs;
            auto words = cache.compile(dir.path(), c.label, c.source, c.entry, c.stage);
            ASSERT_TRUE(words.ok()) << c.name << ": " << words.error().one_line();
            EXPECT_EQ(*counter.runs - before, c.compiles ? 1 : 0)
                << c.name << (on_disk ? " on disk" : " in memory");
            // A hit on the wrong entry would give words without a run, so the words are compared
            // too. The direct call to compile_glsl leaves the counter alone.
            EXPECT_EQ(*words, gpu::compile_glsl(c.label, c.source, c.entry, c.stage).value()) << c.name;
        }
    }
}

// The quick words (no SPIR-V optimiser) and the optimised ones of one shader are entries of their own;
// a cache holds an entry once compiled, in memory or in a trusted file.
TEST(SpirvCache, QuickAndOptimisedWordsAreKeptApartAndHeldOnceCompiled) {
    // Both forms share this one folder, so the second pass of the loop starts with the quick file
    // already there.
    const TempDir dir = test_folder();
    // Leaving out the last argument gives the optimised key.
    EXPECT_NE(gpu::spirv_cache_key(kShader, "first", ShaderStage::Compute, gpu::ShaderCode::Quick).value(),
              gpu::spirv_cache_key(kShader, "first", ShaderStage::Compute).value());
    for (const gpu::ShaderCode code : {gpu::ShaderCode::Quick, gpu::ShaderCode::Optimised}) {
        // The compiler must produce the same form that the cache is told it keeps; `code` goes to
        // both.
        const auto compiler = [code](std::string_view label, std::string_view source, std::string_view entry,
                                     ShaderStage stage) {
            return gpu::compile_glsl(label, source, entry, stage, code);
        };
        const char* name = code == gpu::ShaderCode::Quick ? "quick" : "optimised";
        SpirvCache cache(compiler, gpu::kSpirvLockPatience, code);
        // On the optimised pass this also shows that the quick file does not answer for the
        // optimised words.
        EXPECT_FALSE(cache.holds(dir.path(), kShader, "first", ShaderStage::Compute)) << name;
        ASSERT_TRUE(cache.compile(dir.path(), "a", kShader, "first", ShaderStage::Compute).ok()) << name;
        EXPECT_TRUE(cache.holds(dir.path(), kShader, "first", ShaderStage::Compute)) << name << " in memory";
        // With no folder given only the memo can answer.
        EXPECT_TRUE(cache.holds({}, kShader, "first", ShaderStage::Compute)) << name << " in memory only";
        // A new cache has an empty memo, so here only the file can answer.
        EXPECT_TRUE(SpirvCache(compiler, gpu::kSpirvLockPatience, code)
                        .holds(dir.path(), kShader, "first", ShaderStage::Compute))
            << name << " on disk";
        EXPECT_FALSE(cache.holds(dir.path(), kShader, "second", ShaderStage::Compute)) << name;
    }
    // Each form's file is its own: damaging the optimised one leaves the quick one held.
    const fs::path optimised = entry_path(dir.path(), kShader, "first", ShaderStage::Compute);
    ASSERT_TRUE(fs::exists(optimised));
    {
        // Opening with `in` as well as `out` keeps the contents. The seven bytes then overwrite
        // the middle of the file and leave its length as it was, so the length can't give the
        // damage away.
        std::ofstream damage(optimised, std::ios::binary | std::ios::in | std::ios::out);
        damage.seekp(100);
        damage.write("damaged", 7);
    }
    // This cache is made without a code form and so looks for the optimised words, whose file was
    // just damaged.
    EXPECT_FALSE(
        SpirvCache(CountingCompiler().function()).holds(dir.path(), kShader, "first", ShaderStage::Compute));
    EXPECT_TRUE(SpirvCache(CountingCompiler().function(), gpu::kSpirvLockPatience, gpu::ShaderCode::Quick)
                    .holds(dir.path(), kShader, "first", ShaderStage::Compute));
}

// Puts a bad file where the entry belongs and expects one compile, the right words and a good file
// in its place. The cases spoil the length, the header, the hash or the key, and lastly the module
// itself under a valid seal.
TEST(SpirvCache, DamagedOrForeignEntryIsCompiledAgainAndReplaced) {
    const auto compute = [](std::string_view entry) {
        return gpu::compile_glsl("a", kShader, entry, ShaderStage::Compute).value();
    };
    const std::vector<uint32_t> good = compute("first");
    const std::string key = gpu::spirv_cache_key(kShader, "first", ShaderStage::Compute).value();
    const std::string entry = gpu::seal_spirv_entry(key, good).value();
    // An entry is a header followed by the words, so what is left after taking off four bytes per
    // word is the header's length.
    const size_t header = entry.size() - good.size() * 4;
    // Words sealed under this key with a right hash, so that only the module check can refuse them.
    const auto sealed_words = [&](std::vector<uint32_t> words) {
        return gpu::seal_spirv_entry(key, words).value();
    };
    // A fixed seed gives the same "random" words on each run, so a failure can be repeated.
    std::vector<uint32_t> random_after_magic(good.size());
    uint32_t state = 12345;
    for (uint32_t& word : random_after_magic) word = state = state * 1664525u + 1013904223u;
    // The SPIR-V magic number, so that the module is not refused at its first word already.
    random_after_magic[0] = 0x07230203;
    std::vector<uint32_t> ragged_instruction = good;
    // Word 5 is the first instruction after SPIR-V's five-word header. Its upper 16 bits hold the
    // instruction's length in words and the lower 16 its opcode; the length becomes 65535 and the
    // opcode stays.
    ragged_instruction[5] = (0xffffu << 16) | (ragged_instruction[5] & 0xffff);
    std::string flipped = entry;
    // Size * 2 is half of the words' size * 4 bytes, so the flipped bit lies in the middle of the
    // words and the header stays whole.
    flipped[header + good.size() * 2] ^= 0x10;
    std::string zeros = entry;
    // The length still fits the header; only the contents are wrong.
    std::fill(zeros.begin() + header, zeros.end(), '\0');
    std::string old_version = entry;
    old_version[8] = 1;
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"bare SPIR-V of this very shader", bytes_of(good)},
        {"bare SPIR-V of another shader of the stage", bytes_of(compute("second"))},
        {"header only", entry.substr(0, header)},
        {"cut to half its words", entry.substr(0, header + good.size() / 2 * 4)},
        {"one more byte", entry + "x"},
        {"a flipped byte", flipped},
        {"zeros after the header", zeros},
        {"an older format version", old_version},
        {"another key's valid entry", sealed(kShader, "second", ShaderStage::Compute, compute("second"))},
        {"random words after the magic", sealed_words(random_after_magic)},
        {"an instruction running past the end", sealed_words(ragged_instruction)},
        {"another stage's module",
         sealed_words(gpu::compile_glsl("a", kShader, "first", ShaderStage::Vertex).value())},
        {"only a SPIR-V header", sealed_words({good.begin(), good.begin() + 5})},
    };
    for (const Case& c : cases) {
        // A new folder for each case, because the one before leaves a good entry behind.
        const TempDir dir = test_folder();
        const std::string file = entry_path(dir.path(), kShader, "first", ShaderStage::Compute);
        write_text(file, c.bytes);
        CountingCompiler counter;
        SpirvCache cache(counter.function());
        auto words = cache.compile(dir.path(), "a", kShader, "first", ShaderStage::Compute);
        ASSERT_TRUE(words.ok()) << c.name;
        // One run proves that the file was refused; without this line, a case whose words happened
        // to be right would pass unnoticed.
        EXPECT_EQ(*counter.runs, 1) << c.name;
        EXPECT_EQ(*words, good) << c.name;
        // The repaired file must be the same as a normally written entry, with nothing left of the
        // bad one.
        EXPECT_EQ(read_file_limited(file, kMiB).value(), entry) << c.name;
    }
    // Grown with zeros far past its recorded length (under the size limit): refused by its header and
    // replaced like the others.
    const TempDir dir = test_folder();
    const std::string file = entry_path(dir.path(), kShader, "first", ShaderStage::Compute);
    write_text(file, entry);
    // Growing a file this way fills it with zeros, so the valid entry still stands at its start.
    fs::resize_file(file, 200 * kMiB);
    CountingCompiler counter;
    SpirvCache cache(counter.function());
    ASSERT_EQ(cache.compile(dir.path(), "a", kShader, "first", ShaderStage::Compute).value(), good);
    EXPECT_EQ(*counter.runs, 1);
    // Reading with a limit of one MiB also shows that the file shrank again: at 200 MiB it would
    // not be read.
    EXPECT_EQ(read_file_limited(file, kMiB).value(), entry);
}

TEST(SpirvCache, EntryHeldTooLongIsCompiledWithoutTheCacheAndOneLine) {
    const TempDir dir = test_folder();
    // Another process holding both entries' locks, stopped or stuck.
    std::vector<int> held;
    for (const char* entry : {"first", "second"}) {
        const fs::path lock =
            dir.path() / (gpu::spirv_cache_key(kShader, entry, ShaderStage::Compute).value() + ".lock");
        // O_CREAT, since no cache has used this folder yet. An flock belongs to the open file and
        // not to the process, so the cache's own open of the same path is blocked even within this
        // process.
        held.push_back(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_EQ(::flock(held.back(), LOCK_EX), 0);
    }
    CountingCompiler counter;
    // The second argument is how long the cache waits for a lock, cut short here so that the test
    // ends soon.
    SpirvCache cache(counter.function(), std::chrono::milliseconds(100));
    testing::internal::CaptureStderr();
    const auto began = std::chrono::steady_clock::now();
    // Two entries, so that the count of printed lines below can tell one line per cache from one
    // line per shader.
    for (const char* entry : {"first", "second"}) {
        auto words = cache.compile(dir.path(), "a", kShader, entry, ShaderStage::Compute);
        ASSERT_TRUE(words.ok()) << entry;
        EXPECT_EQ(*words, gpu::compile_glsl("a", kShader, entry, ShaderStage::Compute).value()) << entry;
        EXPECT_FALSE(fs::exists(entry_path(dir.path(), kShader, entry, ShaderStage::Compute)))
            << "the holder writes it";
    }
    const std::string printed = testing::internal::GetCapturedStderr();
    // A very wide limit, so that a slow machine does not fail; it only catches a wait that ignores
    // the patience given above.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(600))
        << "waited for the held locks";
    // One run for each entry; the direct compile_glsl calls used for comparing are not counted.
    EXPECT_EQ(*counter.runs, 2);
    EXPECT_TRUE(printed.starts_with("ZEREL: another process has held ")) << printed;
    EXPECT_NE(printed.find("compiling that shader without the SPIR-V cache"), std::string::npos) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    // Closing the files releases the locks, so this has to come after the last compile.
    for (int fd : held) ::close(fd);
}

TEST(SpirvCache, LeftOverTemporaryFilesAreRemovedOnFirstUse) {
    const TempDir dir = test_folder();
    // One hour back, old enough to count as left over, while the file "Fresh1" keeps the time at
    // which it was written.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* name : {".zerel-spirv-Ab3dE9.tmp", ".zerel-spirv-Fresh1.tmp"})
        write_text(dir.path() / name, "x");
    // The name and, further down, the age fit a left-over file, but this is a folder with
    // something in it, which must survive.
    fs::create_directories(dir.path() / ".zerel-spirv-Folder.tmp" / "inside");
    // Set only after "inside" was made, because adding an entry to a folder renews the folder's
    // own time.
    for (const char* name : {".zerel-spirv-Ab3dE9.tmp", ".zerel-spirv-Folder.tmp"})
        fs::last_write_time(dir.path() / name, old);
    CountingCompiler counter;
    SpirvCache cache(counter.function());
    // The clean-up is part of a cache's first use of a folder, so an ordinary compile sets it off.
    ASSERT_TRUE(cache.compile(dir.path(), "a", kShader, "first", ShaderStage::Compute).ok());
    EXPECT_FALSE(fs::exists(dir.path() / ".zerel-spirv-Ab3dE9.tmp"));
    EXPECT_TRUE(fs::exists(dir.path() / ".zerel-spirv-Fresh1.tmp")) << "a writer may be about to lock it";
    EXPECT_TRUE(fs::exists(dir.path() / ".zerel-spirv-Folder.tmp" / "inside")) << "writers make only files";
}

// Four threads ask for the same shader at once, first through one cache and then through a cache
// each. In both rounds one caller compiles and the others must end up with its words.
TEST(SpirvCache, CallersRacingOnOneShaderCompileItOnce) {
    // Threads of one process share a cache; separate processes share only the folder and its lock.
    for (const bool one_process : {true, false}) {
        const TempDir dir = test_folder();
        CountingCompiler counter;
        constexpr int kCallers = 4;
        std::vector<std::unique_ptr<SpirvCache>> caches;
        for (int i = 0; i < (one_process ? 1 : kCallers); ++i)
            caches.push_back(std::make_unique<SpirvCache>(counter.function()));
        // Filled with errors in advance, so that a caller that never ran is seen as a failure. The
        // size is fixed before the threads start, so each writes its own element and no lock is
        // needed.
        std::vector<Result<std::vector<uint32_t>>> results(kCallers, Error("not run"));
        // Holds the callers until all four have arrived; otherwise the first could finish before
        // the last began, and there would be no race.
        std::latch start(kCallers);
        std::vector<std::thread> threads;
        for (int i = 0; i < kCallers; ++i)
            threads.emplace_back([&, i] {
                SpirvCache& cache = *caches[one_process ? 0 : i];
                start.arrive_and_wait();
                results[i] = cache.compile(dir.path(), "a", kShader, "first", ShaderStage::Compute);
            });
        // The results may be read only after the joins.
        for (std::thread& t : threads) t.join();
        const auto expected = gpu::compile_glsl("a", kShader, "first", ShaderStage::Compute).value();
        for (const auto& words : results) {
            ASSERT_TRUE(words.ok()) << words.error().one_line();
            EXPECT_EQ(*words, expected) << (one_process ? "one process" : "separate processes");
        }
        // The counter is common to all the caches, so a second compile in any of them would show
        // here.
        EXPECT_EQ(*counter.runs, 1) << (one_process ? "one process" : "separate processes");
    }
}

TEST(SpirvCache, UnusableFolderCompilesWithOneLineOnStandardError) {
    const TempDir dir = test_folder();
    // A plain file in place of the folder: nothing can be created beneath it, whatever the user's
    // permissions are.
    const fs::path not_a_folder = dir.path() / "file";
    write_text(not_a_folder, "x");
    CountingCompiler counter;
    SpirvCache cache(counter.function());
    testing::internal::CaptureStderr();
    auto first = cache.compile(not_a_folder, "a", kShader, "first", ShaderStage::Compute);
    // Another entry point, so that the memo can't answer and the folder is needed a second time.
    auto second = cache.compile(not_a_folder, "a", kShader, "second", ShaderStage::Compute);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(*counter.runs, 2);
    EXPECT_TRUE(printed.starts_with("ZEREL: compiling shaders without the SPIR-V cache in ")) << printed;
    // One line for two shaders: the folder is reported once and not at each compile.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
}

// The same bad source is tried twice under two labels. The second try must compile again, or it
// would repeat an error that names the first label.
TEST(SpirvCache, FailedCompileIsNeitherKeptNorStored) {
    const TempDir dir = test_folder();
    CountingCompiler counter;
    SpirvCache cache(counter.function());
    for (const char* label : {"first try", "second try"}) {
        auto words = cache.compile(dir.path(), label, "#version 460\nvoid main() { nope; }\n", "main",
                                   ShaderStage::Compute);
        ASSERT_FALSE(words.ok());
        EXPECT_NE(words.error().message().find(label), std::string::npos) << words.error().message();
    }
    EXPECT_EQ(*counter.runs, 2);
    // Other files, such as locks, may stay behind; only a finished entry would be wrong.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().extension(), ".spv") << entry.path();
}

// Words specialised to override constants are entries of their own per set of constants, beside the
// whole module's, which they are made from: a later process finds both without compiling.
TEST(SpirvCache, SpecialisedWordsAreKeptPerSetOfConstants) {
    constexpr std::string_view kSwitched = R"(#version 460
layout(local_size_x = 1) in;
layout(constant_id = ZEREL_CONSTANT_ID_WATER_TRACE) const bool FLAG = false;
layout(std430, binding = 0) buffer Out { uint value[]; } out_values;
uint extra() { return 7u; }
void first() { out_values.value[0] = FLAG ? extra() : 1u; }
)";
    const std::vector<gpu::OverrideConstant> off{{"WATER_TRACE", 0.0}}, on{{"WATER_TRACE", 1.0}};
    // Compiled outside the caches, so that it is not counted and the expected words don't depend
    // on them.
    const std::vector<uint32_t> whole =
        gpu::compile_glsl("s", kSwitched, "first", ShaderStage::Compute).value();
    const TempDir dir = test_folder();
    CountingCompiler counter;
    // The first call compiles the whole module and specialises it, the second finds the whole
    // module's file and specialises that, and the third finds its own entry from the first. The
    // count is therefore 1 after each.
    for (const auto& [constants, runs_after] : {std::pair{off, 1}, std::pair{on, 1}, std::pair{off, 1}}) {
        SpirvCache process(counter.function());  // each call a process of its own
        auto words =
            process.specialised(dir.path(), "s", kSwitched, "first", ShaderStage::Compute, constants);
        ASSERT_TRUE(words.ok()) << words.error().one_line();
        EXPECT_EQ(*words, gpu::specialise_spirv(whole, constants));
        EXPECT_EQ(*counter.runs, runs_after) << "the whole module is compiled once";
    }
    // If both sets of constants gave the same words, the comparisons above could not notice one
    // set's entry being returned for the other.
    EXPECT_NE(gpu::specialise_spirv(whole, off), gpu::specialise_spirv(whole, on));
    size_t entries = 0;
    // The comparison adds 1 for an entry file and 0 for others, such as locks.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        entries += entry.path().extension() == ".spv";
    EXPECT_EQ(entries, 3u) << "the whole words and one entry per set of constants";
    SpirvCache later(counter.function());
    // The whole module's entry must still hold the unspecialised words.
    EXPECT_EQ(later.compile(dir.path(), "s", kSwitched, "first", ShaderStage::Compute).value(), whole);
    EXPECT_EQ(*counter.runs, 1);
}

// The device compiles its pipelines through the process's cache, in the folder configure_device set.
class SpirvCacheOnDevice : public GpuTest {};

TEST_F(SpirvCacheOnDevice, PipelinesLeaveTheirWordsInTheConfiguredFolder) {
    const fs::path folder = gpu::spirv_cache_folder();
    EXPECT_EQ(folder, render::spirv_cache_directory(device_test_environment()).value());
    // A source no earlier run compiled, so that the file is this pipeline's own.
    const std::string source = fmt::format("{}// {} {}\n", kShader, getpid(),
                                           std::chrono::system_clock::now().time_since_epoch().count());
    const std::string file = entry_path(folder, source, "first", ShaderStage::Compute);
    // Shows that the file found later was written by this pipeline.
    ASSERT_FALSE(fs::exists(file));
    gpu::BindGroupLayout layout = device_->create_bind_group_layout(
        {"out", {{.binding = 0, .stages = gpu::Stage::Compute, .type = gpu::BindingType::StorageBuffer}}});
    gpu::PipelineLayout pipeline_layout = device_->create_pipeline_layout({"out", {layout}});
    gpu::ShaderModule module = device_->create_shader_module({"cached", source});
    // Creating the pipeline names the entry point and the stage, which the key needs; the module
    // by itself has only the source.
    EXPECT_TRUE(device_->create_compute_pipeline({"cached", pipeline_layout, module, "first"}));
    const auto words = read_file_limited(file, kMiB);
    ASSERT_TRUE(words.ok()) << words.error().one_line();
    // The file must hold what a direct compile gives, sealed under the same key that the tests
    // work out.
    EXPECT_EQ(*words, sealed(source, "first", ShaderStage::Compute,
                             gpu::compile_glsl("cached", source, "first", ShaderStage::Compute).value()));
    // This is the configured folder and not a temporary one, so the test removes its own entry.
    fs::remove(file);
}

// A mark that some process warmed up a shader's driver code counts only for that shader, that code
// form and those constants, only while it holds its own name, and only beside the driver cache it was
// written for: one removed and made again holds none of that code.
TEST_F(SpirvCacheOnDevice, DriverCodeMarksCountOnlyForTheirShaderAndWhole) {
    ASSERT_FALSE(gpu::spirv_cache_folder().empty());
    const OwnSpirvFolder own("marks");
    const fs::path folder = gpu::spirv_cache_folder();
    const TempDir driver = test_folder();
    // Stands in for the index file of Mesa's cache; the marks are tied to this file.
    const fs::path index = driver.path() / "mesa_shader_cache" / "index";
    fs::create_directories(index.parent_path());
    write_text(index, "index");
    const char* chosen = std::getenv("MESA_SHADER_CACHE_DIR");
    // Copied into a string before setenv runs, because a pointer from getenv may not stay valid
    // after the environment is changed.
    const std::optional<std::string> kept = chosen ? std::optional<std::string>(chosen) : std::nullopt;
    ::setenv("MESA_SHADER_CACHE_DIR", driver.path().c_str(), 1);
    const std::string source = fmt::format("{}// marks {} {}\n", kShader, getpid(),
                                           std::chrono::system_clock::now().time_since_epoch().count());
    const auto marks = [&] {
        // A sorted set, as set_difference below needs both of its ranges in order.
        std::set<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".warm") found.insert(entry.path());
        return found;
    };
    // The folder may already hold marks, so the test compares against this list and doesn't expect
    // an empty folder.
    const std::set<fs::path> before = marks();
    const auto marked = [&](const char* entry, const char* constants, ShaderCode code) {
        return gpu::driver_code_marked(source, entry, constants, code);
    };
    EXPECT_FALSE(marked("first", "A=1;", ShaderCode::Optimised));
    gpu::mark_driver_code(source, "first", "A=1;", ShaderCode::Optimised);
    struct Case {
        const char* entry;
        const char* constants;
        ShaderCode code;
        bool expected;
        const char* what;
    } cases[] = {
        {"first", "A=1;", ShaderCode::Optimised, true, "the code marked"},
        {"first", "A=2;", ShaderCode::Optimised, false, "other constants"},
        {"second", "A=1;", ShaderCode::Optimised, false, "another entry point"},
        {"first", "A=1;", ShaderCode::Quick, false, "the other code form"},
    };
    for (const Case& c : cases) EXPECT_EQ(marked(c.entry, c.constants, c.code), c.expected) << c.what;
    std::vector<fs::path> added;
    // What is there now and was not before: the mark just written, whose name the test does not
    // have to know.
    std::ranges::set_difference(marks(), before, std::back_inserter(added));
    ASSERT_EQ(added.size(), 1u);
    // Kept so that the same bytes can be put back after the damage.
    const std::string whole = read_file_limited(added[0], kMiB).value();
    // The stream is a temporary and closes at the end of the statement, so the text is in the file
    // before the next line reads it.
    std::ofstream(added[0], std::ios::trunc) << "damaged";
    EXPECT_FALSE(marked("first", "A=1;", ShaderCode::Optimised)) << "a damaged mark counts as absent";
    std::ofstream(added[0], std::ios::trunc) << whole;
    // With its old contents the mark counts again, so it was the damage that made it fail and not
    // the rewriting. The checks below also need a valid mark to start from.
    ASSERT_TRUE(marked("first", "A=1;", ShaderCode::Optimised));
    // The same folder's index made again: a new file, though under the same name.
    const fs::path moved = index.parent_path() / "moved";
    // Renamed and not deleted, so that the old file still exists and the new one can't be given
    // its inode number.
    fs::rename(index, moved);
    // Same path and same contents as before; only the file itself is another.
    write_text(index, "index");
    EXPECT_FALSE(marked("first", "A=1;", ShaderCode::Optimised)) << "a driver cache made again";
    fs::remove(index);
    EXPECT_FALSE(marked("first", "A=1;", ShaderCode::Optimised)) << "no driver cache";
    // The quick form has no mark yet, so writing one would add a file and raise the count to
    // before + 2.
    gpu::mark_driver_code(source, "first", "A=1;", ShaderCode::Quick);
    EXPECT_EQ(marks().size(), before.size() + 1) << "nothing marked without a driver cache";
    // The variable belongs to the whole process, so later tests would see the changed value. One
    // that was not set before is removed again, since an empty value is not the same as none.
    if (kept)
        ::setenv("MESA_SHADER_CACHE_DIR", kept->c_str(), 1);
    else
        ::unsetenv("MESA_SHADER_CACHE_DIR");
    fs::remove(added[0]);
}

// Goes through the choice of folder with made-up environments, so neither the real one nor the
// disk matters. An explicit folder gets "/spirv" added, HOME gets the longer default path, and
// switching off wins over an explicit folder. Only the exact value "0" switches off, so "00"
// leaves the cache on.
TEST(SpirvCache, FolderBesideThePipelineCacheUnlessSwitchedOff) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::optional<std::string> expected;
    } cases[] = {
        {"explicit folder", {{"ZEREL_PIPELINE_CACHE_DIR", "/c"}}, "/c/spirv"},
        {"HOME", {{"HOME", "/h"}}, "/h/.cache/zerel/pipelines/spirv"},
        {"switched off", {{"ZEREL_PIPELINE_CACHE", "0"}, {"ZEREL_PIPELINE_CACHE_DIR", "/c"}}, std::nullopt},
        {"00 is not off", {{"ZEREL_PIPELINE_CACHE", "00"}, {"ZEREL_PIPELINE_CACHE_DIR", "/c"}}, "/c/spirv"},
        {"no folder applies", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto dir = render::spirv_cache_directory(env_of(c.env));
        // The path becomes an optional string, so that "no folder" and a wrong folder are both
        // compared, and printed, in the same way.
        EXPECT_EQ(dir ? std::optional(dir->string()) : std::nullopt, c.expected) << c.name;
    }
}

// Mesa's shader cache goes beside the SPIR-V unless the user chose its folder or switched it off.
TEST(DriverShaderCache, FolderBesideThePipelineCacheUnlessTheUserChose) {
    // The first three cases follow the SPIR-V folder's rules with "/mesa" at the end. In the
    // others a folder that the user chose, under either variable, or Mesa's cache being disabled
    // gives no folder at all, while a disable variable set to "0" disables nothing.
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::optional<std::string> expected;
    } cases[] = {
        {"explicit folder", {{"ZEREL_PIPELINE_CACHE_DIR", "/c"}}, "/c/mesa"},
        {"HOME", {{"HOME", "/h"}}, "/h/.cache/zerel/pipelines/mesa"},
        {"our cache off", {{"ZEREL_PIPELINE_CACHE", "0"}, {"ZEREL_PIPELINE_CACHE_DIR", "/c"}}, std::nullopt},
        {"the user's folder",
         {{"MESA_SHADER_CACHE_DIR", "/m"}, {"ZEREL_PIPELINE_CACHE_DIR", "/c"}},
         std::nullopt},
        {"its older name", {{"MESA_GLSL_CACHE_DIR", "/m"}, {"ZEREL_PIPELINE_CACHE_DIR", "/c"}}, std::nullopt},
        {"Mesa's cache off",
         {{"MESA_SHADER_CACHE_DISABLE", "TRUE"}, {"ZEREL_PIPELINE_CACHE_DIR", "/c"}},
         std::nullopt},
        {"Mesa's cache on",
         {{"MESA_SHADER_CACHE_DISABLE", "0"}, {"ZEREL_PIPELINE_CACHE_DIR", "/c"}},
         "/c/mesa"},
        {"an empty folder name", {{"ZEREL_PIPELINE_CACHE_DIR", ""}}, std::nullopt},
        {"no folder applies", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        // No folder here means that the program has none to propose, not that Mesa's cache is off:
        // the user's own choice gives the same result.
        const auto dir = render::driver_shader_cache_directory(env_of(c.env));
        EXPECT_EQ(dir ? std::optional(dir->string()) : std::nullopt, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace zerel::test
