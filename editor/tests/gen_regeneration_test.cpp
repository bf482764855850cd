// Regeneration of project generators against a stand-in generator child: when
// the list is loaded, what is reported, and which nodes rerun after a build.
#include <gtest/gtest.h>

#include <fstream>

#include "core/trust/trust_record.h"
#include "editor/command/query_builders.h"
#include "editor/command/regeneration.h"
#include "editor/tests/gen_test_support.h"
#include "procgen/ops/generator_op.h"
#include "procgen/project/project_scaffolding.h"
#include "script/engine_root.h"
#include "tests/eventually.h"

namespace zerel::editor {
namespace {

namespace fs = std::filesystem;

// Sets up on disk what loading the list depends on: a built library, declared sources and a
// program to run as the child. Each piece has its own helper, so a test can leave one out.
class RegenerationTest : public GeneratorAppFixture {
protected:
    // find_generator_op takes no app, so the loaded list outlives the fixture. Emptying it keeps
    // one test's project ops from being found in the next.
    void TearDown() override { set_project_generators({}); }

    // A child that answers every request with `reply` (or fails with `fails`).
    void use_child(std::string_view reply, bool fails = false) {
        const fs::path script = folder.path() / "child.sh";
        // The stream is a temporary, closed at the end of this statement, so the script is
        // complete before it can be run. The quoted 'EOF' stops the shell from expanding
        // characters in the reply. On failure the reply is ignored, and "boom" goes to stderr to
        // reappear in the reported error.
        std::ofstream(script) << "#!/bin/sh\n"
                              << (fails ? "echo boom >&2\nexit 1\n"
                                        : "cat <<'EOF'\n" + std::string(reply) + "\nEOF\n");
        // A newly written file has no execute permission, and the script is started as a program.
        fs::permissions(script, fs::perms::owner_all);
        app->generator_program = script;
    }
    // The file is plain text, which is enough here because the child script stands in for the
    // program that would answer. A failed ASSERT leaves this helper only; the calling test goes
    // on.
    void build_library() {
        const fs::path library = native_gameplay_library_path(project);
        fs::create_directories(library.parent_path());
        std::ofstream(library) << "not really a library";
        ASSERT_TRUE(trust_library(library).ok());
    }
    // Opening the stream truncates an existing file, so declaring the same name twice still leaves
    // one source file.
    void declare(std::string_view name) {
        fs::create_directories(project / "RustScripts/src");
        std::ofstream(project / "RustScripts/src" / (std::string(name) + ".rs"))
            << project_generator_source(name);
    }
    // Keeps just the two kinds of message these tests compare, so other console output cannot
    // disturb the exact lists.
    std::vector<std::string> info_lines() const {
        std::vector<std::string> lines;
        for (const ConsoleEntry& entry : app->console_log)
            if (!entry.is_error && (entry.message.starts_with("Project generators") ||
                                    entry.message.starts_with("Regenerating")))
                lines.push_back(entry.message);
        return lines;
    }
    // The stamp is left at its default, so the node does not count as current until stamp_current
    // is called. The new entity is reached through back() because add_object appends.
    uint32_t add_project_node(std::string op, uint32_t version, bool frozen) {
        const uint32_t id = app->scene.add_object(PrimitiveKind::Empty).value();
        Generator generator;
        generator.op = std::move(op);
        generator.op_version = version;
        generator.frozen = frozen;
        app->scene.objects.back().generator = generator;
        return id;
    }
    // Call this after op, version and inputs are set, since the stamp is computed from the
    // generator and the scene as they are now.
    void stamp_current(uint32_t id) {
        Generator& generator = *find_entity(app->scene, id)->generator;
        generator.stamp = generator_stamp(app->scene, generator).value();
    }
};

TEST_F(RegenerationTest, WhenTheListIsLoadedAndWhatIsReported) {
    // "walls" has no version and is still accepted. The child sends bare names; the "project."
    // prefix is added on this side.
    const std::string listed = R"({"ok":[{"name":"trees","version":2},{"name":"walls"}]})";
    declare("trees");
    struct Case {
        const char* what;
        bool library;
        bool declared;
        const char* reply;
        bool fails;
        std::vector<std::string> infos;
        std::vector<std::string> errors;
    };
    // Put together from the child's exit code and its stderr text, both set by use_child.
    const std::string failure = "Loading project generators: Generator process failed (exit code: 1): boom";
    // A load starts only in rows with both a library and a declaration; the first two rows each
    // lack one and stay silent. The registered list carries over between rows, so the empty reply
    // also has to replace the trees and walls loaded by the row before.
    const std::vector<Case> cases = {
        {"library not built yet", false, true, "", false, {}, {}},
        {"nothing declared or used", true, false, "", false, {}, {}},
        {"a list",
         true,
         true,
         listed.c_str(),
         false,
         {"Project generators: project.trees, project.walls"},
         {}},
        {"an empty list", true, true, R"({"ok":[]})", false, {"Project generators: none"}, {}},
        {"a failing child", true, true, "", true, {}, {failure}},
    };
    for (const Case& c : cases) {
        fs::remove_all(project / ".zerel");
        if (c.library) build_library();
        if (!c.declared) fs::remove_all(project / "RustScripts");
        if (c.declared) declare("trees");
        use_child(c.reply, c.fails);
        app->console_log.clear();
        // The build's job id is passed along so that a failed load can be noted on that build's
        // log entry.
        const uint64_t build = app->start_job("script_build");
        // The result is false whether or not a load begins, so the start of a load is checked
        // through generator_list_load instead.
        EXPECT_FALSE(regenerate_generators(*app, true, build)) << c.what;
        // The declared names are counted straight away, before the child answers and even when no
        // library exists.
        EXPECT_EQ(app->declared_project_generators.size(), c.declared ? 1u : 0u) << c.what;
        EXPECT_EQ(app->generator_list_load.has_value(), c.library && c.declared) << c.what;
        settle();
        EXPECT_EQ(info_lines(), c.infos) << c.what;
        EXPECT_EQ(errors(), c.errors) << c.what;
        // True for the "a list" row alone, whose single line names generators.
        EXPECT_EQ(find_generator_op("project.trees").ok(),
                  c.infos.size() == 1 && c.infos[0] != "Project generators: none")
            << c.what;
        // The member is absent unless the load failed, and absence is treated as an empty string
        // for the comparison.
        const JsonValue* generator_error = app->job_log.find(build)->as_object().find("generator_error");
        EXPECT_EQ(generator_error ? generator_error->as_string() : "", c.fails ? failure : "") << c.what;
        EXPECT_TRUE(app->generator_jobs.empty()) << "no node needs a rerun: " << c.what;
    }
}

TEST_F(RegenerationTest, RerunChoiceAfterBuildsOnly) {
    // Only "a" is declared, yet the child also lists "b". What gets registered comes from the
    // reply, not from the source files.
    build_library();
    declare("a");
    use_child(R"({"ok":[{"name":"a","version":2},{"name":"b","version":1}]})");
    (void)regenerate_generators(*app, false);
    settle();
    ASSERT_TRUE(find_generator_op("project.a").ok());

    struct Node {
        const char* what;
        std::string op;
        uint32_t version;
        bool frozen;
        bool current_stamp;
        bool reruns;
    };
    // The list has project.a at version 2 and project.b at version 1. The first node reruns
    // because 1 differs from 2 despite its current stamp, the fifth because its stamp differs.
    // Frozen nodes, unlisted ops and built-in ops are passed over, however outdated they look.
    const std::vector<Node> nodes = {
        {"version changed, inputs not", "project.a", 1, false, true, true},
        {"frozen", "project.a", 1, true, false, false},
        {"op no longer listed", "project.gone", 1, false, false, false},
        {"fresh", "project.b", 1, false, true, false},
        {"stamp differs", "project.b", 1, false, false, true},
        {"built-in op", "array", 99, false, false, false},
    };
    // Filled in the order the nodes are added, which is the order the requests must have.
    JsonArray expected;
    for (const Node& n : nodes) {
        const uint32_t id = add_project_node(n.op, n.version, n.frozen);
        if (n.current_stamp) stamp_current(id);
        if (n.reruns)
            expected.push_back(command_testing::parse(fmt::format(R"({{"id":{},"op":"regenerate"}})", id)));
    }
    EXPECT_EQ(JsonValue(project_generator_requests(app->scene)), JsonValue(expected));

    // At start-up and when a project opens the list loads but nothing reruns.
    (void)regenerate_generators(*app, false);
    // A load is under way, so the empty job list after settling shows that the missing rerun is a
    // choice and not a load that was skipped.
    EXPECT_TRUE(app->generator_list_load);
    settle();
    EXPECT_TRUE(app->generator_jobs.empty());
    // The console is not cleared in this test, so the first line is from the load at the top and
    // the second from this one.
    EXPECT_EQ(info_lines(), (std::vector<std::string>{"Project generators: project.a, project.b",
                                                      "Project generators: project.a, project.b"}));

    // After a build the two out-of-date nodes rerun as one job.
    const uint64_t next_job = app->job_log.next_job_id + 1;
    (void)regenerate_generators(*app, true);
    // Polls by hand and stops once the list has arrived. settle() would also run the new job to
    // its end, leaving nothing in generator_jobs to inspect. The deadline turns a hang into a
    // failed ASSERT below.
    const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    while (app->generator_list_load && std::chrono::steady_clock::now() < deadline) {
        poll_generator_results(*app);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Two nodes need a rerun but share one job, so their operations run together.
    ASSERT_EQ(app->generator_jobs.size(), 1u);
    EXPECT_EQ(app->generator_jobs[0].id, next_job);
    EXPECT_EQ(info_lines().back(),
              fmt::format("Regenerating 2 project generator nodes after the build (job {})", next_job));
    EXPECT_EQ(app->job_log.find(next_job)->as_object().find("kind")->as_string(), "regenerate");
    settle();  // the stand-in cannot generate: the job fails and the scene stays
    EXPECT_EQ(app->job_log.find(next_job)->as_object().find("status")->as_string(), "failed");
}

}  // namespace
}  // namespace zerel::editor
