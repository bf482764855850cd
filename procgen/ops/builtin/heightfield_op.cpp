// The heightfield op: a terrain grid cut into tiles of at most 256 x 256
// cells, one generated model asset and one Mesh entity per tile.
#include "procgen/ops/builtin/heightfield_op.h"

#include <algorithm>
#include <cmath>

#include "core/model/model_validation.h"
#include "core/saturating_cast.h"
#include "procgen/ops/builtin/builtin_op.h"

namespace zerel {

namespace {

// Builds terrain meshes by sampling one continuous height function on a grid centred on the node.
// terrain_height sums octaves of value_noise, which blends hashed lattice_value corners, then
// pulls the result toward the flatten points. evaluate sizes the grid, fills a TerrainShape from
// the parameters and samples heights and normals tile by tile. Height depends only on the shape
// and the position, so no tile needs data from its neighbours.
float smoothstep_weight(float t) { return t * t * (3.0f - 2.0f * t); }

class HeightfieldOp final : public BuiltinOp {
public:
    HeightfieldOp()
        : BuiltinOp("heightfield", "Terrain",
                    "Terrain mesh from fBm noise, with flattened regions, split into tiles") {}
    // These ranges do not bound the grid: the defaults give 64 / 0.5 = 128 cells per side, but
    // 10000 m at 0.05 gives about 200000, so evaluate checks the count itself.
    std::vector<ParamSpec> params() const override {
        const auto real = [](double min, double max, double step, double value, const char* name,
                             const char* label, const char* doc) {
            return ParamSpec{ParamKind::real(min, max, step), JsonValue(value), name, label, doc};
        };
        const std::array<ParamSpec, 2> surface = colour_and_roughness_params({0.3, 0.38, 0.2}, 0.9);
        return {
            real(1.0, 10000.0, 1.0, 64.0, "size_x", "Size X", "Width along X, meters"),
            real(1.0, 10000.0, 1.0, 64.0, "size_z", "Size Z", "Depth along Z, meters"),
            real(0.05, 100.0, 0.05, 0.5, "cell_size", "Cell size", "Grid spacing, meters"),
            real(0.0, 1000.0, 0.1, 4.0, "amplitude", "Amplitude",
                 "Height of the noise above and below the node, meters"),
            real(1.0, 10000.0, 1.0, 24.0, "wavelength", "Wavelength", "Size of the largest hills, meters"),
            ParamSpec{ParamKind::integer(1, 8), JsonValue(4), "octaves", "Octaves",
                      "Noise layers, each half the size of the previous"},
            ParamSpec::points("flatten", "Flatten", "Points [x, height, z] the terrain is flattened to", {}),
            real(0.1, 1000.0, 0.1, 4.0, "flatten_radius", "Flatten radius",
                 "Fully flat radius around each flatten point; it blends back over the same distance"),
            surface[0],
            surface[1],
        };
    }
    Result<OpOutput> evaluate(OpRequest& request, const Params& params) const override;
};

// Reads a missing parameter as 0. terrain_height divides by wavelength and flatten_radius, so
// those two must be present and nonzero.
float number_param(const Params& params, std::string_view name) {
    const JsonValue* value = params.find(name);
    return value == nullptr ? 0.0f : number_as_f32(*value);
}

Result<OpOutput> HeightfieldOp::evaluate(OpRequest& request, const Params& params) const {
    const float size_x = params.get_float("size_x");
    const float size_z = params.get_float("size_z");
    const float cell = params.get_float("cell_size");
    // Rounding up here and dividing the size by the count below makes the cells fit exactly: size
    // 10 with cell 3 gives 4 cells of 2.5.
    const uint64_t nx = std::max<uint64_t>(saturating_cast<uint64_t>(std::ceil(size_x / cell)), 1);
    const uint64_t nz = std::max<uint64_t>(saturating_cast<uint64_t>(std::ceil(size_z / cell)), 1);
    // Testing each side first keeps the product from wrapping, as both factors are then at most
    // 2^22.
    if (nx > kMaxTerrainCells || nz > kMaxTerrainCells || nx * nz > kMaxTerrainCells) {
        return make_error("Terrain of {} × {} cells exceeds {}; raise cell_size", nx, nz, kMaxTerrainCells);
    }
    const float dx = size_x / static_cast<float>(nx);
    const float dz = size_z / static_cast<float>(nz);
    Material material;
    const Vec3 colour = params.vec3("color");
    material.color = {colour.x, colour.y, colour.z};
    material.metallic = 0.0f;
    material.roughness = params.get_float("roughness");

    TerrainShape shape;
    shape.seed = request.seed;
    shape.amplitude = number_param(params, "amplitude");
    shape.wavelength = number_param(params, "wavelength");
    shape.octaves = params.get_int("octaves");
    shape.flatten = params.points("flatten");
    shape.flatten_radius = number_param(params, "flatten_radius");

    OpOutput output;
    // Rounds up, so the last tile takes the remainder: 600 cells give tiles of 256, 256 and 88.
    const uint64_t tiles_x = (nx + kTerrainTileCells - 1) / kTerrainTileCells;
    const uint64_t tiles_z = (nz + kTerrainTileCells - 1) / kTerrainTileCells;
    for (uint64_t tz = 0; tz < tiles_z; ++tz) {
        for (uint64_t tx = 0; tx < tiles_x; ++tx) {
            const uint64_t i0 = tx * kTerrainTileCells;
            const uint64_t j0 = tz * kTerrainTileCells;
            const uint64_t cx = std::min<uint64_t>(nx - i0, kTerrainTileCells);
            const uint64_t cz = std::min<uint64_t>(nz - j0, kTerrainTileCells);
            const std::string key = fmt::format("t{}.{}", tx, tz);
            MeshPart part;
            part.name = "terrain";
            part.material = material;
            part.vertices.reserve((cx + 1) * (cz + 1));
            // Both bounds are inclusive, so neighbouring tiles each hold their shared edge.
            // Positions come from the global i and j, which makes the duplicated vertices
            // identical and leaves no crack.
            for (uint64_t j = j0; j <= j0 + cz; ++j) {
                for (uint64_t i = i0; i <= i0 + cx; ++i) {
                    const float x = static_cast<float>(i) * dx - size_x / 2.0f;
                    const float z = static_cast<float>(j) * dz - size_z / 2.0f;
                    // Central differences give the negated slopes, and (gx, 1, gz) normalized is
                    // the upward normal. Sampling the height function past the tile border, rather
                    // than averaging triangles, keeps shading continuous across seams.
                    const float gx =
                        -(terrain_height(shape, x + dx, z) - terrain_height(shape, x - dx, z)) / (2.0f * dx);
                    const float gz =
                        -(terrain_height(shape, x, z + dz) - terrain_height(shape, x, z - dz)) / (2.0f * dz);
                    const float k = 1.0f / std::sqrt(gx * gx + 1.0f + gz * gz);
                    MeshVertex vertex;
                    vertex.position = {x, terrain_height(shape, x, z), z};
                    vertex.normal = {gx * k, k, gz * k};
                    vertex.uv = {x, z};
                    part.vertices.push_back(vertex);
                }
            }
            const uint32_t stride = static_cast<uint32_t>(cx + 1);
            part.indices.reserve(cx * cz * 6);
            for (uint32_t r = 0; r < cz; ++r) {
                for (uint32_t c = 0; c < cx; ++c) {
                    // Rows step along Z and columns along X, so both triangles wind to face +Y. A
                    // full tile has 257 * 257 = 66049 vertices, too many for 16-bit indices.
                    const uint32_t a = r * stride + c;
                    part.indices.insert(part.indices.end(),
                                        {a, a + stride, a + 1, a + 1, a + stride, a + stride + 1});
                }
            }
            ZEREL_TRY(finalize_mesh_part(part, false));
            ModelAsset asset;
            asset.name = "Terrain " + key;
            asset.parts.push_back(std::move(part));
            GeneratedMesh mesh = ZEREL_TRY(request.register_mesh(std::move(asset)));
            output.items.push_back(
                Item{key, mesh_part_object("Terrain " + key, mesh.path, *mesh.asset, 0), {}});
        }
    }
    return output;
}

}  // namespace

// Hashes the seed and coordinates, so no lattice is stored. Going through uint32_t gives negative
// coordinates a defined pattern, -1 becoming 0xFFFFFFFF, and keeps each product within 64 bits.
float lattice_value(uint64_t s, int32_t i, int32_t j) {
    const uint64_t ui = static_cast<uint32_t>(i);
    const uint64_t uj = static_cast<uint32_t>(j);
    uint64_t h = s ^ (uj * 0xD8163841ull) ^ (ui * 0x8DA6B343ull);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    // 24 bits fit a float exactly, so the result cannot round up to 1.
    return static_cast<float>(h >> 40) * 0x1p-24f;
}

float value_noise(uint64_t s, float x, float z) {
    // floor, unlike truncation, keeps the fraction nonnegative: x = -0.25 lies in cell -1 at 0.75.
    const float fi = std::floor(x);
    const float fj = std::floor(z);
    const float tx = x - fi;
    const float tz = z - fj;
    const int32_t i = saturating_cast<int32_t>(fi);
    const int32_t j = saturating_cast<int32_t>(fj);
    // Adding as unsigned lets a coordinate saturated at the int32_t maximum wrap instead of
    // overflowing a signed int.
    const int32_t i1 = static_cast<int32_t>(static_cast<uint32_t>(i) + 1u);
    const int32_t j1 = static_cast<int32_t>(static_cast<uint32_t>(j) + 1u);
    const float sx = smoothstep_weight(tx);
    const float sz = smoothstep_weight(tz);
    const float v00 = lattice_value(s, i, j);
    const float v10 = lattice_value(s, i1, j);
    const float v01 = lattice_value(s, i, j1);
    const float v11 = lattice_value(s, i1, j1);
    const float p = v00 + (v10 - v00) * sx;
    const float q = v01 + (v11 - v01) * sx;
    return p + (q - p) * sz;
}

float terrain_height(const TerrainShape& shape, float x, float z) {
    const uint64_t s0 = shape.seed * 0xCB1AB31Full;
    float f = 1.0f / shape.wavelength;
    float w = 1.0f;
    float sum = 0.0f;
    float weights = 0.0f;
    for (int64_t k = 0; k < shape.octaves; ++k) {
        sum = sum + (value_noise(s0 + static_cast<uint64_t>(k) * 0x188ABEEADBF1ull, x * f, z * f) - 0.5f) * w;
        weights = weights + w;
        w = w * 0.5f;
        f = f * 2.0f;
    }
    // Dividing by the weight sum keeps the noise within -1 to 1 whatever the octave count; with no
    // octaves the base is flat. Four octaves that all read 0.75 give 2 * 0.46875 / 1.875 = 0.5, or
    // 2 m at amplitude 4.
    float h = weights > 0.0f ? 2.0f * sum / weights : 0.0f;
    h = h * shape.amplitude;
    const float r = shape.flatten_radius;
    // Points apply in order, so a later one wins where flat zones overlap. With radius 4, a
    // distance up to 4 takes the point's height, 6 lands halfway, and 8 or more leaves the terrain
    // alone.
    for (const Vec3& p : shape.flatten) {
        const float ddx = x - p.x;
        const float ddz = z - p.z;
        const float d = std::sqrt(ddx * ddx + ddz * ddz);
        const float t = std::clamp((d - r) / r, 0.0f, 1.0f);
        h = h + (p.y - h) * (1.0f - smoothstep_weight(t));
    }
    return h;
}

const GeneratorOp& heightfield_op() {
    static const HeightfieldOp op;
    return op;
}

}  // namespace zerel
