// The fixture of the object and inspect command tests: an editor over a small
// project whose open scene the test builds, and the command layer installed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/scene/builtin_scenes.h"
#include "editor/app/editor_app.h"
#include "editor/command/command_helpers.h"
#include "editor/command/dispatch.h"
#include "editor/tests/app_test_support.h"
#include "editor/tests/command_test_support.h"

namespace zerel::editor {

class CommandFixture : public AppFixture {
protected:
    void SetUp() override {
        save_scene(project / "Scenes" / "main.zerel", empty_scene());
        app = make_app(project / "Scenes" / "main.zerel");
        ASSERT_TRUE(app);
        install_command_runner(*app);
    }

    // Dispatches the command; the compact answer or "error: <text>".
    std::string run(std::string_view name, std::string_view arguments) {
        Result<JsonValue> result = dispatch_command(*app, name, command_testing::parse(arguments));
        return result ? command_testing::compact(*result) : "error: " + result.error().one_line();
    }
    JsonValue answer(std::string_view name, std::string_view arguments) {
        Result<JsonValue> result = dispatch_command(*app, name, command_testing::parse(arguments));
        EXPECT_TRUE(result.ok()) << name << ": " << result.error().one_line();
        return result ? std::move(result).value() : JsonValue();
    }

    // Adds an entity of `kind` named `name` at `position` (under `parent`), in place, telling the app so
    // as the editor's own in-place edits do.
    uint32_t add(PrimitiveKind kind, std::string name, Vec3 position = {0.0f, 0.0f, 0.0f},
                 std::optional<uint32_t> parent = std::nullopt) {
        const uint32_t id = app->scene.add_object(kind).value();
        Object& object = app->scene.objects.back();
        object.name = std::move(name);
        object.transform.position = position;
        object.parent = parent;
        app->note_scene_change();
        return id;
    }
    const Object& object(uint32_t id) const {
        for (const Object& object : app->scene.objects)
            if (object.id == id) return object;
        throw std::runtime_error("no entity " + std::to_string(id));
    }
    bool has(uint32_t id) const {
        for (const Object& object : app->scene.objects)
            if (object.id == id) return true;
        return false;
    }
    std::string last_toast() const { return app->toasts.empty() ? "" : app->toasts.back().message; }
    std::string last_console() const {
        return app->console_log.empty() ? "" : app->console_log.back().message;
    }

    std::unique_ptr<EditorApp> app;
};

inline const JsonValue& at(const JsonValue& value, std::string_view key) {
    const JsonValue* found = value.as_object().find(key);
    if (found == nullptr) throw std::runtime_error("missing key " + std::string(key));
    return *found;
}

}  // namespace zerel::editor
