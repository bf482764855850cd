// Checks of a sound's settings: clip path shape, volume, pitch and distances.
#include "audio/sound_settings.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace zerel {
namespace {

// Non-empty, no NUL, backslash or colon, no root, and every component a plain
// name (repeated separators, a trailing separator and inner "." are dropped).
bool is_project_relative(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    // The explicit length 3 is needed because the set starts with a NUL, which would otherwise end
    // the literal and leave nothing to search for.
    if (path.find_first_of(std::string_view("\0\\:", 3)) != std::string_view::npos) return false;
    bool first = true;
    size_t start = 0;
    while (start <= path.size()) {
        // Without a further separator, find() gives npos and min() turns it into the path's end,
        // so the last component is checked like the others.
        size_t end = std::min(path.find('/', start), path.size());
        std::string_view part = path.substr(start, end - start);
        if (part == "..") return false;
        // A "." is refused only before the first real name: "./a.wav" fails, "a/./b.wav" passes.
        if (part == "." && first) return false;
        if (!part.empty()) first = false;
        start = end + 1;
    }
    return true;
}

bool has_audio_extension(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    // A leading dot is part of the name, so ".wav" counts as having no extension.
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string extension(name.substr(dot + 1));
    // tolower is undefined for negative values other than EOF, hence the cast to unsigned char for
    // non-ASCII bytes.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "wav" || extension == "ogg" || extension == "mp3" || extension == "flac";
}

bool within(float value, float low, float high) {
    return std::isfinite(value) && value >= low && value <= high;
}

}  // namespace

// Reports the first rule broken, in the order clip, volume, pitch, distances. An unset clip passes
// here, so a caller that needs one must check for it separately.
Status validate_sound_settings(const SoundSettings& settings) {
    if (settings.clip && !(is_project_relative(*settings.clip) && has_audio_extension(*settings.clip)))
        return make_error("Audio clip must be a project-relative WAV, Ogg, MP3 or FLAC path");
    if (!within(settings.volume, 0.0f, 4.0f)) return make_error("Audio volume must be 0..=4");
    if (!within(settings.pitch, 0.25f, 4.0f)) return make_error("Audio pitch must be 0.25..=4");
    // Requiring max above min also keeps the divisor of the fade in spatial_gains() positive.
    if (!(std::isfinite(settings.min_distance) && settings.min_distance >= 0.01f &&
          std::isfinite(settings.max_distance) && settings.max_distance <= 100000.0f &&
          settings.max_distance > settings.min_distance))
        return make_error("Audio distances must satisfy 0.01 <= min < max <= 100000");
    return ok_status();
}

}  // namespace zerel
