// Writing and reading the payload blocks in their fixed order.
#include "core/model/model_payload.h"

#include <bit>
#include <cassert>
#include <cstring>
#include <limits>

namespace zerel {

namespace {

constexpr uint64_t kVertexBytes = sizeof(MeshVertex);
constexpr uint64_t kIndexBytes = sizeof(uint32_t);

// Tests before adding, since the sum itself would wrap: with b = 10, an a above 2^64 - 11 yields
// the maximum instead of a small number.
uint64_t saturating_add(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// The size must not be zero, as it divides. For size 4 the largest count still multiplied is 2^62
// - 1.
uint64_t saturating_mul(uint64_t count, uint64_t size) {
    return count > std::numeric_limits<uint64_t>::max() / size ? std::numeric_limits<uint64_t>::max()
                                                               : count * size;
}

// Both element types are plain 32-bit words: the payload is their
// little-endian bytes, which on a little-endian machine are the memory bytes.
template <typename Bytes, typename T>
void put(Bytes& out, const std::vector<T>& items) {
    // The big-endian branch walks whole 32-bit words and would drop the tail of any other element
    // size.
    static_assert(sizeof(T) % 4 == 0);
    std::size_t at = out.size();
    out.resize(at + items.size() * sizeof(T));
    if constexpr (std::endian::native == std::endian::little) {
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!items.empty()) std::memcpy(out.data() + at, items.data(), items.size() * sizeof(T));
    } else {
        const auto* words = reinterpret_cast<const uint32_t*>(items.data());
        // Shifts out the low byte first: the word 0x01020304 is written as 04 03 02 01.
        for (std::size_t w = 0; w < items.size() * sizeof(T) / 4; ++w)
            for (int b = 0; b < 4; ++b) out[at + w * 4 + b] = static_cast<uint8_t>(words[w] >> (8 * b));
    }
}

// Hands out typed copies from the front of the payload in call order. It holds only a view, so the
// bytes must outlive the reader.
class PayloadReader {
public:
    explicit PayloadReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    template <typename T>
    std::vector<T> take(uint64_t count) {
        std::vector<T> items(count);
        std::size_t size = count * sizeof(T);
        assert(size <= bytes_.size() - at_);
        if constexpr (std::endian::native == std::endian::little) {
            if (size != 0) std::memcpy(items.data(), bytes_.data() + at_, size);
        } else {
            auto* words = reinterpret_cast<uint32_t*>(items.data());
            for (std::size_t w = 0; w < size / 4; ++w) {
                const uint8_t* p = bytes_.data() + at_ + w * 4;
                // The top byte is widened before its shift, because 128 or more shifted by 24 does
                // not fit a signed int.
                words[w] = p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
            }
        }
        at_ += size;
        return items;
    }

private:
    std::span<const uint8_t> bytes_;
    std::size_t at_ = 0;
};

}  // namespace

BinaryHeader binary_header_of(const ModelAsset& asset) {
    BinaryHeader header{.name = asset.name, .parts = {}, .rig = asset.rig};
    header.parts.reserve(asset.parts.size());
    for (const auto& part : asset.parts) {
        BinaryPart binary{.name = part.name,
                          .vertices = part.vertices.size(),
                          .indices = part.indices.size(),
                          .transform = part.transform,
                          .material = part.material,
                          .lods = {}};
        for (const auto& lod : part.lods) {
            BinaryLod level{.indices = lod.indices.size(), .error = lod.error, .standin = std::nullopt};
            if (lod.standin)
                level.standin = BinaryStandIn{.vertices = lod.standin->vertices.size(),
                                              .albedo = lod.standin->albedo,
                                              .normal = lod.standin->normal,
                                              .source = lod.standin->source,
                                              .depth = lod.standin->depth};
            binary.lods.push_back(std::move(level));
        }
        header.parts.push_back(std::move(binary));
    }
    return header;
}

uint64_t part_payload_size(const BinaryPart& part) {
    uint64_t size = saturating_add(saturating_mul(part.vertices, kVertexBytes),
                                   saturating_mul(part.indices, kIndexBytes));
    for (const auto& lod : part.lods) {
        size = saturating_add(size, saturating_mul(lod.indices, kIndexBytes));
        if (lod.standin) size = saturating_add(size, saturating_mul(lod.standin->vertices, kVertexBytes));
    }
    return size;
}

LargeVector<uint8_t> build_payload(const ModelAsset& asset) {
    uint64_t total = 0;
    for (const auto& part : binary_header_of(asset).parts)
        total = saturating_add(total, part_payload_size(part));
    LargeVector<uint8_t> out;
    out.reserve(total);
    for (const auto& part : asset.parts) {
        put(out, part.vertices);
        put(out, part.indices);
        for (const auto& lod : part.lods) put(out, lod.indices);
        for (const auto& lod : part.lods)
            if (lod.standin) put(out, lod.standin->vertices);
    }
    return out;
}

std::vector<uint8_t> build_payload_start(const ModelAsset& asset) {
    std::vector<uint8_t> out;
    if (asset.parts.empty()) return out;
    const MeshPart& first = asset.parts.front();
    out.reserve(first.vertices.size() * kVertexBytes + first.indices.size() * kIndexBytes);
    put(out, first.vertices);
    put(out, first.indices);
    return out;
}

std::vector<MeshPart> parts_from_payload(const BinaryHeader& header, std::span<const uint8_t> payload) {
    PayloadReader reader(payload);
    std::vector<MeshPart> parts;
    parts.reserve(header.parts.size());
    for (const auto& binary : header.parts) {
        // Braced initializers run in the order written, and each take moves the reader on, so
        // vertices must stay ahead of indices here.
        MeshPart part{.name = binary.name,
                      .vertices = reader.take<MeshVertex>(binary.vertices),
                      .indices = reader.take<uint32_t>(binary.indices),
                      .transform = binary.transform,
                      .material = binary.material,
                      .lods = {}};
        for (const auto& level : binary.lods)
            part.lods.push_back(MeshLod{.indices = reader.take<uint32_t>(level.indices),
                                        .error = level.error,
                                        .standin = std::nullopt});
        // The second pass mirrors build_payload. part.lods already has one entry per header level,
        // so i addresses the same level in both lists.
        for (std::size_t i = 0; i < binary.lods.size(); ++i) {
            const auto& standin = binary.lods[i].standin;
            if (!standin) continue;
            part.lods[i].standin = MeshStandIn{.vertices = reader.take<MeshVertex>(standin->vertices),
                                               .albedo = standin->albedo,
                                               .normal = standin->normal,
                                               .source = standin->source,
                                               .depth = standin->depth};
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

}  // namespace zerel
