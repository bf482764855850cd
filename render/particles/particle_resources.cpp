// The bitonic sort's stage records of the particle system.
#include "render/particles/particle_resources.h"

#include <algorithm>
#include <cstring>

namespace zerel::render {

// Writes one padded 16-byte record per bitonic stage into a single byte block and notes where it
// starts, so a dispatch picks its stage by dynamic offset alone.
SortStages particle_sort_stages(uint32_t min_uniform_alignment) {
    SortStages stages;
    stages.stride = std::max(16u, min_uniform_alignment);
    // k = 2 gives one stage, k = 4 two more, up to 16 for 65,536: 136 in all, and a smaller sort
    // uses a prefix.
    for (uint32_t k = 2; k <= 65'536; k *= 2)
        for (uint32_t j = k / 2; j >= 1; j /= 2) {
            const uint32_t offset = static_cast<uint32_t>(stages.bytes.size());
            stages.offsets.push_back(offset);
            stages.bytes.resize(offset + stages.stride);
            const uint32_t record[4] = {k, j, 0, 0};
            std::memcpy(stages.bytes.data() + offset, record, sizeof(record));
        }
    return stages;
}

}  // namespace zerel::render
