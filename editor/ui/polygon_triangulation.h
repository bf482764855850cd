// Filled polygons of any shape as triangles: the toolkit fills only convex
// outlines, so the game UI's concave paths are cut into ears first.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "game-ui/game_ui_types.h"

namespace zerel::editor {

// Three indices into `points` per triangle, covering a simple polygon given in
// either winding. Collinear and repeated points give no triangle of their own;
// a self-crossing outline still gets triangles, though not an exact cover.
std::vector<uint32_t> triangulate_polygon(std::span<const Vec2> points);

// True when the outline turns one way only (collinear points allowed).
bool is_convex_polygon(std::span<const Vec2> points);

}  // namespace zerel::editor
