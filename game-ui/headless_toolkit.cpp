// Pointer-driven answers of the headless toolkit.
#include "game-ui/headless_toolkit.h"

#include <algorithm>

namespace zerel {

// Leaves was_down_ alone: a press or release is found by comparing the new state with the one
// end_frame() saved, so each frame needs both calls.
void HeadlessToolkit::set_pointer(std::optional<Vec2> position, bool primary_down) {
    pointer_ = position;
    primary_down_ = primary_down;
}

void HeadlessToolkit::end_frame() {
    // The active widget is forgotten only after the frame in which the button is up, because
    // interact() still needs it there to report the click.
    if (!primary_down_) active_id_.reset();
    was_down_ = primary_down_;
    native_requests.clear();
}

// All four edges count as inside. Without a pointer, or for an inverted rect, the answer is false.
bool HeadlessToolkit::inside(const UiRect& rect) const {
    return pointer_ && pointer_->x >= rect.left && pointer_->x <= rect.right && pointer_->y >= rect.top &&
           pointer_->y <= rect.bottom;
}

Interaction HeadlessToolkit::interact(uint64_t id, const UiRect& rect, Sense sense) {
    Interaction answer;
    answer.hovered = inside(rect);
    answer.pointer = pointer_;
    // Hover leaves before active_id_ can change, so a disabled widget never captures the button.
    if (sense == Sense::Hover) return answer;
    const bool pressed_now = primary_down_ && !was_down_;
    if (pressed_now && answer.hovered) active_id_ = id;
    const bool active = active_id_ == id;
    answer.pressed = active && primary_down_;
    // Press inside in one frame and release inside in the next: was_down_ is still true and the id
    // still active, so this is a click. A release outside the rect gives none.
    answer.clicked = active && !primary_down_ && was_down_ && answer.hovered;
    answer.primary_click = answer.clicked;
    return answer;
}

NativeWidgetAnswer HeadlessToolkit::show_native_widget(uint64_t id, const NativeWidgetRequest& request,
                                                       ShapeSink& sink) {
    native_requests.push_back(request);
    const Interaction interaction =
        interact(id, request.rect, request.disabled ? Sense::Hover : Sense::ClickAndDrag);
    NativeWidgetAnswer answer{false, 0, interaction.hovered, interaction.pressed};
    ToolkitColor fill = request.custom_style ? request.inactive_fill : ToolkitColor{60, 60, 60, 255};
    if (request.custom_style && interaction.hovered)
        fill = interaction.pressed ? request.active_fill : request.hovered_fill;
    sink.add(RectShape{request.rect, 2, fill});
    if (request.kind == 1) {
        answer = {interaction.primary_click, 1.0f, interaction.hovered, interaction.pressed};
    } else if (request.kind == 2) {
        const bool checked = request.value != 0;
        // The answer carries the state after the click: a checked box reports 0, an unchecked one
        // 1.
        answer = {interaction.primary_click, checked ? 0.0f : 1.0f, interaction.hovered, interaction.pressed};
    } else if (interaction.pressed && interaction.pointer && request.rect.width() > 0) {
        // Clamping keeps a drag past either end within the range. For a rect from 100 to 300,
        // pointer x 150 gives t 0.25, and a range of 10 to 20 then gives 12.5.
        const float t =
            std::clamp((interaction.pointer->x - request.rect.left) / request.rect.width(), 0.0f, 1.0f);
        const float value = request.min + t * (request.max - request.min);
        answer.event = value != request.value;
        answer.value = value;
    }
    return answer;
}

Result<TextureId> HeadlessToolkit::create_texture(const std::string& name, const RgbaImage& image) {
    if (texture_failure) return Error(*texture_failure);
    // Ids count up from 1 and are not reused after a release, so a stale id cannot name a newer
    // texture.
    const TextureId id = next_texture_++;
    textures[id] = name;
    return id;
}

void HeadlessToolkit::release_texture(TextureId texture) { textures.erase(texture); }

}  // namespace zerel
