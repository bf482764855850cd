// Draws the game UI painter's shapes into a toolkit draw list: premultiplied
// colours become the draw list's straight ones, meshes keep their vertices,
// concave fills are cut into triangles, images and glyphs are drawn from
// textures of the UI renderer's registry.
#pragma once

#include <imgui.h>

#include "game-ui/shape_sink.h"

namespace zerel::editor {

class GameUiGlyphAtlas;

class GameUiDrawListSink : public ShapeSink {
public:
    // `glyphs` draws text from FreeType's bitmaps; without it (or for a glyph it cannot hold)
    // `font` draws the glyph at the painter's position, and without either text is skipped.
    GameUiDrawListSink(ImDrawList& list, ImFont* font, GameUiGlyphAtlas* glyphs = nullptr)
        : list_(list), font_(font), glyphs_(glyphs) {}
    ~GameUiDrawListSink() override;
    GameUiDrawListSink(const GameUiDrawListSink&) = delete;
    GameUiDrawListSink& operator=(const GameUiDrawListSink&) = delete;

    void set_clip(const zerel::UiRect& clip) override;
    void add(RectShape&& shape) override;
    void add(EllipseShape&& shape) override;
    void add(PathShape&& shape) override;
    void add(MeshShape&& shape) override;
    void add(TextShape&& shape) override;

private:
    ImDrawList& list_;
    ImFont* font_;
    GameUiGlyphAtlas* glyphs_;
    bool clip_pushed_ = false;
};

// The draw list's straight-alpha colour of a premultiplied one.
ImU32 straight_color(ToolkitColor color);

}  // namespace zerel::editor
