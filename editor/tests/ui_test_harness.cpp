// The harness's "ui.input" entry.
#include "ui_test_harness.h"

#include "core/json/json_value.h"

namespace zerel::editor {

// Text that does not parse returns its error before anything is queued, so no answer is recorded.
Status UiHarness::send(const std::string& arguments_json) {
    Result<JsonValue> arguments = parse_json_text(arguments_json);
    if (!arguments.ok()) return arguments.error();
    return queue_ui_input(
        queue, *arguments,
        [this](Result<JsonValue> answer) {
            answers.push_back(std::move(answer));
            // frame() raises the counter only at its end, so an answer during the first frame is
            // numbered 1.
            answered_at.push_back(frames + 1);
        },
        [this] { ++repaints; });
}

}  // namespace zerel::editor
