// Vose's method over the scaled powers q_i = power_i × N / sum, in double.
#include "render/scene/alias_table.h"

#include <algorithm>

namespace zerel {

// Splits probability so that a slot below one unit is topped up by a donor with a surplus. Powers
// 1 and 3 scale to 0.5 and 1.5: slot 0 becomes (0.5, alias 1) and slot 1 keeps (1, itself).
std::vector<AliasSlot> build_alias_table(std::span<const float> powers) {
    const size_t n = powers.size();
    std::vector<AliasSlot> slots(n);
    for (uint32_t i = 0; i < n; ++i) slots[i] = {1.0f, i};
    double positive_sum = 0.0;
    for (float p : powers) positive_sum += std::max(double(p), 0.0);
    if (!(positive_sum > 0.0)) return slots;

    std::vector<double> q(n);
    std::vector<uint32_t> small, large;
    for (uint32_t i = 0; i < n; ++i) {
        q[i] = std::max(double(powers[i]), 0.0) * double(n) / positive_sum;
        (q[i] >= 1.0 ? large : small).push_back(i);
    }
    while (!small.empty() && !large.empty()) {
        const uint32_t s = small.back();
        const uint32_t l = large.back();
        slots[s] = {float(q[s]), l};
        q[l] = q[l] - (1.0 - q[s]);
        if (q[l] >= 1.0) {
            small.pop_back();
        } else {
            // The donor has fallen below one unit, so it takes the finished slot's place and needs
            // a donor itself.
            small.back() = l;
            large.pop_back();
        }
    }
    // Entries left in either list keep threshold 1 and their own index.
    return slots;
}

}  // namespace zerel
