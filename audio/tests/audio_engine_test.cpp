// The audio engine on a fake output: fades, glides, volume, pause, voice limits,
// command batches and clip start failures, sample by sample.
#include "audio/audio_engine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "audio/tests/clip_files.h"
#include "core/scene/scene.h"
#include "core/tests/test_folder.h"
#include "tests/special_floats.h"

namespace zerel {
namespace {

using testing::kFloatWav;
using testing::write_clip;

// Clips written at this rate and played at pitch 1 give a ratio of exactly 1.0, so the sink copies
// samples without the resampler and tests can compare floats for equality.
constexpr uint32_t kRate = 48000;
// The gain of each side for a centred sound at volume 1: the square root of 0.5 as a float.
constexpr float kCentre = 0.70710677f;
// Sounds started by a play command get voice ids from here downwards, while scene sounds use their
// entity's id.
constexpr uint32_t kTopId = std::numeric_limits<uint32_t>::max();

// Builds one scene object; passing nullopt as `audio` makes an entity without an audio component.
Object speaker(uint32_t id, std::string name, std::optional<AudioSource> audio, Vec3 position = {}) {
    Object object;
    object.id = id;
    object.name = std::move(name);
    object.transform.position = position;
    object.audio = std::move(audio);
    return object;
}

// A scene of the given objects, in list order.
Scene scene_of(std::vector<Object> objects) {
    Scene scene;
    scene.objects = std::move(objects);
    return scene;
}

// A project folder with clips, a fake output and a small scene.
class AudioEngineTest : public ::testing::Test {
protected:
    // The engine takes ownership of the output, so the raw pointer has to be fetched before the
    // move. The project folder already exists here, as members are initialised before this body
    // runs.
    AudioEngineTest() {
        auto output = std::make_unique<FakeOutput>(kRate, 2);
        fake = output.get();
        engine = std::make_unique<AudioEngine>(std::move(output));
        // One second of constant 1.0, and a ramp whose samples tell where playback is.
        write_clip(root() / "Audio/one.wav", kFloatWav, 1, kRate, std::vector<float>(kRate, 1.0f));
        std::vector<float> ramp(kRate);
        // Frame 24000 holds 0.5, so a sound that resumes at the wrong place produces different
        // samples.
        for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / kRate;
        write_clip(root() / "Audio/ramp.wav", kFloatWav, 1, kRate, ramp);
        // 100 frames last about 2 ms, so a single small pull runs this clip to its end.
        write_clip(root() / "Audio/short.wav", kFloatWav, 1, kRate, std::vector<float>(100, 1.0f));
    }

    const std::filesystem::path& root() const { return project.path(); }

    // With a min_distance of 1, a sound within one unit of the ear has no distance attenuation,
    // and its gains depend on pan and volume alone.
    static AudioSource source(const char* clip, bool looping = false) {
        AudioSource s;
        s.clip = clip;
        s.looping = looping;
        s.min_distance = 1;
        s.max_distance = 100;
        return s;
    }

    // Appends a scene object.
    void add(uint32_t id, std::string name, std::optional<AudioSource> audio, Vec3 position = {}) {
        scene.objects.push_back(speaker(id, std::move(name), std::move(audio), position));
    }

    // Uses the fixture's scene and listener as they are at the call, so a test edits those first
    // and applies its commands afterwards.
    std::vector<std::string> apply(std::vector<AudioCommand> commands) {
        return engine->apply_commands(root(), scene, listener, commands);
    }

    TempDir project = test_folder();
    // Not owned: it points at the output inside `engine` and is valid only as long as the engine
    // lives.
    FakeOutput* fake = nullptr;
    std::unique_ptr<AudioEngine> engine;
    // The ear sits at the origin with its right side along +x, so an emitter at negative x is
    // heard on the left.
    AudioListener listener{{0, 0, 0}, {1, 0, 0}};
    Scene scene;
};

// The first field is the command's kind: 0 plays, 1 stops, 2 restarts the scene's sounds and 3
// sets the master volume. The other fields are entity, position, volume and pitch.
AudioCommand play(uint32_t entity, float volume = 1, float pitch = 1, std::array<float, 3> position = {}) {
    return {0, entity, position, volume, pitch};
}
AudioCommand stop(uint32_t entity) { return {1, entity, {}, 0, 0}; }
AudioCommand restart() { return {2, 0, {}, 0, 0}; }
// The new master volume travels in the field that a play command uses for its own volume.
AudioCommand master(float volume) { return {3, 0, {}, volume, 0}; }

TEST_F(AudioEngineTest, CentredSoundFadesInSampleExactly) {
    add(1, "Speaker", source("Audio/one.wav"));
    EXPECT_EQ(engine->restart_scene_sounds(root(), scene, listener), std::vector<std::string>{});
    std::vector<float> out = fake->pull(2);
    const float alpha = smoothing_alpha(kRate);
    // The gain starts at 0 and covers the fraction alpha of the distance to its target on each
    // frame, so the first frame of a constant 1.0 is target times alpha, about 0.0029.
    const float first = kCentre * alpha;
    EXPECT_EQ(out[0], first);
    EXPECT_EQ(out[1], first);
    // Written in the same order of operations as Spatial::next_sample(); another order could round
    // differently and fail the exact comparison.
    const float second = first + (kCentre - first) * alpha;
    EXPECT_EQ(out[2], second);
    // Ten time constants (50 ms) on, the sound is within e^-10 of the centre gain.
    out = fake->pull(2400);
    EXPECT_NEAR(out.back(), kCentre, kCentre * 5e-5f);
    // A one-pole glide nears its target from below without overshooting.
    EXPECT_LT(out.back(), kCentre);
}

TEST_F(AudioEngineTest, MovingSoundGlidesToItsNewPan) {
    // Half a unit to the left is inside min_distance, so there is no attenuation; the pan of -1
    // gives gains of 1 and 0.
    add(1, "Speaker", source("Audio/one.wav"), {-0.5f, 0, 0});
    ASSERT_TRUE(engine->restart_scene_sounds(root(), scene, listener).empty());
    // 4800 frames are 100 ms, or twenty time constants, which leaves practically nothing of the
    // fade-in.
    std::vector<float> out = fake->pull(4800);
    EXPECT_NEAR(out[out.size() - 2], 1.0f, 1e-5f);  // hard left
    EXPECT_NEAR(out.back(), 0.0f, 1e-5f);
    scene.objects[0].transform.position = {0.5f, 0, 0};
    // The glide's new targets follow from this update; it does not restart the clip or reset the
    // current gains.
    engine->update_voices(scene, listener);
    out = fake->pull(4800);
    // One frame takes the left gain from about 1 to about 0.996, whereas a jump to the new target
    // would give 0.
    EXPECT_GT(out[0], 0.99f);  // no step: the first frame after the move is still left
    EXPECT_NEAR(out[out.size() - 2], 0.0f, 1e-5f);
    EXPECT_NEAR(out.back(), 1.0f, 1e-5f);
}

TEST_F(AudioEngineTest, MasterVolumeScalesEverySound) {
    add(1, "Speaker", source("Audio/ramp.wav"));
    ASSERT_TRUE(engine->restart_scene_sounds(root(), scene, listener).empty());
    std::vector<float> full = fake->pull(1000);
    EXPECT_EQ(apply({master(0.25f)}), std::vector<std::string>{});
    EXPECT_EQ(engine->voice(1)->sink->volume(), 0.25f);
    // Restarting brings the ramp and the fade-in back to their beginning, so both recordings can
    // be compared frame by frame. The master volume set before it stays in force.
    ASSERT_TRUE(engine->restart_scene_sounds(root(), scene, listener).empty());
    std::vector<float> quarter = fake->pull(1000);
    // Scaling by 0.25 only changes a float's exponent, so the comparison can be exact.
    for (size_t i = 0; i < full.size(); ++i) ASSERT_EQ(quarter[i], full[i] * 0.25f) << i;

    struct Case {
        float volume;
        float expected;
    };
    // The setter clamps to 0..1 and turns NaN into 0. A master volume command is treated
    // differently: CommandBatches expects 1.5 to be refused.
    for (Case c : {Case{2.0f, 1.0f}, Case{-1.0f, 0.0f}, Case{kNaN, 0.0f}, Case{0.5f, 0.5f}}) {
        engine->set_master_volume(c.volume);
        EXPECT_EQ(engine->master_volume(), c.expected) << c.volume;
        EXPECT_EQ(engine->voice(1)->sink->volume(), c.expected) << c.volume;
    }
}

TEST_F(AudioEngineTest, PauseHoldsThePlaceAndResumeContinues) {
    AudioSource world = source("Audio/ramp.wav");
    AudioSource menu = source("Audio/ramp.wav");
    menu.pause_with_world = false;
    add(1, "World", world, {-0.5f, 0, 0});
    ASSERT_TRUE(engine->restart_scene_sounds(root(), scene, listener).empty());
    // An uninterrupted run of 3000 frames, to be matched by 1000 frames before a pause and 2000
    // after it.
    std::vector<float> reference = fake->pull(3000);

    ASSERT_TRUE(engine->restart_scene_sounds(root(), scene, listener).empty());
    std::vector<float> before = fake->pull(1000);
    engine->sync_pause(true);
    EXPECT_TRUE(engine->voice(1)->sink->paused());
    std::vector<float> paused = fake->pull(500);
    // 500 stereo frames are 1000 samples, all of them exactly zero because a paused sink adds
    // nothing to the mix.
    EXPECT_EQ(paused, std::vector<float>(1000, 0.0f));
    engine->sync_pause(false);
    std::vector<float> after = fake->pull(2000);
    before.insert(before.end(), after.begin(), after.end());
    // Exact equality covers the clip position and the gain glide together: had either moved on
    // during the pause, the later samples would differ.
    EXPECT_EQ(before, reference);

    // A sound that does not pause with the world keeps playing.
    add(2, "Menu", menu);
    ASSERT_TRUE(engine->restart_scene_sounds(root(), scene, listener).empty());
    engine->sync_pause(true);
    EXPECT_TRUE(engine->voice(1)->sink->paused());
    EXPECT_FALSE(engine->voice(2)->sink->paused());
    // The ramp starts at 0 and the gain fades in from 0, so a few frames must pass before the menu
    // sound can be told from silence.
    fake->pull(100);
    std::vector<float> out = fake->pull(1);
    EXPECT_GT(out[1], 0.0f);  // the menu sound is centred, the paused world sound hard left
}

TEST_F(AudioEngineTest, VoiceLimitAndSoundsOutOfRange) {
    // One speaker more than the limit of 128; sounds start in list order, so the last one is
    // refused.
    for (uint32_t id = 1; id <= 129; ++id) add(id, fmt::format("Speaker {}", id), source("Audio/one.wav"));
    std::vector<std::string> messages = engine->restart_scene_sounds(root(), scene, listener);
    EXPECT_EQ(messages, std::vector<std::string>{"Audio on Speaker 129: Audio voice limit (128) reached"});
    EXPECT_EQ(engine->voice_count(), 128u);
    EXPECT_EQ(engine->voice(129), nullptr);
    // Replacing a playing id is allowed at the limit.
    EXPECT_TRUE(engine->start_sound(5, root(), source("Audio/one.wav"), {}, listener).ok());
    EXPECT_EQ(engine->voice_count(), 128u);
    std::vector<float> out = fake->pull(4800);
    // The mixer sums without clipping, so 128 centred sounds of 1.0 come to about 90.5.
    EXPECT_NEAR(out.back(), 128 * kCentre, 1e-2f);

    // Past max_distance a sound falls silent but keeps its voice and its place.
    listener.position = {0, 0, 1000};
    engine->update_voices(scene, listener);
    // Far out of range both target gains are 0, but the sinks go on pulling from their clips.
    out = fake->pull(4800);
    EXPECT_NEAR(out.back(), 0.0f, 1e-4f);
    EXPECT_EQ(engine->voice_count(), 128u);
    listener.position = {0, 0, 0};
    engine->update_voices(scene, listener);
    out = fake->pull(4800);
    // Three pulls of 4800 frames use 0.3 s of the one-second clip, so the voices can still be
    // heard when the listener returns.
    EXPECT_NEAR(out.back(), 128 * kCentre, 1e-2f);
}

TEST_F(AudioEngineTest, CommandBatches) {
    AudioSource loud = source("Audio/one.wav", true);
    loud.volume = 2;
    AudioSource quiet_start = source("Audio/one.wav");
    quiet_start.play_on_start = false;
    AudioSource disabled = source("Audio/one.wav");
    disabled.enabled = false;
    add(10, "Loud", loud);
    add(11, "Template", quiet_start);
    add(12, "Disabled", disabled);
    add(13, "Silent", std::nullopt);
    // Nothing is pulled from the output in this test, so no clip runs out and voice counts change
    // through commands alone.
    ASSERT_TRUE(engine->restart_scene_sounds(root(), scene, listener).empty());
    EXPECT_EQ(engine->voice_count(), 1u);  // only the play-on-start source

    struct Case {
        const char* name;
        AudioCommand command;
        std::vector<std::string> messages;
        size_t voices_after;
    };
    const std::string invalid = "Invalid audio command";
    // The rows share one engine and run in order, so each voice count includes what earlier rows
    // left behind. Stopping entity 10, for example, drops its scene sound and two played copies,
    // taking 4 voices to 1.
    const Case cases[] = {
        {"play from a template", play(10, 3, 1, {1, 2, 3}), {}, 2},
        {"play entity 0", play(0), {invalid}, 2},
        {"play NaN position", play(10, 1, 1, {0, kNaN, 0}), {invalid}, 2},
        {"play volume 4.5", play(10, 4.5f), {invalid}, 2},
        {"play pitch 0.2", play(10, 1, 0.2f), {invalid}, 2},
        {"play disabled template", play(12), {}, 2},
        {"play template without audio", play(13), {"Sound 13: Sound template entity has no audio source"}, 2},
        {"play missing template", play(99), {"Sound 99: Sound template entity has no audio source"}, 2},
        {"play second", play(10), {}, 3},
        {"play not-on-start template", play(11), {}, 4},
        {"stop entity 0", stop(0), {invalid}, 4},
        {"stop without voices", stop(12), {}, 4},
        {"stop template and its scene sound", stop(10), {}, 1},
        {"master volume 1.5", master(1.5f), {invalid}, 1},
        {"kind 4", AudioCommand{4, 10, {}, 1, 1}, {invalid}, 1},
        {"restart", restart(), {}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(apply({c.command}), c.messages) << c.name;
        EXPECT_EQ(engine->voice_count(), c.voices_after) << c.name;
        // Checks made right after this row, while the voice it started still exists; a later row
        // stops entity 10.
        if (std::string_view(c.name) == "play from a template") {
            const Voice* voice = engine->voice(kTopId);
            ASSERT_NE(voice, nullptr);
            EXPECT_EQ(voice->owner, 10u);
            EXPECT_EQ(voice->source.volume, 4.0f);  // 2 x 3, clamped
            EXPECT_TRUE(voice->source.looping);
            EXPECT_EQ(voice->fixed_position, (std::array<float, 3>{1, 2, 3}));
        }
        if (std::string_view(c.name) == "play second") {
            // The second play of the same template gets the next id down and leaves the first one
            // playing.
            ASSERT_NE(engine->voice(kTopId - 1), nullptr);
            EXPECT_EQ(engine->voice(kTopId - 1)->owner, 10u);
        }
    }
    EXPECT_NE(engine->voice(10), nullptr);  // restarted from the beginning
    // This id belonged to the sound played from template 11. A restart drops played sounds and
    // brings back only those the scene starts itself.
    EXPECT_EQ(engine->voice(kTopId - 2), nullptr);

    // An invalid command does not stop the rest of its batch.
    EXPECT_EQ(apply({play(0), master(0.5f), play(11, 1, 8)}), (std::vector<std::string>{invalid, invalid}));
    EXPECT_EQ(engine->master_volume(), 0.5f);
}

TEST_F(AudioEngineTest, BatchSizeLimit) {
    add(1, "Template", source("Audio/one.wav", true));
    ASSERT_TRUE(engine->restart_scene_sounds(root(), scene, listener).empty());
    // 129 commands: nothing applies, not even the voice update.
    scene.objects[0].audio.reset();
    EXPECT_EQ(apply(std::vector<AudioCommand>(129, master(0.5f))),
              std::vector<std::string>{"Too many audio commands"});
    EXPECT_EQ(engine->master_volume(), 1.0f);
    // Had the voice update run, this voice would be gone, because its entity has just lost its
    // audio settings.
    EXPECT_EQ(engine->voice_count(), 1u);
    scene.objects[0].audio = source("Audio/one.wav", true);
    // 127 plays and one volume change make a batch of exactly 128, which is accepted. With the
    // scene's own sound, the plays also fill all 128 voices.
    std::vector<AudioCommand> batch(127, play(1));
    batch.push_back(master(0.5f));
    EXPECT_EQ(apply(batch), std::vector<std::string>{});
    EXPECT_EQ(engine->voice_count(), 128u);
    EXPECT_EQ(engine->master_volume(), 0.5f);
    // A batch of one is well within the command limit, so this refusal comes from the voice limit.
    EXPECT_EQ(apply({play(1)}), std::vector<std::string>{"Sound 1: Audio voice limit (128) reached"});
}

TEST_F(AudioEngineTest, UpdateRemovesVoicesThatLostTheirSource) {
    AudioSource looping = source("Audio/one.wav", true);
    AudioSource disabled = looping;
    disabled.enabled = false;
    add(1, "A", looping);
    add(2, "B", looping);
    add(3, "C", looping);
    add(4, "Short", source("Audio/short.wav"));
    ASSERT_TRUE(engine->restart_scene_sounds(root(), scene, listener).empty());
    ASSERT_TRUE(apply({play(1), play(2), play(3)}).empty());
    // Four scene sounds and three played from templates.
    EXPECT_EQ(engine->voice_count(), 7u);

    fake->pull(200);  // the short clip has ended
    // Without A the list shifts down: index 0 is now B, index 1 is C and index 2 is Short.
    Scene changed = scene_of({scene.objects[1], scene.objects[2], scene.objects[3]});
    changed.objects[0].audio.reset();     // B lost its component
    changed.objects[1].audio = disabled;  // C was disabled; A is gone
    engine->update_voices(changed, listener);
    // A played sound goes with its template: the copies of A, B and C disappear together with the
    // scene sounds, and Short goes because it has finished.
    EXPECT_EQ(engine->voice_count(), 0u);
    // The freed gameplay ids are handed out again from the top.
    ASSERT_TRUE(apply({play(1)}).empty());
    EXPECT_NE(engine->voice(kTopId), nullptr);
    EXPECT_EQ(fake->pull(1).size(), 2u);
}

TEST_F(AudioEngineTest, StartFailures) {
    const auto& r = root();
    std::filesystem::create_directories(r / "Audio");
    TempDir outside = test_folder();
    write_clip(outside.path() / "far.wav", kFloatWav, 1, kRate, {0.5f});
    // The link's path has a valid project-relative shape, so only resolving it shows that the file
    // lies elsewhere.
    std::filesystem::create_symlink(outside.path() / "far.wav", r / "Audio/link.wav");
    {
        // The extension is an accepted one, so this file gets past the settings check and fails in
        // the decoder.
        std::FILE* junk = std::fopen((r / "Audio/junk.ogg").c_str(), "wb");
        std::fputs("not audio at all", junk);
        std::fclose(junk);
    }
    // Small clips padded (sparsely) to exactly 256 MiB and one byte more.
    for (const auto& [name, size] : {std::pair{"big.wav", 268435456}, std::pair{"bigger.wav", 268435457}}) {
        write_clip(r / "Audio" / name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate,
                   std::vector<float>(8, 0.0f));
        // Growing the file leaves its WAV header as written, still describing eight samples. 256 x
        // 1024 x 1024 is 268435456, the largest size accepted.
        std::filesystem::resize_file(r / "Audio" / name, size);
    }

    AudioSource bad_volume = source("Audio/one.wav");
    bad_volume.volume = 5;
    // validate_sound_settings() lets an unset clip through, so this case expects a separate
    // message from the engine.
    AudioSource no_clip = source("Audio/one.wav");
    no_clip.clip.reset();

    struct Case {
        AudioSource settings;
        std::string message;  // empty: it plays
    };
    const Case cases[] = {
        {source("Audio/missing.wav"), "Reading Audio/missing.wav: No such file or directory"},
        {source("Audio/link.wav"), "Audio clip resolves outside the project"},
        {source("Audio/junk.ogg"), "Decoding Audio/junk.ogg: Format not recognised."},
        {source("Audio/bigger.wav"), "Audio clip exceeds 256 MiB"},
        {source("Audio/big.wav"), ""},
        {source("../one.wav"), "Audio clip must be a project-relative WAV, Ogg, MP3 or FLAC path"},
        {bad_volume, "Audio volume must be 0..=4"},
        {no_clip, "Audio source has no clip"},
    };
    for (const Case& c : cases) {
        Status started = engine->start_sound(7, r, c.settings, {}, listener);
        // A successful start is compared as an empty string, which lets one table hold both the
        // failures and the clip that plays.
        EXPECT_EQ(started.ok() ? "" : started.error().one_line(), c.message) << *c.settings.clip;
    }

    add(1, "Speaker", source("Audio/missing.wav"));
    // The same failure met during a scene restart is returned as a message with the entity's name
    // in front, not as an error status.
    EXPECT_EQ(
        engine->restart_scene_sounds(r, scene, listener),
        std::vector<std::string>{"Audio on Speaker: Reading Audio/missing.wav: No such file or directory"});
}

// Pitch is played as speed: a 0.1 s clip at pitch 2 is over after 0.05 s.
TEST_F(AudioEngineTest, PitchPlaysAsSpeed) {
    write_clip(root() / "Audio/tenth.wav", kFloatWav, 1, kRate, std::vector<float>(kRate / 10, 1.0f));
    struct Case {
        float pitch;
        size_t playing_after;  // frames after which the sound still plays
        size_t over_after;     // frames after which it has ended
    };
    // The clip has 4800 frames, so it lasts 2400 at pitch 2 and 9600 at pitch 0.5; the limits
    // leave room for the resampler's delay. At pitch 1 the end is noticed on frame 4801, the first
    // one that finds no data.
    for (Case c : {Case{2.0f, 2200, 2700}, Case{0.5f, 9400, 9900}, Case{1.0f, 4700, 4801}}) {
        AudioSource settings = source("Audio/tenth.wav");
        settings.pitch = c.pitch;
        // update_voices() removes a voice whose entity has no audio in the given scene, so the
        // owner has to be present for the count to show only whether the clip has ended.
        const Scene owner = scene_of({speaker(1, "Speaker", settings)});
        ASSERT_TRUE(engine->start_sound(1, root(), settings, {}, listener).ok());
        EXPECT_EQ(engine->voice(1)->sink->speed(), c.pitch);
        std::vector<float> out = fake->pull(c.playing_after);
        // The last left sample: past the fade-in, a clip still playing sits near the centre gain
        // of 0.707, and an ended one gives 0.
        EXPECT_GT(out[out.size() - 2], 0.5f) << c.pitch;
        engine->update_voices(owner, listener);
        EXPECT_EQ(engine->voice_count(), 1u) << c.pitch;
        fake->pull(c.over_after - c.playing_after);
        engine->update_voices(owner, listener);
        EXPECT_EQ(engine->voice_count(), 0u) << c.pitch;
    }
}

TEST_F(AudioEngineTest, EveryClipFormatPlays) {
    struct Case {
        const char* clip;
        int format;
        int rate;
    };
    // Rates other than 48000 go through the resampler, and the upper-case name checks that the
    // extension is matched regardless of case.
    const Case cases[] = {
        {"Audio/tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000},
        {"Audio/tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100},
        {"Audio/tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100},
        {"Audio/tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100},
        {"Audio/TONE.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 22050},
    };
    for (const Case& c : cases) {
        // A quarter second of a 441 Hz stereo tone.
        std::vector<float> samples;
        for (int i = 0; i < c.rate / 4; ++i) {
            float value = 0.5f * std::sin(2 * 3.14159265f * 441 * static_cast<float>(i) / c.rate);
            // Both channels carry the same value, so folding the clip to mono leaves the tone's
            // amplitude unchanged.
            samples.push_back(value);
            samples.push_back(value);
        }
        write_clip(root() / c.clip, c.format, 2, c.rate, samples);
        const AudioSource settings = source(c.clip);
        const Scene owner = scene_of({speaker(1, "Speaker", settings)});
        ASSERT_TRUE(engine->start_sound(1, root(), settings, {}, listener).ok()) << c.clip;
        // An eighth of a second is half the clip and about 55 periods of the tone, enough for a
        // steady mean square.
        std::vector<float> out = fake->pull(kRate / 8);
        float energy = 0;
        for (float s : out) energy += s * s;
        // 0.5 amplitude at the centre gain: a mean square near 0.0625.
        EXPECT_NEAR(energy / out.size(), 0.0625f, 0.01f) << c.clip;
        // A one-shot clip ends and its voice goes at the next update.
        fake->pull(kRate / 4);
        engine->update_voices(owner, listener);
        // The two pulls add up to 0.375 s, beyond the clip's 0.25 s even with some delay from
        // resampling or encoding.
        EXPECT_EQ(engine->voice_count(), 0u) << c.clip;
    }
}

}  // namespace
}  // namespace zerel

namespace zerel {
namespace {

// Play mode opens an engine only for a scene with an enabled source that has a clip.
TEST(SceneHasAudio, NeedsAnEnabledSourceWithAClip) {
    AudioSource playing;
    // No such file is created: the answer depends on the scene's settings alone.
    playing.clip = "a.wav";
    AudioSource template_only = playing;
    template_only.play_on_start = false;
    AudioSource disabled = playing;
    disabled.enabled = false;
    AudioSource no_clip;
    struct Case {
        const char* name;
        std::vector<Object> objects;
        bool expected;
    };
    // In the third row the entity that qualifies comes second, so one without a clip must not end
    // the search. Sounds not played on start count because a play command can still use them as
    // templates.
    const Case cases[] = {
        {"empty", {}, false},
        {"no clip, disabled, no audio",
         {speaker(1, "a", no_clip), speaker(2, "b", disabled), speaker(3, "c", std::nullopt)},
         false},
        {"not on start still counts", {speaker(1, "a", no_clip), speaker(2, "b", template_only)}, true},
        {"playing", {speaker(1, "a", playing)}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(scene_has_audio(scene_of(c.objects)), c.expected) << c.name;
}

}  // namespace
}  // namespace zerel
