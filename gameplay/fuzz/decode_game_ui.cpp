// Fuzzes the UI frame decoder: a header, then up to 255 widgets and 255
// points chosen by two leading bytes, the rest as text. The decoder must
// never read outside the buffers it is given, whatever the counts say.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gameplay/output_checks.h"

using namespace zerel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UiFrameHeader header{};
    if (size < 2 + sizeof(header)) return 0;
    const size_t widget_count = data[0];
    const size_t point_count = data[1];
    data += 2;
    size -= 2;
    std::memcpy(&header, data, sizeof(header));
    data += sizeof(header);
    size -= sizeof(header);

    std::vector<UiWidget> widgets(widget_count);
    const size_t widget_bytes = std::min(size, widget_count * sizeof(UiWidget));
    // An empty vector's data() may be null, and memcpy must not see a null pointer.
    if (widget_bytes > 0) std::memcpy(widgets.data(), data, widget_bytes);
    data += widget_bytes;
    size -= widget_bytes;

    std::vector<UiPoint> points(point_count);
    const size_t point_bytes = std::min(size, point_count * sizeof(UiPoint));
    if (point_bytes > 0) std::memcpy(points.data(), data, point_bytes);
    data += point_bytes;
    size -= point_bytes;

    std::vector<uint8_t> text(data, data + size);
    auto frame = decode_game_ui(header, widgets, text, points);
    if (frame.ok() && frame->widgets.size() != header.widget_count) __builtin_trap();
    return 0;
}
