// The rules an object's audio source must meet: clip path shape, volume,
// pitch and distances, each with its fixed message.
#include <gtest/gtest.h>

#include <limits>

#include "core/scene/component_validation.h"

namespace zerel {
namespace {

// Runs one table of audio sources through validate_audio_source and compares the message it gives,
// or an empty one for success, with the expected text. Rows that fail break a single rule, so the
// message shows which check caught them.
TEST(AudioSourceValidation, Rules) {
    const std::string clip = "Audio clip must be a project-relative WAV, Ogg, MP3 or FLAC path";
    const std::string distances = "Audio distances must satisfy 0.01 <= min < max <= 100000";
    // Comparisons with NaN are false, so a check that only looks for values outside the limits
    // would let NaN through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::optional<std::string> clip;
        float volume, pitch, min_distance, max_distance;
        std::string message;  // empty: valid
    };
    // Valid rows sit on the limits: volume 0 and 4, pitch 0.25 and 4, distances 0.01 and 100000.
    // Having no clip is allowed, but an empty path is not. The extension matches in any letter
    // case, and a "." segment passes inside a path but not at its start.
    const Case cases[] = {
        {"Audio/a.wav", 1, 1, 1, 50, ""},
        {std::nullopt, 4, 0.25f, 0.01f, 100000, ""},
        {"a.OGG", 0, 4, 1, 2, ""},
        {"x/./y.Flac", 1, 1, 1, 2, ""},
        {"Audio//b.mp3/", 1, 1, 1, 2, ""},
        {"", 1, 1, 1, 2, clip},
        {"/abs.wav", 1, 1, 1, 2, clip},
        {"../up.wav", 1, 1, 1, 2, clip},
        {"./a.wav", 1, 1, 1, 2, clip},
        {"a\\b.wav", 1, 1, 1, 2, clip},
        {"C:a.wav", 1, 1, 1, 2, clip},
        {"a.aiff", 1, 1, 1, 2, clip},
        {".wav", 1, 1, 1, 2, clip},
        {"a.wav", 4.01f, 1, 1, 2, "Audio volume must be 0..=4"},
        {"a.wav", nan, 1, 1, 2, "Audio volume must be 0..=4"},
        {"a.wav", 1, 0.2f, 1, 2, "Audio pitch must be 0.25..=4"},
        {"a.wav", 1, 1, 0.001f, 2, distances},
        {"a.wav", 1, 1, 2, 2, distances},
        {"a.wav", 1, 1, 1, 100001, distances},
        {"a.wav", 1, 1, 1, nan, distances},
    };
    for (const Case& c : cases) {
        AudioSource source;
        source.clip = c.clip;
        source.volume = c.volume;
        source.pitch = c.pitch;
        source.min_distance = c.min_distance;
        source.max_distance = c.max_distance;
        Status status = validate_audio_source(source);
        EXPECT_EQ(status.ok() ? "" : status.error().message(), c.message) << c.clip.value_or("(none)");
    }
}

}  // namespace
}  // namespace zerel
