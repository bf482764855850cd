// The exact results of the quadric simplifier on a few meshes, pinned by
// hashes: the triangle lists after a series of passes, where every removed
// position went, and the chains with their error bits on 1, 2 and 8 threads.
// Any change in which collapses are made, or in their order, shows here, and
// so does any difference between the first queue filled by one thread or several.
#include <bit>
#include <string>

#include <gtest/gtest.h>

#include "core/hash.h"
#include "core/lod/lod_chain.h"
#include "core/lod/quadric_simplifier.h"
#include "core/tests/lod_obj_mesh.h"
#include "core/tests/lod_test_meshes.h"

namespace zerel {
namespace {

uint64_t hash_words(uint64_t hash, const std::vector<uint32_t>& words) {
    hash = fnv1a64_update_le(hash, uint64_t(words.size()));
    for (uint32_t w : words) hash = fnv1a64_update_le(hash, w);
    return hash;
}

// Passes down to 80 %, 60 %, 40 %, 20 %, 10 % and 0 % of the live triangles
// with no error bound; the triangle list after each, then the remap list.
uint64_t collapse_sequence_hash(const MeshPart& part) {
    QuadricSimplifier simplifier(part.vertices, part.indices);
    const uint64_t live = simplifier.live_count();
    simplifier.prime();
    uint64_t hash = kFnv1a64Offset;
    for (uint64_t percent : {80, 60, 40, 20, 10, 0}) {
        simplifier.collapse_until(live * percent / 100);
        hash = hash_words(hash, simplifier.current_indices());
    }
    std::vector<uint32_t> remap;
    for (uint32_t p = 0; p < simplifier.position_count(); ++p) remap.push_back(simplifier.remap(p));
    return hash_words(hash, remap);
}

uint64_t chain_hash(const std::vector<MeshLod>& chain) {
    uint64_t hash = fnv1a64_update_le(kFnv1a64Offset, uint64_t(chain.size()));
    for (const MeshLod& level : chain) {
        hash = hash_words(hash, level.indices);
        hash = fnv1a64_update_le(hash, std::bit_cast<uint32_t>(level.error));
    }
    return hash;
}

MeshPart obj_model(const char* name) {
    return test::read_lod_obj((std::string("/usr/share/assimp/models/OBJ/") + name).c_str());
}

TEST(LodCollapseOrder, ResultsArePinned) {
    struct Case {
        const char* name;
        MeshPart part;
        uint64_t sequence;
        uint64_t chain;
    };
    const Case cases[] = {
        {"flat grid 16x16", test::lod_grid(16, 16), 0xfba1617742772603, 0x39ae7eb6d745236b},
        {"wavy grid 24x20", test::lod_grid(24, 20, 0.6f), 0xc64722638ac29df6, 0xce6d1c6cb44bce6b},
        {"sphere 24x48", test::lod_sphere(24, 48), 0xf1b45fcc33eb9470, 0xefc4b28136c25d67},
        {"hard cube 10", test::lod_hard_cube(10), 0x6a28ae09550f5686, 0x2247e63bbf49824a},
        {"WusonOBJ.obj", obj_model("WusonOBJ.obj"), 0x06ca3ecc8202cc49, 0x8a0cd4ebb43892de},
        {"spider.obj", obj_model("spider.obj"), 0xbed3306a2918881d, 0x665ffb0bd311e662},
        {"regr01.obj", obj_model("regr01.obj"), 0xf073083e9691701f, 0xa8c7f832281a39c5},
        // The benchmark's surfaces of 10,000 and 250,000 triangles.
        {"bumpy surface 10k", test::lod_bumpy_surface(51, 100), 0xf1671c7deb2269f2, 0x23483d19af5573df},
        {"bumpy surface", test::lod_bumpy_surface(), 0xabb775b7374f1d4d, 0xd72529d6127a564a},
        // Large enough for several threads to fill the first queue, with hard edges and corners.
        {"hard cube 60", test::lod_hard_cube(60), 0xf9994a7bf8f850a5, 0xc67a9bd67094036d},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.part.indices.empty());
        const uint64_t sequence = collapse_sequence_hash(c.part);
        uint64_t chains[3] = {};
        const unsigned threads[3] = {1, 2, 8};
        for (int i = 0; i < 3; ++i) {
            auto chain = build_part_lods(c.part, LodOptions{}, false, threads[i]);
            ASSERT_TRUE(chain.ok());
            chains[i] = chain_hash(chain.value());
        }
        EXPECT_EQ(chains[1], chains[0]) << "2 threads";
        EXPECT_EQ(chains[2], chains[0]) << "8 threads";
        EXPECT_EQ(sequence, c.sequence) << std::hex << "sequence 0x" << sequence;
        EXPECT_EQ(chains[0], c.chain) << std::hex << "chain 0x" << chains[0];
    }
}

}  // namespace
}  // namespace zerel
