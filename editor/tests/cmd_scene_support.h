// Running commands by name on an editor over a small project folder, with
// fake script, import and desktop hosts.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/fs/read_file.h"
#include "editor/command/command_hosts.h"
#include "editor/command/dispatch.h"
#include "editor/tests/app_test_support.h"
#include "editor/tests/command_test_support.h"

namespace zerel::command_testing {

// A task whose outcome the test sets.
struct FakeTask final : CommandTask {
    // Shares the outcome slot with the host that made the task, so a test can set the result after
    // the task has started.
    explicit FakeTask(std::shared_ptr<std::optional<editor::JobOutcome>> outcome)
        : outcome(std::move(outcome)) {}
    // Hands the outcome over once and empties the slot. An empty slot gives nullopt, so a finished
    // task does not report its result again on the next poll.
    std::optional<editor::JobOutcome> poll() override { return std::exchange(*outcome, std::nullopt); }
    // The same single error is reported whatever outcome the test set.
    JsonValue diagnostics() const override {
        return parse(R"([{"col":5,"file":"Scripts/A.cs","line":3,"message":"bad","severity":"error"}])");
    }
    std::shared_ptr<std::optional<editor::JobOutcome>> outcome;
};

struct FakeScripts final : ScriptHost {
    // Records the language and starts nothing. Every task made here shares one slot, so with two
    // tasks the first to poll takes the outcome.
    Result<std::unique_ptr<CommandTask>> build(const std::filesystem::path&,
                                               ScriptBackend language) override {
        builds.push_back(language);
        // The explicit conversion to the base pointer leaves only one implicit step, into the
        // Result.
        return std::unique_ptr<CommandTask>(std::make_unique<FakeTask>(outcome));
    }
    Status reload(const std::filesystem::path&, ScriptBackend) override {
        ++reloads;
        return {};
    }
    std::shared_ptr<std::optional<editor::JobOutcome>> outcome =
        std::make_shared<std::optional<editor::JobOutcome>>();
    std::vector<ScriptBackend> builds;
    int reloads = 0;
};

struct FakeImports final : ImportHost {
    Result<std::unique_ptr<CommandTask>> start(std::vector<std::filesystem::path> sources,
                                               const std::filesystem::path&) override {
        // Keeps the whole list of sources from one call as one entry, so a test can count imports
        // as well as files.
        started.push_back(std::move(sources));
        return std::unique_ptr<CommandTask>(std::make_unique<FakeTask>(outcome));
    }
    std::shared_ptr<std::optional<editor::JobOutcome>> outcome =
        std::make_shared<std::optional<editor::JobOutcome>>();
    std::vector<std::vector<std::filesystem::path>> started;
};

struct FakeDesktop final : DesktopHost {
    Status open(const std::string& target) override {
        opened.push_back(target);
        return {};
    }
    // Records the project, then a space and the file if there is one. The line number is ignored.
    Status open_ide(const std::filesystem::path& project, const std::optional<std::filesystem::path>& file,
                    std::optional<uint32_t>) override {
        ide.push_back(project.string() + (file ? " " + file->string() : std::string()));
        return {};
    }
    // Starts no process; the record gains " headless" when asked for, and the returned id is
    // fixed.
    Result<uint32_t> spawn_editor(const std::filesystem::path& project, bool headless) override {
        spawned.push_back(project.string() + (headless ? " headless" : ""));
        return 4242u;
    }
    std::vector<std::string> opened, ide, spawned;
};

// Gives each test a fresh editor on a one-scene project, with the fakes in place of the real
// hosts. Tests send commands through run() when they expect a refusal and through ok() when they
// expect success, then read the reply with at().
class CommandFixture : public editor::AppFixture {
protected:
    void SetUp() override {
        // Written before the app is made, so the editor has this scene to open.
        save_scene(project / "Scenes" / "first_person.zerel", material_playground_scene());
        app = make_app();
        // Ends the setup if there is no app, since the next line dereferences it.
        ASSERT_TRUE(app);
        // Held by reference, so the assignments below change the app's own hosts and not a copy.
        CommandHosts& hosts = command_hosts(*app);
        hosts.scripts = scripts;
        hosts.imports = imports;
        hosts.desktop = desktop;
    }

    Result<JsonValue> run(std::string_view name, std::string_view arguments = "{}") {
        return dispatch_command(*app, name, parse(arguments));
    }

    // A failed command is recorded with its message, but the test goes on with an empty value,
    // which at() then reads as null.
    JsonValue ok(std::string_view name, std::string_view arguments = "{}") {
        Result<JsonValue> result = run(name, arguments);
        EXPECT_TRUE(result.ok()) << name << ": " << message_of(result);
        return result.ok() ? std::move(result).value() : JsonValue();
    }

    // Returns null for a missing key or a value that is not an object, so a wrong reply shows up
    // as a failed comparison. The reference points into the given value, which must outlive its
    // use.
    static const JsonValue& at(const JsonValue& value, std::string_view key) {
        // Static, so that the returned reference stays valid after the call.
        static const JsonValue kNull;
        if (value.kind() != JsonValue::Kind::kObject) return kNull;
        const JsonValue* found = value.as_object().find(key);
        return found ? *found : kNull;
    }

    std::unique_ptr<editor::EditorApp> app;
    // The fakes are built with the fixture, before SetUp hands them to the app, and the test keeps
    // its own pointers to read what they recorded.
    std::shared_ptr<FakeScripts> scripts = std::make_shared<FakeScripts>();
    std::shared_ptr<FakeImports> imports = std::make_shared<FakeImports>();
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
};

}  // namespace zerel::command_testing
