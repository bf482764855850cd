// The project-relative path test.
#include "core/project/relative_path.h"

namespace zerel {

bool is_project_relative_path(std::string_view path) {
    if (path.empty()) return false;
    if (path.find_first_of(std::string_view("\0\\:", 3)) != std::string_view::npos) return false;
    if (path.front() == '/') return false;  // a root component
    std::size_t start = 0;
    bool first = true;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view component = path.substr(start, end - start);
        if (!component.empty()) {
            if (component == "..") return false;
            // A leading "." is a current-folder component; later ones are dropped.
            if (component == "." && first) return false;
            first = false;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace zerel
