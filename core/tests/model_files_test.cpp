// Model asset files against fixtures written by Python's zlib, struct and json
// (tests/data/model_fixtures.py), plus round trips and saving.
#include "core/model/model_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/fs/read_file.h"
#include "core/model/model_asset_json.h"
#include "core/model/model_payload.h"
#include "core/process/process.h"
#include "core/tests/lod_test_meshes.h"
#include "core/tests/model_fixture_models.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

// The independent writer: Python with its own zlib, struct and json.
void write_fixtures(const fs::path& folder) {
    // Two results are checked: run itself is an error when the process could not be run, while
    // success() covers a script that ran and failed, whose stderr then goes into the message. A
    // failing ASSERT leaves this helper but not its caller.
    auto run = run_process(
        ProcessRequest{.program = "python3",
                       .args = {std::string(ZEREL_TEST_DATA) + "/model_fixtures.py", folder.string()}});
    ASSERT_TRUE(run.ok()) << run.error().one_line();
    ASSERT_TRUE(run->success()) << "model_fixtures.py failed: " << run->stderr_bytes;
}

// The script runs once for the whole suite, and its output folder is shared through a static
// pointer. The tests read from the folder and must not change it, or their order would begin to
// matter.
class ModelFixtures : public ::testing::Test {
protected:
    // A static function has no fixture object to hold the folder, so it is allocated here and
    // freed in TearDownTestSuite. The pointer has to be set before write_fixtures, which takes its
    // path from it.
    static void SetUpTestSuite() {
        auto dir = TempDir::create(fs::temp_directory_path(), TempName{".zerel-model-fixtures-"});
        ASSERT_TRUE(dir.ok());
        folder_ = new TempDir(std::move(dir).value());
        write_fixtures(folder_->path());
    }
    // If making the folder failed, the pointer is still null, and deleting null does nothing.
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static fs::path path(std::string_view name) { return folder_->path() / name; }
    // ASSERT cannot be used in a function that returns a value, so a failed read is recorded with
    // EXPECT and yields an empty string. The decoder refuses that as JSON, so the calling test
    // goes on to a clean error.
    static std::string bytes(std::string_view name) {
        auto read = read_file_limited(path(name), kModelAssetByteLimit);
        EXPECT_TRUE(read.ok()) << name;
        return read.ok() ? *read : std::string();
    }

    static TempDir* folder_;
};
TempDir* ModelFixtures::folder_ = nullptr;

// Equal as values, and bit for bit in every float (the payload holds the
// vertices, the JSON text the header floats, -0 included).
void expect_same_bits(const ModelAsset& actual, const ModelAsset& expected, const std::string& name) {
    // Float comparison takes -0 and +0 as equal, so this check alone could pass a lost sign. The
    // two comparisons of written bytes and text below it catch that.
    EXPECT_EQ(actual, expected) << name;
    EXPECT_EQ(build_payload(actual), build_payload(expected)) << name;
    EXPECT_EQ(write_model_asset_json(actual), write_model_asset_json(expected)) << name;
}

TEST_F(ModelFixtures, EveryFormDecodes) {
    // The number is the version of the expected model, which need not be the one its container is
    // written as: v1-as-v2 must still give the version 1 fixture, and v2-as-v3 the version 2 one.
    const std::pair<std::string, int> cases[] = {
        {"v1-deflated.zerelasset", 1}, {"v1-raw.zerelasset", 1},   {"v1.json.zerelasset", 1},
        {"v2-deflated.zerelasset", 2}, {"v2-raw.zerelasset", 2},   {"v2.json.zerelasset", 2},
        {"v3-deflated.zerelasset", 3}, {"v3-raw.zerelasset", 3},   {"v3.json.zerelasset", 3},
        {"v1-as-v2.zerelasset", 1},    {"v2-as-v3.zerelasset", 2},
    };
    for (const auto& [name, version] : cases) {
        auto decoded = decode_model_asset(bytes(name));
        ASSERT_TRUE(decoded.ok()) << name << ": " << decoded.error().one_line();
        expect_same_bits(*decoded, test::fixture_model(version), name);
    }
    // The bit patterns that a lossy path would lose.
    auto v1 = decode_model_asset(bytes("v1-raw.zerelasset"));
    ASSERT_TRUE(v1.ok());
    // 0x80000000 has only the sign bit set, which is -0.0f; adding zero to it or printing it
    // carelessly would give +0. The pattern 1 on the next line is the smallest subnormal, about
    // 1.4e-45, which flushing to zero would lose.
    EXPECT_EQ(std::bit_cast<uint32_t>(v1->parts[0].vertices[0].position[1]), 0x80000000u);
    EXPECT_EQ(std::bit_cast<uint32_t>(v1->parts[0].vertices[1].position[2]), 1u);
}

TEST_F(ModelFixtures, RoundTripsAreExact) {
    // Three versions in two forms give six round trips. Encoding the decoded model again must
    // repeat the first bytes exactly, so the encoder has to be deterministic and the decoder may
    // not drop or normalise anything that gets written.
    for (int version = 1; version <= 3; ++version) {
        ModelAsset model = test::fixture_model(version);
        for (bool binary : {true, false}) {
            std::string name = fmt::format("v{} {}", version, binary ? "binary" : "json");
            auto encoded = encode_model_asset(model, binary);
            ASSERT_TRUE(encoded.ok()) << name;
            auto decoded = decode_model_asset(std::span<const uint8_t>(*encoded));
            ASSERT_TRUE(decoded.ok()) << name << ": " << decoded.error().one_line();
            expect_same_bits(*decoded, model, name);
            auto again = encode_model_asset(*decoded, binary);
            ASSERT_TRUE(again.ok()) << name;
            EXPECT_EQ(*again, *encoded) << name;
        }
    }
}

TEST_F(ModelFixtures, EncoderChoosesVersionAndDeflates) {
    for (int version = 1; version <= 3; ++version) {
        auto encoded = encode_model_asset(test::fixture_model(version), true);
        ASSERT_TRUE(encoded.ok());
        // The checks walk the 40-byte header by offset: magic in bytes 0 to 7, version from 8,
        // flags from 12, and zeros in the last four bytes, 36 to 39.
        EXPECT_EQ(std::string(encoded->begin(), encoded->begin() + 8), "ZERELMSH");
        // The version is a little-endian word, so for 1 to 3 its first byte holds the whole value.
        // The caller passes no version; the encoder takes it from the model.
        EXPECT_EQ((*encoded)[8], version);
        EXPECT_EQ((*encoded)[12], 1) << "flags";
        EXPECT_TRUE(
            std::all_of(encoded->begin() + 36, encoded->begin() + 40, [](uint8_t b) { return b == 0; }));
    }
    auto json = encode_model_asset(test::fixture_model(1), false);
    ASSERT_TRUE(json.ok());
    // Input without the binary magic is decoded as JSON, so the text needs no marker of its own.
    // Counting blanks proves the compact form: one space after a colon or comma would raise the
    // count above 2.
    EXPECT_EQ(json->front(), '{');
    EXPECT_EQ(std::count(json->begin(), json->end(), ' '), 2) << "only the name holds blanks";
}

// Every decoding message, from a broken container.
TEST_F(ModelFixtures, CorruptContainers) {
    // The size messages quote the real file length, which depends on how well the script's zlib
    // packed the payload, so it is measured on the intact file. In the trailing-byte case the
    // header still declares v1_size while the file has v1_size + 1.
    std::size_t v1_size = bytes("v1-deflated.zerelasset").size();
    struct Case {
        std::string file;
        std::string message;
        bool has_cause = false;
    };
    // The parts in the header fix how many payload bytes are needed, here 484. A stream that holds
    // more stops at that limit with HasMoreOutput, even for a single extra byte; one that ends
    // properly after 483 inflates without error and is caught by comparing sizes. The payload cap
    // of 268435456 bytes is 256 MiB.
    const Case cases[] = {
        {"short-magic", "Invalid JSON model asset", true},
        {"truncated-39", "Binary mesh is truncated: 39 bytes is smaller than its 40-byte header"},
        {"version-0",
         "Binary mesh format version 0 is not supported; this build reads versions 1 to 3. Update ZEREL, or "
         "convert the mesh to JSON with the build that wrote it (`zerel_cli mesh convert --json`)"},
        {"version-4",
         "Binary mesh format version 4 is not supported; this build reads versions 1 to 3. Update ZEREL, or "
         "convert the mesh to JSON with the build that wrote it (`zerel_cli mesh convert --json`)"},
        {"flags-2", "Binary mesh uses unsupported flags 0x2; update ZEREL"},
        {"reserved-1", "Binary mesh uses unsupported flags 0x1; update ZEREL"},
        {"header-size-max",
         fmt::format(
             "Binary mesh is truncated or has trailing data: its header declares too many bytes, the file "
             "has {}",
             v1_size)},
        {"trailing-byte",
         fmt::format(
             "Binary mesh is truncated or has trailing data: its header declares {} bytes, the file has {}",
             v1_size, v1_size + 1)},
        {"crc-header", "Binary mesh checksum mismatch: the file is corrupt; re-export or re-convert it"},
        {"crc-payload", "Binary mesh checksum mismatch: the file is corrupt; re-export or re-convert it"},
        {"empty-40", "Invalid binary mesh header", true},
        {"header-not-json", "Invalid binary mesh header", true},
        {"part-vertices", "Binary mesh part base exceeds 250000 triangles"},
        {"part-indices", "Binary mesh part base exceeds 250000 triangles"},
        {"v1-with-levels", "Binary mesh version 1 cannot hold levels of detail"},
        {"v2-with-standin", "Binary mesh version 2 cannot hold stand-in levels"},
        {"nine-levels", "Binary mesh part base has invalid levels of detail"},
        {"level-more-indices", "Binary mesh part base has invalid levels of detail"},
        {"standin-vertices", "Binary mesh part base has invalid levels of detail"},
        {"model-triangles", "Model exceeds 250000 triangles"},
        {"payload-over-cap",
         "Binary mesh parts need 288000072 bytes of payload, more than the limit of 268435456"},
        {"deflate-invalid", "Binary mesh payload does not decompress (Failed); the file is corrupt"},
        {"deflate-truncated",
         "Binary mesh payload does not decompress (FailedCannotMakeProgress); the file is corrupt"},
        {"deflate-one-more", "Binary mesh payload does not decompress (HasMoreOutput); the file is corrupt"},
        {"deflate-1-more", "Binary mesh payload does not decompress (HasMoreOutput); the file is corrupt"},
        {"deflate-100-more", "Binary mesh payload does not decompress (HasMoreOutput); the file is corrupt"},
        {"deflate-one-less", "Binary mesh payload is 483 bytes but its parts need 484"},
        {"raw-one-less", "Binary mesh payload is 483 bytes but its parts need 484"},
        {"index-out-of-range", "Part 0 (base)", true},
    };
    for (const auto& c : cases) {
        auto decoded = decode_model_asset(bytes("corrupt/" + c.file + ".zerelasset"));
        // This has to be fatal, because error() below is meaningful only for a failed result.
        // Messages are compared in full, while for causes the loop checks just whether there are
        // some.
        ASSERT_FALSE(decoded.ok()) << c.file;
        EXPECT_EQ(decoded.error().message(), c.message) << c.file;
        EXPECT_EQ(!decoded.error().causes().empty(), c.has_cause)
            << c.file << ": " << decoded.error().one_line();
    }
    // The loop has already asserted that this file fails, so error() can be read directly. Index 4
    // belongs to triangle 4 / 3 = 1, and with 4 vertices the valid values are 0 to 3, so 9 is
    // refused.
    auto index = decode_model_asset(bytes("corrupt/index-out-of-range.zerelasset"));
    EXPECT_EQ(index.error().causes(),
              std::vector<std::string>{"Mesh index 4 (triangle 1) is 9, out of range for 4 vertices"});
}

TEST(ModelFiles, ShortInputs) {
    // Seven bytes, even "ZERELMS", are JSON; forty zero-length bytes are a container.
    EXPECT_EQ(decode_model_asset(std::string_view("ZERELMS")).error().message(), "Invalid JSON model asset");
    // Empty input also lacks the magic, so it gets the JSON error and not the one for a truncated
    // binary mesh.
    EXPECT_EQ(decode_model_asset(std::string_view("")).error().message(), "Invalid JSON model asset");
    // The length 12 must be given: without it the string would end at the first zero byte and lose
    // the rest of the version word. The count is 8 bytes of magic plus 4 of version 1.
    std::string forty("ZERELMSH\x01\0\0\0", 12);
    // Padding to exactly 40 bytes completes the header, so the truncation error does not apply.
    // The zeros declare an empty JSON header and no payload, and a zero checksum fits as the
    // CRC-32 of no bytes is 0, so what fails is parsing the empty header.
    forty.resize(40, '\0');
    EXPECT_EQ(decode_model_asset(forty).error().message(), "Invalid binary mesh header");
}

TEST(ModelFiles, InvalidAssetsAreNotEncoded) {
    ModelAsset model = test::fixture_model(1);
    // Only the version changes; the contents are still those of the version 1 fixture, which
    // encodes well in the tests above. Both forms must refuse the mismatch with the same message,
    // before any bytes are returned.
    model.version = 2;
    for (bool binary : {true, false}) {
        auto encoded = encode_model_asset(model, binary);
        ASSERT_FALSE(encoded.ok());
        EXPECT_EQ(encoded.error().message(), "Invalid model asset");
    }
}

// Unlike the shared fixtures folder, this one is new for each test, since these tests write files
// and then check the exact list of names left behind.
class ModelSaving : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = TempDir::create(fs::temp_directory_path(), TempName{".zerel-model-save-"});
        ASSERT_TRUE(dir.ok());
        // The folder can fail to be made, so it is created here, where ASSERT works, and not in a
        // constructor. The optional stays empty until then and is destroyed with the fixture
        // object.
        folder_.emplace(std::move(dir).value());
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder_->path()))
            out.push_back(entry.path().filename());
        // Directory iteration has no defined order, so the names are sorted to make comparison
        // with a fixed list reliable.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::optional<TempDir> folder_;
};

TEST_F(ModelSaving, SaveAndLoad) {
    fs::path target = folder_->path() / "crate.zerelasset";
    ASSERT_TRUE(save_model_asset(test::fixture_model(3), target, true).ok());
    auto loaded = load_model_asset(target);
    ASSERT_TRUE(loaded.ok()) << loaded.error().one_line();
    expect_same_bits(*loaded, test::fixture_model(3), "saved");
    // The full listing also shows that saving left no temporary file beside the target.
    EXPECT_EQ(names(), std::vector<std::string>{"crate.zerelasset"});
}

// A saved file holds the bytes of the encoding, also where its payload is deflated in several
// pieces that go to the file one by one.
TEST_F(ModelSaving, SavedFileHoldsTheEncodedBytes) {
    ModelAsset field{
        .version = 1, .name = "field", .parts = {test::lod_grid(180, 180, 0.3f)}, .rig = std::nullopt};
    field.parts[0].name = "field";
    const struct {
        const char* name;
        ModelAsset model;
        bool binary;
    } cases[] = {
        {"fixture, binary", test::fixture_model(3), true},
        {"fixture, JSON", test::fixture_model(3), false},
        {"several pieces", field, true},
    };
    // All cases save to the same path, so the second and third replace an existing file. Bytes
    // left over from a longer earlier file would make the comparison fail.
    for (const auto& c : cases) {
        const fs::path target = folder_->path() / "saved.zerelasset";
        ASSERT_TRUE(save_model_asset(c.model, target, c.binary).ok()) << c.name;
        // The model is encoded a second time in memory, independently of the save, so equality
        // relies on the encoder giving the same bytes on every call.
        const Result<std::vector<uint8_t>> encoded = encode_model_asset(c.model, c.binary);
        ASSERT_TRUE(encoded.ok()) << c.name;
        const std::string saved = *read_file_limited(target, kModelAssetByteLimit);
        EXPECT_EQ(saved, std::string(encoded->begin(), encoded->end())) << c.name;
    }
}

TEST_F(ModelSaving, FailuresLeaveTheTarget) {
    fs::path target = folder_->path() / "crate.zerelasset";
    ASSERT_TRUE(save_model_asset(test::fixture_model(1), target, false).ok());
    // The target starts as version 1 JSON and its bytes are kept. The failing saves below are
    // binary, so even a partial overwrite would show as a difference.
    std::string before = *read_file_limited(target, kModelAssetByteLimit);

    ModelAsset invalid = test::fixture_model(1);
    // A model without parts is invalid, so this save fails at validation, before there is anything
    // to rename.
    invalid.parts.clear();
    EXPECT_EQ(save_model_asset(invalid, target, true).error().message(), "Invalid model asset");

    // This stands in for the last step of a save, moving the finished temporary file onto the
    // target. Refusing there is the latest point of failure: the new content exists, yet the
    // target must keep its old bytes and the temporary file must be removed.
    auto refuse = [](const fs::path&, const fs::path&) -> Status { return Error("rename refused"); };
    Status renamed = save_model_asset(test::fixture_model(2), target, true, refuse);
    ASSERT_FALSE(renamed.ok());
    EXPECT_EQ(renamed.error().message(), "rename refused");

    EXPECT_EQ(*read_file_limited(target, kModelAssetByteLimit), before);
    EXPECT_EQ(names(), std::vector<std::string>{"crate.zerelasset"}) << "no .zerel-asset- file stays";
}

TEST_F(ModelSaving, LoadErrors) {
    fs::path missing = folder_->path() / "missing.zerelasset";
    auto absent = load_model_asset(missing);
    ASSERT_FALSE(absent.ok());
    // A file that cannot be read gives "Reading model" with the system's error as cause; one that
    // is read but does not decode gives "Loading model" with the decoder's message as first cause.
    EXPECT_EQ(absent.error().message(), "Reading model " + missing.string());
    EXPECT_EQ(absent.error().causes(), std::vector<std::string>{"No such file or directory (os error 2)"});

    fs::path broken = folder_->path() / "broken.zerelasset";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded. The text is valid JSON but lacks everything a model needs.
    std::ofstream(broken) << "{}";
    auto bad = load_model_asset(broken);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message(), "Loading model " + broken.string());
    EXPECT_EQ(bad.error().causes().at(0), "Invalid JSON model asset");

    // Sparse files: exactly the limit is read, one byte more is refused unread.
    fs::path big = folder_->path() / "big.zerelasset";
    { std::ofstream(big) << ""; }
    // Growing the file with resize_file fills it with zeros without writing them out, so a test at
    // the size limit stays cheap.
    fs::resize_file(big, kModelAssetByteLimit + 1);
    auto huge = load_model_asset(big);
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error().message(), "Model asset " + big.string() + " is too large");
    EXPECT_TRUE(huge.error().causes().empty());
    // At exactly the limit the size check passes and the zeros reach the decoder, which refuses
    // them. The "Loading model" message in place of "is too large" is the proof that the limit
    // itself is allowed.
    fs::resize_file(big, kModelAssetByteLimit);
    EXPECT_EQ(load_model_asset(big).error().message(), "Loading model " + big.string());
}

TEST_F(ModelSaving, BareFileNameSavesInTheCurrentFolder) {
    // A bare name has an empty parent path, so the save must place its temporary file and the
    // target in the current folder.
    fs::path previous = fs::current_path();
    fs::current_path(folder_->path());
    Status saved = save_model_asset(test::fixture_model(1), "bare.zerelasset", true);
    // The current folder belongs to the whole process, so it is restored before the first ASSERT;
    // a failure there would otherwise return early and leave later tests running inside the
    // temporary folder.
    fs::current_path(previous);
    ASSERT_TRUE(saved.ok()) << saved.error().one_line();
    EXPECT_EQ(names(), std::vector<std::string>{"bare.zerelasset"});
}

}  // namespace
}  // namespace zerel
