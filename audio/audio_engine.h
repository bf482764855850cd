// The audio engine of play mode: the output device, the playing sounds
// (voices) of a scene's audio sources and of gameplay commands, and the
// per-step update that keeps every sound's gains on its position.
//
// Owned by the simulation thread; it never waits for the audio device.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/audio_command.h"
#include "audio/audio_scene.h"
#include "audio/output.h"
#include "audio/spatial.h"
#include "core/records/object.h"

namespace zerel {

// One playing sound.
struct Voice {
    AudioSource source;                                  // the engine's own copy
    std::optional<std::array<float, 3>> fixed_position;  // gameplay sounds stay where they were put
    SinkHandle sink;                                     // dropping it stops the sound
    std::shared_ptr<SpatialGains> gains;
    uint32_t owner = 0;  // the scene entity, or the template entity of a gameplay sound
};

class AudioEngine {
public:
    // Opens the system's default output device.
    static Result<AudioEngine> open_output();
    // An engine over a given stream (a FakeOutput in tests).
    explicit AudioEngine(std::unique_ptr<OutputStream> output);
    AudioEngine(AudioEngine&&) noexcept = default;
    AudioEngine& operator=(AudioEngine&&) noexcept;
    ~AudioEngine();

    const AudioOutputInfo& output_info() const { return output_->info(); }
    float master_volume() const { return master_volume_; }
    const Voice* voice(uint32_t id) const;
    size_t voice_count() const { return voices_.size(); }

    // Stops every sound and starts the play-on-start sources; returns the messages.
    std::vector<std::string> restart_scene_sounds(const std::filesystem::path& project_root,
                                                  const Scene& scene, const AudioListener& listener);
    // Starts one sound under `id`, replacing a sound playing under it.
    Status start_sound(uint32_t id, const std::filesystem::path& project_root, const AudioSource& source,
                       std::array<float, 3> position, const AudioListener& listener);
    // Drops sounds that ended or lost their source; refreshes the others' gains.
    void update_voices(const Scene& scene, const AudioListener& listener);
    // The per-step entry point; returns the messages.
    std::vector<std::string> apply_commands(const std::filesystem::path& project_root, const Scene& scene,
                                            const AudioListener& listener,
                                            std::span<const AudioCommand> commands);
    void set_master_volume(float volume);
    void sync_pause(bool world_paused);

private:
    void update_voices(std::span<const AudioEntity> entities, const AudioListener& listener);
    std::vector<std::string> restart_scene_sounds(const std::filesystem::path& project_root,
                                                  std::span<const AudioEntity> entities,
                                                  const AudioListener& listener);
    std::optional<std::string> play_sound(const std::filesystem::path& project_root,
                                          std::span<const AudioEntity> entities,
                                          const AudioListener& listener, const AudioCommand& command);
    std::optional<uint32_t> free_sound_id() const;

    std::unique_ptr<OutputStream> output_;
    std::unordered_map<uint32_t, Voice> voices_;
    float master_volume_ = 1.0f;
};

}  // namespace zerel
