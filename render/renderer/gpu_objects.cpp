// GPU object ownership.
#include "render/renderer/gpu_objects.h"

namespace zerel::render {

// Destroys the owned handles newest first, so dependents go before what they use.
GpuObjects::~GpuObjects() {
    for (auto it = owned_.rbegin(); it != owned_.rend(); ++it)
        std::visit([this](auto handle) { device_.destroy(handle); }, *it);
}

}  // namespace zerel::render
