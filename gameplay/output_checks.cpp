// Checks of what a game hands back.
//
// Contents: view check, graphics request check, UI frame decoding (copy, then
// header checks, then widget checks), relative paths, scene paths, key names.
#include "gameplay/output_checks.h"

#include <bit>
#include <cmath>
#include <unordered_set>

#include "core/effects/screen_effect.h"
#include "core/math/range_checks.h"
#include "core/utf8.h"

namespace zerel {

namespace {

// Word 3 holds keys 96 to 127, so its low byte, keys 96 to 103, stays usable.
constexpr uint32_t kHighKeyBits = 0xFFFFFF00u;  // bits 104..127 of a key set, in its last word

bool widget_flags_valid(const UiWidget& w) {
    const uint32_t f = w.flags;
    auto bit = [f](int b) { return (f >> b) & 1u; };
    // Bits 0 to 18 are known; a set bit from 19 up refuses the widget.
    if (f >> 19) return false;
    if (bit(0) && bit(1)) return false;
    if (bit(2) && bit(3)) return false;
    // At most one of these four may be set: flags 0x20 (bit 5) pass, 0x60 (bits 5 and 6) add up to
    // 2 and fail.
    if (bit(5) + bit(6) + bit(11) + bit(12) > 1) return false;
    if ((bit(16) || bit(17)) && w.anchor == 0) return false;
    return true;
}

// Runs on the host's copy, after the text and points have been taken out of the buffers. Anchors
// and duplicate ids depend on other widgets and are left to the caller.
bool widget_valid(const DecodedWidget& d) {
    const UiWidget& w = d.widget;
    if (w.kind > 8 || !widget_flags_valid(w)) return false;
    if (!all_in_range(w.position, -4.0f, 4.0f)) return false;
    if (!all_in_range(w.size, 0.0f, 4.0f)) return false;
    // Only kind 8 may have a zero width or height; the range check above already accepts zero for
    // all kinds.
    if (w.kind != 8 && !(w.size[0] > 0.0f && w.size[1] > 0.0f)) return false;
    if (!all_in_range(w.colors, 0.0f, 1.0f) || !all_in_range(w.colors2, 0.0f, 1.0f)) return false;
    if (!all_in_range(w.signed16, -16.0f, 16.0f)) return false;
    if (!std::isfinite(w.value) || !std::isfinite(w.min) || !std::isfinite(w.max) || !std::isfinite(w.value4))
        return false;
    if (!(w.min <= w.max)) return false;
    // Only kind 3 ties the value to its range. With min 0 and max 1, a value of 2 fails for kind 3
    // and passes this line for other kinds.
    if (w.kind == 3 && !(w.min <= w.value && w.value <= w.max)) return false;
    if (!all_in_range(w.angles, -201.06194f, 201.06194f)) return false;
    if (!all_in_range(w.unit3, 0.0f, 1.0f)) return false;
    if (w.mode > 2) return false;
    if (d.image_path.size() > 1024 || !is_relative_game_path(d.image_path)) return false;
    // An empty path counts as relative and passes the line above, so the widgets that need an
    // image are picked out here.
    if (d.image_path.empty() && (w.kind == 5 || w.mode == 2)) return false;
    for (const UiPoint& p : d.points)
        if (!abs_within(p.x, 4.0f) || !abs_within(p.y, 4.0f)) return false;
    if (!abs_within(w.signed1, 1.0f)) return false;
    if (!in_range(w.unit_a, 0.0f, 1.0f) || !in_range(w.unit_b, 0.0f, 1.0f)) return false;
    if (!all_in_range(w.range4, 0.0f, 4.0f)) return false;
    if (!all_in_range(w.signed4, -4.0f, 4.0f)) return false;
    return true;
}

}  // namespace

Status check_view_state(const ViewState& view) {
    bool camera = std::isfinite(view.position[0]) && std::isfinite(view.position[1]) &&
                  std::isfinite(view.position[2]) && std::isfinite(view.yaw) &&
                  abs_within(view.pitch, 1.45f) && in_range(view.fov, 1.0f, 179.0f) && view.active <= 1;
    if (!camera) return Error("Game produced an invalid camera");
    // Joining the last words of the three key sets lets a single mask test find a high bit in any
    // of them.
    bool keys = ((view.held[3] | view.pressed[3] | view.released[3]) & kHighKeyBits) == 0;
    // The length is tested before `path_text` is called, so an oversized length stops the check
    // before the text is read.
    bool scene = view.scene.scene_state <= 4 && view.scene.path_length <= kMaxScenePathBytes &&
                 is_valid_utf8(view.scene.path_text());
    if (!keys || !scene) return Error("Invalid key or scene state");
    return {};
}

// Flag bits say which settings are requested, and a value is checked only when its bit is set.
// Flags 2 with 64 samples pass and 65 fail, while the render scale is ignored because bit 0 is
// clear.
Status check_graphics_request(const GraphicsRequest& request) {
    if (request.flags > 511 || request.settings > 511) return Error("Unknown graphics settings");
    if (request.flags != 0 && request.sequence == 0)
        return Error("Graphics requests require a sequence number");
    if ((request.flags & 1u) && !in_range(request.render_scale, 0.25f, 1.0f))
        return Error("Render scale must be 0.25..=1");
    if ((request.flags & 2u) && (request.samples_per_frame < 1 || request.samples_per_frame > 64))
        return Error("Samples per frame must be 1..=64");
    return {};
}

Result<GameUiFrame> decode_game_ui(const UiFrameHeader& header, std::span<const UiWidget> widgets,
                                   std::span<const uint8_t> text, std::span<const UiPoint> points) {
    // 1. Counts against the buffers; never cut down to fit.
    if (header.widget_count > widgets.size()) return Error("Invalid game UI widget count");
    if (header.text_size > text.size()) return Error("Invalid game UI text size");
    if (header.point_count > points.size()) return Error("Invalid game UI point count");

    const std::string_view written(reinterpret_cast<const char*>(text.data()), header.text_size);
    auto copy_text = [&](uint32_t offset, uint32_t length) -> Result<std::string> {
        // The sum is made in 64 bits: offset 4294967295 plus length 2 would wrap to 1 in 32 bits
        // and look valid. Passing also means `substr` starts inside the text or exactly at its
        // end.
        if (uint64_t{offset} + length > header.text_size) return Error("Invalid game UI text range");
        std::string_view range = written.substr(offset, length);
        if (!is_valid_utf8(range)) return Error("Game UI text is not UTF-8");
        return std::string(range);
    };

    GameUiFrame frame;
    // 2. The requested scene path.
    frame.scene_request = header.scene_request;
    // Only the range and encoding are checked now; the form of the path waits until step 6, after
    // the graphics and screen effect errors.
    if (header.scene_request != 0)
        frame.scene_path = ZEREL_TRY(copy_text(header.scene_path_offset, header.scene_path_length));

    // 3. Copy every widget out of the shared buffers.
    frame.widgets.reserve(header.widget_count);
    // Widgets may share ranges, and every use counts: two widgets showing the same 100 bytes add
    // 200. The sums are 64-bit so they cannot wrap before being compared.
    uint64_t text_total = 0;
    uint64_t point_total = 0;
    for (uint32_t i = 0; i < header.widget_count; ++i) {
        DecodedWidget decoded;
        // The record is copied before any field is read, so the values checked are the values
        // returned. `w` refers to that copy and must not be used after the move at the end of the
        // loop.
        decoded.widget = widgets[i];
        const UiWidget& w = decoded.widget;
        if (uint64_t{w.first_point} + w.point_count > header.point_count)
            return Error("Invalid game UI point range");
        decoded.text = ZEREL_TRY(copy_text(w.text_offset, w.text_length));
        decoded.image_path = ZEREL_TRY(copy_text(w.image_path_offset, w.image_path_length));
        decoded.points.assign(points.begin() + w.first_point, points.begin() + w.first_point + w.point_count);
        text_total += uint64_t{w.text_length} + w.image_path_length;
        point_total += w.point_count;
        frame.widgets.push_back(std::move(decoded));
    }

    // 4, 5. Graphics request and screen effect.
    ZEREL_TRY(check_graphics_request(header.graphics));
    ZEREL_TRY(validate_screen_effect(header.screen_effect));

    // 6. Scene request path.
    if (header.scene_request != 0) {
        const std::string& path = frame.scene_path;
        bool valid = !path.empty() && path.size() <= kMaxScenePathBytes && is_relative_game_path(path) &&
                     path.size() >= 6 && path.ends_with(".zerel");
        if (!valid)
            return make_error("Scene requests need a project-relative .zerel path of at most {} bytes: {}",
                              kMaxScenePathBytes, path);
    }

    // 7. Frame totals; ranges may overlap, so these can exceed what step 1 allowed.
    bool header_valid = header.world_paused <= 1 && header.mouse_mode <= 2 && header.input_blocked <= 1 &&
                        header.quit <= 1 && header.widget_count <= kUiWidgetCapacity &&
                        text_total + frame.scene_path.size() <= kUiTextCapacity &&
                        point_total <= kUiPointCapacity;
    if (!header_valid) return Error("Invalid game UI header");

    // 8. Widgets in order; an id joins the set only after its own checks.
    std::unordered_set<uint32_t> seen;
    seen.reserve(frame.widgets.size());
    for (const DecodedWidget& decoded : frame.widgets) {
        const UiWidget& w = decoded.widget;
        if (!widget_valid(decoded)) return make_error("Invalid game UI widget {}", w.id);
        // Only ids already accepted count, so a widget cannot anchor to itself or form a cycle:
        // widget 7 anchored to 7 fails because 7 is inserted afterwards. Anchor 0 means none.
        if (w.anchor != 0 && !seen.contains(w.anchor))
            return make_error("Game UI widget {} anchors to {}, which is not an earlier widget", w.id,
                              w.anchor);
        if (!seen.insert(w.id).second) return make_error("Duplicate game UI widget {}", w.id);
    }

    // The remaining header fields are taken over only after all checks, so a failing frame yields
    // just the error.
    frame.graphics = header.graphics;
    frame.world_paused = header.world_paused;
    frame.mouse_mode = header.mouse_mode;
    frame.input_blocked = header.input_blocked;
    frame.quit = header.quit;
    frame.dropped_widgets = header.dropped_widgets;
    frame.dropped_text = header.dropped_text;
    frame.dropped_points = header.dropped_points;
    frame.screen_effect = header.screen_effect;
    return frame;
}

// Judges the text alone and never touches the disk. An empty path passes, so callers that need one
// test for it; "a/../b" is refused and "a..b" is allowed, since only a whole ".." segment counts.
bool is_relative_game_path(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return false;
    if (!path.empty() && (path.front() == '/' || path.front() == '\\')) return false;
    if (path.find(':') != std::string_view::npos) return false;
    size_t start = 0;
    // The bound includes the size so that the last segment is looked at even when empty. For
    // "a/.." the segments are "a" from 0 and ".." from 2, which ends the search with a refusal.
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

ScenePath normalize_scene_path(std::string_view path, uint32_t scene_generation) {
    std::string copy(path);
    for (char& c : copy)
        if (c == '\\') c = '/';
    std::string_view result = copy;
    // Removes one leading "./" from the stored path; "./a" and "a" then give the same result.
    if (result.starts_with("./")) result.remove_prefix(2);

    ScenePath scene;
    scene.scene_generation = scene_generation;
    // An empty or too long path returns with only the generation filled in, before an id or text
    // is set.
    if (result.empty() || result.size() > kMaxScenePathBytes) return scene;

    // A second "./" is skipped for the hash only: "././a" is stored as "./a" but gets the id of
    // "a".
    std::string_view hashed = result.starts_with("./") ? result.substr(2) : result;
    uint32_t hash = 0x811c9dc5u;
    // FNV-1a in 32 bits. The bytes must be unsigned, or one above 127 would be sign-extended and
    // change the id.
    for (unsigned char c : hashed) {
        hash ^= c;
        hash *= 16777619u;
    }
    // A hash of 0 becomes 1, so a path that was accepted never has id 0.
    scene.scene_id = hash == 0 ? 1 : hash;
    scene.path_length = static_cast<uint32_t>(result.size());
    std::copy(result.begin(), result.end(), scene.path.begin());
    return scene;
}

// Names match exactly, case included. The legacy rows are searched first, so a name found in both
// tables gives the first key of its row; an unknown name gives `kNoKey`.
uint8_t key_index_by_name(std::string_view name) {
    for (const LegacyMaskRow& row : kLegacyMaskRows)
        if (row.name == name) return row.first;
    for (size_t i = 0; i < kKeyNames.size(); ++i)
        if (kKeyNames[i] == name) return static_cast<uint8_t>(i);
    return kNoKey;
}

}  // namespace zerel
