// The project tree scan, folder roles and order, and the asset search.
#include <gtest/gtest.h>

#include "core/tests/test_folder.h"
#include "editor/app/asset_kind.h"
#include "editor/app/project_tree.h"

namespace zerel::editor {
namespace {

namespace fs = std::filesystem;

TEST(AssetKind, ByLastExtension) {
    struct Case {
        const char* path;
        AssetKind kind;
    };
    // Only the last extension counts, in any case, so "model.glb.zerelasset" is a model asset and
    // "archive.tar.gz" is nothing special. A name that starts with its only dot has no extension,
    // and one that ends in a dot has an empty one; both are Other, like an empty path or a path
    // ending in a slash.
    const Case cases[] = {
        {"Grass.PNG", AssetKind::Image},
        {"Assets/grass.png", AssetKind::Image},
        {"sky.hdr", AssetKind::Image},
        {"level.ZEREL", AssetKind::Scene},
        {"/abs/old.prail", AssetKind::Scene},
        {".png", AssetKind::Other},
        {"Makefile", AssetKind::Other},
        {"archive.tar.gz", AssetKind::Other},
        {"model.glb.zerelasset", AssetKind::ModelAsset},
        {"robot.gltf", AssetKind::SourceModel},
        {"step.flac", AssetKind::Audio},
        {"fire.zerelfx", AssetKind::Effect},
        {"door.zerelprefab", AssetKind::Prefab},
        {"main.rs", AssetKind::Script},
        {"Player.cs", AssetKind::Script},
        {"Cargo.toml", AssetKind::Other},
        {"import-report.txt", AssetKind::Other},
        {"a/..", AssetKind::Other},
        {"", AssetKind::Other},
        {"folder/", AssetKind::Other},
        {"notes.", AssetKind::Other},
        {"Assets/grass.png.", AssetKind::Other},
        {"...", AssetKind::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(asset_kind_of(c.path), c.kind) << c.path;
}

TEST(FolderRoles, ManifestAssetFoldersWin) {
    // Slashes at either end of an entry are ignored.
    const std::vector<std::string> asset_folders = {"/Assets/Textures/", "Audio", "Scenes/Art"};
    struct Case {
        const char* path;
        FolderKind role;
    };
    // A folder is an asset folder when it is listed, lies below a listed one or leads to one. So
    // "Assets" qualifies through "Assets/Textures", but "Assets/Other" does not. The manifest
    // comes before the fixed names: "Scenes" is Asset because of "Scenes/Art", while
    // "Scenes/Levels" keeps its usual role. Whole path parts are compared, so "AudioX" does not
    // match "Audio", and case matters.
    const Case cases[] = {
        {"Assets", FolderKind::Asset},
        {"Assets/Textures", FolderKind::Asset},
        {"Assets/Textures/Wood", FolderKind::Asset},
        {"Assets/Other", FolderKind::Other},
        {"Audio", FolderKind::Asset},
        {"AudioX", FolderKind::Other},
        {"Scenes", FolderKind::Asset},
        {"Scenes/Art", FolderKind::Asset},
        {"Scenes/Levels", FolderKind::Scenes},
        {"scenes", FolderKind::Other},
        {"RustScripts/src", FolderKind::Scripts},
        {"Scripts", FolderKind::Scripts},
        {"Builds", FolderKind::Builds},
        {"Fonts", FolderKind::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_project_folder(c.path, asset_folders), c.role) << c.path;
}

class ProjectScanTest : public ::testing::Test {
protected:
    fs::path root() const { return folder.path(); }
    // The content is a single letter, because these tests look at names and places only.
    void file(const std::string& path) { write_text(root() / path, "x"); }
    // GoogleTest builds a new fixture object for each test, so each one starts with its own
    // folder.
    TempDir folder = test_folder();
};

TEST_F(ProjectScanTest, ListsAndTree) {
    write_text(
        root() / "zerel-project.json",
        R"({"version":1,"name":"T","start_scene":"Scenes/main.zerel","asset_folders":["Assets/Textures/","Audio"]})");
    // "Scripts/Tools.cs/inner" is there to create a folder with the name of a script.
    for (const char* path : {"Scenes/main.zerel", "Scenes/Level.ZEREL", "Scenes/old.prail", "Scripts/A.cs",
                             "Scripts/Sub/B.cs", "Scripts/Tools.cs/inner", "RustScripts/src/lib.rs",
                             "RustScripts/src/a/b/c/c.rs", "Assets/Textures/b.png", "Assets/Textures/A.png",
                             "Assets/Textures/a.png", "Audio/step.wav", "Fonts/f.ttf", "Builds/out.bin",
                             "Tools/Builds/x.txt", ".zerel/cache", "readme.md", "Scenes/.hidden.zerel"})
        file(path);
    fs::create_directory_symlink(root() / "Assets", root() / "LinkedAssets");
    // Links named like a script or a scene are neither: a save through one could land anywhere.
    fs::create_symlink(root() / "readme.md", root() / "Scripts/Linked.cs");
    fs::create_symlink(root() / "Scenes/main.zerel", root() / "Scenes/linked.zerel");
    fs::create_directories(root() / "Empty");

    ProjectScan scan = scan_project(root());
    // The order is left as the scan returned it, so the comparison checks the sorting too. Rust
    // sources are found at any depth in this tree, as a/b/c/c.rs shows.
    std::vector<std::string> scripts;
    for (const fs::path& path : scan.script_files)
        scripts.push_back(path.lexically_relative(root()).string());
    // The C# listing goes by names: a folder named like a script is listed, a script in a sub-folder not.
    EXPECT_EQ(scripts, (std::vector<std::string>{"RustScripts/src/a/b/c/c.rs", "RustScripts/src/lib.rs",
                                                 "Scripts/A.cs", "Scripts/Tools.cs"}));
    // The scene list and the tree follow different rules. This list has the hidden scene but not
    // "Level.ZEREL", whose extension is in capitals; the tree below has it the other way round.
    std::vector<std::string> scenes;
    for (const fs::path& path : scan.scene_files) scenes.push_back(path.filename().string());
    EXPECT_EQ(scenes, (std::vector<std::string>{".hidden.zerel", "main.zerel", "old.prail"}));
    ASSERT_TRUE(scan.asset_files);
    EXPECT_FALSE(scan.asset_error);

    const FolderNode& tree = scan.folder_tree;
    std::vector<std::string> top;
    for (const FolderNode& child : tree.folders) top.push_back(child.name);
    // Two groups, each sorted by name: asset, scene and script folders together, then the rest.
    // The top-level Builds folder, the hidden one and the link are absent, while an empty folder
    // is kept.
    EXPECT_EQ(top, (std::vector<std::string>{"Assets", "Audio", "RustScripts", "Scenes", "Scripts", "Empty",
                                             "Fonts", "Tools"}));
    EXPECT_EQ(tree.files, (std::vector<std::string>{"readme.md", "zerel-project.json"}));
    const FolderNode* textures = find_asset_folder(tree, "Assets/Textures");
    ASSERT_TRUE(textures);
    EXPECT_EQ(textures->role, FolderKind::Asset);
    // Files are sorted without regard to case, and names that are then equal put the capital
    // first: A, a, b.
    EXPECT_EQ(textures->files, (std::vector<std::string>{"Assets/Textures/A.png", "Assets/Textures/a.png",
                                                         "Assets/Textures/b.png"}));
    const FolderNode* scenes_node = find_asset_folder(tree, "Scenes");
    ASSERT_TRUE(scenes_node);
    EXPECT_EQ(scenes_node->files,
              (std::vector<std::string>{"Scenes/Level.ZEREL", "Scenes/main.zerel", "Scenes/old.prail"}));
    // Builds is special only at the top level. Further down it is an ordinary folder and stays in
    // the tree.
    EXPECT_EQ(find_asset_folder(tree, "Tools/Builds")->role, FolderKind::Other);
    EXPECT_EQ(find_asset_folder(tree, "Builds"), nullptr);
    EXPECT_EQ(find_asset_folder(tree, "LinkedAssets"), nullptr);
    // The path must match exactly, without a trailing slash. The empty path gives the root node
    // itself, not a copy.
    EXPECT_EQ(find_asset_folder(tree, "Assets/"), nullptr);
    EXPECT_EQ(find_asset_folder(tree, ""), &tree);
    EXPECT_TRUE(find_asset_folder(tree, "Empty"));
    // Counts files in the whole tree: 2 in the root, 3 in Scenes, 3 in Scripts, 2 in RustScripts,
    // 3 textures, and 1 each in Audio, Fonts and Tools. Links, hidden files and the top-level
    // Builds folder add nothing.
    EXPECT_EQ(tree.total, 16u);
}

TEST_F(ProjectScanTest, DepthAndEntryLimits) {
    fs::path nested = "Deep";
    // Level 1 is "Deep" itself, so 13 levels are "Deep" and twelve folders named "d", each with
    // one file.
    for (int level = 1; level <= 13; ++level) {
        file((nested / "f.txt").string());
        nested /= "d";
    }
    ProjectScan scan = scan_project(root());
    std::string deepest = "Deep";
    // Adds eleven "/d" to "Deep", which makes the twelfth level, the last one the scan enters.
    for (int level = 1; level < 12; ++level) deepest += "/d";
    ASSERT_TRUE(find_asset_folder(scan.folder_tree, deepest));  // 12 levels below the root
    EXPECT_EQ(find_asset_folder(scan.folder_tree, deepest)->files.size(), 1u);
    // The thirteenth folder exists on disk but has no node, not even an empty one.
    EXPECT_EQ(find_asset_folder(scan.folder_tree, deepest + "/d"), nullptr);

    // The entry limit of 5 is below the 13 files on disk. Reaching it gives a smaller tree and no
    // failure; the test checks a range and not an exact number.
    ProjectScan cut = scan_project(root(), ProjectScanLimits{5, 12});
    EXPECT_LE(cut.folder_tree.total, 5u);
    EXPECT_GE(cut.folder_tree.total, 1u);
}

TEST_F(ProjectScanTest, InstallDropsVanishedSelection) {
    file("Assets/Textures/a.png");
    ProjectTree tree;
    tree.selected_folder = "Assets/Textures";
    tree.selected_asset = "Assets/Textures/a.png";
    // The selection was set before any scan, and it survives because both paths are in the new
    // tree.
    install_project_scan(tree, scan_project(root()), root());
    EXPECT_EQ(tree.selected_folder, "Assets/Textures");
    EXPECT_TRUE(tree.selected_asset);
    fs::remove_all(root() / "Assets" / "Textures");
    install_project_scan(tree, scan_project(root()), root());
    // An empty path stands for the root, so a lost folder selection falls back to it, while the
    // asset selection is cleared.
    EXPECT_EQ(tree.selected_folder, "");
    EXPECT_FALSE(tree.selected_asset);
}

TEST(AssetSearch, FilterFoldersAndTerms) {
    // Builds a node by hand from its full path, so these tests need no files on disk.
    auto folder = [](std::string name, FolderKind role, std::vector<std::string> files,
                     std::vector<FolderNode> children = {}) {
        FolderNode node;
        node.path = name;
        // Without a slash rfind returns npos, and adding 1 wraps it to 0, so the whole name is
        // kept. "Assets/Textures" gives "Textures".
        node.name = name.substr(name.rfind('/') + 1);
        node.role = role;
        node.files = std::move(files);
        node.folders = std::move(children);
        return node;
    };
    // The children are given out of order on purpose, with Zeta before Builds, so that the next
    // call has something to sort.
    FolderNode root =
        folder("", FolderKind::Root, {"root.png"},
               {folder("Assets", FolderKind::Asset, {"Assets/top.png", "Assets/level.zerel"},
                       {folder("Assets/Textures", FolderKind::Asset,
                               {"Assets/Textures/Wood_Planks.png", "Assets/Textures/stone.png"})}),
                folder("Zeta", FolderKind::Other, {"Zeta/z.png"}),
                folder("Builds", FolderKind::Builds, {"Builds/b.png"})});
    root.name.clear();
    finish_asset_tree(root);
    EXPECT_EQ(root.folders[2].name, "Zeta");  // roles above Scripts come last
    // Taken only after the sort, since sorting moves the nodes and a reference from before could
    // name another folder.
    const FolderNode& assets = root.folders[0];

    using Files = std::vector<std::string>;
    // Without a search, a folder shows only its own files. The scene "level.zerel" is missing even
    // under All; it comes up under OtherFiles.
    EXPECT_EQ(filter_asset_tree(assets, AssetFilter::All, "", false), (Files{"Assets/top.png"}));
    // A search also looks in sub-folders. The text is split at spaces, each term must occur
    // somewhere in the path, and case is ignored: "TEX" matches the folder and "wood" the file. A
    // term may also run across a slash.
    EXPECT_EQ(filter_asset_tree(assets, AssetFilter::All, "  TEX wood ", false),
              (Files{"Assets/Textures/Wood_Planks.png"}));
    EXPECT_EQ(filter_asset_tree(assets, AssetFilter::All, "textures/wo", false),
              (Files{"Assets/Textures/Wood_Planks.png"}));
    EXPECT_EQ(filter_asset_tree(assets, AssetFilter::OtherFiles, "", false), (Files{"Assets/level.zerel"}));
    // At the root with the flag off, only files of asset folders appear, sub-folders included. The
    // root's own file, Builds and Zeta are left out.
    EXPECT_EQ(filter_asset_tree(root, AssetFilter::All, "", false),
              (Files{"Assets/top.png", "Assets/Textures/stone.png", "Assets/Textures/Wood_Planks.png"}));
    // The flag in the last argument lifts that restriction. A node's own files come before those
    // of its sub-folders.
    EXPECT_EQ(filter_asset_tree(root, AssetFilter::Textures, "", true),
              (Files{"root.png", "Assets/top.png", "Assets/Textures/stone.png",
                     "Assets/Textures/Wood_Planks.png", "Builds/b.png", "Zeta/z.png"}));
    // Zeta holds z.png but is not an asset folder, so it shows nothing while the flag is off.
    EXPECT_TRUE(filter_asset_tree(root.folders[2], AssetFilter::All, "", false).empty());
    // The count covers the whole tree whatever the folder roles, so it agrees with the list of six
    // above.
    EXPECT_EQ(count_assets_in_filter(root, AssetFilter::Textures), 6u);
    EXPECT_EQ(count_assets_in_filter(root, AssetFilter::OtherFiles), 1u);
    EXPECT_EQ(asset_filter_label(AssetFilter::OtherFiles), "Other files");
}

TEST(AssetSearch, UnicodeTermsAreLowerCased) {
    FolderNode root;
    // Unicode lower-cases a capital sigma to a special final form at the end of a word and to the
    // ordinary form elsewhere.
    root.files = {"ΟΔΟΣ/Σοφία.png"};  // the sigma before "/" ends a word
    root.role = FolderKind::Root;
    // The sigma ends the search term as well, so both sides get the final form and match.
    // Lower-casing letter by letter on one side only would break this.
    EXPECT_EQ(filter_asset_tree(root, AssetFilter::All, "ΟΔΟΣ", true).size(), 1u);
    // Here the capital sigma starts the word and becomes the ordinary form, which is what the term
    // contains.
    EXPECT_EQ(filter_asset_tree(root, AssetFilter::All, "σοφ", true).size(), 1u);
}

}  // namespace
}  // namespace zerel::editor
