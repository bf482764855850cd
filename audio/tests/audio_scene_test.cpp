// The engine's view of a scene: one entity per object in list order, placed
// at its world position.
#include "audio/audio_scene.h"

#include <gtest/gtest.h>

#include "core/scene/scene.h"

namespace zerel {
namespace {

TEST(AudioEntities, WorldPositionsInListOrder) {
    Scene scene;
    auto add = [&](uint32_t id, std::string name, Vec3 position, std::optional<uint32_t> parent) {
        Object object;
        object.id = id;
        object.name = std::move(name);
        object.transform.position = position;
        object.parent = parent;
        scene.objects.push_back(std::move(object));
        return &scene.objects.back();
    };
    add(3, "Child", {1, 0, 0}, 1)->audio = AudioSource{};
    add(1, "Parent", {2, 0, 5}, std::nullopt)->transform.rotation = {0, 90, 0};
    add(2, "Orphan", {0, 4, 0}, 99);

    struct Expected {
        uint32_t id;
        std::string_view name;
        std::array<float, 3> position;
        bool audio;
    };
    // A quarter turn about y carries the child's local +x to world -z.
    const Expected expected[] = {
        {3, "Child", {2, 0, 4}, true},
        {1, "Parent", {2, 0, 5}, false},
        {2, "Orphan", {0, 4, 0}, false},
    };
    const std::vector<AudioEntity> entities = audio_entities(scene);
    ASSERT_EQ(entities.size(), 3u);
    for (size_t i = 0; i < entities.size(); ++i) {
        EXPECT_EQ(entities[i].id, expected[i].id) << i;
        EXPECT_EQ(entities[i].name, expected[i].name) << i;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(entities[i].position[k], expected[i].position[k], 1e-6f) << i;
        EXPECT_EQ(entities[i].audio != nullptr, expected[i].audio) << i;
    }
    EXPECT_EQ(entities[0].audio, &*scene.objects[0].audio);

    // Without hierarchy the positions are the transforms', bit for bit.
    scene.objects[0].parent.reset();
    scene.objects[2].parent.reset();
    scene.objects[0].transform.position = {0.1f, 0.2f, 0.3f};
    EXPECT_EQ(audio_entities(scene)[0].position, (std::array<float, 3>{0.1f, 0.2f, 0.3f}));
}

}  // namespace
}  // namespace zerel
