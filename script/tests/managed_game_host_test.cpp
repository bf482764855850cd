// The managed host against a stand-in libhostfxr.so: finding hostfxr, the
// start sequence and its failures, one host per process, and the game calls.
#include "script/managed_game_host.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/trust/trust_record.h"
#include "script/gameplay_host.h"
#include "script/tests/fake_hostfxr/fake_hostfxr_log.h"
#include "script/tests/test_folder.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

TEST(HostfxrSearch, VersionKeys) {
    // Pieces compare as numbers: as text, "9" would sort after "10".
    EXPECT_TRUE(hostfxr_version_less("9.0.2", "10.0.0-preview.1"));
    EXPECT_TRUE(hostfxr_version_less("8.0.11", "9.0.2"));
    EXPECT_TRUE(hostfxr_version_less("10.0", "10.0.0"));     // a prefix is smaller
    // With x read as 0 the two versions are equal, so neither is less.
    EXPECT_FALSE(hostfxr_version_less("10.0.x", "10.0.0"));  // a piece that is no number counts as 0
    EXPECT_TRUE(hostfxr_version_less("4294967296", "1"));    // beyond u32: 0
}

TEST(HostfxrSearch, Order) {
    TempDir dir = test_folder();
    const fs::path root = dir.path();
    for (const char* version : {"8.0.11", "9.0.2", "10.0.0-preview.1"})
        write_text(root / "newest/host/fxr" / version / "libhostfxr.so", "");
    // A version folder with no library in it, for the case where a root has to be passed over.
    fs::create_directories(root / "empty/host/fxr/9.0.0");
    write_text(root / "tool/host/fxr/7.0.0/libhostfxr.so", "");
    write_text(root / "tool/dotnet", "");
    fs::create_directories(root / "bin");
    // Nothing like host/fxr lies beside bin, so version 7.0.0 is found only if the link is
    // followed to the tool folder.
    fs::create_symlink(root / "tool/dotnet", root / "bin/dotnet");
    write_text(root / "home/.dotnet/host/fxr/6.0.0/libhostfxr.so", "");

    struct Case {
        const char* label;
        HostfxrSearch search;
        std::string expected;  // empty: not found
    };
    const std::string none;
    // The cases go down the order of preference. Several also fill in a later place, such as home
    // beside dotnet_root, to show that the earlier one wins.
    const std::vector<Case> cases = {
        {"the variable wins, unchecked",
         {.zerel_hostfxr = "/missing/libhostfxr.so", .prail_hostfxr = "/other"},
         "/missing/libhostfxr.so"},
        {"the older variable", {.prail_hostfxr = "/other"}, "/other"},
        {"the newest version of DOTNET_ROOT",
         {.dotnet_root = (root / "newest").string(), .home = (root / "home").string()},
         (root / "newest/host/fxr/10.0.0-preview.1/libhostfxr.so").string()},
        {"a root without a library is skipped",
         {.dotnet_root = (root / "empty").string(), .system_roots = {root / "missing", root / "newest"}},
         (root / "newest/host/fxr/10.0.0-preview.1/libhostfxr.so").string()},
        {"the dotnet on PATH, links resolved",
         {.path = "/nowhere:" + (root / "bin").string(), .home = (root / "home").string()},
         (root / "tool/host/fxr/7.0.0/libhostfxr.so").string()},
        {"the home folder last",
         {.path = "/nowhere", .home = (root / "home").string()},
         (root / "home/.dotnet/host/fxr/6.0.0/libhostfxr.so").string()},
        {"nothing", {.home = (root / "nobody").string()}, none},
    };
    for (const Case& c : cases) {
        auto found = find_hostfxr(c.search);
        // An empty path stands for a search that must fail, and each such case expects the same
        // message.
        if (c.expected.empty()) {
            ASSERT_FALSE(found.ok()) << c.label;
            EXPECT_EQ(found.error().message(),
                      ".NET hostfxr was not found. Install .NET 10 or set DOTNET_ROOT / ZEREL_HOSTFXR");
        } else {
            ASSERT_TRUE(found.ok()) << c.label << ": " << found.error().one_line();
            EXPECT_EQ(found->string(), c.expected) << c.label;
        }
    }
}

// Each test gets its own trust record and a bridge whose runtime
// configuration carries the stand-in's knobs.
class ManagedHost : public ::testing::Test {
protected:
    void SetUp() override {
        save("XDG_CONFIG_HOME", config_.path().string());
        save("ZEREL_HOSTFXR", ZEREL_FAKE_HOSTFXR);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    void save(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }

    // A trusted bridge in <project>/.zerel/managed with these knobs.
    fs::path bridge(std::string_view knobs) {
        const fs::path folder = project_.path() / ".zerel" / "managed";
        write_text(folder / "ZEREL.Managed.dll", "bridge");
        write_text(folder / "ZEREL.Managed.runtimeconfig.json", fmt::format("{{\"knobs\": \"{}\"}}", knobs));
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and
        // this function returns a path.
        EXPECT_TRUE(trust_library(folder / "ZEREL.Managed.dll").ok());
        return folder / "ZEREL.Managed.dll";
    }
    fs::path game_assembly(std::string_view name = "Game.dll") {
        const fs::path path = project_.path() / ".zerel" / "scripts" / name;
        write_text(path, "game");
        EXPECT_TRUE(trust_library(path).ok());
        return path;
    }
    // Reads the record of the library the host is using. RTLD_NOLOAD yields a handle only if the
    // library is already loaded, so a host must be alive when this is called.
    static const FakeHostfxrLog& log() {
        void* library = dlopen(ZEREL_FAKE_HOSTFXR, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(library, nullptr);
        const auto log_of = reinterpret_cast<FakeHostfxrLogFn>(dlsym(library, "fake_hostfxr_log"));
        const FakeHostfxrLog& record = *log_of();
        // Gives back just the reference taken above. The returned record lies inside the library
        // and stays valid only while the host keeps it loaded.
        dlclose(library);
        return record;
    }

    TempDir config_ = test_folder();
    TempDir project_ = test_folder();
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ManagedHost, StartFailures) {
    struct Case {
        const char* label;
        std::string knobs;
        std::string message;
    };
    // Each row breaks a different step of the start. A null handle counts as a failure even though
    // the result code is 0, hence the message ending in 0x00000000. The other codes come back with
    // the same 32 bits that the knob set.
    const std::vector<Case> cases = {
        {"ABI 6", "fake-abi=6", "Managed script ABI mismatch; rebuild with this engine's SDK"},
        {"initialization fails", "fake-init=0x80008089", "hostfxr initialization failed: 0x80008089"},
        {"no handle", "fake-init-null=1", "hostfxr initialization failed: 0x00000000"},
        {"no delegate", "fake-delegate=0x80008081", ".NET delegate failed: 0x80008081"},
        {"a method is missing", "fake-missing=Tick", "Resolving Tick failed: 0x80070002"},
    };
    for (const Case& c : cases) {
        // Every pass writes its configuration to the same path, so the knobs of the previous case
        // are replaced.
        auto host = ManagedGameHost::start(bridge(c.knobs));
        ASSERT_FALSE(host.ok()) << c.label;
        EXPECT_EQ(host.error().message(), c.message) << c.label;
        // With RTLD_NOLOAD a null result means that the library is no longer in the process, so
        // the failed start gave up its reference.
        EXPECT_EQ(dlopen(ZEREL_FAKE_HOSTFXR, RTLD_NOW | RTLD_NOLOAD), nullptr)
            << c.label << ": hostfxr stays loaded";
    }
    // Every failure freed the slot: a good start succeeds afterwards.
    EXPECT_TRUE(ManagedGameHost::start(bridge("")).ok());

    auto missing = ManagedGameHost::start(project_.path() / "nowhere" / "ZEREL.Managed.dll");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "Build ZEREL.Managed first");

    const fs::path untrusted = project_.path() / "other" / "ZEREL.Managed.dll";
    // The file exists but trust_library was not called for it, so the refusal is about trust and
    // not about a missing bridge.
    write_text(untrusted, "someone else's bridge");
    auto refused = ManagedGameHost::start(untrusted);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message().find("was not built or allowed by this user"), std::string::npos);

    save("ZEREL_HOSTFXR", (project_.path() / "no-such-libhostfxr.so").string());
    // This bridge is present and trusted, so what fails here is loading the library named by the
    // variable.
    auto no_library = ManagedGameHost::start(bridge(""));
    ASSERT_FALSE(no_library.ok());
    EXPECT_TRUE(no_library.error().message().starts_with("Could not load ")) << no_library.error().message();
}

TEST_F(ManagedHost, OneHostPerProcess) {
    const fs::path path = bridge("");
    auto first = ManagedGameHost::start(path);
    ASSERT_TRUE(first.ok()) << first.error().one_line();
    auto second = ManagedGameHost::start(path);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message(), "Only one managed script host may be active per process");
    // Calls reset on the host itself, through the pointer held in the result.
    EXPECT_TRUE((*first)->reset().ok());  // the first host is untouched

    const FakeHostfxrLog& record = log();
    // Still 1 after two starts: the second was turned down before it reached hostfxr.
    EXPECT_EQ(record.initialized, 1);
    // The hosting handle is closed while the host lives on; the resolved functions do not need it.
    EXPECT_EQ(record.closed, 1);
    EXPECT_EQ(record.resolved, 12);
    EXPECT_EQ(record.bad_delegate_type, 0);
    // The expected paths are canonical, because the host passes resolved paths on and the
    // temporary folder may lie behind a link.
    EXPECT_EQ(std::string(record.runtime_config),
              (fs::canonical(path).parent_path() / "ZEREL.Managed.runtimeconfig.json").string());
    EXPECT_EQ(std::string(record.assembly), fs::canonical(path).string());
    EXPECT_EQ(std::string(record.type_name), "ZEREL.Managed.NativeBridge, ZEREL.Managed");

    // Resets the owning pointer, unlike the call on the host above, and so destroys the first
    // host. The record is read before this point because it lives in the library that host holds.
    first->reset();
    auto again = ManagedGameHost::start(path);
    EXPECT_TRUE(again.ok()) << "a host started after the first was dropped";
}

TEST_F(ManagedHost, GameCalls) {
    auto started = ManagedGameHost::start(bridge("fake-animations=129"));
    ASSERT_TRUE(started.ok()) << started.error().one_line();
    ManagedGameHost& host = **started;
    ASSERT_TRUE(host.load_assembly(game_assembly()).ok());
    // Calling game_assembly again writes the same file and returns the same path, so the
    // comparison holds.
    EXPECT_EQ(std::string(log().loaded_game), fs::canonical(game_assembly()).string());
    auto broken = host.load_assembly(game_assembly("broken.dll"));
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().message(), "C# runtime: Could not load the game assembly");

    std::vector<BodyState> bodies(3);
    for (uint32_t i = 0; i < 3; ++i) {
        bodies[i].id = i + 1;
        bodies[i].scale = {1, 1, 1};
    }
    // Binds entity 2, which is bodies[1] because ids here start at 1.
    const std::vector<ScriptBinding> scripted = {{2, "Sandbox.Spin"}};
    ASSERT_TRUE(host.bind_scene(scripted, true).ok());
    // 60 steps of 1/60 at 35 per unit add up to 35. The check allows a small difference, since the
    // float sums round.
    for (int i = 1; i <= 60; ++i) ASSERT_TRUE(host.tick(bodies, 1.0f / 60.0f, i / 60.0, 0).ok());
    EXPECT_NEAR(bodies[1].rotation[1], 35.0f, 0.001f);
    EXPECT_EQ(bodies[0].rotation[1], 0.0f);

    ViewState view{};
    view.fov = 75.0f;
    view.keys = 1;
    view.active = 1;
    ASSERT_TRUE(host.frame(bodies, {}, view, 0.005f, 0.005).ok());
    // Key bit 0 moves the view by -3.5 per unit of step: -3.5 * 0.005 = -0.0175.
    EXPECT_NEAR(view.position[2], -0.0175f, 1e-6f);

    // Taken as a baseline, because the successful bind above may have added to the count already.
    const int resets = log().resets;
    const std::vector<ScriptBinding> unknown = {{1, "Sandbox.Spin"}, {2, "Nope"}, {3, "Sandbox.Spin"}};
    auto bind = host.bind_scene(unknown, false);
    ASSERT_FALSE(bind.ok());
    EXPECT_EQ(bind.error().message(), "C# runtime: Unknown C# script 'Nope'");
    EXPECT_EQ(log().resets, resets + 2);

    auto drained = host.drain_animations();
    ASSERT_FALSE(drained.ok());
    // The reported count is refused as a whole; the host does not hand out the part that was
    // written.
    EXPECT_EQ(drained.error().message(), "Invalid managed animation buffer");
    auto effects = host.drain_effects();
    ASSERT_TRUE(effects.ok());
    EXPECT_EQ(effects->count, 0u);
    auto look = host.look_settings();
    ASSERT_TRUE(look.ok());
    EXPECT_EQ(look->max_pitch, 1.45f);
}

TEST_F(ManagedHost, BridgeWithoutEffectsAndShortErrors) {
    auto started = ManagedGameHost::start(bridge("fake-missing=DrainEffects fake-error-length=-5"));
    // DrainEffects is optional: its absence does not stop the start, whereas a missing Tick does
    // in StartFailures.
    ASSERT_TRUE(started.ok()) << started.error().one_line();
    ManagedGameHost& host = **started;
    EXPECT_FALSE(host.has_effects());
    // The true flag says that the scene uses effects, and that alone is refused, even with no
    // script to bind. With false, the bind below gets as far as the script name.
    auto bind = host.bind_scene({}, true);
    ASSERT_FALSE(bind.ok());
    EXPECT_EQ(bind.error().message(),
              "This scene uses particle effects, but the managed bridge has no effects extension. Rebuild "
              "ZEREL.Managed with this engine SDK.");
    auto effects = host.drain_effects();
    ASSERT_TRUE(effects.ok());
    EXPECT_TRUE(effects->buffer.empty());

    const std::vector<ScriptBinding> unknown = {{1, "Nope"}};
    auto failed = host.bind_scene(unknown, false);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "C# runtime: ");
}

TEST_F(ManagedHost, FailedSwitchToNativeKeepsTheManagedHost) {
    const HostRequest managed{
        .backend = HostBackend::Managed, .bridge_assembly = bridge(""), .library = game_assembly()};
    auto loaded = GameplayHost::load(managed);
    ASSERT_TRUE(loaded.ok()) << loaded.error().one_line();
    GameplayHost& host = *loaded;
    Scene scene;
    scene.objects.resize(1);
    scene.objects[0].id = 7;
    scene.objects[0].script = "Sandbox.Spin";
    ASSERT_TRUE(host.bind_scene(scene).ok());

    // The native library does not exist, so the switch fails and the managed host must remain in
    // place with its bindings.
    auto reload =
        host.reload({.backend = HostBackend::Native, .bridge_assembly = {}, .library = "/no/library.so"});
    ASSERT_FALSE(reload.ok());
    EXPECT_EQ(host.backend(), HostBackend::Managed);
    ASSERT_TRUE(host.tick(scene, 1.0f, 0.0, 0).ok());  // still bound
    // One tick with a step of 1 turns the bound object by 35, which a host that had lost its
    // binding would not do.
    EXPECT_EQ(scene.objects[0].transform.rotation.y, 35.0f);
    auto audio = host.drain_audio();
    ASSERT_TRUE(audio.ok());
    EXPECT_EQ(audio->count, 0u);

    // A managed reload loads only the new game assembly into the running host.
    ASSERT_TRUE(host.reload(managed).ok());
    // A second runtime start would have made this 2.
    EXPECT_EQ(log().initialized, 1);

    // A failed assembly load drops the started host and frees the one-host slot.
    loaded = Error("dropped");
    auto broken = GameplayHost::load({.backend = HostBackend::Managed,
                                      .bridge_assembly = managed.bridge_assembly,
                                      .library = game_assembly("broken.dll")});
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().message(), "C# runtime: Could not load the game assembly");
    // Succeeds only if the failed load just above gave up the slot as well.
    EXPECT_TRUE(GameplayHost::load(managed).ok());
}

}  // namespace
}  // namespace zerel
