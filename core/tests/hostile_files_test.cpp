// Project readers given a pipe, a folder or a device where a file belongs:
// each answers at once with an error naming the path, and nothing waits for
// a writer that never comes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "core/effects/effect_loading.h"
#include "core/fs/read_file.h"
#include "core/image/image.h"
#include "core/model/model_files.h"
#include "core/scene/project_manifest.h"
#include "core/scene/scene_file.h"
#include "core/tests/test_folder.h"
#include "core/trust/trust_record.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

// Each test plants something other than a regular file at the path a reader expects, runs the
// reader, and checks its answer. The first test pairs a table of readers with the three kinds of
// entry, using a fresh folder for each pair, and status_of reduces their differently typed results
// to a plain Status so that one table can hold them. The second test follows a project load, where
// an unusable manifest counts as absent, the start scene is inferred, and only opening that scene
// reports the error.
template <typename T>
Status status_of(const Result<T>& result) {
    if (result.ok()) return {};
    return result.error();
}

enum class Hostile { Pipe, Folder, Device };

// Puts the hostile entry at `path`: a FIFO, a folder, or a link to /dev/zero.
void make_hostile(const fs::path& path, Hostile kind) {
    // Table paths such as Assets/tree/model.zerelasset are nested, and none of the three creation
    // calls below makes missing parents.
    fs::create_directories(path.parent_path());
    switch (kind) {
        case Hostile::Pipe:
            // Opening a FIFO for reading normally blocks until a writer appears, so a reader that
            // opens before checking the type would hang here. ASSERT_EQ leaves through a bare
            // return, so this helper must stay void.
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            break;
        case Hostile::Folder:
            fs::create_directory(path);
            break;
        case Hostile::Device:
            // Creating a link needs no special rights, unlike creating a device node. The target
            // never reaches end of file, so reading until the end would not finish.
            fs::create_symlink("/dev/zero", path);
            break;
    }
}

const char* name_of(Hostile kind) {
    return kind == Hostile::Pipe ? "pipe" : kind == Hostile::Folder ? "folder" : "device";
}

TEST(HostileFiles, EveryReaderRefusesWhatIsNotARegularFile) {
    struct Reader {
        std::string label;
        std::string relative;  // where the reader expects its file
        std::function<Status(const fs::path& root, const fs::path& file)> read;
        std::string expected;  // a part of the message; "{}" is the file's full path
    };
    const std::vector<Reader> readers = {
        {"bounded read", "notes.txt",
         [](const fs::path&, const fs::path& file) { return status_of(read_file_limited(file, kMiB)); },
         "{} is not a regular file"},
        {"scene", "Scenes/level.zerel",
         [](const fs::path&, const fs::path& file) { return status_of(load_scene_file(file)); },
         "Reading {}: {} is not a regular file"},
        {"model asset", "Assets/tree/model.zerelasset",
         [](const fs::path&, const fs::path& file) { return status_of(load_model_asset(file)); },
         "Reading model {}: {} is not a regular file"},
        {"texture", "Assets/bark.png",
         [](const fs::path&, const fs::path& file) { return status_of(open_image(file)); },
         "Reading image {}: {} is not a regular file"},
        {"library hash", ".zerel/rust/libgame.so",
         [](const fs::path&, const fs::path& file) { return status_of(sha256_file_hex(file)); },
         "Reading {}: {} is not a regular file"},
        {"effect", "Effects/smoke.zerelfx",
         [](const fs::path& root, const fs::path&) {
             // This reader finds its file through the scene, so the path here must equal the
             // entry's relative path, or the planted entry would not be the one it meets. The
             // expected message quotes that relative path and therefore has no placeholder.
             Scene scene;
             scene.effects.push_back(EffectTemplate{1, "Effects/smoke.zerelfx"});
             return status_of(load_effect_asset(root, scene));
         },
         "Effect dependency leaves project: Effects/smoke.zerelfx"},
    };
    for (Hostile kind : {Hostile::Pipe, Hostile::Folder, Hostile::Device}) {
        for (const Reader& reader : readers) {
            SCOPED_TRACE(reader.label + " given a " + name_of(kind));
            const TempDir folder = test_folder();
            // Links in the temporary path are resolved first, so a reader that canonicalises its
            // input still reports the spelling used in the expected text.
            const fs::path root = fs::canonical(folder.path());
            const fs::path file = root / reader.relative;
            make_hostile(file, kind);
            const Status status = reader.read(root, file);
            ASSERT_FALSE(status.ok());
            // The path is passed twice because entries hold zero, one or two placeholders, and fmt
            // ignores surplus arguments. The pattern is not a compile-time constant, hence
            // fmt::runtime.
            const std::string expected =
                fmt::format(fmt::runtime(reader.expected), file.string(), file.string());
            EXPECT_NE(status.error().one_line().find(expected), std::string::npos)
                << status.error().one_line();
        }
    }
}

TEST(HostileFiles, AManifestThatIsNotAFileIsNoManifest) {
    for (Hostile kind : {Hostile::Pipe, Hostile::Folder, Hostile::Device}) {
        SCOPED_TRACE(name_of(kind));
        const TempDir folder = test_folder();
        make_hostile(folder.path() / kManifestFileName, kind);
        make_hostile(folder.path() / "Scenes" / "first_person.zerel", kind);
        Result<std::optional<ProjectManifest>> manifest = load_project_manifest(folder.path());
        // Unlike the readers above, this one must succeed and hold no value, which lets the caller
        // go on to infer a project.
        ASSERT_TRUE(manifest.ok()) << manifest.error().one_line();
        EXPECT_FALSE(manifest->has_value());
        // The inferred manifest still picks the scene by name; opening it is what refuses it.
        const fs::path scene = folder.path() / load_or_infer_project(folder.path()).manifest.start_scene;
        EXPECT_EQ(scene, folder.path() / "Scenes" / "first_person.zerel");
        EXPECT_NE(load_scene_file(scene).error().one_line().find(scene.string() + " is not a regular file"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace zerel
