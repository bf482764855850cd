// stb_image compiled here from the libstb-dev header, every function private
// to this file, for two things the shared library cannot be given:
//  - an allocator that keeps stb's large buffers (the pixels, each JPEG
//    component's plane) once released and hands them out again, so the next
//    image writes into pages already mapped instead of faulting in new ones;
//  - a JPEG colour conversion for RGB rows that the compiler vectorises: stb
//    converts only RGBA rows many pixels at a time and RGB ones pixel by pixel.
// The pixels are byte for byte the shared library's: the row converter keeps
// stb's own fixed-point arithmetic and everything else is stb's code.
#include "core/image/stb_build.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/image/avx2_clones.h"
#include "core/utf8.h"

namespace zerel::stb {
namespace {

// Blocks carry their capacity in front, so that a release knows whether to
// keep one and a growth whether it fits. Smaller blocks than kKeptFrom come
// from glibc's heap without new pages; more than kKeptBytes are not held on
// to for the next image.
constexpr std::size_t kHeader = 16;  // keeps malloc's 16-byte alignment
constexpr std::size_t kKeptFrom = std::size_t{64} << 10;
constexpr std::size_t kKeptBytes = std::size_t{32} << 20;

struct KeptBlocks {
    std::mutex mutex;
    std::vector<unsigned char*> blocks;  // guarded by mutex
    std::size_t bytes = 0;               // guarded by mutex
};

// Never destroyed: a destructor would drop the list before a leak check at exit, which would then
// find the kept blocks unreachable; held through a static pointer, they stay reachable.
KeptBlocks& kept() {
    static KeptBlocks* const blocks = new KeptBlocks;
    return *blocks;
}

std::size_t& capacity_of(unsigned char* block) { return *reinterpret_cast<std::size_t*>(block); }

// The smallest kept block that holds `size` bytes, taken out of the list.
unsigned char* take_kept(std::size_t size) {
    KeptBlocks& k = kept();
    const std::lock_guard lock(k.mutex);
    auto best = k.blocks.end();
    for (auto it = k.blocks.begin(); it != k.blocks.end(); ++it)
        if (capacity_of(*it) >= size && (best == k.blocks.end() || capacity_of(*it) < capacity_of(*best)))
            best = it;
    if (best == k.blocks.end()) return nullptr;
    unsigned char* block = *best;
    k.blocks.erase(best);
    k.bytes -= capacity_of(block);
    return block;
}

void* allocate(std::size_t size) {
    if (size > SIZE_MAX - kHeader) return nullptr;
    unsigned char* block = size >= kKeptFrom ? take_kept(size) : nullptr;
    if (block == nullptr) {
        block = static_cast<unsigned char*>(std::malloc(size + kHeader));
        if (block == nullptr) return nullptr;
        capacity_of(block) = size;
    }
    return block + kHeader;
}

void deallocate(void* pointer) {
    if (pointer == nullptr) return;
    unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
    const std::size_t capacity = capacity_of(block);
    if (capacity >= kKeptFrom) {
        KeptBlocks& k = kept();
        const std::lock_guard lock(k.mutex);
        if (k.bytes + capacity <= kKeptBytes) {
            k.blocks.push_back(block);
            k.bytes += capacity;
            return;
        }
    }
    std::free(block);
}

void* reallocate(void* pointer, std::size_t size) {
    if (pointer == nullptr) return allocate(size);
    const std::size_t capacity = capacity_of(static_cast<unsigned char*>(pointer) - kHeader);
    if (capacity >= size) return pointer;
    void* grown = allocate(size);
    if (grown == nullptr) return nullptr;
    std::memcpy(grown, pointer, capacity);
    deallocate(pointer);
    return grown;
}

}  // namespace
}  // namespace zerel::stb

#define STBI_MALLOC(size) zerel::stb::allocate(size)
#define STBI_REALLOC(pointer, size) zerel::stb::reallocate(pointer, size)
#define STBI_FREE(pointer) zerel::stb::deallocate(pointer)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace zerel::stb {
namespace {

// stb's own YCbCr to RGB arithmetic (its scalar row, whose 20-bit fixed
// point with the low byte of a product dropped is what its RGBA rows compute
// in 16-bit lanes), written so the compiler keeps many pixels in flight: no
// branch and no write of a fourth byte past each pixel.
ZEREL_AVX2_CLONES void ycbcr_to_rgb(stbi_uc* out, const stbi_uc* y, const stbi_uc* pcb, const stbi_uc* pcr,
                                    int count) {
    constexpr int kRed = int(1.40200f * 4096.0f + 0.5f), kGreenCr = int(0.71414f * 4096.0f + 0.5f),
                  kGreenCb = int(0.34414f * 4096.0f + 0.5f), kBlue = int(1.77200f * 4096.0f + 0.5f);
    for (int i = 0; i < count; ++i) {
        const int base = (y[i] << 12) + 2048;
        const int cr = pcr[i] - 128, cb = pcb[i] - 128;
        const int red = (base + cr * kRed) >> 12;
        const int green = (base - cr * kGreenCr + ((cb * -kGreenCb) & ~0xff)) >> 12;
        const int blue = (base + cb * kBlue) >> 12;
        out[3 * i] = static_cast<stbi_uc>(std::clamp(red, 0, 255));
        out[3 * i + 1] = static_cast<stbi_uc>(std::clamp(green, 0, 255));
        out[3 * i + 2] = static_cast<stbi_uc>(std::clamp(blue, 0, 255));
    }
}

void convert_row(stbi_uc* out, const stbi_uc* y, const stbi_uc* pcb, const stbi_uc* pcr, int count,
                 int step) {
    if (step == 3)
        ycbcr_to_rgb(out, y, pcb, pcr, count);
    else
        stbi__YCbCr_to_RGB_simd(out, y, pcb, pcr, count, step);
}

// stb's JPEG load (stbi__jpeg_load) with the row converter above. An 8-bit
// JPEG load needs nothing of stbi_load_from_memory's after-steps: no
// conversion of the channel size, and no flip is ever asked for.
void* load_jpeg(stbi__context* context, int* width, int* height, int* file_channels, int channels) {
    auto* jpeg = static_cast<stbi__jpeg*>(stbi__malloc(sizeof(stbi__jpeg)));
    if (jpeg == nullptr) return stbi__errpuc("outofmem", "Out of memory");
    jpeg->s = context;
    stbi__setup_jpeg(jpeg);
    jpeg->YCbCr_to_RGB_kernel = convert_row;
    stbi_uc* pixels = load_jpeg_image(jpeg, width, height, file_channels, channels);
    STBI_FREE(jpeg);
    return pixels;
}

// What stb (this version) would do wrong with a JPEG's Huffman tables, or null: a table that lists
// more than the 256 codes its arrays hold is written past their end, and a scan that uses a table no
// segment before it defined decodes with whatever memory the table's place held, reading far outside
// it. Walks the markers as stb finds them (bytes between them skipped, segments by their length),
// reading a table's counts as stb does: on past the segment's end, zero past the data's.
const char* huffman_table_fault(const uint8_t* data, int length) {
    if (length < 2 || data[0] != 0xff || data[1] != 0xd8) return nullptr;
    const std::size_t size = static_cast<std::size_t>(length);
    const auto byte = [&](std::size_t at) -> std::size_t { return at < size ? data[at] : 0; };
    bool defined[2][4] = {};  // DC, AC tables 0..3
    bool progressive = false;
    std::size_t at = 2;
    while (at + 1 < size) {
        const uint8_t marker = data[at + 1];
        if (data[at] != 0xff || marker == 0xff) {
            ++at;  // entropy-coded data, junk, or fill bytes before a marker
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
            at += 2;  // a stuffed zero, or a marker without a length
            continue;
        }
        if (marker == 0xd9) return nullptr;
        const std::size_t segment = byte(at + 2) << 8 | byte(at + 3);
        if (marker == 0xc2) progressive = true;
        if (marker == 0xc4) {
            std::size_t table = at + 4;
            for (long left = long(segment) - 2; left > 0;) {
                std::size_t codes = 0;
                for (std::size_t i = 1; i <= 16; ++i) codes += byte(table + i);
                if (codes > 256) return "bad DHT size list";
                const std::size_t kind = byte(table) >> 4, number = byte(table) & 15;
                if (kind <= 1 && number <= 3) defined[kind][number] = true;
                table += 17 + codes;
                left -= long(17 + codes);
            }
        }
        if (marker == 0xda) {
            // Ns components of (id, DC << 4 | AC), then Ss, Se and Ah << 4 | Al. A progressive scan
            // uses the DC tables in its first DC pass only, the AC tables in its AC passes.
            const std::size_t components = byte(at + 4), after = at + 5 + 2 * components;
            const bool dc_scan = byte(after) == 0;
            const bool uses_dc = !progressive || (dc_scan && (byte(after + 2) >> 4) == 0);
            const bool uses_ac = !progressive || !dc_scan;
            for (std::size_t c = 0; c < components; ++c) {
                const std::size_t tables = byte(at + 6 + 2 * c), dc = tables >> 4, ac = tables & 15;
                if ((uses_dc && dc <= 3 && !defined[0][dc]) || (uses_ac && ac <= 3 && !defined[1][ac]))
                    return "undefined Huffman table";
            }
        }
        at += 2 + std::max<std::size_t>(segment, 2);
    }
    return nullptr;
}

}  // namespace

bool info(const uint8_t* data, int length, int* width, int* height, int* channels) {
    if (const char* fault = huffman_table_fault(data, length)) return stbi__err(fault, "Corrupt JPEG") != 0;
    return stbi_info_from_memory(data, length, width, height, channels) != 0;
}

bool is_hdr(const uint8_t* data, int length) { return stbi_is_hdr_from_memory(data, length) != 0; }

bool is_16_bit(const uint8_t* data, int length) { return stbi_is_16_bit_from_memory(data, length) != 0; }

void* load(const uint8_t* data, int length, int* width, int* height, int channels, uint32_t channel_bytes) {
    if (const char* fault = huffman_table_fault(data, length)) return stbi__errpuc(fault, "Corrupt JPEG");
    int file_channels = 0;
    if (channel_bytes == 4)
        return stbi_loadf_from_memory(data, length, width, height, &file_channels, channels);
    if (channel_bytes == 2)
        return stbi_load_16_from_memory(data, length, width, height, &file_channels, channels);
    // stb probes JPEG after formats whose signatures a JPEG's first bytes
    // cannot match, so data it takes as JPEG comes here as it would there;
    // anything its test refuses takes stb's whole path and error.
    if (length >= 2 && data[0] == 0xff && data[1] == 0xd8) {
        stbi__context context;
        stbi__start_mem(&context, data, length);
        if (stbi__jpeg_test(&context)) return load_jpeg(&context, width, height, &file_channels, channels);
    }
    return stbi_load_from_memory(data, length, width, height, &file_channels, channels);
}

std::string failure_reason() {
    // The library may have no reason to give (or none left on this thread): never an empty message.
    const char* reason = stbi_failure_reason();
    return reason != nullptr && *reason != '\0' ? decode_utf8_lossy(reason) : "the data is not a valid image";
}

void release(void* pixels) { stbi_image_free(pixels); }

}  // namespace zerel::stb
