// A project generator node edited in the inspector while its preview runs: the
// editors show the values being evaluated, and an edit made meanwhile keeps
// them. The generator child is a stand-in script that holds a "slow" run until
// the test opens its gate.
#include <gtest/gtest.h>

#include <fstream>

#include "app_test_support.h"
#include "core/trust/trust_record.h"
#include "editor/command/generator_results.h"
#include "editor/command/regeneration.h"
#include "editor/ui/inspector/inspector_panel.h"
#include "editor/ui/inspector/inspector_widgets.h"
#include "procgen/eval/create_node.h"
#include "procgen/ops/generator_op.h"
#include "procgen/project/project_scaffolding.h"
#include "script/engine_root.h"
#include "tests/eventually.h"
#include "ui_test_harness.h"

namespace zerel::editor {
namespace {

namespace fs = std::filesystem;

// The child's answer to a "list" call: one generator with a choice and an integer from 1 to 50.
// The defaults, "default" and 3, are what the test later compares against. The script echoes this
// text inside single quotes, so it must not contain one.
constexpr const char* kList =
    R"({"ok":[{"name":"rows","label":"Rows","version":1,"params":[)"
    R"({"kind":"enum","name":"mode","label":"Mode","options":["default","slow"],"default":"default"},)"
    R"({"kind":"int","name":"count","label":"Count","min":1,"max":50,"default":3}]}]})";

// Builds an app whose scene holds one selected node of the project generator "rows", with a shell
// script as the generator program. Tests drive the inspector frame by frame and decide through the
// gate file when a slow evaluation may end.
class GeneratorPreviewInspector : public AppFixture {
protected:
    void SetUp() override {
        app = make_app();
        ASSERT_TRUE(app);
        // Records each widget under its name as it is drawn; find() and click() depend on these
        // notes.
        set_widget_probe([this](std::string_view name) { ui.note(std::string(name)); });
        gate = project / "gate";
        const fs::path script = project / "child.sh";
        // The empty loop leaves the last argument in $last, the file that holds the request. The
        // first matching pattern wins: a list call gets the list, a request containing "slow"
        // polls every 10 ms until the gate exists, and any other is answered at once with no
        // items.
        std::ofstream(script) << "#!/bin/sh\n"
                              << "for last; do :; done\n"
                              << "request=$(cat \"$last\")\n"
                              << "case \"$request\" in\n"
                              << "*'\"call\":\"list\"'*) echo '" << kList << "' ;;\n"
                              << "*'\"slow\"'*) while [ ! -f '" << gate.string()
                              << "' ]; do sleep 0.01; done; echo '{\"ok\":{\"items\":[]}}' ;;\n"
                              << "*) echo '{\"ok\":{\"items\":[]}}' ;;\n"
                              << "esac\n";
        fs::permissions(script, fs::perms::owner_all);
        app->generator_program = script;
        const fs::path library = native_gameplay_library_path(project);
        fs::create_directories(library.parent_path());
        std::ofstream(library) << "a stand-in library";
        ASSERT_TRUE(trust_library(library).ok());
        fs::create_directories(project / "RustScripts/src");
        std::ofstream(project / "RustScripts/src/rows.rs") << project_generator_source("rows");
        (void)regenerate_generators(*app, false);
        // The list arrives from the child later, and the node below can only be created once
        // "project.rows" is known.
        wait_until([this] { return !app->generator_list_load; });
        ASSERT_TRUE(find_generator_op("project.rows").ok());
        NodeCreateRequest request;
        request.op = "project.rows";
        node = create_generator_node(app->scene, generation_context(app->project_root, app->scene_path),
                                     std::move(request))
                   .value();
        app->selection = {node};
        frames();
    }
    void TearDown() override {
        std::ofstream(gate) << "open";  // a held child ends also when the test stopped early
        // The probe captures this fixture and must not outlive it. The project generators are
        // likewise emptied, so that "rows" does not carry over into the next test.
        set_widget_probe({});
        set_project_generators({});
    }

    void body(FrameInput&) { apply_inspector_edits(*app, 0.0f, 0.0f, true); }
    void frames(int count = 2) {
        for (int i = 0; i < count; ++i) ui.frame([this](FrameInput& in) { body(in); });
    }
    // Each round takes finished results, draws one frame and sleeps 1 ms, so the app moves on
    // while the test waits. After kHangLimit it gives up and reports a failure instead of hanging.
    void wait_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            poll_generator_results(*app);
            frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(done());
    }
    // Clicks the centre of a widget noted in an earlier frame, then draws frames until the harness
    // has answered. The widget must therefore already have been drawn.
    void click(const std::string& label) {
        ASSERT_TRUE(ui.find(label)) << label;
        ASSERT_TRUE(ui.send(R"({"events":[{"click":)" + ui.centre_of(label) + "}]}").ok());
        ui.run_until_answered([this](FrameInput& in) { body(in); });
    }
    // Looks the node up on each call, so the values are the scene's current ones and not those of
    // a running preview.
    const JsonMap& params() { return find_entity(app->scene, node)->generator->params; }
    // Gives the value as JSON text, so a string keeps its quotes: the mode reads "\"slow\"", the
    // count reads "3", and a missing parameter reads "absent".
    std::string param(const char* name) {
        const JsonValue* value = params().find(name);
        return value == nullptr ? "absent" : json_to_compact_text(*value);
    }

    UiHarness ui;
    std::unique_ptr<EditorApp> app;
    uint32_t node = 0;
    // The file whose existence releases a held child. Once written it stays, so later slow runs
    // pass straight through.
    fs::path gate;
};

TEST_F(GeneratorPreviewInspector, EditsWhileAPreviewRunsKeepTheValuesBeingEvaluated) {
    // The combo has no visible label and is named by its parameter and node id: node 7 gives
    // "##mode7".
    const std::string mode = "##mode" + std::to_string(node);
    click(mode);
    click("slow");
    ASSERT_TRUE(app->generator_preview) << "a project generator edit evaluates off the UI thread";
    frames();
    EXPECT_EQ(param("mode"), "\"default\"") << "the scene waits for the preview";
    EXPECT_TRUE(ui.find("Rows \u00B7 0 outputs \u00B7 evaluating\u2026"))
        << "the summary says the running preview evaluates";
    // A click at the slider's centre picks a value near the middle of 1 to 50, well away from the
    // default 3.
    click("count");  // a slider edit while the child is held
    EXPECT_TRUE(app->pending_generator_patches) << "the slider edit waits for the running preview";

    std::ofstream(gate) << "open";
    // Waiting for the preview alone could stop between the two runs; the queued slider edit has to
    // be evaluated as well.
    wait_until([this] { return !app->generator_preview && !app->pending_generator_patches; });
    frames();
    // The scene still held "default" when the slider moved. An edit built on the scene's values
    // instead of the running preview's would have put the mode back.
    EXPECT_EQ(param("mode"), "\"slow\"") << "the follow-up preview keeps the mode chosen before it";
    // The exact number depends on the slider's layout, so only a change from the default is
    // required.
    EXPECT_NE(param("count"), "3") << "the slider edit reached the scene";
    EXPECT_FALSE(ui.find("Rows \u00B7 0 outputs \u00B7 evaluating\u2026"));
}

}  // namespace
}  // namespace zerel::editor
