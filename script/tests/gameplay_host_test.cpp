// The gameplay host over the native fixture library: scene calls, and a
// failed reload that keeps the running module.
#include "script/gameplay_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/trust/trust_record.h"
#include "script/tests/test_folder.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

// Drives one native gameplay host through binding, ticking, framing and two refused operations, on
// a scene of two cubes built by a small helper. The fixture points the configuration folder at a
// temporary one and trusts the fixture library there before the host loads it. The steps of the
// test build on each other: the cube position left by the first tick is the starting point for the
// last check.
Object cube(uint32_t id, Vec3 position, Vec3 scale) {
    Object object;
    object.id = id;
    object.name = fmt::format("Cube {}", id);
    object.transform.position = position;
    object.transform.scale = scale;
    return object;
}

#ifdef ZEREL_FIXTURE_GAME

class Host : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // An unset variable is kept apart from an empty one, so TearDown can unset it again.
        saved_ = old ? std::optional<std::string>(old) : std::nullopt;
        // Must come before trust_library, so that the trust entry goes with the temporary
        // configuration and not the user's own.
        setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
        ASSERT_TRUE(trust_library(ZEREL_FIXTURE_GAME).ok());
    }
    void TearDown() override {
        if (saved_)
            setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    TempDir config_ = test_folder();
    std::optional<std::string> saved_;
};

TEST_F(Host, NativeSceneCalls) {
    auto loaded = GameplayHost::load(
        {.backend = HostBackend::Native, .bridge_assembly = {}, .library = ZEREL_FIXTURE_GAME});
    ASSERT_TRUE(loaded.ok()) << loaded.error().one_line();
    // Refers into loaded, which has to outlive it.
    GameplayHost& host = *loaded;
    EXPECT_EQ(host.backend(), HostBackend::Native);

    Scene scene;
    scene.objects.push_back(cube(1, {0, 0, 0}, {1, 1, 1}));
    scene.objects.push_back(cube(2, {0, 0, 5}, {1, 1, 1}));
    scene.objects[1].script = "Move";
    ASSERT_TRUE(host.bind_scene(scene).ok());
    auto changed = host.tick(scene, 1.0f, 0.0, 1);
    ASSERT_TRUE(changed.ok());
    EXPECT_TRUE(*changed);
    // The script moves its cube by -3.5 for a step of 1: 5 - 3.5 = 1.5. The cube without a script
    // stays at 0.
    EXPECT_EQ(scene.objects[1].transform.position.z, 1.5f);
    EXPECT_EQ(scene.objects[0].transform.position.z, 0.0f);

    ViewState view{};
    view.fov = 75.0f;
    auto framed = host.frame(scene, view, 1.0f, 0.0);
    ASSERT_TRUE(framed.ok()) << framed.error().one_line();

    // A bind that fails leaves the scene as it was.
    scene.objects[0].script = "FailBind";
    auto refused = host.bind_scene(scene);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "Rust gameplay: bind refused");

    // A failed reload keeps the running module.
    auto reload = host.reload(
        {.backend = HostBackend::Native, .bridge_assembly = {}, .library = "/no/such/library.so"});
    ASSERT_FALSE(reload.ok());
    EXPECT_EQ(reload.error().message(), "Build Rust scripts first");
    // Without this the FailBind script would make the next bind fail as well.
    scene.objects[0].script.reset();
    ASSERT_TRUE(host.bind_scene(scene).ok());
    ASSERT_TRUE(host.tick(scene, 1.0f, 0.0, 1).ok());
    // One more tick from 1.5 gives -2.0, so the module still runs and the failed calls in between
    // moved nothing.
    EXPECT_EQ(scene.objects[1].transform.position.z, -2.0f);
}

#endif  // ZEREL_FIXTURE_GAME

}  // namespace
}  // namespace zerel
