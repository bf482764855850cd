// Shared pieces of the application tests: a small project folder, a private
// configuration folder and an EditorApp built over fakes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "core/scene/builtin_scenes.h"
#include "core/scene/scene_file.h"
#include "core/tests/scoped_env.h"
#include "core/tests/test_folder.h"
#include "editor/app/editor_app.h"
#include "editor/app/fakes.h"

namespace zerel::editor {

// A temporary folder holding a project with one scene, and a configuration
// folder of its own so the user's real files are never touched.
class AppFixture : public ::testing::Test {
protected:
    AppFixture() {
        env.set("XDG_CONFIG_HOME", (folder.path() / "config").c_str());
        project = folder.path() / "project";
        std::filesystem::create_directories(project / "Scenes");
    }

    void save_scene(const std::filesystem::path& path, const Scene& scene) {
        Status saved = save_scene_file(scene, path);
        ASSERT_TRUE(saved.ok()) << saved.error().one_line();
    }

    std::unique_ptr<EditorApp> make_app(std::optional<std::filesystem::path> scene = std::nullopt) {
        Result<std::unique_ptr<EditorApp>> app =
            EditorApp::create(host.context(), project, std::move(scene), false, {}, true);
        if (!app.ok()) {
            ADD_FAILURE() << app.error().one_line();
            return nullptr;
        }
        return std::move(app).value();
    }

    std::vector<std::string> console_messages(const EditorApp& app) {
        std::vector<std::string> messages;
        for (const ConsoleEntry& entry : app.console_log) messages.push_back(entry.message);
        return messages;
    }

    TempDir folder = test_folder();
    ScopedEnv env;
    std::filesystem::path project;
    FakeHost host;
};

}  // namespace zerel::editor
