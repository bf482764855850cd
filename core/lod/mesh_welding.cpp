// Open-addressing tables keyed by vertex index; keys are compared as bit
// patterns with negative zero folded into positive zero.
#include "core/lod/mesh_welding.h"

#include <bit>
#include <cstring>
#include <vector>

namespace zerel {

namespace {

constexpr uint32_t kEmpty = UINT32_MAX;

uint32_t key_bits(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    return bits == 0x80000000u ? 0u : bits;
}

// The first `Count` floats of a vertex, as welding bits.
template <size_t Count>
struct VertexKey {
    uint32_t bits[Count];

    explicit VertexKey(const MeshVertex& vertex) {
        static_assert(Count <= 16);
        float values[16];
        std::memcpy(values, &vertex, sizeof(values));
        for (size_t i = 0; i < Count; ++i) bits[i] = key_bits(values[i]);
    }
    bool operator==(const VertexKey& other) const { return std::memcmp(bits, other.bits, sizeof(bits)) == 0; }
    uint64_t hash() const {
        uint64_t h = 0x9e3779b97f4a7c15ull;
        for (uint32_t b : bits) {
            h ^= b;
            h *= 0xff51afd7ed558ccdull;
            h ^= h >> 32;
        }
        return h;
    }
};

// Over the `count` vertices `id_of(0..count-1)` names, in increasing order:
// calls `on_new(vertex)` for a vertex whose key was not seen before and
// `on_seen(vertex, first)` otherwise.
template <size_t Count, typename IdOf, typename OnNew, typename OnSeen>
void weld(std::span<const MeshVertex> vertices, size_t count, IdOf&& id_of, OnNew&& on_new, OnSeen&& on_seen) {
    size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    const size_t mask = capacity - 1;
    std::vector<uint32_t> slots(capacity, kEmpty);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = id_of(i);
        const VertexKey<Count> key(vertices[v]);
        size_t slot = key.hash() & mask;
        for (;;) {
            const uint32_t held = slots[slot];
            if (held == kEmpty) {
                slots[slot] = v;
                on_new(v);
                break;
            }
            if (VertexKey<Count>(vertices[held]) == key) {
                on_seen(v, held);
                break;
            }
            slot = (slot + 1) & mask;
        }
    }
}

}  // namespace

PositionWelding weld_positions(std::span<const MeshVertex> vertices) {
    PositionWelding welding;
    welding.position_of.resize(vertices.size());
    weld<3>(
        vertices, vertices.size(), [](size_t i) { return static_cast<uint32_t>(i); },
        [&](uint32_t v) {
            welding.position_of[v] = static_cast<uint32_t>(welding.first_vertex.size());
            welding.first_vertex.push_back(v);
        },
        [&](uint32_t v, uint32_t first) { welding.position_of[v] = welding.position_of[first]; });
    return welding;
}

std::vector<uint32_t> weld_vertices(std::span<const MeshVertex> vertices, const PositionWelding& positions) {
    // Equal vertices share a position: only those at a position with others are looked up.
    std::vector<uint32_t> at_position(positions.first_vertex.size(), 0);
    for (const uint32_t p : positions.position_of) ++at_position[p];
    std::vector<uint32_t> representative(vertices.size());
    std::vector<uint32_t> shared;
    for (uint32_t v = 0; v < vertices.size(); ++v) {
        representative[v] = v;
        if (at_position[positions.position_of[v]] > 1) shared.push_back(v);
    }
    weld<16>(
        vertices, shared.size(), [&](size_t i) { return shared[i]; }, [](uint32_t) {}, [&](uint32_t v, uint32_t first) { representative[v] = first; });
    return representative;
}

}  // namespace zerel
