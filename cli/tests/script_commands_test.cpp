// init, build-rust, rust-smoke and build-scripts through the real program and
// the real cargo, on one project shared by the cases; and the compiler
// messages read out of real rustc output of deliberately broken sources.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "cli/cli.h"
#include "cli/tests/captured_output.h"
#include "core/fs/read_file.h"
#include "core/fs/temp_file.h"
#include "core/image/image.h"
#include "core/process/process.h"
#include "core/trust/trust_record.h"
#include "script/build_messages.h"
#include "script/script_build.h"
#include "script/starter_textures.h"

namespace zerel::cli {
namespace {

namespace fs = std::filesystem;

#ifdef ZEREL_CARGO

// One Rust project, built once, for every case below.
class RustProject : public ::testing::Test {
protected:
    // Runs once before the first case, since the build is the slow part. The results are stored
    // without being checked; cases that need the build assert build_.exit_code first, so a failed
    // build is shown with its own stderr.
    static void SetUpTestSuite() {
        folder_ =
            new TempDir(std::move(TempDir::create(fs::temp_directory_path(), {"zerel-cli-test-"})).value());
        // cargo from its installed place; the trust record and cargo's own target folders stay in the test.
        const char* path = std::getenv("PATH");
        // Set on the test process and not per child: the programs it starts inherit these, and
        // trust_record_path() and build_rust_gameplay(), which the cases call directly, then work
        // in the same surroundings.
        setenv("PATH", (fs::path(ZEREL_CARGO).parent_path().string() + ":" + (path ? path : "")).c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder_->path() / "config").c_str(), 1);
        setenv("CARGO_TARGET_DIR", (folder_->path() / "cargo-target").c_str(), 1);
        setenv("CARGO_NET_OFFLINE", "true", 1);
        // The order is fixed: the build needs the sources that init writes, and both need the
        // environment set above.
        init_ = run({"init", project().string(), "--rust"});
        build_ = run({"build-rust", project().string()});
    }
    static void TearDownTestSuite() { delete folder_; }

    // Valid only between SetUpTestSuite and TearDownTestSuite, as it reads folder_.
    static fs::path project() { return folder_->path() / "p"; }
    static ProcessOutput run(std::vector<std::string> args) {
        ProcessRequest request;
        request.program = ZEREL_CLI_PATH;
        request.args = std::move(args);
        request.timeout = std::chrono::minutes(5);
        auto output = run_process(request);
        EXPECT_TRUE(output.ok());
        // A program that could not be run has already been recorded as a failure; the caller then
        // gets a default ProcessOutput, because there is no value to take.
        return output.ok() ? std::move(output).value() : ProcessOutput{};
    }

    static inline TempDir* folder_ = nullptr;
    static inline ProcessOutput init_;
    static inline ProcessOutput build_;
};

TEST_F(RustProject, InitBuildAndSmoke) {
    EXPECT_EQ(init_.exit_code, 0) << init_.stderr_bytes;
    // No --name was given, so the game is called "p" after its folder.
    EXPECT_EQ(
        init_.stdout_bytes,
        fmt::format("Created p (First-person courtyard, Rust gameplay) with {} and zerel-project.json. Build "
                    "scripts before playing.\n",
                    (project() / "Scenes/first_person.zerel").string()));

    ProcessRequest cargo;
    cargo.program = ZEREL_CARGO;
    // Asks cargo directly about the new project. With --locked it fails if the lock file is absent
    // or would have to change, and with --offline if it needs the network, so success shows that
    // the written manifest and lock file agree.
    cargo.args = {"metadata",
                  "--locked",
                  "--offline",
                  "--format-version",
                  "1",
                  "--manifest-path",
                  (project() / "RustScripts/Cargo.toml").string()};
    auto checked = run_process(cargo);
    ASSERT_TRUE(checked.ok());
    EXPECT_EQ(checked->exit_code, 0) << checked->stderr_bytes;

    ASSERT_EQ(build_.exit_code, 0) << build_.stderr_bytes;
    const fs::path library = project() / ".zerel/rust/libzerel_gameplay.so";
    // Compiler output of varying length comes first, so only the end is compared; the leading line
    // break makes sure that the path line is a line of its own.
    EXPECT_TRUE(build_.stdout_bytes.ends_with("\nRust gameplay: " + library.string() + "\n"))
        << build_.stdout_bytes;
    const std::string record = read_file_limited(*trust_record_path(), kMiB).value_or("");
    // A record line is the SHA-256 of the library in hex, a space and its path. Other lines may
    // stand beside it, hence the search.
    EXPECT_NE(record.find(*sha256_file_hex(library) + " " + library.string()), std::string::npos);

    // Relies on the record line checked above: a library without one is refused, as
    // DamagedTrustRecordCountsAsMissing shows.
    ProcessOutput smoke = run({"rust-smoke", project().string()});
    EXPECT_EQ(smoke.exit_code, 0) << smoke.stderr_bytes;
    EXPECT_EQ(smoke.stdout_bytes,
              "PASS: native Rust entity/game callbacks, fixed/frame cadence, camera/collision ABI, reset and "
              "reload "
              "(no .NET)\n");

    // A second init refuses the manifest and changes nothing.
    ProcessOutput again = run({"init", project().string(), "--rust"});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.stdout_bytes, "");
    EXPECT_EQ(again.stderr_bytes, fmt::format("Error: {} already exists; refusing to overwrite it\n",
                                              (project() / "zerel-project.json").string()));
}

TEST_F(RustProject, BrokenSourcesGiveCompilerMessages) {
    ASSERT_EQ(build_.exit_code, 0) << build_.stderr_bytes;
    const fs::path library = project() / ".zerel/rust/libzerel_gameplay.so";
    // Kept for the last check of this test, which compares the installed library byte for byte
    // after the builds of the copy.
    const std::string built = read_file_limited(library, 64 * kMiB).value_or("");

    // A copy of the project whose two sources are broken: an unknown name
    // and a type mismatch.
    const fs::path broken = folder_->path() / "broken";
    // Needed before the copy, which creates RustScripts itself but not a folder above it that does
    // not exist.
    fs::create_directories(broken);
    fs::copy(project() / "RustScripts", broken / "RustScripts", fs::copy_options::recursive);
    // Appending keeps the line numbers of the existing source. The starter lib.rs has 44 lines, so
    // the blank line is 45, the function 46 and `speed` 47, at column 5 after four spaces. A
    // starter source of another length changes the numbers expected below.
    std::ofstream(broken / "RustScripts/src/lib.rs", std::ios::app)
        << "\npub fn broken() -> f32 {\n    speed\n}\n";
    std::ofstream(broken / "RustScripts/src/first_person.rs", std::ios::app)
        << "\npub fn mismatch() -> u32 {\n    \"text\"\n}\n";

    auto build = build_rust_gameplay(broken);
    ASSERT_FALSE(build.ok());
    const std::string& text = build.error().message();
    ASSERT_TRUE(text.starts_with("Rust script build failed:\n")) << text;
    std::vector<BuildMessage> messages = parse_build_messages(text);
    // Parsing alone leaves the file as the compiler wrote it, such as src/lib.rs; this step adds
    // the full path, for which it needs the project folder.
    resolve_build_message_paths(messages, broken);

    // Returns a pointer into `messages`, so the list must not change while the results are in use.
    // Only the start of the text is compared, which leaves room for details after it.
    auto find = [&](std::string_view file, std::string_view start) -> const BuildMessage* {
        for (const BuildMessage& m : messages)
            if (m.file == file && m.text.starts_with(start)) return &m;
        return nullptr;
    };
    const BuildMessage* unknown = find("src/lib.rs", "cannot find value `speed` in this scope");
    ASSERT_NE(unknown, nullptr) << text;
    EXPECT_TRUE(unknown->error);
    EXPECT_EQ(unknown->line, 47u);
    EXPECT_EQ(unknown->column, 5u);
    EXPECT_EQ(unknown->path, broken / "RustScripts/src/lib.rs");
    // The short form shows the file name without its folder, while `file` keeps src/.
    EXPECT_EQ(format_build_message(*unknown), "lib.rs:47:5  error: cannot find value `speed` in this scope");
    const BuildMessage* mismatch = find("src/first_person.rs", "mismatched types");
    ASSERT_NE(mismatch, nullptr) << text;
    EXPECT_TRUE(mismatch->error);
    // Counted as for lib.rs: the 104 lines of the starter source, a blank line, the function line,
    // then the string literal.
    EXPECT_EQ(mismatch->line, 107u);
    // The summary line ("could not compile ...") has no location and yields nothing.
    EXPECT_EQ(messages.size(), 2u) << text;

    // Warnings come only from sources without errors: mend them and warn.
    fs::copy_file(project() / "RustScripts/src/first_person.rs", broken / "RustScripts/src/first_person.rs",
                  fs::copy_options::overwrite_existing);
    // The fresh copy has to come before the append, or the broken function would still be there.
    // Without overwrite_existing, copy_file reports an error for a file that exists.
    fs::copy_file(project() / "RustScripts/src/lib.rs", broken / "RustScripts/src/lib.rs",
                  fs::copy_options::overwrite_existing);
    std::ofstream(broken / "RustScripts/src/lib.rs", std::ios::app)
        << "\npub fn warned() -> f32 {\n    let unused = 1;\n    2.0\n}\n";
    auto warned = build_rust_gameplay(broken);
    ASSERT_TRUE(warned.ok()) << warned.error().one_line();
    // A successful build hands back its compiler output too, and that is where warnings are found.
    const std::vector<BuildMessage> warnings = parse_build_messages(warned->output);
    ASSERT_EQ(warnings.size(), 1u) << warned->output;
    EXPECT_FALSE(warnings[0].error);
    EXPECT_EQ(warnings[0].file, "src/lib.rs");
    EXPECT_EQ(warnings[0].line, 47u);
    // Four spaces and "let " take up columns 1 to 8, so the name starts at 9.
    EXPECT_EQ(warnings[0].column, 9u);
    EXPECT_EQ(warnings[0].text, "unused variable: `unused`");
    // The project's own installed library is untouched by another project's failure.
    EXPECT_EQ(read_file_limited(library, 64 * kMiB).value_or(""), built);
}

// A damaged trust record counts as missing: the library is refused with the command that builds it,
// and that build replaces the record with its own line rather than failing on it.
TEST_F(RustProject, DamagedTrustRecordCountsAsMissing) {
    ASSERT_EQ(build_.exit_code, 0) << build_.stderr_bytes;
    const fs::path library = project() / ".zerel/rust/libzerel_gameplay.so";
    const fs::path record = *trust_record_path();
    // The complete record expected after a rebuild: one line, with nothing kept from the damaged
    // file.
    const std::string trusted = fmt::format("{} {}\n", *sha256_file_hex(library), library.string());
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"larger than the limit", std::string(kMiB + 1, 'a')},
        {"not text", "\xff\xfe" + trusted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(record, std::ios::binary | std::ios::trunc) << c.bytes;
        // The library on disk has not changed since it was built; the record alone decides that it
        // is refused.
        ProcessOutput refused = run({"rust-smoke", project().string()});
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_NE(
            refused.stderr_bytes.find(fmt::format(
                "{} was not built or allowed by this user, so it is not loaded; build it with `zerel_cli "
                "build-rust {}`",
                library.string(), project().string())),
            std::string::npos)
            << refused.stderr_bytes;
        ProcessOutput built = run({"build-rust", project().string()});
        EXPECT_EQ(built.exit_code, 0) << built.stderr_bytes;
        // The limit here is twice the size of the damaged record, so if the build had left that
        // record in place it would be read and shown, not turned into an empty string.
        const std::string rewritten = read_file_limited(record, 2 * kMiB).value_or("");
        // Compared inside EXPECT_TRUE so that a failure prints the first 200 characters, where
        // EXPECT_EQ would print a whole MiB.
        EXPECT_TRUE(rewritten == trusted) << rewritten.substr(0, 200);
        // With the record rewritten the same library loads again, which also gives the next case a
        // working start.
        EXPECT_EQ(run({"rust-smoke", project().string()}).exit_code, 0);
    }
}

#endif  // ZEREL_CARGO

TEST(ScriptCommands, InitOptionsAndMissingDotnet) {
    TempDir dir = std::move(TempDir::create(fs::temp_directory_path(), {"zerel-cli-test-"})).value();
    // The folder above, games, does not exist either, so init has to create both levels.
    const std::string demo = (dir.path() / "games/demo").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string stderr_text;
    };
    // One option without its value, one argument too many, and one option in the wrong case, as
    // options are case-sensitive.
    const std::vector<Case> refusals = {
        {{"init", demo, "--name"}, 1, "Error: --name requires a game name\n"},
        {{"init", demo, "extra"}, 1, "Error: Usage: init <project> [--name <game>] [--rust] [--empty]\n"},
        {{"init", demo, "--Rust"}, 1, "Error: Usage: init <project> [--name <game>] [--rust] [--empty]\n"},
    };
    for (const Case& c : refusals) {
        CapturedOutput output;
        EXPECT_EQ(run_cli(c.args, output), c.status) << c.args.back();
        EXPECT_EQ(output.stderr_text, c.stderr_text) << c.args.back();
        // The arguments have to be checked before anything is created, so a refused init leaves no
        // folder behind.
        EXPECT_FALSE(fs::exists(demo)) << c.args.back();
    }

    CapturedOutput created;
    // Options given twice are accepted: the last --name wins, so the game is "Second" and not
    // "first", and a second --empty changes nothing.
    ASSERT_EQ(run_cli({"init", demo, "--name", "first", "--empty", "--name", "Second", "--empty"}, created),
              0)
        << created.stderr_text;
    EXPECT_EQ(
        created.stdout_text,
        fmt::format("Created Second (Empty, C# gameplay) with {}/Scenes/main.zerel and zerel-project.json. "
                    "Build scripts before playing.\n",
                    demo));
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "games/demo/Scripts/Second.csproj"));

    // No dotnet on this machine: the build says so and fails.
    const char* path = std::getenv("PATH");
    // Copied into a string, because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    const std::string saved = path ? path : "";
    setenv("PATH", "/nonexistent", 1);
    CapturedOutput build;
    const int status = run_cli({"build-scripts", demo}, build);
    // Put back straight after the run and before the checks, so the tests that follow can find
    // programs again.
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(build.stdout_text, "");
    EXPECT_EQ(build.stderr_text,
              "Error: Could not start dotnet. Install the .NET 10 SDK and put dotnet on PATH\n\nCaused by:\n"
              "    No such file or directory (os error 2)\n");
}

// The mean difference of the 8-bit channels between two rows (or columns) of an image.
double line_difference(const Image& image, bool rows, uint32_t a, uint32_t b) {
    // Two rows are compared along the width, two columns along the height.
    const uint32_t length = rows ? image.width : image.height;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) {
        // The index of pixel i on line a, with pixels stored row by row. At width 1254, pixel 2 of
        // row 1 is 1 * 1254 + 2 = 1256, and pixel 2 of column 1 is 2 * 1254 + 1 = 2509. Times 3
        // gives the byte, so the image must be 8-bit RGB without padding.
        const size_t pa = rows ? size_t(a) * image.width + i : size_t(i) * image.width + a;
        const size_t pb = rows ? size_t(b) * image.width + i : size_t(i) * image.width + b;
        for (size_t c = 0; c < 3; ++c)
            sum += uint64_t(std::abs(int(image.pixels[pa * 3 + c]) - int(image.pixels[pb * 3 + c])));
    }
    // Three channels for each pixel, so the result lies between 0 and 255: a line of 2 pixels with
    // one channel off by 6 gives 6 / 6 = 1.
    return double(sum) / (3.0 * length);
}

// init writes the starter textures the program carries whole, byte for byte: each is a 1254 by 1254
// PNG of 8-bit RGB that tiles, its last row and column meeting its first no harder than any two
// neighbours inside it.
TEST(ScriptCommands, InitWritesTheStarterTexturesTheProgramCarries) {
    TempDir dir = std::move(TempDir::create(fs::temp_directory_path(), {"zerel-cli-test-"})).value();
    ProcessRequest request;
    request.program = ZEREL_CLI_PATH;
    request.args = {"init", (dir.path() / "game").string()};
    auto init = run_process(request);
    ASSERT_TRUE(init.ok());
    ASSERT_EQ(init->exit_code, 0) << init->stderr_bytes;

    // An unreadable file gives an empty string, which the assertion stops before the searches
    // below could blame the textures.
    const std::string program = read_file_limited(ZEREL_CLI_PATH, 512 * kMiB).value_or("");
    ASSERT_FALSE(program.empty());
    for (size_t i = 0; i < kStarterTextureNames.size(); ++i) {
        const std::string_view name = kStarterTextureNames[i];
        const fs::path path = dir.path() / "game/Textures" / name;
        const std::string written = read_file_limited(path, 64 * kMiB).value_or("");
        // The names and the PNG bytes are parallel lists, so index i must mean the same texture in
        // both.
        EXPECT_EQ(written, starter_texture_pngs()[i]) << name;
        // Skips ahead through the large program file instead of trying each position in full. It
        // holds iterators into `written`, which must stay unchanged while it is used. An empty
        // `written` would match at once, so it is the comparison above that notices an absent
        // file.
        const std::boyer_moore_horspool_searcher searcher(written.begin(), written.end());
        EXPECT_NE(std::search(program.begin(), program.end(), searcher), program.end())
            << name << " is not stored whole in zerel_cli";

        auto image = open_image(path);
        ASSERT_TRUE(image.ok()) << name << ": " << image.error().one_line();
        EXPECT_EQ(image->width, 1254u) << name;
        EXPECT_EQ(image->height, 1254u) << name;
        // Has to stop the test, because line_difference reads three bytes for each pixel.
        ASSERT_EQ(image->format, PixelFormat::R8G8B8) << name;
        for (bool rows : {true, false}) {
            double inside = 0.0;
            for (uint32_t line = 1; line < 1254; ++line)
                inside = std::max(inside, line_difference(*image, rows, line - 1, line));
            const double seam = line_difference(*image, rows, 1253, 0);
            EXPECT_LE(seam, inside) << name << (rows ? " rows" : " columns") << ": the seam differs by "
                                    << seam << ", neighbours inside by at most " << inside;
        }
    }
}

}  // namespace
}  // namespace zerel::cli
