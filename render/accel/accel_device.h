// What hardware ray-tracing maintenance needs of the device: bottom- and top-level structures,
// the limits that bound them, and a recording stand-in used where no ray-query device exists.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/math/vec.h"

namespace zerel::render {

// One bottom-level structure; instances share it by reference.
struct Blas {
    virtual ~Blas() = default;
    uint32_t primitives = 0;
    uint32_t geometries = 0;
};
using BlasRef = std::shared_ptr<const Blas>;

// Geometry flags of a BLAS build.
enum class GeometryFlags : uint8_t { None, Opaque, NoDuplicateAnyHit };

struct BlasGeometry {
    uint32_t first_vertex = 0;
    uint32_t vertex_count = 0;
    GeometryFlags flags = GeometryFlags::Opaque;
};

struct TlasInstance {
    BlasRef blas;
    std::array<float, 12> transform{};  // 3 × 4, row-major
    uint32_t custom = 0;
    uint8_t mask = 0;
    bool operator==(const TlasInstance&) const = default;
};

struct Tlas {
    virtual ~Tlas() = default;
    std::string label;
    std::vector<std::optional<TlasInstance>> slots;
};

struct AccelLimits {
    uint64_t max_blas_primitives = 1u << 29;
    uint32_t max_blas_geometries = 1u << 24;
    uint64_t max_instances = 1u << 24;
};

class AccelDevice {
public:
    virtual ~AccelDevice() = default;
    virtual const AccelLimits& limits() const = 0;
    // One buffer of xyz positions shared by every BLAS built before the next submit.
    virtual void upload_positions(const std::string& label, const std::vector<Vec3>& positions) = 0;
    virtual BlasRef build_blas(const std::string& label, const std::vector<BlasGeometry>& geometries) = 0;
    // One box from (-0.5, -0.5, -0.5) to (0.5, 0.5, 0.5), for procedural instances.
    virtual BlasRef build_box_blas(const std::string& label) = 0;
    virtual std::unique_ptr<Tlas> create_tlas(const std::string& label, uint32_t capacity) = 0;
    virtual void build_tlas(Tlas& tlas, const std::string& encoder) = 0;
    virtual void submit(const std::string& encoder) = 0;
};

// Records every call; stands in for the device in tests and where ray queries are missing.
class RecordingAccelDevice final : public AccelDevice {
public:
    explicit RecordingAccelDevice(AccelLimits limits = {}) : limits_(limits) {}
    const AccelLimits& limits() const override { return limits_; }
    void upload_positions(const std::string& label, const std::vector<Vec3>& positions) override {
        calls.push_back("positions " + label + " " + std::to_string(positions.size()));
        last_positions = positions;
    }
    BlasRef build_blas(const std::string& label, const std::vector<BlasGeometry>& geometries) override {
        auto blas = std::make_shared<Blas>();
        blas->geometries = static_cast<uint32_t>(geometries.size());
        for (const auto& g : geometries) blas->primitives += g.vertex_count / 3;
        labels.insert_or_assign(blas.get(), label);
        last_geometries = geometries;
        calls.push_back("blas " + label);
        return blas;
    }
    BlasRef build_box_blas(const std::string& label) override {
        return build_blas(label, {{0, 3, GeometryFlags::None}});
    }
    std::unique_ptr<Tlas> create_tlas(const std::string& label, uint32_t capacity) override {
        calls.push_back("create " + label + " " + std::to_string(capacity));
        auto tlas = std::make_unique<Tlas>();
        tlas->label = label;
        tlas->slots.resize(capacity);
        return tlas;
    }
    void build_tlas(Tlas& tlas, const std::string& encoder) override {
        calls.push_back("build " + tlas.label + " on " + encoder);
    }
    void submit(const std::string& encoder) override { calls.push_back("submit " + encoder); }

    std::vector<std::string> calls;
    std::vector<Vec3> last_positions;
    std::vector<BlasGeometry> last_geometries;
    std::map<const Blas*, std::string> labels;  // of every BLAS built

private:
    AccelLimits limits_;
};

}  // namespace zerel::render
