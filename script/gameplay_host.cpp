// The gameplay host: every call goes to the host kind; the scene's entity
// states and collision boxes are built here and written back after checks.
#include "script/gameplay_host.h"

namespace zerel {

namespace {

// Forwards the gameplay calls to whichever host the variant holds, native or managed. The helper
// visits the variant and dereferences the held pointer, so a call made through it must compile for
// both kinds and return the same type from both. Loading fills the variant, and reloading either
// updates the held host in place or swaps in another kind. Audio draining goes around the helper.
template <typename F>
auto on_host(auto& host, F&& call) {
    return std::visit([&](auto& kind) { return call(*kind); }, host);
}

}  // namespace

Result<GameplayHost> GameplayHost::load(const HostRequest& request) {
    if (request.backend == HostBackend::Native) {
        auto module = ZEREL_TRY(NativeGameModule::load(request.library));
        return GameplayHost(Host(std::move(module)));
    }
    auto managed = ZEREL_TRY(ManagedGameHost::start(request.bridge_assembly));
    // A failed load drops the started host, which frees the one-host slot.
    ZEREL_TRY(managed->load_assembly(request.library));
    return GameplayHost(Host(std::move(managed)));
}

Status GameplayHost::reload(const HostRequest& request) {
    // Only the game assembly is replaced here, so the request's bridge path is not read.
    if (request.backend == HostBackend::Managed && backend() == HostBackend::Managed)
        return std::get<std::unique_ptr<ManagedGameHost>>(host_)->load_assembly(request.library);
    // The native reload gets the owning pointer itself, not the module behind it.
    if (request.backend == HostBackend::Native && backend() == HostBackend::Native)
        return NativeGameModule::reload(std::get<std::unique_ptr<NativeGameModule>>(host_), request.library);
    // Reached only when the kinds differ, so starting a managed host here never competes with one
    // held by this object for the one-host slot.
    GameplayHost fresh = ZEREL_TRY(load(request));
    // The old host is destroyed by this assignment, after the new one has loaded, so for a moment
    // both exist.
    host_ = std::move(fresh.host_);
    return {};
}

HostBackend GameplayHost::backend() const {
    return std::holds_alternative<std::unique_ptr<NativeGameModule>>(host_) ? HostBackend::Native
                                                                            : HostBackend::Managed;
}

Status GameplayHost::bind_scene(const Scene& scene) {
    return on_host(host_, [&](auto& host) { return host.bind_scene(scene); });
}

Status GameplayHost::rebind_scene(const Scene& scene) {
    return on_host(host_, [&](auto& host) { return host.rebind_scene(scene); });
}

Result<bool> GameplayHost::tick(Scene& scene, float step, double time, uint32_t keys) {
    return on_host(host_, [&](auto& host) { return host.tick(scene, step, time, keys); });
}

Result<bool> GameplayHost::frame(Scene& scene, ViewState& view, float step, double time) {
    return on_host(host_, [&](auto& host) { return host.frame(scene, view, step, time); });
}

Result<GameUiFrame> GameplayHost::ui(const ViewState& view, std::span<const GameUiEvent> events, float step,
                                     double ui_time) {
    return on_host(host_, [&](auto& host) { return host.ui(view, events, step, ui_time); });
}

Result<LookSettings> GameplayHost::look_settings() {
    return on_host(host_, [](auto& host) { return host.look_settings(); });
}

Status GameplayHost::reset() {
    return on_host(host_, [](auto& host) { return host.reset(); });
}

Result<CommandBatch<AnimationCommand>> GameplayHost::drain_animations() {
    return on_host(host_, [](auto& host) { return host.drain_animations(); });
}

Result<CommandBatch<AudioCommand>> GameplayHost::drain_audio() {
    if (backend() == HostBackend::Managed) return CommandBatch<AudioCommand>{};
    // The variant has two alternatives and managed has already returned, so this get finds the
    // native module.
    return std::get<std::unique_ptr<NativeGameModule>>(host_)->drain_audio();
}

Result<CommandBatch<EffectCommand>> GameplayHost::drain_effects() {
    return on_host(host_, [](auto& host) { return host.drain_effects(); });
}

}  // namespace zerel
