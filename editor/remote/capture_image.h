// The encoder side of viewport capture: the window screenshot cropped to the
// viewport, scaled to the longest side asked for, encoded as PNG and Base64,
// and the answer an agent receives.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/image/image.h"
#include "core/json/json_value.h"
#include "core/result.h"

namespace zerel::editor {

// A rectangle in UI points.
struct UiRect {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};

// What the encoder thread gets: the screenshot (8-bit RGBA, rows top to
// bottom, shared read-only with the UI) and how to cut it.
// What the answer says of the picture besides its size: the samples a path-traced view had
// accumulated, whether the capture's time ran out before the frame it waited for was shown, the
// mode the viewport's picture was drawn in (none before any frame) and whether it is of the view
// as asked (scene, camera and render settings at the request, or later) or of an earlier one.
struct CaptureFacts {
    std::optional<uint32_t> samples;
    bool bounded = false;
    std::optional<std::string> mode;
    bool view_asked = false;
};

struct CaptureJob {
    std::string scope;
    std::shared_ptr<const Image> screenshot;
    std::optional<UiRect> viewport_rect;
    uint32_t max_dimension = 1920;
    float pixels_per_point = 1.0f;
    CaptureFacts facts;
};

// The viewport's block of the screenshot, in physical pixels.
Result<Image> crop_to_viewport(const Image& window, std::optional<UiRect> viewport_rect,
                               float pixels_per_point);

// Scaled so that the longer side is at most `max_dimension`, with a separable
// triangle filter (vertical pass first); unchanged when it already fits.
Image scale_to_max_dimension(const Image& picture, uint32_t max_dimension);

// Standard Base64 with padding.
std::string base64_encode(std::string_view bytes);

// The answer {height, image {data, mimeType}, scope, width}, or the error text
// of the step that failed.
Result<JsonValue> encode_capture(const CaptureJob& job);

}  // namespace zerel::editor
