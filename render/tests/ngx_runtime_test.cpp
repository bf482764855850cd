// The runtime search, the data folder's checks and the NGX name lists.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/tests/test_folder.h"
#include "render/ngx_bridge/ngx_runtime.h"
#include "render/tests/env_table.h"
#include "render/tests/ngx_fake.h"

namespace zerel::render {
namespace {

namespace fs = std::filesystem;

struct Layout {
    TempDir dir = test_folder();
    fs::path program() const { return dir.path() / "bin"; }
    fs::path sdk() const { return dir.path() / "sdk"; }
    void runtime_beside_program() const { write_text(program() / "nvidia-dlss" / kNgxRuntimeFile, "x"); }
    void runtime_in_sdk() const { write_text(ngx_sdk_paths(sdk()).first / kNgxRuntimeFile, "x"); }
};

// Once ZEREL_DLSS_SDK is set, the search looks nowhere else. The runtime beside the program would
// do, yet the first search fails and names the SDK folder, so a wrong setting is reported and not
// hidden by a fallback.
TEST(NgxRuntime, SdkRootWinsOverTheProgramFolder) {
    Layout layout;
    layout.runtime_beside_program();
    auto found =
        find_ngx_runtime(test::env_of({{"ZEREL_DLSS_SDK", layout.sdk().string()}}), layout.program());
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().one_line(), "NVIDIA Ray Reconstruction runtime not found in " +
                                            (layout.sdk() / "lib" / kNgxSdkPlatform / "rel").string());

    // With the file now in place the same root succeeds. PRAIL_DLSS_SDK points to a folder that
    // does not exist, so success also shows that ZEREL_DLSS_SDK takes precedence when both are
    // set.
    layout.runtime_in_sdk();
    found = find_ngx_runtime(
        test::env_of({{"ZEREL_DLSS_SDK", layout.sdk().string()}, {"PRAIL_DLSS_SDK", "/nowhere"}}),
        layout.program());
    ASSERT_TRUE(found.ok()) << found.error().one_line();
    EXPECT_EQ(found->data_folder, layout.sdk() / "logs");
    EXPECT_EQ(found->runtime_wide, to_wide_path(found->runtime_folder.string()));
}

TEST(NgxRuntime, BesideTheProgramTheDataFolderIsPrivate) {
    Layout layout;
    layout.runtime_beside_program();
    const fs::path home = layout.dir.path() / "home";
    // The relative XDG_CACHE_HOME is ignored and the cache falls back to .cache under HOME.
    // Accepting it would make the data folder depend on the current directory.
    auto found = find_ngx_runtime(test::env_of({{"XDG_CACHE_HOME", "relative"}, {"HOME", home.string()}}),
                                  layout.program());
    ASSERT_TRUE(found.ok()) << found.error().one_line();
    EXPECT_EQ(found->runtime_folder, layout.program() / "nvidia-dlss");
    EXPECT_EQ(found->data_folder, home / ".cache" / "zerel" / "ngx");
    struct stat info {};
    // The search itself has created the folder, so stat succeeds. The mask keeps the nine
    // permission bits, and 0700 leaves access to the owner alone.
    ASSERT_EQ(::stat(found->data_folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// The operations come from our adapter beside the program, never from a file named like the vendor's
// runtime, which NGX itself loads from the runtime folder.
TEST(NgxRuntime, TheAdapterIsLoadedBesideTheProgramUnderItsOwnName) {
    Layout layout;
    layout.runtime_beside_program();
    // Puts a file with the runtime's name in the program folder while the adapter is absent. The
    // error must name the adapter's path, which shows that the other file was not picked up in its
    // place.
    write_text(layout.program() / kNgxRuntimeFile, "x");
    ::chmod(layout.program().c_str(), 0755);
    const fs::path adapter = layout.program() / kNgxAdapterFile;
    Status loaded = load_ngx_adapter(layout.program());
    ASSERT_FALSE(loaded.ok());
    EXPECT_TRUE(loaded.error().one_line().starts_with("Checking " + adapter.string()))
        << loaded.error().one_line();

    // The adapter now exists but is no library, so the failure moves from the "Checking" stage to
    // the "Loading" stage. The message prefix tells the two apart.
    write_text(adapter, "not a library");
    ::chmod(adapter.c_str(), 0644);
    loaded = load_ngx_adapter(layout.program());
    ASSERT_FALSE(loaded.ok());
    EXPECT_TRUE(loaded.error().one_line().starts_with("Loading " + adapter.string() + ": "))
        << loaded.error().one_line();
}

TEST(NgxRuntime, AFolderNamedLikeTheRuntimeIsNotOne) {
    Layout layout;
    // A directory takes the runtime's name, so a plain existence test would accept it. The search
    // has to pass it over and go on, and the error then mentions the /opt location.
    fs::create_directories(layout.program() / "nvidia-dlss" / kNgxRuntimeFile);
    auto found = find_ngx_runtime(test::env_of({{"HOME", layout.dir.path().string()}}), layout.program());
    ASSERT_FALSE(found.ok());
    EXPECT_NE(found.error().one_line().find("/opt/nvidia-dlss/lib/"), std::string::npos);
}

TEST(NgxRuntime, DataFolderThatIsAFileIsRefused) {
    Layout layout;
    // The path exists but is a regular file, so it can be neither created nor used as a folder.
    // The error carries the path, to tell the user which entry is in the way.
    write_text(layout.dir.path() / "taken", "x");
    Status status = prepare_ngx_data_folder(layout.dir.path() / "taken");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), "NGX data directory " + (layout.dir.path() / "taken").string());
}

TEST(NgxRuntime, NameListsStopAtTheClosingNul) {
    struct Case {
        std::string buffer;
        std::vector<std::string> names;
    };
    // The explicit lengths keep the embedded NULs, at which a plain literal would be cut off. In
    // the 16-byte case the empty name after VK_b ends the list, so VK_c is not returned. In the
    // 9-byte case the last name has no NUL and ends with the buffer.
    const Case cases[] = {
        {std::string("\0\0\0", 3), {}},
        {std::string("VK_a\0VK_b\0\0VK_c\0", 16), {"VK_a", "VK_b"}},
        {std::string("VK_a\0VK_b", 9), {"VK_a", "VK_b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_ngx_name_list(c.buffer), c.names);
}

TEST(NgxRuntime, WidePathsAreUtf16) {
    // The accented letter goes from two UTF-8 bytes to one unit, and the emoji from four bytes to
    // a surrogate pair: 10 bytes become 7 units. A byte-by-byte widening would get both wrong.
    EXPECT_EQ(to_wide_path("/a/é/😀"), u"/a/é/😀");
    EXPECT_EQ(ngx_failure("feature creation", 0xBAD00005u).message(),
              "NVIDIA NGX feature creation failed: 0xbad00005");
}

}  // namespace
}  // namespace zerel::render

namespace zerel::render {
namespace {

// The cached answers outlive a single check, so changing the fake has no effect on an identity
// already asked about. Each new scenario therefore changes a field of the identity, and finds
// counts how often the runtime was really looked up.
TEST(NgxRequirementsCache, OneQueryPerDeviceIdentity) {
    test::BoundNgxFake fake;
    fake.device_names = {test::NgxFake::name("VK_NVX_binary_import"),
                         test::NgxFake::name("VK_NVX_image_view_handle")};
    int finds = 0;
    const NgxRuntimeFinder find = [&]() -> Result<NgxRuntimePaths> {
        ++finds;
        return NgxRuntimePaths{"/rt", "/data", u"/rt", u"/data"};
    };
    NgxDeviceIdentity a{0x10DE, 0x2684, 555, {1, 2, 3}};
    const std::vector<std::string> both = {"VK_NVX_binary_import", "VK_NVX_image_view_handle"};
    EXPECT_TRUE(check_ray_reconstruction_support(a, nullptr, nullptr, both, find).ok());
    EXPECT_TRUE(check_ray_reconstruction_support(a, nullptr, nullptr, both, find).ok());
    EXPECT_EQ(finds, 1);  // a second device of the same model and driver shares the answer

    // A new driver version alone makes a different identity, so the runtime is asked again. The
    // device offers one of the two extensions, and the error names the one it lacks.
    NgxDeviceIdentity b = a;
    b.driver_version = 556;
    const Status missing =
        check_ray_reconstruction_support(b, nullptr, nullptr, {"VK_NVX_binary_import"}, find);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().one_line(),
              "Vulkan device lacks required NVIDIA extension: VK_NVX_image_view_handle");
    EXPECT_EQ(finds, 2);

    // Needs a device id of its own: with a's identity the cached success would hide the new
    // support code.
    NgxDeviceIdentity c = a;
    c.device_id = 1;
    fake.support_code = 0x33;
    const Status unsupported = check_ray_reconstruction_support(c, nullptr, nullptr, both, find);
    ASSERT_FALSE(unsupported.ok());
    EXPECT_EQ(unsupported.error().one_line(), "NVIDIA Ray Reconstruction is unsupported: 0x33");

    NgxDeviceIdentity d = a;
    d.device_id = 2;
    fake.support_code = 0;
    fake.device_names.clear();
    EXPECT_TRUE(check_ray_reconstruction_support(d, nullptr, nullptr, {}, find).ok());  // empty list passes
}

// With no runtime found, the second call must search again, so that a runtime installed in the
// meantime is noticed without a restart. The count of 2 shows that the error was not stored.
TEST(NgxRequirementsCache, FailuresAreNotCached) {
    NgxDeviceIdentity e{0x10DE, 7, 1, {9}};
    int finds = 0;
    const NgxRuntimeFinder missing = [&]() -> Result<NgxRuntimePaths> {
        ++finds;
        return Error("NVIDIA Ray Reconstruction runtime not found in /x");
    };
    EXPECT_FALSE(ngx_device_requirements(e, nullptr, nullptr, missing).ok());
    EXPECT_FALSE(ngx_device_requirements(e, nullptr, nullptr, missing).ok());
    EXPECT_EQ(finds, 2);
}

}  // namespace
}  // namespace zerel::render
