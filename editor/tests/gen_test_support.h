// Shared pieces of the generator editing tests: an application over a scene
// with a cube and an array node copying it, and waiting for generator threads.
#pragma once

#include <chrono>
#include <thread>

#include "core/scene/builtin_scenes.h"
#include "editor/app/editor_app.h"
#include "editor/command/dispatch.h"
#include "editor/command/generator_results.h"
#include "editor/command/generator_runs.h"
#include "editor/tests/app_test_support.h"
#include "editor/tests/command_test_support.h"
#include "procgen/eval/create_node.h"
#include "procgen/eval/generator_graph.h"
#include "tests/eventually.h"

namespace zerel::editor {

class GeneratorAppFixture : public AppFixture {
protected:
    void SetUp() override {
        Scene start = empty_scene();
        cube = start.add_object(PrimitiveKind::Cube).value();
        start.objects.back().name = "Box";
        NodeCreateRequest request;
        request.op = "array";
        request.inputs["source"] = cube;
        request.params.insert_or_assign("count", 3);
        node = create_generator_node(start, GenerationContext{"Generated/main", std::nullopt},
                                     std::move(request))
                   .value();
        save_scene(project / "Scenes" / "main.zerel", start);
        app = make_app(project / "Scenes" / "main.zerel");
        ASSERT_TRUE(app);
        install_command_runner(*app);
    }

    // Polls like the frame loop until the preview, the jobs and the list load are done.
    void settle() {
        const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
        while ((app->generator_preview || !app->generator_jobs.empty() || app->generator_list_load) &&
               std::chrono::steady_clock::now() < deadline) {
            poll_generator_results(*app);
            start_generator_preview(*app);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(app->generator_preview || !app->generator_jobs.empty())
            << "generator threads still running";
    }
    // Waits until every generator thread has sent, without taking the results.
    void wait_for_threads() {
        const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
        while ((app->generator_threads.running_jobs() > 0 || app->generator_threads.queued_jobs() > 0) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            app->generator_threads.pump();
        }
    }
    uint64_t count_param() const {
        return find_generator_node(app->scene, node).value()->params.find("count")->as_unsigned();
    }
    // The copies the array node placed: instances of its one output.
    size_t outputs() const {
        size_t count = 0;
        for (const Object& object : app->scene.objects) {
            if (object.generated && object.generated->node == node) count += object.instances.size();
        }
        return count;
    }
    static GeneratorAction patch(uint32_t id, std::string_view text) {
        return GeneratorAction{GeneratorAction::Patch{{GeneratorPatch{id, command_testing::parse(text)}}}};
    }
    std::vector<std::string> errors() const {
        std::vector<std::string> lines;
        for (const ConsoleEntry& entry : app->console_log)
            if (entry.is_error) lines.push_back(entry.message);
        return lines;
    }

    std::unique_ptr<EditorApp> app;
    uint32_t cube = 0;
    uint32_t node = 0;
};

}  // namespace zerel::editor
