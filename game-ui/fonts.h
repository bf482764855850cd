// Fonts of the game's interface: the built-in proportional and monospace
// families, project font files parsed with FreeType (ready from the frame
// after they are first named), text layout into glyph blocks, and a bounded
// glyph cache keyed by font and whole-pixel size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "game-ui/game_ui_types.h"
#include "game-ui/shape_sink.h"

namespace zerel {

inline constexpr std::string_view kGameUiNamePrefix = "zerel-game-ui:";
inline constexpr std::string_view kProportionalFamily = "proportional";
inline constexpr std::string_view kMonospaceFamily = "monospace";
inline constexpr uint64_t kGameUiFontFileLimit = 64ull * 1024 * 1024;
inline constexpr size_t kDefaultGlyphCacheCapacity = 4096;

struct FontFace;  // a parsed FreeType face and the bytes it reads from

// The font definitions in force: font data by name and, per family, the
// ordered font names (later ones are fallbacks for missing glyphs).
struct FontDefinitions {
    std::map<std::string, std::shared_ptr<FontFace>, std::less<>> font_data;
    std::map<std::string, std::vector<std::string>, std::less<>> families;
};

enum class FontState { Ready, Pending, Failed };
struct FontStatus {
    FontState state = FontState::Failed;
    std::string family;  // for Ready
};

// A rasterised glyph: what an atlas needs, in whole pixels.
struct GlyphBitmap {
    float advance_px = 0;
    int32_t left = 0;
    int32_t top = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> coverage;
};

struct TextLayout {
    std::shared_ptr<const LaidOutText> text;
    Vec2 size;
};

struct TextLayoutRequest {
    std::string_view text;
    float font_size = 0;  // points
    std::string family;
    float letter_spacing = 0;  // points
    float wrap_width = 0;      // infinity for none
    uint32_t flags = 0;        // horizontal alignment bits
    ToolkitColor color;
    float pixels_per_point = 1;
};

// Where the built-in families are looked for, in order: "fonts" beside the program (an exported
// game's copies), then the system's DejaVu folder.
std::vector<std::filesystem::path> game_ui_font_folders(const std::filesystem::path& program_folder);
// The same for the running program.
std::vector<std::filesystem::path> game_ui_font_folders();

class GameUiFonts {
public:
    explicit GameUiFonts(size_t glyph_capacity = kDefaultGlyphCacheCapacity);
    // The built-in families from the first of `font_folders` that holds each.
    GameUiFonts(size_t glyph_capacity, const std::vector<std::filesystem::path>& font_folders);
    ~GameUiFonts();
    GameUiFonts(const GameUiFonts&) = delete;
    GameUiFonts& operator=(const GameUiFonts&) = delete;

    // Start of a paint: the list of installed families is built again on need.
    void begin_paint() { installed_families_.reset(); }
    // End of a paint: installs the fonts added during it; true when there were any.
    bool install_pending();
    // A new project folder: statuses and pending fonts go; installed fonts stay.
    void reset();

    // The family for a project font path, or none while it is not usable in
    // this frame (pending, or failed with one message into `messages`).
    std::optional<std::string> resolve_game_ui_font(const std::optional<std::filesystem::path>& project_dir,
                                                    std::string_view path,
                                                    std::vector<std::string>& messages);

    TextLayout layout(const TextLayoutRequest& request);

    // The cached glyph of `codepoint` in `family` at `pixel_size`, rasterised on a miss.
    const GlyphBitmap* glyph(std::string_view family, uint32_t pixel_size, uint32_t codepoint);

    const std::map<std::string, FontStatus, std::less<>>& font_status() const { return font_status_; }
    bool has_pending_fonts() const { return pending_fonts_.has_value(); }
    size_t glyph_cache_size() const { return glyph_lru_.size(); }
    uint64_t font_file_reads() const { return font_file_reads_; }
    // Grows whenever new definitions are installed (a family's faces may have changed).
    uint64_t definitions_generation() const { return definitions_generation_; }

private:
    struct GlyphKey {
        uint64_t face = 0;
        uint32_t pixel_size = 0;
        uint32_t glyph_index = 0;
        bool operator==(const GlyphKey&) const = default;
    };
    struct GlyphKeyHash {
        size_t operator()(const GlyphKey& key) const;
    };
    struct LineMetrics {
        float ascender_px = 0;
        float height_px = 0;
    };
    struct FaceGlyph {
        const FontFace* face = nullptr;
        uint32_t glyph_index = 0;
    };

    FaceGlyph find_glyph(const std::vector<const FontFace*>& faces, uint32_t codepoint) const;
    const GlyphBitmap* cached_glyph(const FontFace& face, uint32_t pixel_size, uint32_t glyph_index);
    LineMetrics line_metrics(const FontFace& face, uint32_t pixel_size);
    std::vector<const FontFace*> family_faces(std::string_view family) const;
    Result<std::shared_ptr<FontFace>> parse_font(std::string bytes);
    void load_font(const std::optional<std::filesystem::path>& project_dir, const std::string& path,
                   const std::string& family, std::vector<std::string>& messages);

    std::shared_ptr<void> library_;  // FT_Library, freed after every face that needs it
    uint64_t next_face_serial_ = 1;
    FontDefinitions installed_;
    std::optional<FontDefinitions> pending_fonts_;
    std::optional<std::set<std::string, std::less<>>> installed_families_;
    std::map<std::string, FontStatus, std::less<>> font_status_;
    uint64_t font_file_reads_ = 0;
    uint64_t definitions_generation_ = 0;

    size_t glyph_capacity_;
    std::list<std::pair<GlyphKey, GlyphBitmap>> glyph_lru_;  // most recently used first
    std::unordered_map<GlyphKey, std::list<std::pair<GlyphKey, GlyphBitmap>>::iterator, GlyphKeyHash>
        glyph_index_;
    std::map<std::pair<uint64_t, uint32_t>, LineMetrics> line_metrics_;
};

// Opens `path` below the project folder: checked as a game path, then read
// from the opened file, which must lie inside the folder, under `limit`.
Result<std::string> read_game_ui_file(const std::optional<std::filesystem::path>& project_dir,
                                      std::string_view path, uint64_t limit);

}  // namespace zerel
