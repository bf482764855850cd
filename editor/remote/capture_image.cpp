// Crop, triangle-filter scaling, PNG and Base64 for viewport captures.
#include "editor/remote/capture_image.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace zerel::editor {

namespace {

// Converting a double outside the uint32_t range is undefined in C++, so both ends are pinned
// before the cast. The negated comparison also sends NaN to 0, which a plain value <= 0.0 test
// would let through.
uint32_t saturate_u32(double value) {
    if (!(value > 0.0)) return 0;
    if (value >= double(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
    return uint32_t(value);
}

}  // namespace

// The rect is in points and the image in pixels, so each edge and extent is multiplied by
// pixels_per_point. At a scale of 1.5, left 100 and right 500 give x0 = 150 and w = 600; in a
// window 700 pixels wide, w is then cut to 550.
Result<Image> crop_to_viewport(const Image& window, std::optional<UiRect> viewport_rect,
                               float pixels_per_point) {
    if (!viewport_rect) return Error("Viewport has not been laid out yet");
    const UiRect& rect = *viewport_rect;
    const double s = pixels_per_point;
    const uint32_t W = window.width, H = window.height;
    const uint32_t x0 = saturate_u32(std::round(std::max(rect.left * s, 0.0)));
    const uint32_t y0 = saturate_u32(std::round(std::max(rect.top * s, 0.0)));
    // This check also guards the subtractions below: with x0 < W and y0 < H, neither W - x0 nor H
    // - y0 can wrap or be zero.
    if (x0 >= W || y0 >= H) return Error("Viewport crop is outside screenshot");
    const uint32_t w = std::max(1u, std::min(saturate_u32(std::round((rect.right - rect.left) * s)), W - x0));
    const uint32_t h = std::max(1u, std::min(saturate_u32(std::round((rect.bottom - rect.top) * s)), H - y0));
    Image out{w, h, PixelFormat::R8G8B8A8, std::vector<uint8_t>(size_t(w) * h * 4)};
    for (uint32_t y = 0; y < h; ++y)
        std::copy_n(window.pixels.begin() + ((size_t(y0) + y) * W + x0) * 4, size_t(w) * 4,
                    out.pixels.begin() + size_t(y) * w * 4);
    return out;
}

// Only shrinks: a picture already within the limit comes back unchanged. With a limit of 1000,
// 4000x600 becomes 1000x150, while 5000x1 becomes 1000x1 because the short side is held at one
// pixel or more.
Image scale_to_max_dimension(const Image& picture, uint32_t max_dimension) {
    const uint32_t longest = std::max(picture.width, picture.height);
    if (longest <= max_dimension) return picture;
    const double factor = double(max_dimension) / double(longest);
    const uint32_t width = std::max(1u, saturate_u32(std::round(picture.width * factor)));
    const uint32_t height = std::max(1u, saturate_u32(std::round(picture.height * factor)));
    if (width == picture.width && height == picture.height) return picture;
    Image out{width, height, PixelFormat::R8G8B8A8, std::vector<uint8_t>(size_t(width) * height * 4, 0)};
    // A side of zero was raised to 1 above, but there are no source pixels to sample, so the
    // zero-filled output is returned.
    if (picture.width == 0 || picture.height == 0) return out;

    // Vertical pass keeps fractions; the horizontal pass rounds and clamps.
    const uint32_t in_w = picture.width;
    // Holds the picture at its old width and new height. The vector starts at zero, which the +=
    // in the vertical pass relies on.
    std::vector<float> columns(size_t(in_w) * height * 4);
    const auto vertical = triangle_filter_taps(picture.height, height);
    for (uint32_t y = 0; y < height; ++y)
        for (size_t k = 0; k < vertical[y].weights.size(); ++k) {
            const double w = vertical[y].weights[k];
            const uint8_t* row = picture.pixels.data() + (vertical[y].first + k) * in_w * 4;
            float* dst = columns.data() + size_t(y) * in_w * 4;
            for (size_t i = 0; i < size_t(in_w) * 4; ++i) dst[i] += float(w * row[i]);
        }
    const auto horizontal = triangle_filter_taps(in_w, width);
    for (uint32_t y = 0; y < height; ++y) {
        const float* row = columns.data() + size_t(y) * in_w * 4;
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                double v = 0.0;
                for (size_t k = 0; k < horizontal[x].weights.size(); ++k)
                    v += horizontal[x].weights[k] * row[(horizontal[x].first + k) * 4 + c];
                // Clamping keeps the rounded sum within 0 to 255, so the cast to a byte cannot go
                // out of range.
                out.pixels[(size_t(y) * width + x) * 4 + c] = uint8_t(std::clamp(std::round(v), 0.0, 255.0));
            }
    }
    return out;
}

// Each group of three bytes becomes four characters, and a short last group is padded with '='.
// "Hi" leaves rest = 2 and gives "SGk="; empty input gives an empty string.
std::string base64_encode(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap for inputs shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // Going through uint8_t stops bytes of 0x80 and above from sign-extending into the
        // neighbouring bits where char is signed.
        const uint32_t v =
            uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0}) out.push_back(kAlphabet[(v >> shift) & 63]);
    }
    if (const size_t rest = bytes.size() - i; rest > 0) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (rest == 2) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

Result<JsonValue> encode_capture(const CaptureJob& job) {
    const Image& shot = *job.screenshot;
    // Widened to 64 bits before multiplying, as 40000x40000x4 would overflow 32 bits. The crop and
    // scale steps index pixels without bounds checks, so this test has to come first; a buffer
    // longer than needed is accepted.
    const uint64_t needed = uint64_t(shot.width) * shot.height * 4;
    if (shot.format != PixelFormat::R8G8B8A8 || needed > shot.pixels.size())
        return Error("Invalid screenshot pixels");
    Image picture = job.scope == "viewport"
                        ? ZEREL_TRY(crop_to_viewport(shot, job.viewport_rect, job.pixels_per_point))
                        : shot;
    // Scaling follows the crop so that the limit applies to the viewport's own size, not the whole
    // window's. The reported width and height are those of the scaled picture.
    picture = scale_to_max_dimension(picture, job.max_dimension);
    const std::string png = ZEREL_TRY(encode_png(picture, PngCompression::Fastest));
    JsonMap image;
    image.insert_or_assign("data", base64_encode(png));
    image.insert_or_assign("mimeType", std::string("image/png"));
    JsonMap answer;
    if (job.facts.samples) answer.insert_or_assign("accumulated_samples", uint64_t(*job.facts.samples));
    answer.insert_or_assign("bounded", job.facts.bounded);
    answer.insert_or_assign("height", uint64_t(picture.height));
    answer.insert_or_assign("image", JsonValue(std::move(image)));
    if (job.facts.mode) answer.insert_or_assign("mode", *job.facts.mode);
    answer.insert_or_assign("scope", job.scope);
    answer.insert_or_assign("view", std::string(job.facts.view_asked ? "asked" : "earlier"));
    answer.insert_or_assign("width", uint64_t(picture.width));
    return JsonValue(std::move(answer));
}

}  // namespace zerel::editor
