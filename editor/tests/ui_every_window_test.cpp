// Every window, dialog, popup, menu and inspector section of the editor, opened through the command
// table, the panels' own buttons and synthetic clicks on the whole UI pass, at the smallest window
// (1000 × 680) and the default one (1500 × 940), with every tree node and section open. Each state
// fails on an identity two items of one frame share, a text or number field too narrow for its value
// or running past its window's edge, a character the font does not hold, and a font scale or a
// style, colour, font or identity stack its window leaves changed (editor/tests/ui_layout_checks.h).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/records/object.h"
#include "editor/app/effect_files.h"
#include "editor/tests/ui_layout_checks.h"
#include "editor/tests/ui_shell_fixture.h"
#include "editor/ui/effect_editor/effect_editor.h"
#include "editor/ui/inspector/inspector_rules.h"
#include "editor/ui/project/panel_actions.h"

namespace zerel::editor {
namespace {

struct WindowSize {
    float width, height;
};
constexpr WindowSize kSizes[] = {{1000.0f, 680.0f}, {1500.0f, 940.0f}};

class EveryWindow;

// One state of the editor: how it is reached from a fresh editor.
struct UiState {
    const char* name;
    std::function<void(EveryWindow&)> reach;
};

// Totals over every state, printed when the suite ends.
std::set<std::string> g_windows;
std::set<std::pair<std::string, ImGuiID>> g_items;

class EveryWindow : public ShellInput, public ::testing::WithParamInterface<std::tuple<size_t, size_t>> {
public:
    using ShellInput::add;
    using ShellInput::app;
    using ShellInput::project;
    using ShellInput::run;

    static void TearDownTestSuite() {
        std::printf("The layout checks covered %zu windows and %zu widgets\n", g_windows.size(),
                    g_items.size());
    }

    // A frame of the whole UI pass, then every tree node and section drawn in it opens.
    void sweep_frame() {
        recorder.begin_frame();
        frame();
        for (const UiLayoutRecorder::Item& item : recorder.frame_items)
            if (item.window) item.window->StateStorage.SetInt(item.id, 1);
    }
    // Frames until the state has settled and its nested sections have opened, then checked ones.
    void settle_and_check() {
        for (int i = 0; i < 5; ++i) sweep_frame();
        recorder.checking = true;
        sweep_frame();
        sweep_frame();
        // Every scrolled window is checked down to its end, a view at a time.
        for (int step = 0; step < 40; ++step) {
            bool scrolled = false;
            for (ImGuiWindow* window : GImGui->Windows)
                if (window->Active && window->Scroll.y + 1.0f < window->ScrollMax.y) {
                    ImGui::SetScrollY(
                        window, window->Scroll.y + std::max(window->InnerRect.GetHeight() * 0.8f, 20.0f));
                    scrolled = true;
                }
            if (!scrolled) break;
            sweep_frame();
            sweep_frame();
        }
        recorder.checking = false;
    }
    // Plays synthetic input with the checks recording.
    void input(const std::string& events) {
        Status sent = harness.send(R"({"events":)" + events + "}");
        ASSERT_TRUE(sent.ok()) << sent.error().message();
        while (!harness.queue.passes.empty() || !harness.queue.pending.empty()) sweep_frame();
    }
    // Clicks the item whose first text is `label`, as the user would.
    void click_text(const std::string& label, const char* button = "primary") {
        const UiLayoutRecorder::Item* item = recorder.find(label);
        for (const UiLayoutRecorder::Item& drawn : recorder.frame_items)
            if (!item && drawn.label.starts_with(label + " ")) item = &drawn;  // a tab with its count
        std::optional<ImRect> noted = harness.find(label);
        ASSERT_TRUE(item || noted) << label << " was not drawn";
        const ImVec2 c = item ? item->bb.GetCenter() : noted->GetCenter();
        input(fmt::format(R"([{{"click":[{},{}],"button":"{}"}}])", c.x, c.y, button));
    }
    // Opens a window through the command table's window.show.
    void show(std::string_view window) {
        const std::string answer = run("window.show", fmt::format(R"({{"window":"{}"}})", window));
        ASSERT_FALSE(answer.starts_with("error")) << window << ": " << answer;
    }
    // Runs the palette action with this label, as the palette and the menus run it.
    void run_action(std::string_view label) {
        for (CommandAction& action : collect_palette_actions(*app, true))
            if (action.label == label) {
                ASSERT_TRUE(action.enabled) << label << " is disabled";
                action.runner(*app);
                return;
            }
        FAIL() << "no action " << label;
    }
    // Opens a menu, checks it, then hovers each of its rows and checks each submenu that opens.
    void sweep_menu(const std::string& label) {
        click_text(label);
        settle_and_check();
        ImGuiContext& g = *GImGui;
        ASSERT_FALSE(g.OpenPopupStack.empty()) << label << " opened no menu";
        ImGuiWindow* menu = g.OpenPopupStack.back().Window;
        std::vector<ImVec2> rows;
        for (const UiLayoutRecorder::Item& item : recorder.frame_items)
            if (item.window == menu) rows.push_back(item.bb.GetCenter());
        for (ImVec2 row : rows) {
            input(fmt::format(R"([{{"move":[{},{}]}},{{"wait":2}}])", row.x, row.y));
            if (g.OpenPopupStack.Size > 1 && g.OpenPopupStack.back().Window != menu) settle_and_check();
        }
    }

    // The centre of the hierarchy's row `index`, as "click" coordinates.
    std::string hierarchy_row(int index) {
        for (ImGuiWindow* window : GImGui->Windows)
            if (std::string_view(window->Name).find("##hierarchy_rows") != std::string_view::npos)
                return fmt::format(
                    "[100,{}]",
                    window->Pos.y + kRowPitch * (static_cast<float>(index) + 0.5f) - window->Scroll.y);
        ADD_FAILURE() << "no row list";
        return "[0,0]";
    }

    uint32_t entity_with(std::string name, const std::function<void(Object&)>& set) {
        const uint32_t id = add(PrimitiveKind::Cube, std::move(name));
        set(app->scene.objects.back());
        return id;
    }
    void select(std::vector<uint32_t> ids) {
        app->selection = std::move(ids);
        ++app->revision;
    }
    uint32_t with_component(ComponentKind kind) {
        static const std::vector<std::string> scripts = {"Player"};
        static const std::vector<EffectTemplate> templates = {EffectTemplate{}};
        return entity_with(std::string(component_title(kind)), [&](Object& o) {
            add_component(o, kind, scripts, ScriptBackend::Csharp, templates);
        });
    }

    UiLayoutRecorder recorder;
};

const UiState kStates[] = {
    {"main window", [](EveryWindow&) {}},
    {"Preferences", [](EveryWindow& t) { t.show("preferences"); }},
    {"Environment", [](EveryWindow& t) { t.show("environment"); }},
    {"Keyboard shortcuts", [](EveryWindow& t) { t.show("shortcuts"); }},
    {"profiler", [](EveryWindow& t) { t.show("profiler"); }},
    {"command palette",
     [](EveryWindow& t) {
         t.show("palette");
         t.app->palette.query = "s";
     }},
    {"Import assets", [](EveryWindow& t) { t.run_action("Import assets\u2026"); }},
    {"Export game", [](EveryWindow& t) { t.run_action("Export game\u2026"); }},
    {"New scene", [](EveryWindow& t) { t.run_action("New scene\u2026"); }},
    {"Save scene as", [](EveryWindow& t) { t.run_action("Save scene as\u2026"); }},
    {"Duplicate scene", [](EveryWindow& t) { t.run_action("Duplicate scene\u2026"); }},
    {"New project", [](EveryWindow& t) { t.run_action("New project\u2026"); }},
    {"Particle Effect",
     [](EveryWindow& t) {
         t.app->effect_editor = new_effect_editor({1.0f, 2.0f, 3.0f});
     }},
    {"Project menu", [](EveryWindow& t) { t.sweep_menu("Project"); }},
    {"Scene menu", [](EveryWindow& t) { t.sweep_menu("Scene"); }},
    {"Edit menu", [](EveryWindow& t) { t.sweep_menu("Edit"); }},
    {"Create menu", [](EveryWindow& t) { t.sweep_menu("Create"); }},
    {"Help menu", [](EveryWindow& t) { t.sweep_menu("Help"); }},
    {"viewport View menu", [](EveryWindow& t) { t.sweep_menu("View"); }},
    {"viewport Render menu", [](EveryWindow& t) { t.sweep_menu("Render"); }},
    {"viewport Snap menu", [](EveryWindow& t) { t.sweep_menu("Snap"); }},
    {"entity context menu",
     [](EveryWindow& t) {
         t.add(PrimitiveKind::Cube, "Crate");
         t.settle_and_check();
         t.input(R"([{"click":)" + t.hierarchy_row(0) + R"(,"button":"secondary"}])");
     }},
    {"inspector: mesh entity", [](EveryWindow& t) { t.select({t.add(PrimitiveKind::Cube, "Crate")}); }},
    {"inspector: two entities",
     [](EveryWindow& t) {
         t.select({t.add(PrimitiveKind::Cube, "A"), t.add(PrimitiveKind::Sphere, "B")});
     }},
    {"inspector: add component",
     [](EveryWindow& t) {
         t.select({t.add(PrimitiveKind::Cube, "Crate")});
         t.settle_and_check();
         t.click_text("+ Add component");
     }},
    {"inspector: point light", [](EveryWindow& t) { t.select({t.with_component(ComponentKind::Light)}); }},
    {"inspector: spot light",
     [](EveryWindow& t) {
         const uint32_t id = t.with_component(ComponentKind::Light);
         t.app->scene.objects.back().light->kind = LightKind::Spot;
         t.select({id});
     }},
    {"inspector: rect light",
     [](EveryWindow& t) {
         const uint32_t id = t.with_component(ComponentKind::Light);
         t.app->scene.objects.back().light->kind = LightKind::Rect;
         t.select({id});
     }},
    {"inspector: disc light",
     [](EveryWindow& t) {
         const uint32_t id = t.with_component(ComponentKind::Light);
         t.app->scene.objects.back().light->kind = LightKind::Disc;
         t.select({id});
     }},
    {"inspector: script", [](EveryWindow& t) { t.select({t.with_component(ComponentKind::Script)}); }},
    {"inspector: audio", [](EveryWindow& t) { t.select({t.with_component(ComponentKind::Audio)}); }},
    {"inspector: effect", [](EveryWindow& t) { t.select({t.with_component(ComponentKind::Effect)}); }},
    {"inspector: physics", [](EveryWindow& t) { t.select({t.with_component(ComponentKind::Physics)}); }},
    {"inspector: animation", [](EveryWindow& t) { t.select({t.with_component(ComponentKind::Animation)}); }},
    {"bottom dock: Scenes", [](EveryWindow& t) { t.click_text("Scenes"); }},
    {"bottom dock: Scripts", [](EveryWindow& t) { t.click_text("Scripts"); }},
    {"bottom dock: Console", [](EveryWindow& t) { t.show("console"); }},
    {"bottom dock: Script editor", [](EveryWindow& t) { t.show("script"); }},
    {"bottom dock: asset search",
     [](EveryWindow& t) {
         t.click_text("Search assets\u2026");
         t.input(R"([{"text":"wood"}])");
     }},
    {"bottom dock: build messages",
     [](EveryWindow& t) {
         open_script_in_editor(*t.app, t.project / "Scripts" / "Player.cs", std::nullopt);
         t.app->build_messages = {{"Scripts/Player.cs", "CS1002: ; expected", 1, 16, true, {}},
                                  {"Scripts/Player.cs", "CS0168: unused variable", 1, 3, false, {}}};
         t.settle_and_check();
         t.click_text("build messages");
     }},
    {"playing", [](EveryWindow& t) { t.app->playing = true; }},
};

TEST_P(EveryWindow, HasNoClashingIdsNarrowFieldsMissingGlyphsOrOpenScopes) {
    const auto [state_index, size_index] = GetParam();
    const UiState& state = kStates[state_index];
    const WindowSize size = kSizes[size_index];
    ImGui::GetIO().DisplaySize = ImVec2(size.width, size.height);
    write_text(project / "Scripts" / "Player.cs", "class Player {}\n");
    write_text(project / "Textures" / "wood.png", "png");
    scan_project_tree(*app);
    settle_and_check();  // the main window is checked in every state's run
    state.reach(*this);
    settle_and_check();
    g_windows.insert(recorder.windows.begin(), recorder.windows.end());
    g_items.insert(recorder.items.begin(), recorder.items.end());
    std::string found;
    for (const std::string& finding : recorder.findings) found += "\n  " + finding;
    EXPECT_TRUE(recorder.findings.empty())
        << state.name << " at " << size.width << " × " << size.height << ":" << found;
}

INSTANTIATE_TEST_SUITE_P(States, EveryWindow,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kStates)),
                                            ::testing::Range<size_t>(0, std::size(kSizes))),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, size_t>>& info) {
                             std::string name = kStates[std::get<0>(info.param)].name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             const WindowSize size = kSizes[std::get<1>(info.param)];
                             return fmt::format("{}_{}x{}", name, size.width, size.height);
                         });

}  // namespace
}  // namespace zerel::editor
