// The application state as the command layer's headers name it.
#pragma once

namespace zerel {

namespace editor {
class EditorApp;
}
using editor::EditorApp;

}  // namespace zerel
