// How generator edits reach the edit scene: the actions the generator UI
// records (live edit, preview, batch, selection, point editing), the results
// that preview and job threads send back, and the check that brings stale
// generator outputs up to date after edits made elsewhere.
#pragma once

#include <optional>
#include <vector>

#include "core/json/json_value.h"
#include "core/scene/scene.h"
#include "editor/app/generator_state.h"
#include "editor/command/app_forward.h"

namespace zerel {

// A synchronous evaluation longer than this sends the node's later edits to
// the preview thread.
inline constexpr std::chrono::nanoseconds kSlowGeneratorEvaluation{30'000'000};

inline constexpr std::string_view kSceneChangedWhileGenerating =
    "The scene changed while the generator ran; run it again";
inline constexpr std::string_view kGeneratorThreadLost = "The generator thread ended without a result";

// Carries out one action; only a batch answers, with its "results" array.
// Every action is dropped in play mode.
std::optional<JsonArray> handle_generator_action(EditorApp& app, GeneratorAction action);

// Takes the job and preview results that have arrived, without waiting.
void poll_generator_results(EditorApp& app);

// Regenerates, in place and without an undo step, the nodes that edits made
// outside generator code left stale; idle frames only.
void regenerate_when_idle(EditorApp& app, bool pointer_held);

// After generator code replaced the edit scene: the worker gets the scene
// when its set of mesh paths changed, and the scene counts as checked for regeneration.
void refresh_generator_snapshot(EditorApp& app, const std::vector<Object>& previous);

// No preview runs and no patches wait: a live edit may be committed.
bool generator_previews_idle(const EditorApp& app);

// A preview, a job or the project generator list is still under way.
bool generator_work_pending(const EditorApp& app);

// One frame of generator editing in the inspector's order: the frame's
// action, the results, the next preview, the stale check.
void generator_frame(EditorApp& app, std::optional<GeneratorAction> action, bool pointer_held);

}  // namespace zerel
