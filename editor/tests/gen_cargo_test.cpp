// A project generator built with the real cargo regenerates after a rebuild
// through a "regenerate" job, with the real editor program as its child.
#include <gtest/gtest.h>

#include <fstream>

#include "core/tests/scoped_env.h"
#include "editor/command/regeneration.h"
#include "editor/command/scene_commit.h"
#include "editor/tests/gen_test_support.h"
#include "procgen/eval/regenerate_stale.h"
#include "procgen/ops/generator_op.h"
#include "procgen/project/project_scaffolding.h"
#include "script/scaffold.h"
#include "script/script_build.h"
#include "tests/eventually.h"

namespace zerel::editor {
namespace {

namespace fs = std::filesystem;

#ifdef ZEREL_CARGO

// Reads the whole file unchanged. A file that cannot be opened gives an empty string, which the
// search for the version line then catches.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class CargoRegenerationTest : public AppFixture {
protected:
    // The project generators are set without an app, so they outlive the one in the test and are
    // cleared for the tests that follow.
    void TearDown() override { set_project_generators({}); }

    // Job threads and the list load deliver their results only through polling, so this stands in
    // for the editor's frame loop. It returns at the deadline without failing, so callers have to
    // check the outcome themselves.
    void settle(EditorApp& app) {
        const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
        while ((app.generator_list_load || !app.generator_jobs.empty()) &&
               std::chrono::steady_clock::now() < deadline) {
            poll_generator_results(app);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Gathers the error lines so that a failed check can show what went wrong in the background
    // work.
    std::vector<std::string> errors(const EditorApp& app) {
        std::vector<std::string> lines;
        for (const ConsoleEntry& entry : app.console_log)
            if (entry.is_error) lines.push_back(entry.message);
        return lines;
    }
};

TEST_F(CargoRegenerationTest, RebuiltGeneratorRerunsItsNodeThroughARegenerateJob) {
    // The result is null when the variable is not set, hence the test before it is joined below.
    const char* path = std::getenv("PATH");
    // Puts cargo's own folder first, so the tools beside it are found ahead of others on the path.
    env.set("PATH", (fs::path(ZEREL_CARGO).parent_path().string() + ":" + (path ? path : "")).c_str());
    // Keeps cargo off the network, so the build depends on what is already on the machine.
    env.set("CARGO_NET_OFFLINE", "true");
    project = folder.path() / "p";
    ASSERT_TRUE(
        scaffold_project(ScaffoldOptions{.root = project, .name = std::nullopt, .empty = true, .rust = true})
            .ok());
    const fs::path source = create_project_generator(project, "trees").value();

    // Built after start-up, as a build in the running editor would be.
    std::unique_ptr<EditorApp> app = make_app();
    ASSERT_TRUE(app);
    install_command_runner(*app);
    // The generator runs in a child process, which has to be the editor program and not this test
    // binary.
    app->generator_program = ZEREL_EDITOR_PATH;
    Result<ScriptBuildOutput> built = build_rust_gameplay(project);
    ASSERT_TRUE(built.ok()) << built.error().one_line();
    // The call returns something only when it could not start, so a false result is the good one.
    // The loading itself goes on in the background until settle.
    ASSERT_FALSE(regenerate_generators(*app, false));
    settle(*app);
    ASSERT_TRUE(find_generator_op("project.trees").ok()) << ::testing::PrintToString(errors(*app));

    // The node is created in a clone and becomes part of the app's scene only through the commit.
    Scene placed = app->scene.clone();
    NodeCreateRequest request;
    request.op = "project.trees";
    Result<uint32_t> node = create_generator_node(
        placed, generation_context(app->project_root, app->scene_path), std::move(request));
    ASSERT_TRUE(node.ok()) << node.error().one_line();
    ASSERT_TRUE(commit_scene(*app, std::move(placed)).ok());
    // The node records the version of the generator it was made with, which is what later shows it
    // to be out of date.
    EXPECT_EQ(find_generator_node(app->scene, *node).value()->op_version, 1u);

    // The generator's version goes up in its source; the rebuilt library reruns the node.
    std::string text = read_text(source);
    const size_t at = text.find("version: 1");
    ASSERT_NE(at, std::string::npos);
    // 10 is the length of "version: 1", so exactly that text is replaced.
    text.replace(at, 10, "version: 2");
    // The temporary stream is closed at the end of the statement, so the new source is on disk
    // before the build reads it.
    std::ofstream(source, std::ios::binary | std::ios::trunc) << text;
    built = build_rust_gameplay(project);
    ASSERT_TRUE(built.ok()) << built.error().one_line();
    const uint64_t build_job = app->start_job("script_build");
    // Taken just before the regeneration, so the checks below can show that it adds exactly one
    // revision.
    const uint64_t revision = app->revision;
    ASSERT_FALSE(regenerate_generators(*app, true, build_job));
    settle(*app);
    EXPECT_TRUE(errors(*app).empty()) << ::testing::PrintToString(errors(*app));

    // Job ids are consecutive, so the regenerate job started by this call follows directly after
    // the build job.
    const uint64_t job = build_job + 1;
    EXPECT_EQ(app->console_log.back().message, fmt::format("Generator job {} finished", job));
    const JsonValue& record = *app->job_log.find(job);
    EXPECT_EQ(record.as_object().find("kind")->as_string(), "regenerate");
    EXPECT_EQ(record.as_object().find("status")->as_string(), "succeeded");
    EXPECT_EQ(record.as_object().find("result")->as_object().find("revision")->as_unsigned(), revision + 1);
    EXPECT_EQ(app->revision, revision + 1);
    EXPECT_EQ(find_generator_node(app->scene, *node).value()->op_version, 2u);
    // Version 2 on the node matches the rebuilt generator, so it no longer counts as stale.
    EXPECT_TRUE(generator_node_is_current(app->scene, *node));
    // The build job is passed to the regeneration and would carry this key had the generators
    // failed.
    EXPECT_FALSE(app->job_log.find(build_job)->as_object().contains("generator_error"));

    // generator.run on a project generator answers at once; a job thread runs the child.
    Result<JsonValue> answer =
        dispatch_command(*app, "generator.run", command_testing::parse(fmt::format(R"({{"id":{}}})", *node)));
    ASSERT_TRUE(answer.ok()) << answer.error().one_line();
    const uint64_t run_job = answer->as_object().find("job_id")->as_unsigned();
    EXPECT_EQ(answer->as_object().find("status")->as_string(), "running");
    // No poll has run since the command, so the job is still listed, whether or not its child has
    // finished.
    ASSERT_EQ(app->generator_jobs.size(), 1u);
    settle(*app);
    EXPECT_EQ(app->job_log.find(run_job)->as_object().find("kind")->as_string(), "generator");
    EXPECT_EQ(app->job_log.find(run_job)->as_object().find("status")->as_string(), "succeeded");
}

#endif  // ZEREL_CARGO

}  // namespace
}  // namespace zerel::editor
