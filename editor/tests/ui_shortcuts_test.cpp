// Global shortcuts driven through the synthetic-input layer: the Shift
// variants, typing into a text field, the Escape chain and the camera keys.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <SDL2/SDL_scancode.h>

#include <numbers>

#include "app_test_support.h"
#include "core/json/json_writer.h"
#include "editor/ui/shortcuts.h"
#include "ui_test_harness.h"

namespace zerel::editor {
namespace {

// Tests queue JSON events with play(), which runs frames of body() until they are answered;
// commands and actions pile up across calls, so tests clear them before comparing whole lists. The
// last two tests skip the harness and pass a hand-built FrameInput straight to frame_shortcuts.
class UiShortcuts : public AppFixture {
protected:
    void SetUp() override {
        app = make_app();
        ASSERT_TRUE(app);
        // Commands are recorded instead of run, as the name, a space and compact JSON: history
        // {"action":"undo"}.
        app->run_named_command = [this](EditorApp&, std::string_view name, JsonValue arguments) {
            commands.push_back(std::string(name) + " " + json_to_compact_text(arguments));
        };
    }

    // One frame as the UI pass orders it: shortcuts first, then a text field.
    void body(FrameInput& input) {
        ShortcutContext context;
        // Read before this frame's field is laid out, so it reflects the focus left by earlier
        // frames.
        context.keyboard_free = !ImGui::GetIO().WantCaptureKeyboard;
        ShortcutOutcome outcome;
        frame_shortcuts(*app, state, input, &ImGui::GetIO(), context, outcome);
        escape_shortcut(*app, state, input, &ImGui::GetIO(), context, false, outcome);
        // Copied before the optional run, so actions are recorded even when run_actions is false.
        for (ShortcutAction action : outcome.actions) actions.push_back(action);
        if (run_actions) run_shortcut_actions(*app, state, outcome);
        ImGui::SetNextWindowPos(ImVec2(300, 300));
        ImGui::Begin("Form");
        ImGui::InputText("Name", &field);
        // note() takes the rectangle of the last item, so it must directly follow the InputText.
        harness.note("Name");
        ImGui::End();
    }

    void play(const std::string& events) {
        Status sent = harness.send(R"({"events":)" + events + "}");
        // A failed assertion leaves only play(); the calling test goes on.
        ASSERT_TRUE(sent.ok()) << sent.error().message();
        harness.run_until_answered([this](FrameInput& input) { body(input); });
    }

    UiHarness harness;
    std::unique_ptr<EditorApp> app;
    EditorUi state;
    std::vector<std::string> commands;
    std::vector<ShortcutAction> actions;
    std::string field;
    bool run_actions = true;
};

TEST_F(UiShortcuts, ShiftVariantsDoNotAlsoRunThePlainForm) {
    play(R"([{"key":"Z","modifiers":["ctrl","shift"]}])");
    // Comparing the whole list also fails if the plain undo ran beside the redo.
    EXPECT_EQ(commands, (std::vector<std::string>{R"(history {"action":"redo"})"}));
    commands.clear();
    play(R"([{"key":"Z","modifiers":["ctrl"]}])");
    EXPECT_EQ(commands, (std::vector<std::string>{R"(history {"action":"undo"})"}));
    commands.clear();
    actions.clear();
    play(R"([{"key":"S","modifiers":["ctrl","shift"]}])");
    EXPECT_EQ(actions, (std::vector<ShortcutAction>{ShortcutAction::SaveSceneAs}));
    EXPECT_TRUE(commands.empty());
}

TEST_F(UiShortcuts, LettersTypeIntoAFocusedTextField) {
    play(R"([{"key":"E"}])");
    EXPECT_EQ(state.gizmo_tool, GizmoTool::Rotate);
    harness.frame([this](FrameInput& input) { body(input); });
    // centre_of() is evaluated while the string is built, so it uses the rectangle from the last
    // finished frame. The key and its text are separate events: only the text fills the field,
    // while the key could still reach a tool shortcut.
    play(R"([{"click":)" + harness.centre_of("Name") + R"(},{"key":"W"},{"text":"w"}])");
    EXPECT_EQ(field, "w");
    EXPECT_EQ(state.gizmo_tool, GizmoTool::Rotate);
    // Ctrl+P still toggles the palette while the field holds the keyboard.
    play(R"([{"key":"P","modifiers":["ctrl"]}])");
    EXPECT_TRUE(app->palette_open);
    EXPECT_TRUE(app->palette.focus_request);
}

TEST_F(UiShortcuts, QuestionMarkOrF1TogglesTheOverlayOnlyWithAFreeKeyboard) {
    play(R"([{"key":"F1"}])");
    EXPECT_TRUE(app->shortcuts_open);
    play(R"([{"text":"?"}])");
    EXPECT_FALSE(app->shortcuts_open);
    harness.frame([this](FrameInput& input) { body(input); });
    play(R"([{"click":)" + harness.centre_of("Name") + R"(},{"text":"?"}])");
    // The overlay was closed before the click, so a "?" that reached both the field and the
    // shortcut would leave it open.
    EXPECT_FALSE(app->shortcuts_open);
    EXPECT_EQ(field, "?");
}

TEST_F(UiShortcuts, EscapeChain) {
    app->selection = {4, 7};
    app->palette_open = true;
    play(R"([{"key":"Escape"}])");
    EXPECT_FALSE(app->palette_open);
    // One press takes one step of the chain: closing the palette leaves both selected ids for the
    // next press.
    EXPECT_EQ(app->selection.size(), 2u);
    play(R"([{"key":"Escape"}])");
    EXPECT_TRUE(app->selection.empty());

    run_actions = false;  // play mode here is only the flag
    app->playing = true;
    state.mouse_captured = true;
    app->selection = {4};
    play(R"([{"key":"Escape"}])");
    // Nothing runs the recorded actions here, so the shortcut pass itself must clear the capture
    // flag.
    EXPECT_FALSE(state.mouse_captured);
    // The list was not cleared after the first two presses, so this also checks that they added no
    // action.
    EXPECT_EQ(actions, (std::vector<ShortcutAction>{ShortcutAction::ReleaseCursor}));
    actions.clear();
    play(R"([{"key":"Escape"}])");
    EXPECT_EQ(actions, (std::vector<ShortcutAction>{ShortcutAction::StopPlay}));
    // An exported game never stops play.
    actions.clear();
    state.exported_game = true;
    play(R"([{"key":"Escape"}])");
    EXPECT_TRUE(actions.empty());
    // The id selected before the three play-mode presses survives: Escape does not fall through to
    // clearing the selection.
    EXPECT_EQ(app->selection.size(), 1u);
}

TEST_F(UiShortcuts, EditingShortcutsOffDuringPlay) {
    app->playing = true;
    play(R"([{"key":"Z","modifiers":["ctrl"]},{"key":"S","modifiers":["ctrl"]}])");
    EXPECT_TRUE(commands.empty());
    // Asserted, not expected, because back() on an empty list is undefined.
    ASSERT_FALSE(app->toasts.empty());
    EXPECT_EQ(app->toasts.back().message, "Stop Play to save the scene");
}

// Several keys in one frame, as a real keyboard may deliver them.
FrameInput presses(std::initializer_list<std::pair<UiKey, Modifiers>> keys) {
    FrameInput input;
    for (const auto& [key, modifiers] : keys)
        input.events.emplace_back(KeyEvent{key, true, false, modifiers});
    return input;
}

TEST_F(UiShortcuts, CameraViewKeys) {
    constexpr Modifiers none{}, ctrl{.ctrl = true, .command = true};
    ShortcutOutcome outcome;
    FrameInput all = presses(
        {{SDL_SCANCODE_1, none}, {SDL_SCANCODE_3, none}, {SDL_SCANCODE_7, none}, {SDL_SCANCODE_5, none}});
    // A null ImGuiIO and a default context stand in for a toolkit frame.
    frame_shortcuts(*app, state, all, nullptr, {}, outcome);
    EXPECT_FLOAT_EQ(app->camera.yaw, 0.65f);
    EXPECT_FLOAT_EQ(app->camera.pitch, 0.32f);
    FrameInput back_and_front = presses({{SDL_SCANCODE_1, ctrl}, {SDL_SCANCODE_1, none}});
    frame_shortcuts(*app, state, back_and_front, nullptr, {}, outcome);
    EXPECT_FLOAT_EQ(app->camera.yaw, 0.0f);
    FrameInput bottom = presses({{SDL_SCANCODE_7, ctrl}});
    frame_shortcuts(*app, state, bottom, nullptr, {}, outcome);
    // The pitch stops 0.001 radians short of a quarter turn, at about -1.5698.
    EXPECT_FLOAT_EQ(app->camera.pitch, -(std::numbers::pi_v<float> / 2 - 0.001f));
    // A handled press is taken out of the input, so code that reads the events later in the frame
    // does not see it.
    EXPECT_TRUE(bottom.events.empty());
    FrameInput tools = presses({{SDL_SCANCODE_W, none}, {SDL_SCANCODE_R, none}, {SDL_SCANCODE_E, none}});
    frame_shortcuts(*app, state, tools, nullptr, {}, outcome);
    // E is the last event yet Rotate does not win, so the result does not simply follow event
    // order.
    EXPECT_EQ(state.gizmo_tool, GizmoTool::Scale);
}

TEST_F(UiShortcuts, OversizedPasteIsIgnored) {
    ShortcutOutcome outcome;
    FrameInput input;
    // One byte over the limit is the smallest paste to be refused; the short one after it must
    // still get through in the same frame.
    input.events.push_back(ClipboardInput{ClipboardEvent::Paste, std::string(kPasteLimit + 1, 'x')});
    input.events.push_back(ClipboardInput{ClipboardEvent::Paste, "{}"});
    frame_shortcuts(*app, state, input, nullptr, {}, outcome);
    EXPECT_EQ(outcome.actions, (std::vector<ShortcutAction>{ShortcutAction::Paste}));
    EXPECT_EQ(outcome.pasted_text, "{}");
}

}  // namespace
}  // namespace zerel::editor
