// The runtime search, the data folder's checks and the NGX name lists.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/tests/test_folder.h"
#include "render/ngx_bridge/ngx_runtime.h"
#include "render/tests/env_table.h"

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

TEST(NgxRuntime, SdkRootWinsOverTheProgramFolder) {
    Layout layout;
    layout.runtime_beside_program();
    auto found =
        find_ngx_runtime(test::env_of({{"ZEREL_DLSS_SDK", layout.sdk().string()}}), layout.program());
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().one_line(), "NVIDIA Ray Reconstruction runtime not found in " +
                                            (layout.sdk() / "lib" / kNgxSdkPlatform / "rel").string());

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
    auto found = find_ngx_runtime(test::env_of({{"XDG_CACHE_HOME", "relative"}, {"HOME", home.string()}}),
                                  layout.program());
    ASSERT_TRUE(found.ok()) << found.error().one_line();
    EXPECT_EQ(found->runtime_folder, layout.program() / "nvidia-dlss");
    EXPECT_EQ(found->data_folder, home / ".cache" / "zerel" / "ngx");
    struct stat info {};
    ASSERT_EQ(::stat(found->data_folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(NgxRuntime, AFolderNamedLikeTheRuntimeIsNotOne) {
    Layout layout;
    fs::create_directories(layout.program() / "nvidia-dlss" / kNgxRuntimeFile);
    auto found = find_ngx_runtime(test::env_of({{"HOME", layout.dir.path().string()}}), layout.program());
    ASSERT_FALSE(found.ok());
    EXPECT_NE(found.error().one_line().find("/opt/nvidia-dlss/lib/"), std::string::npos);
}

TEST(NgxRuntime, DataFolderThatIsAFileIsRefused) {
    Layout layout;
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
    const Case cases[] = {
        {std::string("\0\0\0", 3), {}},
        {std::string("VK_a\0VK_b\0\0VK_c\0", 16), {"VK_a", "VK_b"}},
        {std::string("VK_a\0VK_b", 9), {"VK_a", "VK_b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_ngx_name_list(c.buffer), c.names);
}

TEST(NgxRuntime, WidePathsAreUtf16) {
    EXPECT_EQ(to_wide_path("/a/é/😀"), u"/a/é/😀");
    EXPECT_EQ(ngx_failure("feature creation", 0xBAD00005u).message(),
              "NVIDIA NGX feature creation failed: 0xbad00005");
}

}  // namespace
}  // namespace zerel::render
