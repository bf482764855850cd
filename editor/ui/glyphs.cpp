// The glyph substitution table and the font atlas.
#include "editor/ui/glyphs.h"

#include "editor/ui/shell/logo.h"
#include "script/export/export.h"

#include <SDL2/SDL_scancode.h>
#include <fmt/format.h>
#include <imgui.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace zerel::editor {

namespace {

struct Substitution {
    std::string_view from, to;
};

constexpr Substitution kSubstitutions[] = {
    {"📦", "▦"}, {"💡", "☀"},    {"🎵", "♫"}, {"🔒", "■"}, {"🎬", "▶"}, {"🎲", "⚄"}, {"⏸", "❚❚"}, {"⏺", "●"},
    {"✨", "✦"}, {"🖼", "▣"}, {"📥", "⬇"}, {"📑", "☰"}, {"📜", "≡"}, {"📄", "▯"}, {"📁", "▭"},    {"🗙", "×"},
};

// Every script the DejaVu faces hold (Latin with its extensions and IPA, Greek, Cyrillic, Armenian,
// Hebrew, Arabic, Georgian), punctuation, letterlike symbols, arrows, technical, shapes, dingbats,
// supplemental arrows. A face lacking some of them simply has no glyph there.
constexpr ImWchar kGlyphRanges[] = {0x0020, 0x02FF, 0x0370, 0x06FF, 0x10A0, 0x10FF, 0x1E00, 0x1FFF, 0x2000,
                                    0x206F, 0x20A0, 0x20CF, 0x2100, 0x214F, 0x2190, 0x23FF, 0x2460, 0x27FF,
                                    0x2B00, 0x2BFF, 0xFB00, 0xFB4F, 0xFFFD, 0xFFFD, 0};

// The scripts DejaVu lacks, from faces merged into the regular one where their packages are installed:
// CJK punctuation, kana and the common Chinese characters, and Hangul.
struct FallbackFace {
    const char* file;
    std::initializer_list<const ImWchar* (ImFontAtlas::*)()> ranges;
};
const FallbackFace kFallbackFaces[] = {
    {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
     {&ImFontAtlas::GetGlyphRangesChineseSimplifiedCommon, &ImFontAtlas::GetGlyphRangesJapanese}},
    {"/usr/share/fonts/truetype/nanum/NanumGothic.ttf", {&ImFontAtlas::GetGlyphRangesKorean}},
};

// Each fallback face's ranges, made once: the atlas reads them whenever it builds.
const ImWchar* fallback_ranges(ImFontAtlas& atlas, const FallbackFace& face) {
    static std::vector<ImVector<ImWchar>> made(std::size(kFallbackFaces));
    ImVector<ImWchar>& ranges = made[static_cast<size_t>(&face - kFallbackFaces)];
    if (ranges.empty()) {
        ImFontGlyphRangesBuilder builder;
        for (auto table : face.ranges) builder.AddRanges((atlas.*table)());
        builder.BuildRanges(&ranges);
    }
    return ranges.Data;
}

// The extra faces: the atlas name they are found by, their DejaVu file (beside the regular one) and
// the characters they carry.
struct Face {
    TextFace face;
    const char* name;
    const char* file;
    const ImWchar* ranges;
};
constexpr Face kExtraFaces[] = {
    {TextFace::Bold, "zerel-bold", "DejaVuSans-Bold.ttf", kGlyphRanges},
    {TextFace::Oblique, "zerel-oblique", "DejaVuSans-Oblique.ttf", kGlyphRanges},
    {TextFace::Monospace, "zerel-monospace", "DejaVuSansMono.ttf", kGlyphRanges},
    {TextFace::MonospaceOblique, "zerel-monospace-oblique", "DejaVuSansMono-Oblique.ttf", kGlyphRanges},
};

ImFont* loaded_face(TextFace face) {
    for (const Face& extra : kExtraFaces) {
        if (extra.face != face) continue;
        for (ImFont* font : ImGui::GetIO().Fonts->Fonts)
            if (font->ConfigData && std::strcmp(font->ConfigData->Name, extra.name) == 0) return font;
    }
    return nullptr;
}

}  // namespace

std::string display_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        for (const Substitution& s : kSubstitutions) {
            if (text.substr(i, s.from.size()) == s.from) {
                out += s.to;
                i += s.from.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

std::string fitted_text(const std::string& text, float size, float width) {
    ImFont* font = ImGui::GetFont();
    if (font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str()).x <= width) return text;
    const char* ellipsis = "…";
    const float room = width - font->CalcTextSizeA(size, FLT_MAX, 0.0f, ellipsis).x;
    size_t end = text.size();
    while (end > 0) {
        do --end;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
        if (font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + end).x <= room) break;
    }
    return room > 0.0f ? text.substr(0, end) + ellipsis : std::string();
}

std::string counted(uint64_t count, std::string_view noun) {
    return fmt::format("{} {}{}", count, noun, count == 1 ? "" : "s");
}

std::string editor_font_path() {
    // An exported game's player carries its font beside it.
    std::error_code error;
    std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", error);
    std::filesystem::path bundled =
        error ? std::filesystem::path() : program.parent_path() / kBundledInterfaceFont;
    for (const std::filesystem::path& path : {bundled, std::filesystem::path(kSystemInterfaceFont)}) {
        if (!path.empty() && std::filesystem::is_regular_file(path, error)) return path.string();
    }
    return {};
}

void load_editor_fonts(ImGuiIO& io) {
    std::string path = editor_font_path();
    if (path.empty() || !io.Fonts->AddFontFromFileTTF(path.c_str(), 15.0f, nullptr, kGlyphRanges)) {
        io.Fonts->AddFontDefault();
    } else {
        for (const FallbackFace& fallback : kFallbackFaces) {
            std::error_code error;
            if (!std::filesystem::is_regular_file(fallback.file, error)) continue;
            ImFontConfig merged;
            merged.MergeMode = true;
            // Thousands of glyphs: without horizontal oversampling they take a third of the atlas.
            merged.OversampleH = 1;
            io.Fonts->AddFontFromFileTTF(fallback.file, 15.0f, &merged, fallback_ranges(*io.Fonts, fallback));
        }
        for (const Face& face : kExtraFaces) {
            std::error_code error;
            std::filesystem::path file = std::filesystem::path(path).parent_path() / face.file;
            if (!std::filesystem::is_regular_file(file, error)) continue;
            ImFontConfig config;
            std::strncpy(config.Name, face.name, sizeof(config.Name) - 1);
            io.Fonts->AddFontFromFileTTF(file.c_str(), 15.0f, &config, face.ranges);
        }
    }
    // Its height is what the glyphs need: a power of two would waste up to half of it.
    io.Fonts->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    reserve_logo_in_atlas(*io.Fonts);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    paint_logo_into_atlas(*io.Fonts);
}

ImFont* text_face(TextFace face) {
    if (ImFont* font = loaded_face(face)) return font;
    if (face == TextFace::MonospaceOblique) return text_face(TextFace::Monospace);
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    return atlas->Fonts.empty() ? ImGui::GetFont() : atlas->Fonts[0];
}

void configure_ui_keys(ImGuiIO& io) {
    const std::pair<ImGuiKey, int> keys[] = {
        {ImGuiKey_Tab, SDL_SCANCODE_TAB},
        {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
        {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT},
        {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
        {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN},
        {ImGuiKey_PageUp, SDL_SCANCODE_PAGEUP},
        {ImGuiKey_PageDown, SDL_SCANCODE_PAGEDOWN},
        {ImGuiKey_Home, SDL_SCANCODE_HOME},
        {ImGuiKey_End, SDL_SCANCODE_END},
        {ImGuiKey_Insert, SDL_SCANCODE_INSERT},
        {ImGuiKey_Delete, SDL_SCANCODE_DELETE},
        {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
        {ImGuiKey_Space, SDL_SCANCODE_SPACE},
        {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
        {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE},
        {ImGuiKey_KeyPadEnter, SDL_SCANCODE_KP_ENTER},
        {ImGuiKey_A, SDL_SCANCODE_A},
        {ImGuiKey_C, SDL_SCANCODE_C},
        {ImGuiKey_V, SDL_SCANCODE_V},
        {ImGuiKey_X, SDL_SCANCODE_X},
        {ImGuiKey_Y, SDL_SCANCODE_Y},
        {ImGuiKey_Z, SDL_SCANCODE_Z},
    };
    for (const auto& [key, scancode] : keys) io.KeyMap[key] = scancode;
    // The editor paints only for a cause; a blinking caret would need a frame twice a second.
    io.ConfigInputTextCursorBlink = false;
}

}  // namespace zerel::editor
