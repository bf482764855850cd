// Project fonts through FreeType, the built-in DejaVu families, greedy word
// wrapping and the least-recently-used glyph cache.
#include "game-ui/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/fs/contained_path.h"
#include "core/fs/read_file.h"
#include "core/os_error.h"

namespace zerel {

struct FontFace {
    std::shared_ptr<void> library;  // keeps FreeType alive while the face lives
    std::string bytes;              // FreeType reads from these for the face's life
    FT_Face face = nullptr;
    uint64_t serial = 0;
    // The body runs before the members are destroyed, so FreeType closes the face while its
    // library and bytes still exist.
    ~FontFace() {
        if (face) FT_Done_Face(face);
    }
};

namespace {

constexpr const char* kBuiltInFonts[][2] = {
    {"proportional", "DejaVuSans.ttf"},
    {"monospace", "DejaVuSansMono.ttf"},
};
constexpr size_t kLineMetricsLimit = 256;

// Texts reaching the painter are checked UTF-8; a broken byte reads as U+FFFD.
uint32_t next_codepoint(std::string_view text, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    // The lead byte gives the length: E2 82 AC starts with E2, so three bytes are joined as 2, 02
    // and 2C to U+20AC. The caller must pass i below the text's size. A sequence cut off by the
    // end of the text uses up the rest, so i moves forward on either path and the loop in layout
    // ends.
    size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (i + length > text.size()) {
        i = text.size();
        return 0xFFFD;
    }
    uint32_t cp = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
    i += length;
    return cp;
}

}  // namespace

// Keys are compared by all three fields, so a hash collision costs time but cannot return the
// wrong glyph.
size_t GameUiFonts::GlyphKeyHash::operator()(const GlyphKey& key) const {
    return static_cast<size_t>(key.face * 0x9E3779B97F4A7C15ull ^ (uint64_t{key.pixel_size} << 32) ^
                               key.glyph_index);
}

Result<std::string> read_game_ui_file(const std::optional<std::filesystem::path>& project_dir,
                                      std::string_view path, uint64_t limit) {
    if (!project_dir) return Error("no project directory");
    // This has to come before the join: std::filesystem lets an absolute right-hand path replace
    // the folder on its left.
    if (!is_relative_game_path(path)) return Error("path leaves the project");
    const std::filesystem::path joined = *project_dir / std::filesystem::path(std::string(path));
    std::error_code ignored;
    // A folder gets its own error here. If the check itself fails it yields false, and the read
    // below reports the problem.
    if (std::filesystem::is_directory(joined, ignored)) return os_error(EISDIR);
    return read_file_inside(*project_dir, joined, limit, make_error("larger than {} bytes", limit),
                            Error("path leaves the project"));
}

std::vector<std::filesystem::path> game_ui_font_folders(const std::filesystem::path& program_folder) {
    return {program_folder / "fonts", "/usr/share/fonts/truetype/dejavu"};
}

std::vector<std::filesystem::path> game_ui_font_folders() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", error);
    if (error) return {"/usr/share/fonts/truetype/dejavu"};
    return game_ui_font_folders(program.parent_path());
}

GameUiFonts::GameUiFonts(size_t glyph_capacity) : GameUiFonts(glyph_capacity, game_ui_font_folders()) {}

// The capacity is at least 1 because cached_glyph removes the last entry once the cache is full;
// with 0 it would do so on an empty list.
GameUiFonts::GameUiFonts(size_t glyph_capacity, const std::vector<std::filesystem::path>& font_folders)
    : glyph_capacity_(std::max<size_t>(glyph_capacity, 1)) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) == 0) {
        // Every parsed face shares this pointer, so FreeType is shut down after the last face is
        // gone, even if a face outlives this object.
        library_ =
            std::shared_ptr<void>(library, [](void* lib) { FT_Done_FreeType(static_cast<FT_Library>(lib)); });
    }
    // A missing built-in file leaves its family without faces: text then
    // lays out with plain fallback metrics instead of failing the paint.
    // Each family from the first folder that holds a usable file: an exported game's own copies
    // beside its player before the system's.
    for (const auto& [family, file] : kBuiltInFonts) {
        // The family is entered before any file is found. If none is usable, family_faces finds an
        // empty list and returns no faces, rather than falling back to the proportional family as
        // it does for an unknown name.
        installed_.families[family] = {};
        for (const std::filesystem::path& folder : font_folders) {
            auto bytes = read_file_limited(folder / file, kGameUiFontFileLimit);
            if (!bytes) continue;
            auto face = parse_font(std::move(*bytes));
            if (!face) continue;
            installed_.font_data[family] = std::move(*face);
            installed_.families[family] = {family};
            break;
        }
    }
}

GameUiFonts::~GameUiFonts() = default;

Result<std::shared_ptr<FontFace>> GameUiFonts::parse_font(std::string bytes) {
    if (!library_) return Error("not a font file");
    auto font = std::make_shared<FontFace>();
    font->library = library_;
    // The bytes move into their final place before FreeType gets a pointer to them, because
    // FT_New_Memory_Face reads from the caller's memory and makes no copy. Changing or moving the
    // string later would break the face.
    font->bytes = std::move(bytes);
    const auto* data = reinterpret_cast<const FT_Byte*>(font->bytes.data());
    if (FT_New_Memory_Face(static_cast<FT_Library>(library_.get()), data,
                           static_cast<FT_Long>(font->bytes.size()), 0, &font->face) != 0) {
        font->face = nullptr;
        return Error("not a font file");
    }
    // The glyph and line metric caches use this number as the face's identity. A font parsed again
    // gets a new one, so glyphs of the earlier face are not returned for it and simply age out.
    font->serial = next_face_serial_++;
    return font;
}

// Swapping the definitions at the end of a paint keeps one set of faces for the whole paint. The
// cached list of family names is not refreshed here, so begin_paint must run before the next
// resolve_game_ui_font; otherwise the new family would seem absent and its file would be read
// again.
bool GameUiFonts::install_pending() {
    if (!pending_fonts_) return false;
    installed_ = std::move(*pending_fonts_);
    pending_fonts_.reset();
    ++definitions_generation_;
    return true;
}

// With the statuses gone, a failed path is tried again, and a path that is already installed is
// read from the new folder and replaces the old face at the next install.
void GameUiFonts::reset() {
    font_status_.clear();
    pending_fonts_.reset();
    installed_families_.reset();
}

void GameUiFonts::load_font(const std::optional<std::filesystem::path>& project_dir, const std::string& path,
                            const std::string& family, std::vector<std::string>& messages) {
    // Recording the failure is what limits a bad font to one message, since resolve_game_ui_font
    // returns early on it in later frames.
    auto fail = [&](const std::string& reason) {
        messages.push_back(fmt::format("Game UI font {}: {}", path, reason));
        font_status_[path] = FontStatus{FontState::Failed, {}};
    };
    if (project_dir && is_relative_game_path(path)) ++font_file_reads_;
    auto bytes = read_game_ui_file(project_dir, path, kGameUiFontFileLimit);
    if (!bytes) return fail(bytes.error().message());
    // Parsed now: definitions holding bytes that are not a font must never be installed.
    auto face = parse_font(std::move(*bytes));
    if (!face) return fail(face.error().message());
    // The pending set starts as a copy of the installed one because install_pending replaces
    // everything at once. A second font loaded in the same paint joins the same copy. The faces
    // themselves are shared, not parsed again.
    if (!pending_fonts_) pending_fonts_ = installed_;
    pending_fonts_->font_data[family] = std::move(*face);
    // The font's own face comes first and the proportional ones follow, so a character it lacks is
    // still drawn from the built-in font.
    std::vector<std::string> list{family};
    if (auto proportional = pending_fonts_->families.find(kProportionalFamily);
        proportional != pending_fonts_->families.end()) {
        for (const std::string& name : proportional->second) {
            if (name != family) list.push_back(name);
        }
    }
    pending_fonts_->families[family] = std::move(list);
    font_status_[path] = FontStatus{FontState::Pending, {}};
}

// A path named for the first time is loaded and gives none in that frame. install_pending then
// puts it in force, and after the next begin_paint the family is found among the installed names,
// turns Ready and is returned. A failed path gives none until reset.
std::optional<std::string> GameUiFonts::resolve_game_ui_font(
    const std::optional<std::filesystem::path>& project_dir, std::string_view path_view,
    std::vector<std::string>& messages) {
    const std::string path(path_view);
    const std::string family = std::string(kGameUiNamePrefix) + path;
    if (auto status = font_status_.find(path); status != font_status_.end()) {
        if (status->second.state == FontState::Failed) return std::nullopt;
        if (!installed_families_) {
            installed_families_.emplace();
            for (const auto& [name, fonts] : installed_.families) installed_families_->insert(name);
        }
        if (installed_families_->contains(family)) {
            status->second = FontStatus{FontState::Ready, family};
            return family;
        }
        // Several widgets may name the same font in one paint; the ones after the first stop here
        // instead of reading the file again.
        if (pending_fonts_ && pending_fonts_->font_data.contains(family)) return std::nullopt;
    }
    load_font(project_dir, path, family, messages);
    return std::nullopt;
}

// The pointers are borrowed from the installed definitions and must not be kept past
// install_pending, which may release the faces.
std::vector<const FontFace*> GameUiFonts::family_faces(std::string_view family) const {
    std::vector<const FontFace*> faces;
    auto list = installed_.families.find(family);
    if (list == installed_.families.end()) list = installed_.families.find(kProportionalFamily);
    if (list == installed_.families.end()) return faces;
    for (const std::string& name : list->second) {
        if (auto data = installed_.font_data.find(name);
            data != installed_.font_data.end() && data->second->face) {
            faces.push_back(data->second.get());
        }
    }
    return faces;
}

// The list must not be empty. If no face has the character, the first face's glyph 0 is used, the
// font's own sign for a missing character.
GameUiFonts::FaceGlyph GameUiFonts::find_glyph(const std::vector<const FontFace*>& faces,
                                               uint32_t codepoint) const {
    for (const FontFace* face : faces) {
        if (FT_UInt index = FT_Get_Char_Index(face->face, codepoint); index != 0) return {face, index};
    }
    return {faces.front(), 0};
}

// FreeType gives these metrics in 1/64 pixel, so an ascender of 1216 means 19 pixels. The size is
// set on the face itself, which is shared by all sizes, so it has to be set again before each
// reading. A full cache is emptied as a whole.
GameUiFonts::LineMetrics GameUiFonts::line_metrics(const FontFace& face, uint32_t pixel_size) {
    const auto key = std::make_pair(face.serial, pixel_size);
    if (auto found = line_metrics_.find(key); found != line_metrics_.end()) return found->second;
    if (line_metrics_.size() >= kLineMetricsLimit) line_metrics_.clear();
    FT_Set_Pixel_Sizes(face.face, 0, pixel_size);
    const FT_Size_Metrics& m = face.face->size->metrics;
    const LineMetrics metrics{static_cast<float>(m.ascender) / 64.0f, static_cast<float>(m.height) / 64.0f};
    line_metrics_[key] = metrics;
    return metrics;
}

// A hit moves its entry to the front; splice relinks the node, so the iterator in the index stays
// valid. The returned pointer leads into that node and holds until the entry is evicted, which a
// later call may do.
const GlyphBitmap* GameUiFonts::cached_glyph(const FontFace& face, uint32_t pixel_size,
                                             uint32_t glyph_index) {
    const GlyphKey key{face.serial, pixel_size, glyph_index};
    if (auto found = glyph_index_.find(key); found != glyph_index_.end()) {
        glyph_lru_.splice(glyph_lru_.begin(), glyph_lru_, found->second);
        return &found->second->second;
    }
    // If loading fails, this empty glyph with no advance is cached all the same, so the failure is
    // not repeated on each use.
    GlyphBitmap bitmap;
    FT_Set_Pixel_Sizes(face.face, 0, pixel_size);
    if (FT_Load_Glyph(face.face, glyph_index, FT_LOAD_RENDER) == 0) {
        const FT_GlyphSlot slot = face.face->glyph;
        bitmap.advance_px = static_cast<float>(slot->advance.x) / 64.0f;
        bitmap.left = slot->bitmap_left;
        bitmap.top = slot->bitmap_top;
        bitmap.width = slot->bitmap.width;
        bitmap.height = slot->bitmap.rows;
        bitmap.coverage.resize(size_t{bitmap.width} * bitmap.height);
        // FreeType's rows may be longer than the glyph is wide. With a width of 5 and a pitch of
        // 8, rows are read at 0, 8, 16 and stored closely at 0, 5, 10.
        for (uint32_t row = 0; row < bitmap.height; ++row) {
            const uint8_t* source = slot->bitmap.buffer + static_cast<ptrdiff_t>(row) * slot->bitmap.pitch;
            std::memcpy(bitmap.coverage.data() + size_t{row} * bitmap.width, source, bitmap.width);
        }
    }
    // The index entry goes first, because its key is read from the list node that is then removed.
    if (glyph_lru_.size() >= glyph_capacity_) {
        glyph_index_.erase(glyph_lru_.back().first);
        glyph_lru_.pop_back();
    }
    glyph_lru_.emplace_front(key, std::move(bitmap));
    glyph_index_[key] = glyph_lru_.begin();
    return &glyph_lru_.front().second;
}

// Null means the family has no faces at all; a character that is merely missing gives the glyph 0
// picture.
const GlyphBitmap* GameUiFonts::glyph(std::string_view family, uint32_t pixel_size, uint32_t codepoint) {
    const auto faces = family_faces(family);
    if (faces.empty()) return nullptr;
    const FaceGlyph found = find_glyph(faces, codepoint);
    return cached_glyph(*found.face, pixel_size, found.glyph_index);
}

// Glyphs are measured at a whole pixel size and the results divided back to points: 13 points at
// 1.5 pixels per point is 19.5, measured at 20 pixels. Rows are first built from x = 0 and aligned
// once their widths are known.
TextLayout GameUiFonts::layout(const TextLayoutRequest& request) {
    const float ppp = request.pixels_per_point > 0 ? request.pixels_per_point : 1.0f;
    const uint32_t pixel_size = static_cast<uint32_t>(std::max(1.0f, std::round(request.font_size * ppp)));
    const auto faces = family_faces(request.family);
    // These stand in when the family has no faces, along with an advance of half the font size per
    // character, so text still takes up room.
    float line_height = request.font_size, ascender = request.font_size * 0.8f;
    if (!faces.empty()) {
        const LineMetrics metrics = line_metrics(*faces.front(), pixel_size);
        line_height = metrics.height_px / ppp;
        ascender = metrics.ascender_px / ppp;
    }
    auto advance_of = [&](uint32_t cp) {
        if (faces.empty()) return request.font_size * 0.5f;
        const FaceGlyph found = find_glyph(faces, cp);
        return cached_glyph(*found.face, pixel_size, found.glyph_index)->advance_px / ppp;
    };

    struct Row {
        std::vector<LaidOutGlyph> glyphs;
        float width = 0;
    };
    std::vector<Row> rows(1);
    // The largest value means the row has no space yet; it fails the comparison with the glyph
    // count below, so no break is tried.
    size_t last_space = std::numeric_limits<size_t>::max();  // index in the current row
    for (size_t i = 0; i < request.text.size();) {
        uint32_t cp = next_codepoint(request.text, i);
        if (cp == '\n') {
            rows.emplace_back();
            last_space = std::numeric_limits<size_t>::max();
            continue;
        }
        // Other control characters (a Windows line end's carriage return among them) have no glyph to
        // show; a tab is blank, four spaces wide.
        const bool tab = cp == '\t';
        if (!tab && (cp < 0x20 || cp == 0x7F)) continue;
        if (tab) cp = ' ';
        Row* row = &rows.back();
        const float advance = advance_of(cp) * (tab ? 4.0f : 1.0f) + request.letter_spacing;
        // Breaks only between words: a word wider than the wrap width overflows.
        if (cp != ' ' && row->width + advance > request.wrap_width && last_space < row->glyphs.size()) {
            // Example with advances of 10, a wrap width of 50 and "aaa bbb": the second b would
            // end at 60. The first b, at 40, moves to the new row and shifts to 0, the old row
            // keeps "aaa" with width 30, and the second b goes to 10. The space at the break
            // belongs to neither row.
            Row next;
            for (size_t k = last_space + 1; k < row->glyphs.size(); ++k)
                next.glyphs.push_back(row->glyphs[k]);
            row->glyphs.resize(last_space);
            row->width = row->glyphs.empty() ? 0 : row->glyphs.back().pos.x + row->glyphs.back().advance;
            const float shift = next.glyphs.empty() ? 0 : next.glyphs.front().pos.x;
            for (auto& glyph : next.glyphs) glyph.pos.x -= shift;
            next.width = next.glyphs.empty() ? 0 : next.glyphs.back().pos.x + next.glyphs.back().advance;
            rows.push_back(std::move(next));
            row = &rows.back();
            last_space = std::numeric_limits<size_t>::max();
        }
        // Noted before the push, so it is the index this space is about to get. A space does not
        // start a break itself and may hang past the wrap width.
        if (cp == ' ') last_space = row->glyphs.size();
        row->glyphs.push_back({{row->width, 0}, cp, advance});
        row->width += advance;
    }

    auto text = std::make_shared<LaidOutText>();
    text->family = request.family;
    text->font_size = request.font_size;
    text->pixel_size = pixel_size;
    text->ascender = ascender;
    text->color = request.color;
    // x = 0 is the alignment point: a row 60 wide spans -30 to 30 when centred, 0 to 60 at the
    // left and -60 to 0 at the right. There is at least one row, so these limits are replaced even
    // for empty text, which gets no width and the height of one line.
    float min_x = std::numeric_limits<float>::max(), max_x = std::numeric_limits<float>::lowest();
    for (size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        float x0 = -row.width / 2;
        if (request.flags & kAlignLeft) {
            x0 = 0;
        } else if (request.flags & kAlignRight) {
            x0 = -row.width;
        }
        min_x = std::min(min_x, x0);
        max_x = std::max(max_x, x0 + row.width);
        for (LaidOutGlyph glyph : row.glyphs) {
            glyph.pos = {x0 + glyph.pos.x, static_cast<float>(r) * line_height};
            text->glyphs.push_back(glyph);
        }
    }
    text->rect = {min_x, 0, max_x, static_cast<float>(rows.size()) * line_height};
    // Taken before the return statement moves the text away.
    const Vec2 size{text->rect.width(), text->rect.height()};
    return {std::move(text), size};
}

}  // namespace zerel
