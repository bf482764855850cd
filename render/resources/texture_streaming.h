// Texture streaming: a material texture set planned for a scene within the budget, whose layers
// are carried over from the previous set by GPU copies where they still fit, kept for textures
// that recently left the scene, and otherwise decoded on background threads and written in as
// they arrive.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/result.h"
#include "core/thread/channel.h"
#include "render/resources/image_conversion.h"
#include "render/resources/material_set.h"

namespace zerel::render {

using StreamClock = std::chrono::steady_clock;
inline constexpr std::chrono::seconds kKeptTextureTime{120};
inline constexpr size_t kMaxKeptTextures = 16;

enum class ContentKind : uint8_t { Pending, Decoded, DecodedUnstamped };

struct TextureResidency {
    std::optional<TextureStamp> file_stamp;
    ContentKind content = ContentKind::Pending;
    std::optional<TextureStamp> content_stamp;  // with Decoded
    StreamClock::time_point last_used{};
    uint32_t tier = 0;
    uint32_t width = 0, height = 0;
    uint32_t layer = 0;
    uint32_t slot = 0;
    bool high_precision = false;
    // The map type's hero image. Slot 65 alone does not say so: the first secondary texture has it too.
    bool hero = false;
};
using ResidencyMap = std::map<std::string, TextureResidency>;

struct TextureDecodeJob {
    std::optional<TextureStamp> file_stamp;
    std::string path;
    size_t map_type = 0;
    uint32_t tier = 0;
    uint32_t layer = 0;
    uint32_t slot = 0;
    MipChainParams params;
    uint32_t width = 0, height = 0;  // from the header, for the host allowance
};

struct DecodeResult {
    std::optional<TextureStamp> file_stamp;
    std::string path;
    size_t map_type = 0;
    uint32_t tier = 0;
    uint32_t layer = 0;
    uint32_t slot = 0;
    Result<std::vector<MipLevel>> outcome = std::vector<MipLevel>{};
};

// The streaming side of a texture set: what each placed path holds, and the decodes to come.
struct TextureStream {
    bool active = false;
    uint32_t max_edge = 0;
    uint64_t budget = 0;
    std::optional<Receiver<DecodeResult>> results;
    uint64_t pending = 0;
    std::array<ResidencyMap, kMapTypeCount> residency;
};

struct StreamedTextures {
    bool ready = true;  // false: wait, textures that had data would have none until decoded
    TextureStream stream;
    MaterialTextureSet set;
};

// The layer's content agrees with the file's current stamp.
bool content_matches(const TextureResidency& record, const std::optional<TextureStamp>& current);

// The kept paths of one map type: no longer referenced, decoded and unchanged, used within 120
// seconds; the most recently used first (ties by path), at most `room` and at most 16.
std::vector<std::string> select_kept_paths(const ResidencyMap& previous, const MapImageSets& wanted,
                                           StampCache& stamps, const std::filesystem::path& project_root,
                                           size_t room, StreamClock::time_point now);

// The level k with old_edge / 2^k == new_edge exactly, if any.
std::optional<uint32_t> copy_level_offset(uint32_t old_edge, uint32_t new_edge);

// True while `stream` (with its set) serves the scene unchanged.
Result<bool> streaming_state_is_current(const TextureStream& stream, const gpu::Device& device,
                                        const Scene& scene, std::span<const ExtraTexture> extra,
                                        const std::filesystem::path& project_root, uint64_t budget,
                                        uint32_t requested_edge, StreamClock::time_point now);

// Plans and creates the new set, submits the layer copies and starts the decoder threads.
Result<StreamedTextures> build_texture_streaming_state(
    gpu::Device& device, gpu::BindGroupLayout layout, const Scene& scene, std::span<const ExtraTexture> extra,
    const std::filesystem::path& project_root, uint64_t budget, uint32_t requested_edge,
    const TextureStream* previous_stream, const MaterialTextureSet* previous_set, StreamClock::time_point now,
    std::chrono::milliseconds decode_delay = {});

// ZEREL_TEXTURE_LOAD_DELAY_MS: each decode first waits this long (0..60000 ms), as on a slow disk.
std::chrono::milliseconds texture_load_delay(const std::optional<std::string>& value);

// Decoder threads for `requested` jobs: one fewer than the hardware threads, 1 to 4.
size_t decoder_thread_count(size_t jobs, size_t hardware_threads);

struct NothingToDeliver {};
struct Delivered {
    size_t map_type = 0;
    std::string path;
};
// A texture that did not read or decode: nothing was written for it, and the others go on.
struct DecodeFailure {
    size_t map_type = 0;
    std::string path;
    Error error;  // "Streaming texture {path}" above the read or decode error
};
using DecoderEvent = std::variant<NothingToDeliver, Error, DecodeFailure, Delivered>;

// A decoded texture (or the decoders' end) waits to be taken: the next frame should take it.
bool texture_decoders_ready(const TextureStream& stream);

// Takes one decoded texture, if one is waiting, and writes it into its layer. Never blocks.
DecoderEvent join_texture_decoders(TextureStream& stream, MaterialTextureSet& set, gpu::Device& device);

// Decoding shares one host allowance between every stream: a job reserves width × height × 32
// bytes before it decodes, and a job larger than the allowance runs alone.
inline constexpr uint64_t kDecodeHostAllowance = 2ull << 30;

}  // namespace zerel::render
