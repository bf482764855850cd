// Draws the game UI painter's shapes into a toolkit draw list: premultiplied
// colours become the draw list's straight ones, meshes keep their vertices,
// text is placed glyph by glyph as the painter laid it out.
#pragma once

#include <imgui.h>

#include "game-ui/shape_sink.h"

namespace zerel::editor {

class GameUiDrawListSink : public ShapeSink {
public:
    // `font` draws the glyphs; without one, text is skipped.
    GameUiDrawListSink(ImDrawList& list, ImFont* font) : list_(list), font_(font) {}
    ~GameUiDrawListSink() override;
    GameUiDrawListSink(const GameUiDrawListSink&) = delete;
    GameUiDrawListSink& operator=(const GameUiDrawListSink&) = delete;

    void set_clip(const UiRect& clip) override;
    void add(RectShape&& shape) override;
    void add(EllipseShape&& shape) override;
    void add(PathShape&& shape) override;
    void add(MeshShape&& shape) override;
    void add(TextShape&& shape) override;

private:
    ImDrawList& list_;
    ImFont* font_;
    bool clip_pushed_ = false;
};

// The draw list's straight-alpha colour of a premultiplied one.
ImU32 straight_color(ToolkitColor color);

}  // namespace zerel::editor
