// The shell's test fixtures: an editor over a small project with every
// command run through the shell's path recorded, and the same driven through
// synthetic input ("ui.input") over the whole UI pass.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "editor/command/command_actions.h"
#include "editor/tests/cmd_object_support.h"
#include "editor/ui/hierarchy/menu_rules.h"
#include "editor/ui/menu_support.h"
#include "editor/ui/ui_pass.h"
#include "editor/ui/ui_state.h"
#include "ui_test_harness.h"

namespace zerel::editor {

// The shell over a scene the test builds; every command run through the
// shell's path is recorded before it runs.
class ShellFixture : public CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        if (!app) return;
        app->run_named_command = [this](EditorApp& target, std::string_view name, JsonValue arguments) {
            ran.push_back(std::string(name) + " " + command_testing::compact(arguments));
            (void)run_named_command(target, name, std::move(arguments));
        };
    }

    // Labels and enabled states of a group's menu rows.
    std::vector<std::pair<std::string, bool>> rows(std::string_view group) {
        std::vector<std::pair<std::string, bool>> shown;
        for (const CommandAction& action : collect_palette_actions(*app, false))
            if (action.group == group) shown.emplace_back(action.label, action.enabled);
        return shown;
    }
    bool enabled(std::string_view group, std::string_view label) {
        for (const auto& [shown, on] : rows(group))
            if (shown == label) return on;
        ADD_FAILURE() << "no row " << label;
        return false;
    }
    size_t separators(std::string_view group) {
        std::vector<uint8_t> sections;
        for (const CommandAction& action : collect_palette_actions(*app, false))
            if (action.group == group) sections.push_back(action.section);
        std::vector<bool> before = separators_before(sections);
        return static_cast<size_t>(std::count(before.begin(), before.end(), true));
    }

    std::vector<std::string> ran;
};

class ShellInput : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        current = &harness;
        set_item_noter([](std::string_view label) { current->note(std::string(label)); });
    }
    void TearDown() override { set_item_noter(nullptr); }

    void frame() {
        harness.frame([this](FrameInput& input) {
            ui.injected_pass = harness.injected;
            ui_pass(*app, ui, input, {});
        });
    }
    void play(const std::string& events) {
        Status sent = harness.send(R"({"events":)" + events + "}");
        ASSERT_TRUE(sent.ok()) << sent.error().message();
        harness.run_until_answered([this](FrameInput& input) {
            ui.injected_pass = harness.injected;
            ui_pass(*app, ui, input, {});
        });
    }
    void click(const std::string& label) {
        ASSERT_TRUE(harness.find(label)) << label << " was not drawn";
        play(R"([{"click":)" + harness.centre_of(label) + "}]");
    }

    static inline UiHarness* current = nullptr;
    UiHarness harness;
    EditorUi ui;
};

}  // namespace zerel::editor
