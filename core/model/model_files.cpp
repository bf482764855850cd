// Model asset files. Contents: fixed header, decoding the container, encoding,
// the two entry points, loading and saving by path.
//
// Decoding never allocates on an unchecked number: the length identity and
// the per-part caps come first, the implied payload is capped, and inflation
// stops at the implied size.
#include "core/model/model_files.h"

#include <sys/stat.h>

#include <cstring>
#include <limits>

#include "core/fs/atomic_write.h"
#include "core/fs/read_file.h"
#include "core/model/deflate.h"
#include "core/model/model_asset_json.h"
#include "core/model/model_payload.h"
#include "core/model/model_validation.h"
#include "core/os_error.h"

namespace zerel {

namespace {

// Turns model assets into file bytes and back, as a binary container or JSON. Loading goes through
// decode_model_asset, which picks the form by the magic; decode_container checks lengths, checksum
// and counts before it inflates the payload and builds the parts. Saving goes through
// encode_file_pieces, which validates first and returns a head and deflated pieces, to be joined
// in memory or written in turn. deflate_payload_ahead and the final encoding share this level,
// since pieces made ahead are used only at the same level.
constexpr int kPayloadLevel = 6;

// ---- fixed header

uint64_t load_le(std::span<const uint8_t> bytes, std::size_t at, int size) {
    uint64_t value = 0;
    // Starts at the highest byte: the bytes 28 01 (hex) give 1, then 1 * 256 + 40 = 296.
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[at + i];
    return value;
}

void store_le(std::vector<uint8_t>& bytes, std::size_t at, uint64_t value, int size) {
    // The bytes must exist already, as nothing is appended; bits of the value above the size are
    // dropped.
    for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

ModelContainerHeader read_fixed_header(std::span<const uint8_t> bytes) {
    // Bytes 0 to 7 are the magic, which is_model_container has compared by now. Reading by offset
    // keeps struct padding and the machine's byte order out of it.
    return ModelContainerHeader{
        .format_version = static_cast<uint32_t>(load_le(bytes, 8, 4)),
        .flags = static_cast<uint32_t>(load_le(bytes, 12, 4)),
        .header_size = load_le(bytes, 16, 8),
        .payload_size = load_le(bytes, 24, 8),
        .checksum = static_cast<uint32_t>(load_le(bytes, 32, 4)),
        .reserved = static_cast<uint32_t>(load_le(bytes, 36, 4)),
    };
}

// ---- decoding the container

// Per-part caps and the version's rules; the parts' raw payload size.
Result<uint64_t> check_header_counts(const BinaryHeader& header, uint32_t format_version) {
    uint64_t implied = 0;
    uint64_t triangles = 0;
    for (const auto& part : header.parts) {
        // Comes before part_payload_size, so that no size is worked out from an unbounded count.
        if (part.vertices > kMaxPartVertices || part.indices > kMaxPartVertices)
            return make_error("Binary mesh part {} exceeds {} triangles", part.name, kMaxModelTriangles);
        bool has_standin = false;
        for (const auto& lod : part.lods) has_standin = has_standin || lod.standin.has_value();
        if (format_version == 1 && !part.lods.empty())
            return Error("Binary mesh version 1 cannot hold levels of detail");
        if (format_version == 2 && has_standin)
            return make_error("Binary mesh version {} cannot hold stand-in levels", format_version);
        bool levels_ok = part.lods.size() <= kMaxPartLods;
        for (const auto& lod : part.lods)
            levels_ok = levels_ok && lod.indices <= part.indices &&
                        (!lod.standin || lod.standin->vertices <= kMaxPartVertices);
        if (!levels_ok) return make_error("Binary mesh part {} has invalid levels of detail", part.name);
        implied += part_payload_size(part);  // each part is below 2^29 bytes here
        // Only full-detail triangles count towards the budget; the levels are bounded through the
        // implied size.
        triangles += part.indices / 3;
    }
    // The whole-asset budget and the payload cap bound what the payload may
    // make us allocate.
    if (triangles > kMaxModelTriangles) return make_error("Model exceeds {} triangles", kMaxModelTriangles);
    if (implied > kModelAssetByteLimit)
        return make_error("Binary mesh parts need {} bytes of payload, more than the limit of {}", implied,
                          kModelAssetByteLimit);
    return implied;
}

Result<ModelAsset> decode_container(std::span<const uint8_t> bytes) {
    // read_fixed_header checks no bounds, so its 40 bytes must be there first.
    if (bytes.size() < kModelContainerHeaderSize)
        return make_error("Binary mesh is truncated: {} bytes is smaller than its {}-byte header",
                          bytes.size(), kModelContainerHeaderSize);
    ModelContainerHeader fixed = read_fixed_header(bytes);
    if (fixed.format_version < 1 || fixed.format_version > kModelContainerLatestVersion)
        return make_error(
            "Binary mesh format version {} is not supported; this build reads versions 1 to {}. Update "
            "ZEREL, or "
            "convert the mesh to JSON with the build that wrote it (`zerel_cli mesh convert --json`)",
            fixed.format_version, kModelContainerLatestVersion);
    // Bit 0 is the only known flag, so a value above 1 has an unsupported bit set.
    if (fixed.flags > kModelContainerDeflated || fixed.reserved != 0)
        return make_error("Binary mesh uses unsupported flags {:#x}; update ZEREL", fixed.flags);

    // A 100-byte header record and a 500-byte payload need a file of exactly 640 bytes. Overflow
    // is checked because huge sizes could wrap round to the real length. Once the sum matches,
    // header_size can't exceed the body, which the first and subspan calls below rely on.
    uint64_t declared = kModelContainerHeaderSize;
    bool overflow = __builtin_add_overflow(declared, fixed.header_size, &declared) ||
                    __builtin_add_overflow(declared, fixed.payload_size, &declared);
    if (overflow || declared != bytes.size())
        return make_error(
            "Binary mesh is truncated or has trailing data: its header declares {} bytes, the file has {}",
            overflow ? std::string("too many") : std::to_string(declared), bytes.size());

    std::span<const uint8_t> body = bytes.subspan(kModelContainerHeaderSize);
    // Covers the header record and the payload as stored, before inflating, but not the fixed
    // header.
    if (crc32_ieee(body) != fixed.checksum)
        return Error("Binary mesh checksum mismatch: the file is corrupt; re-export or re-convert it");

    BinaryHeader header = ZEREL_TRY_CONTEXT("Invalid binary mesh header",
                                            read_binary_header_json(body.first(fixed.header_size)));
    uint64_t implied = ZEREL_TRY(check_header_counts(header, fixed.format_version));

    std::span<const uint8_t> stored = body.subspan(fixed.header_size);
    // Must outlive raw, which views it when the payload is deflated; otherwise raw views the input
    // in place.
    LargeVector<uint8_t> inflated;
    std::span<const uint8_t> raw = stored;
    if (fixed.flags & kModelContainerDeflated) {
        // A stream that would exceed the implied size ends as HasMoreOutput and is refused; a
        // shorter one is Done and fails the size comparison below.
        InflateStatus status = inflate_raw(stored, implied, inflated);
        if (status != InflateStatus::Done)
            return make_error("Binary mesh payload does not decompress ({}); the file is corrupt",
                              inflate_status_name(status));
        raw = inflated;
    }
    if (raw.size() != implied)
        return make_error("Binary mesh payload is {} bytes but its parts need {}", raw.size(), implied);

    // The asset's version is 1 whichever container version was read. The initializers run in
    // order, so the name has left the header when parts_from_payload reads it, while the rig is
    // still there.
    return ModelAsset{.version = 1,
                      .name = std::move(header.name),
                      .parts = parts_from_payload(header, raw),
                      .rig = std::move(header.rig)};
}

// ---- encoding the container

uint32_t container_version_of(const ModelAsset& asset) {
    uint32_t version = 1;
    for (const auto& part : asset.parts)
        for (const auto& lod : part.lods) version = std::max(version, lod.standin ? 3u : 2u);
    return version;
}

// A model file's bytes in order: a container as its fixed header with the
// header record, then the payload's deflated pieces; a JSON file as its head.
struct FilePieces {
    std::vector<uint8_t> head;
    DeflatedPieces payload;
};

// finish_pieces may be called once, so an `ahead` serves a single encoding; without one, the whole
// payload is deflated here.
FilePieces encode_container_pieces(const ModelAsset& asset, DeflateAhead* ahead) {
    std::string header = write_binary_header_json(binary_header_of(asset));
    const LargeVector<uint8_t> raw = build_payload(asset);
    // The head starts as 40 zero bytes, filled in once sizes and checksum are known. The reserved
    // field at 36 isn't written and stays zero, as decoding demands.
    FilePieces file{
        std::vector<uint8_t>(kModelContainerHeaderSize),
        ahead ? ahead->finish_pieces(raw, kPayloadLevel) : deflate_raw_pieces(raw, kPayloadLevel)};
    std::vector<uint8_t>& head = file.head;
    head.reserve(kModelContainerHeaderSize + header.size());
    std::memcpy(head.data(), kModelContainerMagic.data(), kModelContainerMagic.size());
    head.insert(head.end(), header.begin(), header.end());
    uint64_t payload_size = 0;
    // Runs on from the header record through the pieces in order, which equals the single pass
    // over the body in decode_container.
    uint32_t checksum = crc32_ieee(std::span(head).subspan(kModelContainerHeaderSize));
    for (const std::vector<uint8_t>& piece : file.payload) {
        payload_size += piece.size();
        checksum = crc32_ieee(checksum, piece);
    }
    store_le(head, 8, container_version_of(asset), 4);
    store_le(head, 12, kModelContainerDeflated, 4);
    store_le(head, 16, header.size(), 8);
    store_le(head, 24, payload_size, 8);
    store_le(head, 32, checksum, 4);
    return file;
}

Result<FilePieces> encode_file_pieces(const ModelAsset& asset, bool binary, DeflateAhead* ahead) {
    // Comes before either form is made, so an invalid asset yields no bytes. `ahead` goes unused
    // for JSON.
    ZEREL_TRY(validate_model_asset(asset));
    if (binary) return encode_container_pieces(asset, ahead);
    const std::string text = write_model_asset_json(asset);
    return FilePieces{.head = std::vector<uint8_t>(text.begin(), text.end()), .payload = {}};
}

std::span<const uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

bool is_model_container(std::span<const uint8_t> bytes) {
    // The size is compared first, as memcmp would read past a shorter input.
    return bytes.size() >= kModelContainerMagic.size() &&
           std::memcmp(bytes.data(), kModelContainerMagic.data(), kModelContainerMagic.size()) == 0;
}

Result<ModelAsset> decode_model_asset(std::span<const uint8_t> bytes) {
    Result<ModelAsset> asset = is_model_container(bytes)
                                   ? decode_container(bytes)
                                   : read_model_asset_json(bytes).context("Invalid JSON model asset");
    if (!asset.ok()) return asset;
    // Both forms pass here, since well-formed input can still describe an invalid model.
    ZEREL_TRY(validate_model_asset(*asset));
    return asset;
}

Result<ModelAsset> decode_model_asset(std::string_view bytes) { return decode_model_asset(as_bytes(bytes)); }

Result<std::vector<uint8_t>> encode_model_asset(const ModelAsset& asset, bool binary) {
    FilePieces file = ZEREL_TRY(encode_file_pieces(asset, binary, nullptr));
    // JSON has no pieces, so the result is the head alone.
    return join_pieces(file.payload, std::move(file.head));
}

Result<ModelAsset> load_model_asset(const std::filesystem::path& path) {
    std::string shown = path.string();
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return last_os_error().context(fmt::format("Reading model {}", shown));
    // Refuses an oversized file before reading it; exactly the limit passes. The read gets the
    // limit too, since the file may grow after stat.
    if (static_cast<uint64_t>(info.st_size) > kModelAssetByteLimit)
        return make_error("Model asset {} is too large", shown);
    std::string bytes = ZEREL_TRY_CONTEXT(
        fmt::format("Reading model {}", shown),
        read_file_limited(path, kModelAssetByteLimit, make_error("Model asset {} is too large", shown)));
    return decode_model_asset(bytes).context(fmt::format("Loading model {}", shown));
}

Status save_model_asset(const ModelAsset& asset, const std::filesystem::path& path, bool binary,
                        const RenameFile& rename, DeflateAhead* ahead) {
    // The pieces go to the file as they are: the file is never put together in memory.
    const FilePieces file = ZEREL_TRY(encode_file_pieces(asset, binary, ahead));
    const auto text_of = [](const std::vector<uint8_t>& bytes) {
        return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    // These are views into `file`, which must stay unchanged until the write returns.
    std::vector<std::string_view> pieces{text_of(file.head)};
    for (const std::vector<uint8_t>& piece : file.payload) pieces.push_back(text_of(piece));
    return write_file_atomically(path, pieces, kModelAssetTempName, rename);
}

Result<std::unique_ptr<DeflateAhead>> deflate_payload_ahead(const ModelAsset& asset) {
    // The lambda holds the asset by reference and runs on another thread, so a temporary must not
    // be passed.
    return DeflateAhead::start([&asset] { return build_payload_start(asset); }, kPayloadLevel);
}

}  // namespace zerel
