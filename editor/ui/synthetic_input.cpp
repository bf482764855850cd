// Turning "ui.input" events into input passes and playing them frame by frame.
#include "editor/ui/synthetic_input.h"

#include <cmath>
#include <limits>
#include <optional>

#include "editor/command/argument_readers.h"
#include "editor/command/argument_validation.h"

namespace zerel::editor {

namespace {

// Turns the JSON events of one call into a list of input passes, then plays them one per frame.
// build_input_passes expands each event in order; queue_ui_input checks the call, appends its
// passes to the queue and parks its reply; inject_input_pass takes one pass per frame into the
// frame's events. Replies go out on the first frame that finds the queue empty, so the last pass
// has had its own frame by then. The queue is the only shared state, and every reply is moved out
// of it before it is called.
constexpr char kNoAction[] = "Each event needs key, click, move, drag, text, scroll or wait";

struct Point {
    float x = 0, y = 0;
};

// Two numbers as 32-bit floats, both finite.
Result<Point> read_point_argument(const JsonValue& value) {
    if (value.kind() != JsonValue::Kind::kArray || value.as_array().size() != 2)
        return Error("Expected an array of 2 numbers");
    // The check for finite values comes after the narrowing, so a number that fits a double but
    // not a float, such as 1e39, is refused along with the others.
    float xy[2];
    for (size_t i = 0; i < 2; ++i) {
        std::optional<double> number = json_number(value.as_array()[i]);
        if (!number) return Error("Expected a number");
        xy[i] = static_cast<float>(*number);
        if (!std::isfinite(xy[i])) return Error("Points must be finite");
    }
    return Point{xy[0], xy[1]};
}

// A missing or non-array list means no modifiers and non-string entries are skipped, but an
// unknown name refuses the whole call.
Result<Modifiers> read_modifiers(const JsonValue& event) {
    Modifiers modifiers;
    const JsonValue* list = argument(event, "modifiers");
    if (!list || list->kind() != JsonValue::Kind::kArray) return modifiers;
    for (const JsonValue& entry : list->as_array()) {
        if (entry.kind() != JsonValue::Kind::kString) continue;
        const std::string& name = entry.as_string();
        if (name == "ctrl") {
            // Ctrl also sets command, so a shortcut that tests either flag sees the same press.
            modifiers.ctrl = modifiers.command = true;
        } else if (name == "alt") {
            modifiers.alt = true;
        } else if (name == "shift") {
            modifiers.shift = true;
        } else {
            return Error("Unknown modifier " + name);
        }
    }
    return modifiers;
}

// Falls back to the primary button when the name is missing, not a string or not one of the two
// others; unlike an unknown modifier this is no error.
PointerButton read_button(const JsonValue& event) {
    const JsonValue* button = argument(event, "button");
    if (button && button->kind() == JsonValue::Kind::kString) {
        if (button->as_string() == "secondary") return PointerButton::Secondary;
        if (button->as_string() == "middle") return PointerButton::Middle;
    }
    return PointerButton::Primary;
}

// Appends the passes of one event.
Status append_event_passes(const JsonValue& event, std::vector<InputPass>& passes) {
    Modifiers modifiers = ZEREL_TRY(read_modifiers(event));
    PointerButton button = read_button(event);
    // Each call adds one pass, which is one frame. Press and release therefore go in separate
    // calls, so that the UI sees the button or key held for a frame.
    auto pass = [&](std::vector<UiInputEvent> events) { passes.push_back({modifiers, std::move(events)}); };
    auto button_event = [&](Point at, bool pressed) {
        return PointerButtonEvent{at.x, at.y, button, pressed, modifiers};
    };

    // The branches are tried in this order and the first match wins, so an event with both key and
    // click only presses the key. A key, drag, text or wait of the wrong JSON kind falls through
    // to the later branches, while a malformed click, move or scroll is an error.
    if (const JsonValue* key = argument(event, "key"); key && key->kind() == JsonValue::Kind::kString) {
        std::optional<UiKey> ui_key = ui_key_by_name(key->as_string());
        if (!ui_key) return Error("Unknown key " + key->as_string());
        pass({KeyEvent{*ui_key, true, false, modifiers}});
        pass({KeyEvent{*ui_key, false, false, modifiers}});
    } else if (const JsonValue* click = argument(event, "click")) {
        Point at = ZEREL_TRY(read_point_argument(*click));
        const JsonValue* twice = argument(event, "double");
        int clicks = twice && twice->kind() == JsonValue::Kind::kBool && twice->as_bool() ? 2 : 1;
        // The pointer arrives one frame before the press. A single click makes 3 passes (move,
        // press, release) and a double click 5.
        pass({PointerMoved{at.x, at.y}});
        for (int i = 0; i < clicks; ++i) {
            pass({button_event(at, true)});
            pass({button_event(at, false)});
        }
    } else if (const JsonValue* move = argument(event, "move")) {
        Point at = ZEREL_TRY(read_point_argument(*move));
        pass({PointerMoved{at.x, at.y}});
    } else if (const JsonValue* drag = argument(event, "drag");
               drag && drag->kind() == JsonValue::Kind::kArray) {
        if (drag->as_array().size() != 2) return Error("drag takes [from, to]");
        Point from = ZEREL_TRY(read_point_argument(drag->as_array()[0]));
        Point to = ZEREL_TRY(read_point_argument(drag->as_array()[1]));
        pass({PointerMoved{from.x, from.y}});
        pass({button_event(from, true)});
        // Starts at 1 because the pointer already rests at the start point. With 8 steps a drag
        // from (0, 0) to (80, 40) moves to (10, 5), (20, 10) and so on, and the last step has t =
        // 1, so the release happens where the pointer is. A drag makes 11 passes in all.
        for (size_t k = 1; k <= kDragSteps; ++k) {
            float t = static_cast<float>(k) / static_cast<float>(kDragSteps);
            pass({PointerMoved{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}});
        }
        pass({button_event(to, false)});
    } else if (const JsonValue* text = argument(event, "text");
               text && text->kind() == JsonValue::Kind::kString) {
        pass({TextEvent{text->as_string()}});
    } else if (const JsonValue* scroll = argument(event, "scroll")) {
        const JsonValue* at_value = argument(event, "at");
        if (!at_value) return Error("scroll needs at");
        Point at = ZEREL_TRY(read_point_argument(*at_value));
        if (scroll->kind() != JsonValue::Kind::kArray || scroll->as_array().size() != 2)
            return Error("Expected an array of 2 numbers");
        std::optional<double> dx = json_number(scroll->as_array()[0]),
                              dy = json_number(scroll->as_array()[1]);
        if (!dx || !dy) return Error("Expected a number");
        // The wheel event carries no position, so the pointer has to be moved over the target in
        // an earlier pass.
        pass({PointerMoved{at.x, at.y}});
        pass({WheelEvent{static_cast<float>(*dx), static_cast<float>(*dy), modifiers}});
    } else if (const JsonValue* wait = argument(event, "wait");
               wait && wait->kind() == JsonValue::Kind::kUnsigned) {
        // Longer waits are cut to the limit without an error: 1000 becomes 240 empty passes. Zero
        // adds none and a negative number is not of the unsigned kind, so it ends as the no-action
        // error.
        uint64_t count = std::min(wait->as_unsigned(), kMaxWaitPasses);
        for (uint64_t i = 0; i < count; ++i) pass({});
    } else {
        return Error(kNoAction);
    }
    return Status();
}

}  // namespace

// Passes of earlier events are dropped with the local vector when a later event fails, so a call
// is built whole or not at all.
Result<std::vector<InputPass>> build_input_passes(const JsonValue& arguments) {
    std::vector<InputPass> passes;
    const JsonValue* events = argument(arguments, "events");
    if (!events || events->kind() != JsonValue::Kind::kArray) return Error(kNoAction);
    for (const JsonValue& event : events->as_array()) {
        ZEREL_TRY(append_event_passes(event, passes));
        // Bounded early: a call cannot build more than this anyway.
        if (passes.size() > kMaxPassesPerCall) return Error("At most 2000 input passes per call");
    }
    return passes;
}

// All checks and the building come before the first change to the queue, which is what lets a
// refused call leave nothing behind. A reply is either called by refuse or stored, never both.
Status queue_ui_input(UiInputQueue& queue, const JsonValue& arguments, InputReply reply,
                      const std::function<void()>& request_frame) {
    auto refuse = [&](Error error) -> Status {
        if (reply) reply(error);
        return error;
    };
    if (Status valid = validate_tool_arguments("zerel_ui_input", arguments); !valid.ok())
        return refuse(valid.error());
    if (queue.passes.size() >= kMaxQueuedPasses) return refuse(Error("UI input queue is full"));
    Result<std::vector<InputPass>> passes = build_input_passes(arguments);
    if (!passes.ok()) return refuse(passes.error());
    // Empty passes give the UI frames to react to the last event before the answer goes out. They
    // count in the reported frames: a single click answers 3 + 8 = 11.
    for (size_t i = 0; i < kSettlingPasses; ++i) passes->push_back({});
    JsonMap answer;
    answer.insert_or_assign("frames", JsonValue(static_cast<uint64_t>(passes->size())));
    for (InputPass& pass : *passes) queue.passes.push_back(std::move(pass));
    queue.pending.push_back({std::move(reply), JsonValue(std::move(answer))});
    if (request_frame) request_frame();
    return Status();
}

// The returned function holds the queue by reference, so the queue must outlive it.
std::function<void(RemoteRequest)> ui_input_taker(UiInputQueue& queue, std::function<void()> request_frame) {
    return [&queue, request_frame = std::move(request_frame)](RemoteRequest request) {
        // std::function needs a copyable callable, so the request is shared instead of moved into
        // the lambda. Responding moves it away, hence the separate copy of its arguments and the
        // rule that a reply runs once.
        auto shared = std::make_shared<RemoteRequest>(std::move(request));
        const JsonValue arguments = shared->arguments;
        (void)queue_ui_input(
            queue, arguments,
            [shared](Result<JsonValue> answer) {
                RemoteRequest::respond(std::move(*shared), std::move(answer));
            },
            request_frame);
    };
}

// A call queued while passes remain also holds back the answers of earlier calls, because replies
// wait for an empty queue.
bool inject_input_pass(UiInputQueue& queue, FrameInput& frame, const std::function<void()>& request_frame) {
    if (!queue.passes.empty()) {
        InputPass pass = std::move(queue.passes.front());
        queue.passes.pop_front();
        // Braces: clang before 16 cannot build an aggregate from parentheses.
        frame.events.push_back(ModifiersChanged{pass.modifiers});
        for (UiInputEvent& event : pass.events) frame.events.push_back(std::move(event));
        if (request_frame) request_frame();
        return true;
    }
    answer_waiting_ui_input(queue);
    return false;
}

void answer_waiting_ui_input(UiInputQueue& queue) {
    // The list is taken out first, so a reply that queues another call adds to the fresh list and
    // not to the one being walked.
    std::vector<PendingInputReply> waiting = std::move(queue.pending);
    queue.pending.clear();
    for (PendingInputReply& entry : waiting)
        if (entry.reply) entry.reply(std::move(entry.answer));
}

// Passes are dropped before the replies run, so anything a reply queues survives the cancel.
void cancel_ui_input(UiInputQueue& queue, std::string_view message) {
    queue.passes.clear();
    std::vector<PendingInputReply> waiting = std::move(queue.pending);
    queue.pending.clear();
    for (PendingInputReply& entry : waiting)
        if (entry.reply) entry.reply(Error(std::string(message)));
}

}  // namespace zerel::editor
