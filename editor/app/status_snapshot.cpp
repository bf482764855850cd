// The status document handed to the profile-output writer twice a second.
#include <cmath>

#include "editor/app/editor_app.h"
#include "editor/profiler/profile_json.h"

namespace zerel::editor {

namespace {

// A 32-bit float widened; null when absent or not finite.
JsonValue number_or_null(std::optional<float> value) {
    // The presence test has to come first, since the value is read only after it. NaN and the
    // infinities have no JSON notation, so they share null with a figure that was not measured.
    if (!value || !std::isfinite(*value)) return nullptr;
    return JsonValue(static_cast<double>(*value));
}

JsonValue number_or_null(double value) {
    if (!std::isfinite(value)) return nullptr;
    // The round trip through float gives these figures the same precision as those of the other
    // overload: 0.1 goes out as the float nearest to it, about 0.100000001, and not as the double
    // 0.1.
    return JsonValue(static_cast<double>(static_cast<float>(value)));
}

// The parameter is really a pointer despite its array notation, so the caller must supply at least
// two readable elements. They become [width, height] in the order stored.
JsonValue size_pair(const uint32_t size[2]) { return JsonValue(JsonArray{size[0], size[1]}); }

JsonValue particles_json(const std::optional<ParticleStats>& stats) {
    // Absent statistics give null and not an object of zeros, so a reader can tell no particle
    // report from a report of no particles.
    if (!stats) return nullptr;
    JsonMap fields;
    fields.insert_or_assign("time", number_or_null(stats->time));
    // The element type widens each counter to 64 bits, so that one loop can insert them all. A new
    // counter needs only a row here; the time stays outside because it may be null.
    const std::pair<const char*, uint64_t> counts[] = {
        {"live", stats->live},
        {"alpha", stats->alpha},
        {"additive", stats->additive},
        {"secondary", stats->secondary},
        {"secondary_omitted", stats->secondary_omitted},
        {"emitters", stats->emitters},
        {"reserved", stats->reserved},
        {"gpu_storage_bytes", stats->gpu_storage_bytes},
        {"rejected_snapshots", stats->rejected_snapshots},
        {"dropped_bursts", stats->dropped_bursts},
        {"stale_bursts", stats->stale_bursts},
    };
    for (const auto& [key, count] : counts) fields.insert_or_assign(key, count);
    return JsonValue(std::move(fields));
}

JsonValue residency_json(const std::vector<TextureResidency>& textures) {
    // Keeps the report's order and makes no check for duplicates. With no textures the result is
    // an empty array and not null, unlike the particles.
    JsonArray list;
    for (const TextureResidency& texture : textures) {
        JsonMap fields;
        fields.insert_or_assign("map", texture.map);
        fields.insert_or_assign("path", texture.path);
        fields.insert_or_assign("source", size_pair(texture.source));
        fields.insert_or_assign("resident", texture.resident);
        fields.insert_or_assign("array", texture.array);
        fields.insert_or_assign("high_precision", texture.high_precision);
        list.emplace_back(std::move(fields));
    }
    return JsonValue(std::move(list));
}

JsonValue play_scene_json(const std::optional<PlaySceneStatus>& play_scene) {
    // Null here means that the worker named no play scene. The caller also writes null whenever
    // the editor is not playing, without looking at what the worker says.
    if (!play_scene) return nullptr;
    JsonMap fields;
    fields.insert_or_assign("path", play_scene->path);
    fields.insert_or_assign("id", play_scene->id);
    fields.insert_or_assign("generation", play_scene->generation);
    fields.insert_or_assign("request", play_scene->request);
    fields.insert_or_assign("state", play_scene->state);
    return JsonValue(std::move(fields));
}

}  // namespace

JsonValue build_status_snapshot(const EditorApp& app, MonotonicInstant now) {
    // The report is held in a local for the whole build, so all worker fields below come from the
    // same status() call. Without a worker a default-constructed report stands in, which keeps
    // every key in the document.
    WorkerStatusReport worker = app.pipeline.worker ? app.pipeline.worker->status() : WorkerStatusReport{};
    JsonMap status;
    // A key set twice keeps its last value. The lambda writes to the local map by reference, so no
    // call to it may follow the move at the end.
    auto set = [&](const char* key, JsonValue value) { status.insert_or_assign(key, std::move(value)); };
    set("status", app.pipeline.scripts_loading ? "loading" : "ready");
    set("project", app.project_root.string());
    set("scene", app.scene_path.string());
    set("scene_name", app.scene.name);
    set("playing", app.playing);
    set("paused", app.paused);
    set("play_epoch", app.play_epoch);
    set("fullscreen", app.fullscreen);
    set("vsync_requested", app.vsync_requested);
    set("present_mode_requested", app.present_mode_request());
    set("adapter", worker.adapter.name);
    set("backend", worker.adapter.backend);
    set("device_type", worker.adapter.device_type);
    set("software_adapter", worker.adapter.software);
    // Requested values are read from the editor's own settings and not from the worker's report,
    // so a change shows here before the worker has taken it. The active flag for nvidia_rr joins
    // both sides: requested and available but with mode "Raster" still gives false.
    const RenderSettings& requested = app.render_settings;
    set("render_mode", requested.mode);
    set("viewport_size", size_pair(app.accepted_size.data()));
    set("render_scale_requested", number_or_null(std::optional<float>(requested.render_scale)));
    set("samples_per_frame", requested.samples_per_frame);
    set("hardware_rt_requested", requested.hardware_rt);
    set("hardware_rt_status", worker.hardware_rt_status);
    set("nvidia_rr_requested", requested.nvidia_denoise);
    set("nvidia_rr_active",
        requested.nvidia_denoise && worker.nvidia_rr_available && requested.mode == "PathTrace");
    set("denoise", requested.denoise);
    set("temporal_denoise", requested.temporal_denoise);
    set("scheduling", requested.scheduling);
    set("scheduling_margin_ms", number_or_null(std::optional<float>(requested.slack_ms)));
    set("workers", worker.workers);
    set("gpu_timestamps_supported", worker.gpu_timestamps_supported);
    set("render_fps", number_or_null(app.render_frame_timing.frames_per_second(now)));
    set("render_frame_ms", number_or_null(app.render_frame_timing.mean_frame_ms(now)));
    set("ui_fps", number_or_null(app.ui_frame_timing.frames_per_second(now)));
    set("ui_build_ms", number_or_null(std::optional<float>(app.ui_build_ms)));
    set("ui_device_poll_ms", number_or_null(worker.ui_device_poll_ms));
    set("snapshot_age_ms", number_or_null(worker.snapshot_age_ms));
    set("reused_ui_polls", worker.reused_ui_polls);
    set("missed_deadlines", worker.missed_deadlines);
    set("rendered_frames", app.rendered_frames);
    set("particles", particles_json(worker.particles));
    set("texture_residency", residency_json(worker.texture_residency));
    // Nested in a map of its own, so that the three losses of the game UI appear under one key.
    JsonMap dropped;
    dropped.insert_or_assign("widgets", worker.game_ui_dropped_widgets);
    dropped.insert_or_assign("text_bytes", worker.game_ui_dropped_text_bytes);
    dropped.insert_or_assign("points", worker.game_ui_dropped_points);
    set("game_ui_dropped", JsonValue(std::move(dropped)));
    set("profile", profile_json(*app.frame_history));
    set("play_scene", app.playing ? play_scene_json(worker.play_scene) : JsonValue());
    set("captured_at_unix_ms", unix_millis(app.wall_clock()));
    return JsonValue(std::move(status));
}

// The same instant goes to the writer's due test and to the frame rates in the document. The build
// is passed as a callback, so this function does not assemble the document itself, and without a
// writer even the clock is left unread.
void status_snapshot(EditorApp& app) {
    if (!app.profile_output) return;
    MonotonicInstant now = app.clock();
    app.profile_output->offer_when_due(now, [&] { return build_status_snapshot(app, now); });
}

}  // namespace zerel::editor
