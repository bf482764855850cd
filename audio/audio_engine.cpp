// The audio engine: starting sounds from clips, the per-step update of voices
// and gains, and the gameplay command batch.
#include "audio/audio_engine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <system_error>

#include "core/fs/contained_path.h"
#include "core/fs/read_file.h"
#include "core/math/range_checks.h"
#include "core/scene/component_validation.h"
#include "core/scene/scene.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

// The first entity with the id wins. The result points into `entities`, so it lives no longer than
// the list the caller holds.
const AudioEntity* find_entity(std::span<const AudioEntity> entities, uint32_t id) {
    for (const AudioEntity& entity : entities)
        if (entity.id == id) return &entity;
    return nullptr;
}

// The clip's canonical path, which must lie inside the canonical project root.
Result<fs::path> resolve_clip(const fs::path& project_root, const std::string& clip) {
    // The root is canonicalised before the clip is joined to it, so symlinks and ".." are resolved
    // on both sides and the containment test compares real locations. An absolute clip replaces
    // the root in the join and is caught by the same test. With root /p, the clip "../x.wav"
    // becomes /x.wav and is refused. A missing file already fails in canonical().
    std::error_code error;
    fs::path absolute = fs::absolute(project_root, error);
    if (error) return Error(error.message());
    fs::path root = fs::canonical(absolute, error);
    if (error) return Error(error.message());
    fs::path path = fs::canonical(root / clip, error);
    if (error) return Error(error.message()).context(fmt::format("Reading {}", clip));
    if (!is_within(root, path)) return make_error("Audio clip resolves outside the project");
    return path;
}

// Needs `source.clip` to be set, which start_sound checks first.
Result<std::unique_ptr<Decoder>> open_clip(const fs::path& path, const AudioSource& source) {
    ReadableFile file = ZEREL_TRY(open_regular_file(path));
    if (file.size() > kSourceAssetLimit) return make_error("Audio clip exceeds 256 MiB");
    // The decoder takes over the released descriptor and closes it even when opening fails, so
    // nothing here may close it again.
    std::unique_ptr<Decoder> decoder =
        ZEREL_TRY_CONTEXT(fmt::format("Decoding {}", *source.clip), open_clip_decoder(file.release()));
    if (source.looping) decoder = std::make_unique<LoopingDecoder>(std::move(decoder));
    return decoder;
}

}  // namespace

Result<AudioEngine> AudioEngine::open_output() {
    std::unique_ptr<OutputStream> output = ZEREL_TRY(open_default_output());
    return AudioEngine(std::move(output));
}

AudioEngine::AudioEngine(std::unique_ptr<OutputStream> output) : output_(std::move(output)) {}

// Member-wise assignment would replace output_ first, destroying the old mixer while this engine's
// voices are still connected to it.
AudioEngine& AudioEngine::operator=(AudioEngine&& other) noexcept {
    if (this != &other) {
        voices_.clear();  // stop our sounds while our mixer still exists
        output_ = std::move(other.output_);
        voices_ = std::move(other.voices_);
        master_volume_ = other.master_volume_;
    }
    return *this;
}

AudioEngine::~AudioEngine() {
    // Voices disconnect from the mixer, which the output owns: they go first.
    voices_.clear();
    output_.reset();
}

// The pointer stays valid while other voices come and go, but not once this voice is erased.
const Voice* AudioEngine::voice(uint32_t id) const {
    auto it = voices_.find(id);
    return it == voices_.end() ? nullptr : &it->second;
}

std::vector<std::string> AudioEngine::restart_scene_sounds(const fs::path& project_root, const Scene& scene,
                                                           const AudioListener& listener) {
    return restart_scene_sounds(project_root, audio_entities(scene), listener);
}

std::vector<std::string> AudioEngine::restart_scene_sounds(const fs::path& project_root,
                                                           std::span<const AudioEntity> entities,
                                                           const AudioListener& listener) {
    // Gameplay sounds are dropped here too, not just those of scene sources.
    voices_.clear();
    std::vector<std::string> messages;
    for (const AudioEntity& entity : entities) {
        const AudioSource* audio = entity.audio;
        // These sources are skipped without a message. A source that fails to start adds one, and
        // the loop goes on with the rest.
        if (!audio || !audio->clip || !audio->enabled || !audio->play_on_start) continue;
        Status started = start_sound(entity.id, project_root, *audio, entity.position, listener);
        if (!started)
            messages.push_back(fmt::format("Audio on {}: {}", entity.name, started.error().one_line()));
    }
    return messages;
}

// Everything that can be refused is checked before voices_ is touched, so a failed start leaves a
// sound already playing under `id` alone. The new voice is its own owner at first, which suits
// scene sounds; play_sound changes that afterwards.
Status AudioEngine::start_sound(uint32_t id, const fs::path& project_root, const AudioSource& source,
                                std::array<float, 3> position, const AudioListener& listener) {
    ZEREL_TRY(validate_audio_source(source));
    // Replacing a sound adds no voice, so it passes even at the limit: with 128 playing, an id
    // already in use goes on and a new one is refused.
    if (!voices_.contains(id) && voices_.size() >= kMaxVoices)
        return make_error("Audio voice limit ({}) reached", kMaxVoices);
    if (!source.clip) return make_error("Audio source has no clip");
    fs::path path = ZEREL_TRY(resolve_clip(project_root, *source.clip));
    std::unique_ptr<Decoder> decoder = ZEREL_TRY(open_clip(path, source));

    // The gains are shared between the Spatial in the mixer and the voice, which is how
    // update_voices reaches a sound that is already playing. They are computed before connecting
    // so the sound starts out placed.
    auto gains = std::make_shared<SpatialGains>(spatial_gains(source, position, listener));
    SinkHandle sink = output_->mixer().connect(std::make_unique<Spatial>(std::move(decoder), gains),
                                               master_volume_, source.pitch);
    if (!sink) return make_error("Audio voice limit ({}) reached", kMaxVoices);
    // Assigning over a playing voice releases it, which stops its sound.
    voices_[id] = Voice{source, std::nullopt, std::move(sink), std::move(gains), id};
    return ok_status();
}

void AudioEngine::update_voices(const Scene& scene, const AudioListener& listener) {
    update_voices(audio_entities(scene), listener);
}

// The predicate does two jobs: it picks the voices to erase and refreshes the gains of those that
// stay. Owners are looked up by `owner`, not by map key, because a gameplay sound's key is not an
// entity id.
void AudioEngine::update_voices(std::span<const AudioEntity> entities, const AudioListener& listener) {
    std::erase_if(voices_, [&](const auto& entry) {
        const Voice& voice = entry.second;
        const AudioEntity* owner = find_entity(entities, voice.owner);
        // The null test must come first, since the later ones read the owner. Disabling a
        // template's source also ends the gameplay sounds started from it.
        if (!owner || voice.sink->finished() || !owner->audio || !owner->audio->enabled) return true;
        // The settings come from the voice's own copy, so later edits to the scene's source do not
        // change a playing sound. Only the position follows the owner, unless it is fixed.
        voice.gains->store(
            spatial_gains(voice.source, voice.fixed_position.value_or(owner->position), listener));
        return false;
    });
    output_->mixer().collect();
}

std::vector<std::string> AudioEngine::apply_commands(const fs::path& project_root, const Scene& scene,
                                                     const AudioListener& listener,
                                                     std::span<const AudioCommand> commands) {
    // An oversized batch is refused whole: 129 commands give one message, and even the voice
    // update is skipped.
    if (commands.size() > kMaxAudioCommands) return {"Too many audio commands"};
    // One view of the scene serves the update and every command of the batch.
    const std::vector<AudioEntity> entities = audio_entities(scene);
    // Updating first removes ended sounds, so they no longer count against the voice limit when
    // the batch starts new ones.
    update_voices(entities, listener);
    std::vector<std::string> messages;
    for (const AudioCommand& command : commands) {
        // In this switch `continue` means the command was handled, while `break`, or a kind that
        // matches no case, falls through to the invalid-command message below.
        switch (static_cast<AudioCommandKind>(command.kind)) {
            case AudioCommandKind::PlaySound:
                if (command.entity == 0 || !all_finite(command.position) ||
                    !in_range(command.volume, 0.0f, 4.0f) || !in_range(command.pitch, 0.25f, 4.0f))
                    break;
                if (auto message = play_sound(project_root, entities, listener, command))
                    messages.push_back(*message);
                continue;
            case AudioCommandKind::StopSounds:
                if (command.entity == 0) break;
                // Matching on owner stops the entity's scene sound and every gameplay sound that
                // used it as a template.
                std::erase_if(voices_,
                              [&](const auto& entry) { return entry.second.owner == command.entity; });
                continue;
            case AudioCommandKind::RestartSceneSounds: {
                // Commands run in order, so a restart also silences sounds started earlier in the
                // same batch, while later ones survive.
                std::vector<std::string> restarted = restart_scene_sounds(project_root, entities, listener);
                messages.insert(messages.end(), restarted.begin(), restarted.end());
                continue;
            }
            case AudioCommandKind::SetMasterVolume:
                // A volume outside the range is refused here, although set_master_volume would
                // clamp it for a direct caller.
                if (!in_range(command.volume, 0.0f, 1.0f)) break;
                set_master_volume(command.volume);
                continue;
        }
        messages.push_back("Invalid audio command");
    }
    return messages;
}

std::optional<std::string> AudioEngine::play_sound(const fs::path& project_root,
                                                   std::span<const AudioEntity> entities,
                                                   const AudioListener& listener,
                                                   const AudioCommand& command) {
    const AudioEntity* template_entity = find_entity(entities, command.entity);
    if (!template_entity || !template_entity->audio)
        return fmt::format("Sound {}: {}", command.entity, "Sound template entity has no audio source");
    // A disabled template is no error: nothing plays and no message is returned.
    if (!template_entity->audio->enabled) return std::nullopt;
    AudioSource source = *template_entity->audio;
    // The product is held to the range a command may ask for: a source volume of 2 with a command
    // volume of 3 gives 6, cut to 4.
    source.volume = std::clamp(source.volume * command.volume, 0.0f, 4.0f);
    source.pitch = std::clamp(source.pitch * command.pitch, 0.25f, 4.0f);
    // Each gameplay sound gets an id of its own, so one template can sound several times at once.
    std::optional<uint32_t> id = free_sound_id();
    if (!id) return fmt::format("Sound {}: {}", command.entity, "Sound IDs exhausted");
    Status started = start_sound(*id, project_root, source, command.position, listener);
    if (!started) return fmt::format("Sound {}: {}", command.entity, started.error().one_line());
    Voice& voice = voices_.at(*id);
    // start_sound made the voice its own owner. Left that way, the next update would search the
    // scene for the generated id and drop the sound when no entity has it.
    voice.owner = command.entity;
    voice.fixed_position = command.position;
    return std::nullopt;
}

// The highest id not in use, searched downwards; 0 is tried last.
std::optional<uint32_t> AudioEngine::free_sound_id() const {
    // The test for 0 comes before the decrement, which would otherwise wrap round and search
    // forever. The first sound gets 4294967295 and the next, while that one plays, 4294967294.
    for (uint32_t id = std::numeric_limits<uint32_t>::max();; --id) {
        if (!voices_.contains(id)) return id;
        if (id == 0) return std::nullopt;
    }
}

void AudioEngine::set_master_volume(float volume) {
    // NaN would pass through clamp unchanged, so nonfinite values are turned into silence first.
    float value = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
    if (value == master_volume_) return;
    master_volume_ = value;
    // This reaches only existing voices; later ones receive master_volume_ when they connect.
    for (auto& [id, voice] : voices_) voice.sink->set_volume(value);
}

void AudioEngine::sync_pause(bool world_paused) {
    // Both conditions are evaluated anew on each call, so the same call pauses and resumes. It
    // touches only voices present now, so a sound started later needs another call.
    for (auto& [id, voice] : voices_) voice.sink->set_paused(world_paused && voice.source.pause_with_world);
}

}  // namespace zerel
