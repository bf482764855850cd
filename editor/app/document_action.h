// The actions that may throw away unsaved work: quit, open a project, open a
// scene, create a scene.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace zerel::editor {

struct DocumentAction {
    enum class Kind : uint8_t { Quit = 0, OpenProject = 1, OpenScene = 2, NewScene = 3 };
    Kind kind = Kind::Quit;
    std::filesystem::path path;  // OpenProject: the folder; OpenScene: the file
    std::string name;            // NewScene
    uint8_t scene_template = 0;  // NewScene: 0 first_person, 1 playground, 2 empty
};

}  // namespace zerel::editor
