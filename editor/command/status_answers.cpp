// The status and render-settings answers.
#include "editor/command/status_answers.h"

#include <unistd.h>

#include <cmath>

#include "editor/app/editor_app.h"
#include "editor/command/answers.h"
#include "editor/command/command_helpers.h"

namespace zerel {

namespace {

// Reads elements 0 and 1 with no length check, so callers must pass a span of at least two
// elements; anything past the second is ignored.
JsonValue size_pair(std::span<const uint32_t> size) {
    return JsonArray{JsonValue(size[0]), JsonValue(size[1])};
}

// The test is for presence, not value: an optional holding 0.0 is still reported as a number,
// while an empty one becomes a default JsonValue. A present value goes through finite_or_null like
// the plain floats in these answers.
JsonValue optional_number(const std::optional<float>& value) {
    return value ? finite_or_null(*value) : JsonValue();
}

// With no worker this yields a default-constructed report, which lets callers read its fields
// without a check of their own. Each call asks the worker again, so values that must agree with
// each other should come from one returned report.
editor::WorkerStatusReport worker_status(const EditorApp& app) {
    return app.pipeline.worker ? app.pipeline.worker->status() : editor::WorkerStatusReport{};
}

}  // namespace

// Entries keep the order of the span, and an empty span gives an empty array.
JsonValue texture_residency_json(std::span<const editor::TextureResidency> entries) {
    JsonArray list;
    for (const editor::TextureResidency& entry : entries) {
        JsonMap item;
        item.insert_or_assign("array", entry.array);
        item.insert_or_assign("high_precision", entry.high_precision);
        item.insert_or_assign("map", entry.map);
        item.insert_or_assign("path", entry.path);
        item.insert_or_assign("resident", entry.resident);
        item.insert_or_assign("source", size_pair(entry.source));
        list.emplace_back(std::move(item));
    }
    return list;
}

// Trailing levels without instances are cut from both arrays. Instance counts of 5, 0, 3 followed
// by zeros give levels = 3 and the array [5, 0, 3]; when all counts are zero, both arrays are
// empty.
JsonValue lod_statistics_json(const LodStatistics& lod) {
    size_t levels = 0;
    for (size_t level = 0; level < kLodLevels; ++level) {
        // Overwriting levels on each non-zero count leaves the highest used level plus one. An
        // unused level in the middle is kept, so an array index still equals its level number.
        if (lod.instances[level] != 0) levels = level + 1;
    }
    JsonMap answer;
    answer.insert_or_assign("instances", JsonArray(lod.instances.begin(), lod.instances.begin() + levels));
    answer.insert_or_assign("objects", lod.objects);
    answer.insert_or_assign("switches", lod.switches);
    // Cut by the instance count rather than by its own zeros, so both arrays have the same length
    // and can be read side by side.
    answer.insert_or_assign("triangles", JsonArray(lod.triangles.begin(), lod.triangles.begin() + levels));
    return answer;
}

// Works from the sources alone and never touches the app, so the caller decides which state is
// described. Settings under requested are what was asked for, while the values under frame
// describe what is in use; a reader can compare the two.
JsonValue render_settings_json(const RenderSettingsSources& sources) {
    const RenderSettings& requested = sources.requested;
    const editor::UploadStatistics& assets = sources.frame.assets;
    JsonMap uploads;
    uploads.insert_or_assign("blas_built", assets.blas_built);
    uploads.insert_or_assign("blas_kept", assets.blas_kept);
    uploads.insert_or_assign("effects_ms", finite_or_null(assets.effects_ms));
    uploads.insert_or_assign("geometry_bytes", assets.geometry_bytes);
    uploads.insert_or_assign("load_ms", finite_or_null(assets.load_ms));
    uploads.insert_or_assign("loads", assets.loads);
    uploads.insert_or_assign("meshes_changed", assets.meshes_changed);
    uploads.insert_or_assign("meshes_ms", finite_or_null(assets.meshes_ms));
    uploads.insert_or_assign("textures_changed", assets.textures_changed);
    uploads.insert_or_assign("textures_ms", finite_or_null(assets.textures_ms));
    uploads.insert_or_assign("textures_pending", assets.textures_pending);

    JsonMap answer;
    answer.insert_or_assign("adapter", sources.frame.adapter);
    // Moves the finished map, so any new upload statistic has to be inserted before this point.
    answer.insert_or_assign("assets", std::move(uploads));
    answer.insert_or_assign("backend", sources.frame.backend);
    answer.insert_or_assign("denoise", requested.denoise);
    answer.insert_or_assign("fullscreen", sources.fullscreen);
    answer.insert_or_assign("grid", requested.grid);
    answer.insert_or_assign("hardware_rt", requested.hardware_rt);
    answer.insert_or_assign("hardware_rt_status", sources.frame.hardware_rt_status);
    answer.insert_or_assign("lod", lod_statistics_json(sources.frame.lod));
    answer.insert_or_assign("lod_pixel_error", finite_or_null(requested.lod_pixel_error));
    answer.insert_or_assign("lod_tint", requested.lod_tint);
    answer.insert_or_assign("mesh_lod", requested.mesh_lod);
    answer.insert_or_assign("mode", requested.mode);
    answer.insert_or_assign("nvidia_denoise", requested.nvidia_denoise);
    // True only when all three conditions hold. The active flag comes from the render statistics,
    // not from the request, so with the flag still set and the denoiser requested, a mode other
    // than "PathTrace" reports false.
    answer.insert_or_assign("nvidia_rr_active", requested.nvidia_denoise &&
                                                    sources.ray_reconstruction_active &&
                                                    requested.mode == "PathTrace");
    answer.insert_or_assign("present_mode_requested", sources.present_mode_requested);
    answer.insert_or_assign("render_scale", finite_or_null(requested.render_scale));
    answer.insert_or_assign("samples_per_frame", requested.samples_per_frame);
    answer.insert_or_assign("scheduling", requested.scheduling);
    answer.insert_or_assign("settings_note", kSettingsNote);
    answer.insert_or_assign("slack_ms", finite_or_null(requested.slack_ms));
    answer.insert_or_assign("software_adapter", sources.frame.software_adapter);
    answer.insert_or_assign("temporal_denoise", requested.temporal_denoise);
    answer.insert_or_assign("texture_residency", texture_residency_json(sources.frame.texture_residency));
    answer.insert_or_assign("viewport_size", size_pair(sources.frame.viewport_size));
    answer.insert_or_assign("vsync", sources.vsync);
    return answer;
}

// Gathers from two places: the adapter, ray tracing status, texture residency and upload figures
// come from a single worker report, the rest from fields of the app. Without a worker the first
// group holds the defaults of an empty report, while the requested settings are still filled in.
RenderSettingsSources render_settings_sources(const EditorApp& app) {
    const editor::WorkerStatusReport worker = worker_status(app);
    RenderSettingsSources sources;
    sources.requested = app.render_settings;
    sources.vsync = app.vsync_requested;
    sources.fullscreen = app.fullscreen;
    sources.present_mode_requested = app.present_mode_request();
    sources.frame.adapter = worker.adapter.name;
    sources.frame.backend = worker.adapter.backend;
    sources.frame.software_adapter = worker.adapter.software;
    sources.frame.hardware_rt_status = worker.hardware_rt_status;
    sources.frame.lod = app.lod_statistics;
    sources.frame.texture_residency = worker.texture_residency;
    sources.frame.assets = worker.assets;
    sources.frame.viewport_size = app.accepted_size;
    sources.ray_reconstruction_active = app.render_stats.reconstruction_active;
    return sources;
}

// Collects and formats in one step; the status answer uses this overload for its "render" entry.
JsonValue render_settings_json(const EditorApp& app) {
    return render_settings_json(render_settings_sources(app));
}

// Divides the frames of the last second by the time they could have fallen in, which is shorter
// than a second just after the first frame. With 30 frames counted 0.5 s after the first, the
// result is 30 / 0.5 = 60; dividing by a full second would give 30.
float frame_rate(const editor::FrameTiming& timing, editor::FrameTiming::Instant now) {
    if (!timing.first) return 0.0f;
    // A now that is equal to or earlier than the first frame gives a window of zero instead of a
    // negative one, and the check below then returns 0 before the division.
    double window = now > *timing.first ? std::chrono::duration<double>(now - *timing.first).count() : 0.0;
    // Once a second has passed the window stays at 1, matching the span the frame count covers:
    // 120 frames counted five seconds after the first give 120, not 24.
    window = std::min(window, 1.0);
    if (!(window > 0.0)) return 0.0f;
    return static_cast<float>(static_cast<double>(timing.frames_in_last_second(now)) / window);
}

// The caller supplies now, so the render and UI rates and the mean frame time are all measured to
// the same instant.
JsonValue editor_status_json(const EditorApp& app, editor::FrameTiming::Instant now) {
    // One report serves the worker values set directly here. The nested "render" entry fetches its
    // own report, so its adapter and backend come from a separate status call.
    const editor::WorkerStatusReport worker = worker_status(app);
    // Guards the back() call further down, which is undefined on an empty selection. The last
    // entry is the one reported: with three selected, the third.
    const bool primary = !app.selection.empty();
    JsonMap status;
    // Inserting a key a second time replaces the earlier value without notice, so each key must be
    // used once.
    auto set = [&](const char* key, JsonValue value) { status.insert_or_assign(key, std::move(value)); };
    // Samples per pixel the last accepted frame had accumulated: a path-traced view converging.
    set("accumulated_samples", app.accumulated_samples);
    set("adapter", worker.adapter.name);
    set("backend", worker.adapter.backend);
    set("build_pending", app.script_build != nullptr);
    set("dirty", app.scene_dirty());
    set("frame_latency", app.window_surface ? JsonValue(app.window_surface->frame_latency) : JsonValue());
    set("fullscreen", app.fullscreen);
    // The fallback frame lets the game entries be filled without a worker. The pause entry reads
    // ui only after play_active has tested true, so a frame that sets play_active must also carry
    // a ui, and the order of that test must stay.
    const editor::GameFrame game = app.pipeline.worker ? app.pipeline.worker->latest_game_frame()
                                                       : editor::game_frame_of(0, false, nullptr);
    set("game_owns_input", game.keyboard);
    set("game_paused", game.play_active && game.ui->world_paused != 0);
    set("gpu_timestamps_supported", worker.gpu_timestamps_supported);
    set("headless", app.headless);
    set("import_pending", app.asset_import != nullptr || app.pending_import_job.has_value());
    set("latency_observer_running", worker.latency_observer_running);
    set("load_pending", app.pipeline.scripts_loading);
    set("mcp_enabled", app.mcp_session != nullptr);
    set("missed_deadlines", worker.missed_deadlines);
    set("objects", static_cast<uint64_t>(app.scene.objects.size()));
    set("paused", app.paused);
    set("pid", static_cast<uint64_t>(getpid()));
    set("play_epoch", app.play_epoch);
    set("playing", app.playing);
    set("present_mode_requested", app.present_mode_request());
    set("present_mode_resolved",
        app.window_surface ? JsonValue(app.window_surface->present_mode) : JsonValue());
    set("project", app.project_root.string());
    set("recent_jobs", JsonArray(app.job_log.jobs.begin(), app.job_log.jobs.end()));
    set("render", render_settings_json(app));
    set("render_fps", finite_or_null(frame_rate(app.render_frame_timing, now)));
    set("render_frame_ms", finite_or_null(static_cast<float>(app.render_frame_timing.mean_frame_ms(now))));
    // The accepted frame's count beside its size, both copied on this thread when the frame was taken.
    set("rendered_frames", app.rendered_frames);
    set("revision", app.revision);
    set("scene", app.scene_path.string());
    set("scene_load_error", app.scene_load_failed);
    set("scene_name", app.scene.name);
    set("selected", primary ? JsonValue(app.selection.back()) : JsonValue());
    // The game time of the state this pass's requests read (the newest publication, taken into the
    // scene before the pass's first request), so a height read after this status is of this time.
    set("simulation_time", finite_or_null(app.simulation_time));
    set("snapshot_age_ms", optional_number(worker.snapshot_age_ms));
    set("state_note", kStateNote);
    set("ui_build_ms", finite_or_null(app.ui_build_ms));
    set("ui_device_poll_ms", optional_number(worker.ui_device_poll_ms));
    set("ui_fps", finite_or_null(frame_rate(app.ui_frame_timing, now)));
    set("viewport_size", size_pair(app.accepted_size));
    set("workers", static_cast<uint64_t>(worker.workers));
    // Every key is set on each call, whatever the state: without a window or a selection, the
    // entries that depend on them hold a default JsonValue rather than being left out.
    return status;
}

}  // namespace zerel
