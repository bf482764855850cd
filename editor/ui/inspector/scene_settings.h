// The scene settings editor: exposure, sun strength and the five sections
// "Sun and sky", "Fog", "Light sampling", "Ground plane" and "Post
// processing", as the inspector and the Environment window show them.
#pragma once

#include <string>
#include <vector>

#include "core/scene/scene.h"

namespace zerel::editor {

struct SceneSettingsFlags {
    bool changed = false;
    bool textures_changed = false;  // the sky image or the backdrop changed
};

SceneSettingsFlags environment_section(Scene& scene, const std::vector<std::string>& images);

}  // namespace zerel::editor
