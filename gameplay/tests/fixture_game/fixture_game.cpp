// A native gameplay library for the host tests. Its behaviour is chosen by
// the script names bound to entities; build variants (FIXTURE_*) break the
// layout block or construction, or leave out the optional exports.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gameplay/game_api.h"

namespace {

using namespace zerel;

struct FixtureGame {
    std::vector<std::pair<uint32_t, std::string>> bindings;
    int resets = 0;
    int binds = 0;
    std::string error;
    bool long_error = false;
    int hud_clicks = 0;
    float slider_value = 0.0f;  // "UiSlider": the last value its slider sent
    int slider_events = 0;

    bool has(const char* script) const {
        for (const auto& binding : bindings)
            if (binding.second == script) return true;
        return false;
    }
};

FixtureGame& as_game(void* game) { return *static_cast<FixtureGame*>(game); }

int32_t fail(FixtureGame& game, std::string message) {
    game.error = std::move(message);
    game.long_error = false;
    return 1;
}

void* create() {
#ifdef FIXTURE_NO_CREATE
    return nullptr;
#else
    return new FixtureGame();
#endif
}

void destroy(void* game) { delete static_cast<FixtureGame*>(game); }

int32_t reset(void* game) {
    as_game(game).resets++;
    as_game(game).hud_clicks = 0;
    as_game(game).slider_value = 0.0f;
    as_game(game).slider_events = 0;
    as_game(game).bindings.clear();
    return 0;
}

int32_t look_settings(void* game, LookSettings* settings) {
    if (as_game(game).has("BadLook")) settings->sensitivity = 2.0f;
    if (as_game(game).has("Look")) settings->sensitivity = 0.5f;
    return 0;
}

int32_t bind(void* game_ptr, uint32_t entity, const uint8_t* name, uint64_t length) {
    FixtureGame& game = as_game(game_ptr);
    game.binds++;
    std::string script(reinterpret_cast<const char*>(name), length);
    if (script == "FailBind") return fail(game, "bind refused");
    if (script == "LongError") {
        game.long_error = true;
        return 1;
    }
    if (script == "BadUtf8") return fail(game, "bad \xff byte");
    game.bindings.emplace_back(entity, script);
    return 0;
}

// Applies the per-entity behaviours shared by tick and frame.
int32_t move_bodies(FixtureGame& game, BodyState* states, uint64_t count, float step, uint32_t keys) {
    for (const auto& [entity, script] : game.bindings) {
        for (uint64_t i = 0; i < count; ++i) {
            BodyState& state = states[i];
            if (state.id != entity) continue;
            if (script == "Move" && (keys & 1u)) state.position[2] -= 3.5f * step;
            if (script == "Counters") state.velocity = {float(game.resets), float(game.binds), 0.0f};
            if (script == "Shrink") state.scale[0] = 0.0009f;
            if (script == "Rename") state.id += 100;
            if (script == "FailTick") return fail(game, "tick failed");
        }
    }
    return 0;
}

int32_t tick(void* game, BodyState* states, uint64_t count, float step, double, uint32_t keys) {
    return move_bodies(as_game(game), states, count, step, keys);
}

int32_t frame(void* game_ptr, BodyState* states, uint64_t count, CollisionBounds*, uint64_t, ViewState* view,
              float step, double) {
    FixtureGame& game = as_game(game_ptr);
    if (game.has("Camera")) view->pitch = 2.0f;
    if (game.has("Look")) {
        view->position[0] += 1.0f;
        view->yaw = 0.5f;
        view->keys = 12345;  // not the game's to change: never taken back
    }
    return move_bodies(game, states, count, step, view->keys);
}

uint64_t last_error(void* game_ptr, uint8_t* buffer, uint64_t capacity) {
    FixtureGame& game = as_game(game_ptr);
    if (game.long_error) {
        const uint64_t reported = 100000;
        std::memset(buffer, 'e', reported < capacity ? reported : capacity);
        return reported;
    }
    const uint64_t n = game.error.size() < capacity ? game.error.size() : capacity;
    std::memcpy(buffer, game.error.data(), n);
    return game.error.size();
}

// "Hud": a magenta button in the game's own look, a panel that counts its
// clicks (dark before the first click, green after it) and the project's
// image hud.png beside them.
constexpr uint32_t kHudButton = 10;
constexpr uint32_t kHudLabel = 11;

void set_color(UiWidget& widget, int slot, float r, float g, float b, float a) {
    float* c = &widget.colors[static_cast<size_t>(slot) * 4];
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = a;
}

void write_hud(FixtureGame& game, UiFrameHeader* header) {
    auto* widgets = reinterpret_cast<UiWidget*>(header->widgets);
    auto* text = reinterpret_cast<char*>(header->text);
    const std::string label = "clicked " + std::to_string(game.hud_clicks);
    const std::string caption = "Click me";
    const std::string image_path = "hud.png";
    if (header->widget_capacity < 3 ||
        header->text_capacity < label.size() + caption.size() + image_path.size())
        return;
    UiWidget button{};
    button.id = kHudButton;
    button.kind = 1;
    button.flags = 1u << 4;  // the game's own colours
    button.position = {0.05f, 0.08f};
    button.size = {0.3f, 0.14f};
    set_color(button, 0, 0.85f, 0.1f, 0.75f, 1.0f);  // fill
    set_color(button, 2, 1.0f, 1.0f, 1.0f, 1.0f);    // text
    set_color(button, 4, 0.95f, 0.3f, 0.85f, 1.0f);  // hovered
    set_color(button, 5, 0.6f, 0.05f, 0.5f, 1.0f);   // pressed
    button.unit3 = {0.0f, 0.02f, 0.06f};             // stroke, corner radius, font size
    button.text_offset = 0;
    button.text_length = static_cast<uint32_t>(caption.size());
    UiWidget panel = button;
    panel.id = kHudLabel;
    panel.kind = 0;
    panel.position = {0.05f, 0.26f};
    if (game.hud_clicks > 0)
        set_color(panel, 0, 0.1f, 0.8f, 0.2f, 1.0f);
    else
        set_color(panel, 0, 0.12f, 0.12f, 0.12f, 0.9f);
    panel.text_offset = button.text_length;
    panel.text_length = static_cast<uint32_t>(label.size());
    UiWidget image{};
    image.id = 12;
    image.kind = 5;
    image.position = {0.4f, 0.08f};
    image.size = {0.12f, 0.32f};
    set_color(image, 0, 1.0f, 1.0f, 1.0f, 1.0f);  // no tint
    image.image_path_offset = panel.text_offset + panel.text_length;
    image.image_path_length = static_cast<uint32_t>(image_path.size());
    widgets[0] = button;
    widgets[1] = panel;
    widgets[2] = image;
    std::memcpy(text, caption.data(), caption.size());
    std::memcpy(text + caption.size(), label.data(), label.size());
    std::memcpy(text + caption.size() + label.size(), image_path.data(), image_path.size());
    header->widget_count = 3;
    header->text_size = static_cast<uint32_t>(caption.size() + label.size() + image_path.size());
}

// "Native": a checkbox and a slider in the toolkit's look, dressed in the game's colours, each over a
// panel of its own colour that shows the widget's rectangle.
void write_native_widgets(UiFrameHeader* header) {
    auto* widgets = reinterpret_cast<UiWidget*>(header->widgets);
    auto* text = reinterpret_cast<char*>(header->text);
    const std::string labels = "OnVolume";
    if (header->widget_capacity < 4 || header->text_capacity < labels.size()) return;
    auto widget = [](uint32_t id, uint32_t kind, float top, float width, std::array<float, 3> fill) {
        UiWidget made{};
        made.id = id;
        made.kind = kind;
        made.flags = 1u << 4;  // the game's colours
        made.position = {0.05f, top};
        made.size = {width, 0.2f};
        set_color(made, 0, fill[0], fill[1], fill[2], 1.0f);
        set_color(made, 2, 1.0f, 1.0f, 1.0f, 1.0f);  // text
        set_color(made, 4, 0.1f, 0.8f, 0.2f, 1.0f);  // hovered, and the check mark and the knob
        return made;
    };
    const UiWidget check_panel = widget(20, 0, 0.1f, 0.3f, {0.1f, 0.2f, 0.9f});
    UiWidget check = widget(21, 2, 0.1f, 0.3f, {0.85f, 0.1f, 0.75f});
    check.value = 1.0f;
    check.text_length = 2;
    // Below the crosshair at the viewport's centre.
    const UiWidget slider_panel = widget(22, 0, 0.6f, 0.5f, {0.8f, 0.7f, 0.1f});
    UiWidget slider = widget(23, 3, 0.6f, 0.5f, {0.1f, 0.7f, 0.8f});
    slider.value = 0.5f;
    slider.max = 1.0f;
    slider.text_offset = 2;
    slider.text_length = 6;
    widgets[0] = check_panel;
    widgets[1] = check;
    widgets[2] = slider_panel;
    widgets[3] = slider;
    std::memcpy(text, labels.data(), labels.size());
    header->widget_count = 4;
    header->text_size = static_cast<uint32_t>(labels.size());
}

// "NativeLabels": two checkboxes in the toolkit's look, each over a panel of its own colour (blue, then
// yellow), labelled "On" and "On ##2": the second label holds the toolkit's own label syntax.
void write_native_labels(UiFrameHeader* header) {
    auto* widgets = reinterpret_cast<UiWidget*>(header->widgets);
    auto* text = reinterpret_cast<char*>(header->text);
    const std::string labels = "OnOn ##2";
    if (header->widget_capacity < 4 || header->text_capacity < labels.size()) return;
    const std::array<std::array<float, 3>, 2> fills = {{{0.1f, 0.2f, 0.9f}, {0.8f, 0.7f, 0.1f}}};
    for (uint32_t i = 0; i < 2; ++i) {
        UiWidget panel{};
        panel.id = 90 + 2 * i;
        panel.kind = 0;
        panel.position = {0.05f, 0.1f + 0.4f * static_cast<float>(i)};
        panel.size = {0.6f, 0.2f};
        set_color(panel, 0, fills[i][0], fills[i][1], fills[i][2], 1.0f);
        UiWidget check = panel;
        check.id = panel.id + 1;
        check.kind = 2;
        check.flags = 1u << 4;  // the game's colours
        set_color(check, 0, 0.85f, 0.1f, 0.75f, 1.0f);
        set_color(check, 2, 1.0f, 1.0f, 1.0f, 1.0f);  // text
        check.text_offset = i == 0 ? 0 : 2;
        check.text_length = i == 0 ? 2 : 6;
        widgets[2 * i] = panel;
        widgets[2 * i + 1] = check;
    }
    std::memcpy(text, labels.data(), labels.size());
    header->widget_count = 4;
    header->text_size = static_cast<uint32_t>(labels.size());
}

// "UiFiles": the project's interface files, good and broken: labels in the fonts Fonts/<name>.ttf and
// images Textures/ui_<name>.png, one row each, the good ones first.
void write_ui_files(UiFrameHeader* header) {
    auto* widgets = reinterpret_cast<UiWidget*>(header->widgets);
    auto* text = reinterpret_cast<char*>(header->text);
    const std::array<std::string, 4> fonts = {"Fonts/good.ttf", "Fonts/missing.ttf", "Fonts/text.ttf",
                                              "Fonts/zero.ttf"};
    const std::array<std::string, 4> images = {"Textures/ui_good.png", "Textures/ui_missing.png",
                                               "Textures/ui_text.png", "Textures/ui_large.png"};
    const std::string label = "Font";
    if (header->widget_capacity < 8 || header->text_capacity < 200) return;
    uint32_t used = 0, count = 0;
    auto add_text = [&](const std::string& part) {
        std::memcpy(text + used, part.data(), part.size());
        used += static_cast<uint32_t>(part.size());
        return used - static_cast<uint32_t>(part.size());
    };
    for (size_t i = 0; i < fonts.size(); ++i) {
        UiWidget made{};
        made.id = 40 + static_cast<uint32_t>(i);
        made.kind = 0;
        made.mode = 2;  // the font the path names
        made.position = {0.05f, 0.05f + 0.2f * static_cast<float>(i)};
        made.size = {0.3f, 0.15f};
        set_color(made, 2, 1.0f, 1.0f, 1.0f, 1.0f);
        made.unit3 = {0.0f, 0.0f, 0.08f};
        made.text_offset = add_text(label);
        made.text_length = static_cast<uint32_t>(label.size());
        made.image_path_offset = add_text(fonts[i]);
        made.image_path_length = static_cast<uint32_t>(fonts[i].size());
        widgets[count++] = made;
    }
    for (size_t i = 0; i < images.size(); ++i) {
        UiWidget made{};
        made.id = 50 + static_cast<uint32_t>(i);
        made.kind = 5;
        made.position = {0.5f, 0.05f + 0.2f * static_cast<float>(i)};
        made.size = {0.15f, 0.15f};
        set_color(made, 0, 1.0f, 1.0f, 1.0f, 1.0f);  // no tint
        made.image_path_offset = add_text(images[i]);
        made.image_path_length = static_cast<uint32_t>(images[i].size());
        widgets[count++] = made;
    }
    header->widget_count = count;
    header->text_size = used;
}

// "UiCrowd": a frame full to every limit of the interface: as many widgets of every kind as fit, each at
// the edges of its ranges (positions and sizes at +-4, rotations far from zero, the largest font and
// letter spacing, arcs of many turns), the whole text buffer spread over their labels and every point
// given to the paths.
void write_ui_crowd(UiFrameHeader* header) {
    auto* widgets = reinterpret_cast<UiWidget*>(header->widgets);
    auto* text = reinterpret_cast<char*>(header->text);
    auto* points = reinterpret_cast<UiPoint*>(header->points);
    const uint32_t count = header->widget_capacity;
    const uint32_t text_each = header->text_capacity / count;
    const uint32_t paths = (count + 8) / 9;
    const uint32_t points_each = header->point_capacity / paths;
    // Labels of wide letters, spaces and characters beyond the built-in fonts.
    const std::string pattern = "W\xe6\xbc\xa2M \xf0\x9f\x98\x80";
    for (uint32_t t = 0; t + pattern.size() <= header->text_capacity;
         t += static_cast<uint32_t>(pattern.size()))
        std::memcpy(text + t, pattern.data(), pattern.size());
    const uint32_t label =
        text_each / static_cast<uint32_t>(pattern.size()) * static_cast<uint32_t>(pattern.size());
    uint32_t path_index = 0;
    for (uint32_t i = 0; i < count; ++i) {
        UiWidget made{};
        made.id = i + 1;
        made.kind = i % 9;
        made.flags = (i % 2 ? 1u << 4 : 0u) | (made.kind == 8 && i % 4 == 0 ? 1u << 13 : 0u) |
                     (i % 3 == 0 ? 1u << 18 : 0u);
        const float edge = i % 2 ? 4.0f : -4.0f;
        made.position = {i % 5 == 0 ? edge : 0.5f, i % 7 == 0 ? -edge : 0.5f};
        made.size = {i % 3 ? 4.0f : 0.0001f, i % 4 ? 4.0f : 0.0001f};
        made.max = 1.0f;
        made.value = made.kind == 3 ? 1.0f : 0.0f;
        made.value4 = i % 2 ? 3.0e38f : -3.0e38f;  // rotation
        for (float& c : made.colors) c = 1.0f;
        made.colors[3] = 0.5f;
        made.unit3 = {1.0f, 1.0f, i % 8 == 0 ? 1.0f : 0.05f};  // stroke, corner radius, font size
        made.angles = {-201.0f, 201.0f};
        made.signed1 = i % 2 ? 1.0f : -1.0f;  // letter spacing
        made.unit_a = 1.0f;
        made.unit_b = 1.0f;
        made.range4 = {4.0f, 4.0f, 4.0f, 4.0f};
        made.text_offset =
            static_cast<uint32_t>(i * static_cast<uint64_t>(label) % (header->text_capacity - label + 1) /
                                  pattern.size() * pattern.size());
        made.text_length = made.kind == 5 ? 0 : label;
        if (made.kind == 8 && path_index < paths) {
            made.first_point = path_index * points_each;
            made.point_count = points_each;
            for (uint32_t k = 0; k < points_each; ++k)
                points[made.first_point + k] =
                    UiPoint{k % 2 ? 4.0f : -4.0f, static_cast<float>(k % 3) - 1.0f};
            ++path_index;
        }
        if (made.kind == 5) {
            made.colors[3] = 1.0f;
            made.image_path_offset = 0;
            made.image_path_length = 1;  // "W", no such file
        }
        widgets[i] = made;
    }
    header->widget_count = count;
    header->text_size = header->text_capacity;
    header->point_count = path_index * points_each;
}

// "UiTitle": a title in the project's font Fonts/title.ttf, half the target high, white on black.
void write_ui_title(UiFrameHeader* header) {
    auto* widgets = reinterpret_cast<UiWidget*>(header->widgets);
    auto* text = reinterpret_cast<char*>(header->text);
    const std::string title = "Hg", font = "Fonts/title.ttf";
    if (header->widget_capacity < 1 || header->text_capacity < title.size() + font.size()) return;
    UiWidget made{};
    made.id = 60;
    made.kind = 0;
    made.mode = 2;  // the font the path names
    made.position = {0.5f, 0.5f};
    made.size = {0.9f, 0.8f};
    made.signed4 = {0.5f, 0.5f, 0.0f, 0.0f};
    set_color(made, 0, 0.0f, 0.0f, 0.0f, 1.0f);
    set_color(made, 2, 1.0f, 1.0f, 1.0f, 1.0f);
    made.unit3 = {0.0f, 0.0f, 0.5f};
    made.text_offset = 0;
    made.text_length = static_cast<uint32_t>(title.size());
    made.image_path_offset = static_cast<uint32_t>(title.size());
    made.image_path_length = static_cast<uint32_t>(font.size());
    std::memcpy(text, title.data(), title.size());
    std::memcpy(text + title.size(), font.data(), font.size());
    widgets[0] = made;
    header->widget_count = 1;
    header->text_size = static_cast<uint32_t>(title.size() + font.size());
}

// "UiSlider": a slider in the game's own look (a track and a knob) over the top half, and below it a
// green bar as wide as the value the slider last sent (0..1 of the target), its height the number of
// events received (a fortieth of the target each). "NativeSlider": the same in the toolkit's look,
// labelled with the value it holds.
void write_ui_slider(const FixtureGame& game, UiFrameHeader* header, bool native) {
    auto* widgets = reinterpret_cast<UiWidget*>(header->widgets);
    auto* text = reinterpret_cast<char*>(header->text);
    if (header->widget_capacity < 2 || header->text_capacity < 32) return;
    UiWidget slider{};
    slider.id = 70;
    slider.kind = 3;
    slider.flags = 1u << 4;  // the game's own look
    slider.position = {0.1f, 0.1f};
    slider.size = {0.8f, 0.3f};
    slider.max = 1.0f;
    slider.value = game.slider_value;
    set_color(slider, 0, 0.2f, 0.2f, 0.2f, 1.0f);                                    // track
    if (!native) slider.colors2 = {0.0f, 0.0f, 0.0f, 0.0f, 0.9f, 0.9f, 0.1f, 1.0f};  // a yellow knob
    if (native) {
        const std::string label = "Volume " + std::to_string(game.slider_value);
        std::memcpy(text, label.data(), label.size());
        slider.text_length = static_cast<uint32_t>(label.size());
        header->text_size = slider.text_length;
    }
    UiWidget bar{};
    bar.id = 71;
    bar.kind = 4;
    bar.position = {0.1f, 0.5f};
    bar.size = {std::max(game.slider_value * 0.8f, 0.001f),
                0.025f * static_cast<float>(std::max(game.slider_events, 1))};
    set_color(bar, 0, 0.1f, 0.8f, 0.2f, 1.0f);
    widgets[0] = slider;
    widgets[1] = bar;
    header->widget_count = 2;
}

// "UiLines": the same lines twice, white on black, side by side: on the left written with a tab, Windows
// line ends and a control character, on the right with four spaces and plain line ends.
void write_ui_lines(UiFrameHeader* header) {
    auto* widgets = reinterpret_cast<UiWidget*>(header->widgets);
    auto* text = reinterpret_cast<char*>(header->text);
    const std::array<std::string, 2> lines = {
        "A\tB\r\nC\x01"
        "D\r\n",
        "A    B\nCD\n"};
    if (header->widget_capacity < 2 || header->text_capacity < lines[0].size() + lines[1].size()) return;
    uint32_t used = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        UiWidget made{};
        made.id = 80 + static_cast<uint32_t>(i);
        made.kind = 0;
        made.flags = 1u << 0 | 1u << 2 | 1u << 4;  // left and top aligned, the game's colours
        made.position = {0.05f + 0.45f * static_cast<float>(i), 0.1f};
        made.size = {0.4f, 0.8f};
        set_color(made, 0, 0.0f, 0.0f, 0.0f, 1.0f);
        set_color(made, 2, 1.0f, 1.0f, 1.0f, 1.0f);
        made.unit3 = {0.0f, 0.0f, 0.2f};
        made.text_offset = used;
        made.text_length = static_cast<uint32_t>(lines[i].size());
        std::memcpy(text + used, lines[i].data(), lines[i].size());
        used += made.text_length;
        widgets[i] = made;
    }
    header->widget_count = 2;
    header->text_size = used;
}

int32_t ui(void* game_ptr, ViewState*, const GameUiEvent* events, uint64_t event_count, UiFrameHeader* header,
           float, double) {
    FixtureGame& game = as_game(game_ptr);
    if (game.has("Hud")) {
        for (uint64_t i = 0; i < event_count; ++i)
            if (events[i].id == kHudButton && events[i].value == 1.0f) ++game.hud_clicks;
        write_hud(game, header);
    }
    if (game.has("Ui")) {
        auto* widgets = reinterpret_cast<UiWidget*>(header->widgets);
        auto* text = reinterpret_cast<uint8_t*>(header->text);
        widgets[0] = UiWidget{};
        widgets[0].id = 1;
        widgets[0].size = {1.0f, 0.5f};
        widgets[0].text_length = 2;
        std::memcpy(text, "hi", 2);
        header->widget_count = 1;
        header->text_size = 2;
    }
    if (game.has("Native")) write_native_widgets(header);
    if (game.has("NativeLabels")) write_native_labels(header);
    if (game.has("UiFiles")) write_ui_files(header);
    if (game.has("UiCrowd")) write_ui_crowd(header);
    if (game.has("UiTitle")) write_ui_title(header);
    if (game.has("UiLines")) write_ui_lines(header);
    if (game.has("UiSlider") || game.has("NativeSlider")) {
        for (uint64_t i = 0; i < event_count; ++i) {
            if (events[i].id != 70) continue;
            game.slider_value = events[i].value;
            ++game.slider_events;
        }
        write_ui_slider(game, header, game.has("NativeSlider"));
    }
    if (game.has("UiBad")) header->widget_count = header->widget_capacity + 1;
    // The same request every frame: the editor applies it once per play.
    if (game.has("Graphics")) header->graphics = GraphicsRequest{1, 0x3, 0.5f, 3, 0};
    // VSync (bit 7) off or on.
    if (game.has("VsyncOff")) header->graphics = GraphicsRequest{1, 1u << 7, 0.0f, 0, 0};
    if (game.has("VsyncOn")) header->graphics = GraphicsRequest{1, 1u << 7, 0.0f, 0, 1u << 7};
    if (game.has("Quit")) header->quit = 1;
    // Screen effects: a red tint over a grey picture; a dark exposure under a blue flash; a reserved
    // value that breaks the value rules.
    if (game.has("ScreenTint")) {
        header->screen_effect[0] = 1.0f;
        header->screen_effect[3] = 0.9f;
        header->screen_effect[12] = 1.0f;
    }
    if (game.has("ScreenDark")) {
        header->screen_effect[6] = 1.0f;
        header->screen_effect[7] = 0.3f;
        header->screen_effect[13] = -8.0f;
    }
    if (game.has("ScreenBad")) header->screen_effect[15] = 0.5f;
    // "SwitchScene" asks for Scenes/other.zerel, the same request every frame: the editor loads it once.
    if (game.has("SwitchScene") && header->text_capacity >= header->text_size + 18) {
        std::memcpy(reinterpret_cast<char*>(header->text) + header->text_size, "Scenes/other.zerel", 18);
        header->scene_request = 1;
        header->scene_path_offset = header->text_size;
        header->scene_path_length = 18;
        header->text_size += 18;
    }
    return 0;
}

uint64_t drain_animations(void* game_ptr, AnimationCommand* commands, uint64_t capacity) {
    FixtureGame& game = as_game(game_ptr);
    if (game.has("Animate129")) return capacity + 1;
    if (game.has("AnimateBad")) {
        commands[0] = AnimationCommand{1, 0, 0.0f, 1.0f, 4};
        return 1;
    }
    if (game.has("Animate")) {
        commands[0] = AnimationCommand{1, 0, 0.0f, 1.0f, 3};
        commands[1] = AnimationCommand{2, 1, 0.5f, -2.0f, 2};
        return 2;
    }
    return 0;
}

GameApi make_block() {
    GameApi api;
    api.layout = kGameApiLayout;
#ifdef FIXTURE_SIZE121
    api.layout[1] = 121;
#endif
#ifdef FIXTURE_WRONG_WORD
    api.layout[4] = 421;
#endif
    api.create = create;
    api.destroy = destroy;
    api.reset = reset;
    api.look_settings = look_settings;
    api.bind = bind;
    api.tick = tick;
    api.frame = frame;
    api.last_error = last_error;
    api.ui = ui;
    api.drain_animations = drain_animations;
    api.rebind = reset;
    return api;
}

const GameApi kBlock = make_block();

}  // namespace

extern "C" __attribute__((visibility("default"))) const GameApi* zerel_game_api(uint32_t version) {
#ifdef FIXTURE_NULL_BLOCK
    return nullptr;
#else
    return version == kGameAbiVersion ? &kBlock : nullptr;
#endif
}

#ifndef FIXTURE_BARE
extern "C" __attribute__((visibility("default"))) uint64_t zerel_game_audio_v1(uint32_t, void* game,
                                                                               AudioCommand* commands,
                                                                               uint64_t capacity) {
    // "Sound" plays each bound entity's audio source three units to the right of the origin.
    uint64_t count = 0;
    for (const auto& [entity, script] : as_game(game).bindings)
        if (script == "Sound" && count < capacity)
            commands[count++] = AudioCommand{0, entity, {3.0f, 0.0f, 0.0f}, 1.0f, 1.0f};
    if (count > 0) return count;
    if (!as_game(game).has("Audio")) return 0;
    commands[0] = AudioCommand{1, 7, {}, 0.0f, 0.0f};
    return 1;
}

extern "C" __attribute__((visibility("default"))) uint64_t zerel_game_effects_v1(uint32_t, void* game,
                                                                                 EffectCommand* commands,
                                                                                 uint64_t) {
    if (as_game(game).has("EffectsBad")) {
        commands[0].kind = 9;
        return 1;
    }
    if (!as_game(game).has("Effects")) return 0;
    commands[0].kind = static_cast<uint32_t>(EffectCommandKind::Clear);
    return 1;
}
#endif
