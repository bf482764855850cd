// The generator runner against small fake children (shell scripts): limits,
// exit codes, replies, the cut error text, and the request file it removes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/json/json_writer.h"
#include "procgen/ops/generator_op.h"
#include "procgen/project/generator_runner.h"
#include "procgen/project/project_generators.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

class GeneratorRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / fmt::format("zerel-runner-test-{}", ::getpid());
        fs::create_directories(folder_ / "tmp");
        const char* previous = std::getenv("TMPDIR");
        previous_tmpdir_ = previous ? std::optional<std::string>(previous) : std::nullopt;
        // Request files go to the test's own temporary folder.
        ::setenv("TMPDIR", (folder_ / "tmp").c_str(), 1);
    }
    void TearDown() override {
        if (previous_tmpdir_) {
            ::setenv("TMPDIR", previous_tmpdir_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        fs::remove_all(folder_);
    }

    // A child whose body is `script` (sh); $3 is the library, $5 the request file.
    GeneratorRunner child(const std::string& script,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20),
                          uint64_t max_output = 1048576) {
        const fs::path path = folder_ / fmt::format("child{}.sh", children_++);
        std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return GeneratorRunner::with_limits(path, {"generate"}, "/lib/scripts.so", timeout, max_output);
    }

    std::string outcome(const GeneratorRunner& runner,
                        GeneratorRunner::ReplyKeys keys = GeneratorRunner::ReplyKeys::kLastWins) {
        Result<JsonValue> result =
            runner.run(JsonValue(JsonMap::from_members({{"call", JsonValue("list")}})), keys);
        EXPECT_TRUE(fs::is_empty(folder_ / "tmp")) << "a request file was left behind";
        return result.ok() ? json_to_compact_text(result.value()) : "error: " + result.error().one_line();
    }

    fs::path folder_;
    std::optional<std::string> previous_tmpdir_;
    int children_ = 0;
};

TEST_F(GeneratorRunnerTest, RepliesAndFailures) {
    struct Case {
        std::string script;
        std::string expected;
    };
    const Case cases[] = {
        {R"(printf '{"ok":[1,2]}')", "[1,2]"},
        {R"(printf '  {"ok":3}\n')", "3"},
        {R"(printf '{}')", "null"},
        {R"(printf '[1,2]')", "null"},
        {R"(printf '{"error":5,"ok":3}')", "3"},
        {R"(printf '{"error":"The forest ran out of trees","ok":3}')", "error: The forest ran out of trees"},
        {R"(printf '{"ok":1}'; echo '  a bad thing happened  ' >&2; exit 1)",
         "error: Generator process failed (exit code: 1): a bad thing happened"},
        {R"(exit 3)", "error: Generator process failed (exit code: 3): "},
        {R"(kill -9 $$)", "error: Generator process failed (signal: 9): "},
        {R"(true)", "error: Generator returned invalid JSON: EOF while parsing a value at line 1 column 0"},
        {R"(printf '{"ok":1}{"ok":2}')",
         "error: Generator returned invalid JSON: trailing characters at line 1 column 9"},
        // A list reply keeps the last of a repeated key, as the list's reader does.
        {R"(printf '{"ok":[{"name":"a","name":"b"}]}')", R"([{"name":"b"}])"},
        // The child sees its arguments in order and a compact request readable by its owner only.
        {R"sh(test "$1 $2 $3 $4" = "generate --lib /lib/scripts.so --request" || exit 9
            printf '{"ok":{"mode":"%s","request":%s}}' "$(stat -c %a "$5")" "$(cat "$5")")sh",
         R"({"mode":"600","request":{"call":"list"}})"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(child(c.script)), c.expected) << c.script;
}

TEST_F(GeneratorRunnerTest, GenerateResultsRefuseRepeatedKeys) {
    struct Case {
        std::string script;
        std::string expected;
    };
    const Case cases[] = {
        // A key given twice, in the result or around it, is refused: the tree would keep the last one.
        {R"(printf '{"ok":{"items":[],"items":[]}}')",
         "error: Generator result does not match the contract: duplicate field `items` at line 1 column 25"},
        {R"(printf '{"ok":1,"ok":2}')",
         "error: Generator result does not match the contract: duplicate field `ok` at line 1 column 12"},
        // The library's own failure text wins over the shape of what came with it.
        {R"(printf '{"error":"The forest ran out of trees","ok":{"a":1,"a":2}}')",
         "error: The forest ran out of trees"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(child(c.script), GeneratorRunner::ReplyKeys::kUnique), c.expected) << c.script;
}

TEST_F(GeneratorRunnerTest, TimeOutKillsTheWholeGroup) {
    const auto start = std::chrono::steady_clock::now();
    // The grandchild holds the output pipe open for an hour: only killing the group ends the run
    // sooner, however slow the machine.
    EXPECT_EQ(outcome(child("sleep 3600 & sleep 3600", std::chrono::milliseconds(1000))),
              "error: Generator timed out after 1 s");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(600));
}

TEST_F(GeneratorRunnerTest, OutputCap) {
    // A reply padded with blanks to exactly the cap passes; one byte more fails,
    // even when the child also exits with an error.
    const std::string padded = R"(printf '{"ok":7}'; head -c 1048568 /dev/zero | tr '\0' ' ')";
    EXPECT_EQ(outcome(child(padded)), "7");
    EXPECT_EQ(outcome(child(padded + "; printf ' '; exit 1")), "error: Generator output exceeds 1 MiB");
}

TEST_F(GeneratorRunnerTest, ErrorTextIsCut) {
    // 70000 letters: only the first 65536 reach the message.
    const std::string long_text = outcome(child("head -c 70000 /dev/zero | tr '\\0' 'a' >&2; exit 1"));
    EXPECT_EQ(long_text, "error: Generator process failed (exit code: 1): " + std::string(65536, 'a'));
    // One letter, then two-byte characters: the cut splits one, which shows as U+FFFD.
    std::string cut = "x";
    for (int i = 0; i < 32767; ++i) cut += "é";
    EXPECT_EQ(
        outcome(child("printf x >&2; head -c 40000 /dev/zero | tr '\\0' 'a' | sed 's/a/é/g' >&2; exit 1")),
        "error: Generator process failed (exit code: 1): " + cut + "\uFFFD");
    // Bytes that are not UTF-8 are replaced, the rest of the message stays.
    EXPECT_EQ(outcome(child(R"(printf 'Loading /tmp/\377.so: no such file' >&2; exit 1)")),
              "error: Generator process failed (exit code: 1): Loading /tmp/\uFFFD.so: no such file");
}

TEST_F(GeneratorRunnerTest, ProgramThatCannotStart) {
    const GeneratorRunner missing = GeneratorRunner::make(folder_ / "no-such-program", {}, "/lib/scripts.so");
    EXPECT_EQ(missing.timeout, std::chrono::seconds(60));
    EXPECT_EQ(missing.max_output, 536870912u);
    const std::string text = outcome(missing);
    EXPECT_TRUE(
        text.starts_with("error: Starting the generator runner " + (folder_ / "no-such-program").string()))
        << text;
}

TEST_F(GeneratorRunnerTest, GeneratorLists) {
    struct Case {
        std::string list;
        std::string result;  // op names, or the error
    };
    const Case cases[] = {
        {"[]", ""},
        {R"([{"name":"forest"},{"name":"town","version":4294967297}])", "project.forest project.town"},
        {R"({"name":"forest"})", "Generator list is not an array"},
        {R"([{"name":"Forest"}])", R"(Invalid generator name "Forest")"},
        {R"([{"label":"Forest"}])", "Invalid generator name null"},
        {R"([{"name":"a"},{"name":"b"},{"name":"c","params":[{"kind":"Int"}]}])",
         "Unknown parameter kind Int"},
    };
    const fs::path library = folder_ / "scripts.so";
    std::ofstream(library) << "library bytes";
    for (const Case& c : cases) {
        set_project_generators({});
        GeneratorRunner runner = child("printf '%s' '{\"ok\":" + c.list + "}'");
        runner.library = library;
        Result<std::vector<std::string>> names = load_project_generators(runner);
        std::string text;
        if (names.ok()) {
            for (const std::string& name : names.value()) text += (text.empty() ? "" : " ") + name;
        } else {
            text = names.error().one_line();
        }
        EXPECT_EQ(text, c.result) << c.list;
        if (!names.ok()) {
            EXPECT_EQ(generator_ops().size(), builtin_generator_ops().size()) << c.list;
        }
    }
    // Defaults of an entry with a name only; a fractional version counts as 1.
    set_project_generators({});
    GeneratorRunner runner = child(R"(printf '{"ok":[{"name":"forest","version":2.5,"params":{}}]}')");
    runner.library = library;
    ASSERT_TRUE(load_project_generators(runner).ok());
    const GeneratorOp* forest = find_generator_op("project.forest").value();
    EXPECT_EQ(forest->label(), "forest");
    EXPECT_EQ(forest->doc(), "");
    EXPECT_EQ(forest->version(), 1u);
    EXPECT_TRUE(forest->params().empty());
    runner.library = folder_ / "missing.so";
    EXPECT_TRUE(
        load_project_generators(runner).error().one_line().starts_with("Reading " + runner.library.string()));
    set_project_generators({});
}

}  // namespace
}  // namespace zerel
