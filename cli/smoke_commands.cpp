// zerel_cli rust-smoke and script-smoke: fixed checks of a project's built
// gameplay on the two built-in scenes, without the editor. A per-entity
// script turns on the fixed tick and keeps turning after a reload; the
// game's view controller walks, jumps and starts afresh after a reset.
#include <cmath>
#include <optional>

#include "cli/commands.h"
#include "core/fs/contained_path.h"
#include "core/scene/builtin_scenes.h"
#include "script/engine_root.h"
#include "script/gameplay_host.h"

namespace zerel::cli {

namespace {

namespace fs = std::filesystem;

// Runs a project's gameplay library through a GameplayHost and stops with an error at the first
// expectation that does not hold. Both commands take the same path: load, bind the playground
// scene, turn the scripted entity for sixty ticks, reload, bind again, tick once, then pass the
// same host to the controller run. Scene and ViewState are owned here and changed by the host
// calls, so results are read back from them afterwards. Each load or reload is followed by
// bind_scene before the next tick or frame.
constexpr float kTick = 1.0f / 60.0f;
constexpr float kFrame = 0.005f;
// One tick's share of a turn of 35 per second: 35 / 60 = 0.5833333. The sixty-tick checks expect
// the whole 35.
constexpr float kTurnAfterReload = 0.5833333f;

// The Y rotation of the first entity scripted "Sandbox.Spin", looked up by id.
struct SpinEntity {
    // Only the id is kept, so one SpinEntity serves before and after a reload without holding a
    // pointer into scene.objects.
    uint32_t id = 0;

    static std::optional<SpinEntity> find(const Scene& scene) {
        for (const Object& object : scene.objects)
            if (object.script == "Sandbox.Spin") return SpinEntity{object.id};
        return std::nullopt;
    }
    float rotation(const Scene& scene) const {
        for (const Object& object : scene.objects)
            if (object.id == id) return object.transform.rotation.y;
        // A missing entity gives NaN, which compares false with every number, so a check written
        // as abs(difference) < tolerance fails.
        return NAN;
    }
};

// The view record of the controller checks: the camera at the spawn, the
// forward key held, the mouse captured, the view active.
ViewState spawn_view(const PlayerSpawn& spawn) {
    ViewState view{};
    view.position = {spawn.position.x, spawn.position.y, spawn.position.z};
    view.yaw = spawn.yaw;
    view.pitch = spawn.pitch;
    view.fov = 75.0f;
    view.keys = 1;
    view.mouse_captured = 1;
    view.active = 1;
    view.viewport.pixels_per_point = 1.0f;
    view.viewport.pointer_x = -1.0f;
    view.viewport.pointer_y = -1.0f;
    return view;
}

Status check(bool holds, const char* message) {
    if (!holds) return Error(message);
    return {};
}

// Sixty fixed ticks of the spin scene; the turn they made.
Result<float> spin_sixty_ticks(GameplayHost& host, Scene& scene, const SpinEntity& spin) {
    const float before = spin.rotation(scene);
    // Counting from 1 passes each tick the time at its end: 1/60 for the first, 1.0 for the last.
    for (int i = 1; i <= 60; ++i) ZEREL_TRY(host.tick(scene, kTick, i / 60.0, 0));
    return spin.rotation(scene) - before;
}

// Binds the first-person scene, walks two frames (the second with a jump),
// then resets and frames once more from the spawn. The checks are the caller's.
struct ControllerRun {
    PlayerSpawn spawn;
    Float3 after_first;
    Float3 after_jump;
    Float3 after_reset;
};

Result<ControllerRun> run_controller(GameplayHost& host) {
    Scene scene = first_person_scene();
    ZEREL_TRY(host.bind_scene(scene));
    ControllerRun run{.spawn = scene.player_spawn.value_or(PlayerSpawn{}),
                      .after_first = {},
                      .after_jump = {},
                      .after_reset = {}};
    ViewState view = spawn_view(run.spawn);
    ZEREL_TRY(host.frame(scene, view, kFrame, 0.005));
    run.after_first = view.position;
    // The jump is pressed only for the second frame, so after_first shows walking alone. No
    // host.tick runs in this function, so the movement comes from the frame calls.
    view.jump_pressed = 1;
    ZEREL_TRY(host.frame(scene, view, kFrame, 0.01));
    run.after_jump = view.position;
    // Binding again is the reset under test. The view is local and still holds the jumped
    // position, so it is put back by hand, with the keys and the jump released; a height change in
    // the next frame then points to jump state that the gameplay kept.
    ZEREL_TRY(host.bind_scene(scene));
    view.position = {run.spawn.position.x, run.spawn.position.y, run.spawn.position.z};
    view.keys = 0;
    view.jump_pressed = 0;
    ZEREL_TRY(host.frame(scene, view, kFrame, 0.005));
    run.after_reset = view.position;
    return run;
}

}  // namespace

Status cmd_rust_smoke(CommandContext& context) {
    const fs::path project = ZEREL_TRY(canonical_path(context.project));
    const HostRequest request{.backend = HostBackend::Native,
                              .bridge_assembly = {},
                              .library = native_gameplay_library_path(project)};
    GameplayHost host = ZEREL_TRY(GameplayHost::load(request));

    Scene scene = material_playground_scene();
    ZEREL_TRY(host.bind_scene(scene));
    const auto spin = SpinEntity::find(scene);
    ZEREL_TRY(check(spin.has_value(), "Rust fixed-update script did not execute"));
    const float turn = ZEREL_TRY(spin_sixty_ticks(host, scene, *spin));
    ZEREL_TRY(check(std::abs(turn - 35.0f) < 0.001f, "Rust fixed-update script did not execute"));

    ZEREL_TRY(host.reload(request));
    ZEREL_TRY(host.bind_scene(scene));
    // The same scene lives on across the reload, so the entity continues from its turned angle.
    // Reading the baseline after binding leaves only the one tick in the difference.
    const float before = spin->rotation(scene);
    ZEREL_TRY(host.tick(scene, kTick, 0.0, 0));
    ZEREL_TRY(check(std::abs(spin->rotation(scene) - before - kTurnAfterReload) < 0.001f,
                    "Reloaded Rust script did not execute"));

    const ControllerRun run = ZEREL_TRY(run_controller(host));
    // Two frames of walking at 0.0175 each move about 0.035 towards smaller z, so one frame alone
    // cannot pass the 0.03 limit.
    ZEREL_TRY(
        check(run.after_jump[2] < run.spawn.position[2] - 0.03f && run.after_jump[1] > run.spawn.position[1],
              "Rust input did not respond between fixed ticks"));
    ZEREL_TRY(check(std::abs(run.after_reset[1] - run.spawn.position[1]) < 0.0001f,
                    "Rust reset retained jump state"));
    context.output.line(
        "PASS: native Rust entity/game callbacks, fixed/frame cadence, camera/collision ABI, reset and "
        "reload (no "
        ".NET)");
    return {};
}

Status cmd_script_smoke(CommandContext& context) {
    const fs::path project = ZEREL_TRY(canonical_path(context.project));
    auto loaded = ZEREL_TRY(load_project_manifest(project));
    const ProjectManifest manifest = loaded ? std::move(*loaded) : infer_project_manifest(project);
    const HostRequest request{.backend = HostBackend::Managed,
                              .bridge_assembly = project / ".zerel" / "managed" / "ZEREL.Managed.dll",
                              .library = manifest.scripts_assembly_path(project)};
    GameplayHost host = ZEREL_TRY(GameplayHost::load(request));

    Scene scene = material_playground_scene();
    ZEREL_TRY(host.bind_scene(scene));
    const auto spin = SpinEntity::find(scene);
    ZEREL_TRY(check(spin.has_value(), "Spin script is missing"));
    ZEREL_TRY(spin_sixty_ticks(host, scene, *spin));
    // This is the angle itself, not the turn, so the check below relies on the entity starting at
    // 0. It is also the baseline after the reload: one tick must bring it to about 35.5833, which
    // also fails if reloading or binding changed the angle.
    const float turned = spin->rotation(scene);
    if (std::abs(turned - 35.0f) >= 0.01f)
        return make_error("C# did not rotate the entity correctly: {}", turned);

    ZEREL_TRY(host.reload(request));
    ZEREL_TRY(host.bind_scene(scene));
    ZEREL_TRY(host.tick(scene, kTick, 0.0, 0));
    ZEREL_TRY(check(std::abs(spin->rotation(scene) - turned - kTurnAfterReload) < 0.01f,
                    "Reloaded C# script did not execute"));
    context.output.line("PASS: Rust \u2192 .NET \u2192 C# \u2192 Rust batched state exchange and reload");

    const ControllerRun run = ZEREL_TRY(run_controller(host));
    // Moving 0.0175 in one frame of 0.005 is a speed of 3.5 per second. Forward lowers z, hence
    // spawn minus position.
    ZEREL_TRY(check(std::abs((run.spawn.position[2] - run.after_first[2]) - 0.0175f) < 0.0001f,
                    "Game movement did not run before the first fixed tick"));
    ZEREL_TRY(
        check(run.after_jump[1] > run.spawn.position[1] && run.after_jump[2] < run.spawn.position[2] - 0.03f,
              "Game jump/movement did not respond on the next render frame"));
    ZEREL_TRY(check(std::abs(run.after_reset[1] - run.spawn.position[1]) < 0.0001f,
                    "Game reset retained controller jump state"));
    context.output.line(
        "PASS: game-owned per-frame controller, camera/collision ABI, immediate jump, and reset");
    return {};
}

}  // namespace zerel::cli
