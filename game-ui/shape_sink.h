// The shapes the game UI painter emits and the sink that receives them: the
// editor adapts a sink to its UI toolkit's draw lists; tests and benchmarks
// record them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "game-ui/game_ui_types.h"

namespace zerel {

using TextureId = uint64_t;

struct RectShape {
    UiRect rect;
    uint8_t corner_radius = 0;  // whole points, all four corners
    ToolkitColor fill;
    float stroke_width = 0;  // drawn inside the rect
    ToolkitColor stroke;
    float rotation = 0;  // radians about the rect's centre
    std::optional<TextureId> texture;
    UiRect uv{0, 0, 1, 1};
};

struct EllipseShape {
    Vec2 center;
    Vec2 radius;
    ToolkitColor fill;
    float stroke_width = 0;
    ToolkitColor stroke;
    float rotation = 0;
};

// A polyline; stroke centred on it. A stroke width of 0 draws no outline.
struct PathShape {
    std::vector<Vec2> points;
    bool closed = false;
    ToolkitColor fill;
    float stroke_width = 0;
    ToolkitColor stroke;
};

struct ShapeVertex {
    Vec2 pos;
    Vec2 uv;  // always (0, 0): plain vertex colours
    ToolkitColor color;
};

struct MeshShape {
    std::vector<ShapeVertex> vertices;
    std::vector<uint32_t> indices;  // three per triangle
};

// One glyph of a laid-out text, placed relative to the block's origin.
struct LaidOutGlyph {
    Vec2 pos;  // top-left of the glyph's cell in points
    uint32_t codepoint = 0;
    float advance = 0;
};

// A block of text laid out once and shared with the sink, not copied.
struct LaidOutText {
    std::string family;
    float font_size = 0;      // points
    uint32_t pixel_size = 0;  // the glyph cache's whole-pixel size
    float ascender = 0;       // points from a row's top to its baseline
    ToolkitColor color;
    std::vector<LaidOutGlyph> glyphs;
    UiRect rect;  // the block's own rect; its minimum need not be (0, 0)
};

struct TextShape {
    Vec2 pos;  // where the block's origin lands
    std::shared_ptr<const LaidOutText> text;
    ToolkitColor fallback_color;
    float angle = 0;  // the block turns about `pos`
};

using GameUiShape = std::variant<RectShape, EllipseShape, PathShape, MeshShape, TextShape>;

class ShapeSink {
public:
    virtual ~ShapeSink() = default;
    virtual void set_clip(const UiRect& clip) = 0;
    virtual void add(RectShape&& shape) = 0;
    virtual void add(EllipseShape&& shape) = 0;
    virtual void add(PathShape&& shape) = 0;
    virtual void add(MeshShape&& shape) = 0;
    virtual void add(TextShape&& shape) = 0;
};

// Keeps every shape in order, for tests and benchmarks.
class RecordingShapeSink : public ShapeSink {
public:
    void set_clip(const UiRect& clip) override { clip_ = clip; }
    void add(RectShape&& shape) override {
        shapes.emplace_back(std::in_place_type<RectShape>, std::move(shape));
    }
    void add(EllipseShape&& shape) override {
        shapes.emplace_back(std::in_place_type<EllipseShape>, std::move(shape));
    }
    void add(PathShape&& shape) override {
        shapes.emplace_back(std::in_place_type<PathShape>, std::move(shape));
    }
    void add(MeshShape&& shape) override {
        shapes.emplace_back(std::in_place_type<MeshShape>, std::move(shape));
    }
    void add(TextShape&& shape) override {
        shapes.emplace_back(std::in_place_type<TextShape>, std::move(shape));
    }
    const UiRect& clip() const { return clip_; }

    template <typename T>
    std::vector<const T*> all() const {
        std::vector<const T*> found;
        for (const auto& shape : shapes) {
            if (const T* typed = std::get_if<T>(&shape)) found.push_back(typed);
        }
        return found;
    }

    std::vector<GameUiShape> shapes;

private:
    UiRect clip_;
};

}  // namespace zerel
