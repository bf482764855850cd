// Painting one game UI frame of 4,096 widgets (every kind, texts, gradients,
// game-look controls, arcs and paths) into a sink that counts the shapes.
#include <benchmark/benchmark.h>

#include <numbers>

#include "game-ui/headless_toolkit.h"
#include "game-ui/painter.h"

namespace zerel {
namespace {

// Stands in for a real drawing target: it takes each shape, adds to the count and drops it, so the
// benchmark measures the painter and not any drawing.
class CountingSink : public ShapeSink {
public:
    void set_clip(const UiRect&) override {}
    void add(RectShape&&) override { ++shapes; }
    void add(EllipseShape&&) override { ++shapes; }
    // Large paths and meshes weigh more, one extra for each full 64 points: 4 points count as 1,
    // and 200 count as 4.
    void add(PathShape&& path) override { shapes += 1 + path.points.size() / 64; }
    void add(MeshShape&& mesh) override { shapes += 1 + mesh.vertices.size() / 64; }
    void add(TextShape&&) override { ++shapes; }
    size_t shapes = 0;
};

// Each color takes four floats, so index 3 fills elements 12 to 15, and colors must hold at least
// 16.
void set_color(UiWidget& w, int index, std::array<float, 4> c) {
    std::copy(c.begin(), c.end(), w.colors.begin() + index * 4);
}

GameUiFrame large_frame() {
    GameUiFrame frame;
    frame.widgets.reserve(kUiWidgetCapacity);
    for (uint32_t i = 0; i < kUiWidgetCapacity; ++i) {
        DecodedWidget d;
        UiWidget& w = d.widget;
        w.id = i + 1;
        // Cycles through kinds 0 to 8, so the kinds are spread evenly over the frame.
        w.kind = i % 9;
        // A grid 64 wide in fractions of the target: i = 130 lands at 2/64 in both directions. The
        // size below is 1/70, less than the 1/64 spacing, so neighbours do not overlap.
        w.position = {static_cast<float>(i % 64) / 64.0f, static_cast<float>(i / 64) / 64.0f};
        w.size = {1.0f / 70, 1.0f / 70};
        w.range4 = {0, 0, 0.3f, 0.3f};
        w.unit3 = {0.002f, 0.004f, 0.012f};
        set_color(w, 0, {0.2f, 0.4f, 0.6f, 0.9f});
        set_color(w, 1, {0.9f, 0.3f, 0.1f, 1});
        set_color(w, 2, {1, 1, 1, 1});
        set_color(w, 3, {0, 0, 0, 1});
        // Set before the switch, because some cases add further flags with |=.
        w.flags = kCustomStyle;
        switch (w.kind) {
            case 0:
            case 1:
                d.text = "Score " + std::to_string(i);
                break;
            case 2:
            case 3:
                w.max = 10;
                // Runs from 0 to 9, so it stays below the maximum of 10.
                w.value = static_cast<float>(i % 10);
                w.colors2 = {0.1f, 0.8f, 0.3f, 1, 1, 1, 1, 1};
                d.text = "Volume";
                break;
            case 4:
                // i / 9 is the round of the cycle, so the gradient alternates: i = 4 is vertical
                // and i = 13 radial.
                w.flags |= (i / 9) % 2 ? kGradientRadial : kGradientVertical;
                break;
            case 5:  // no project folder: fails once, then one lookup per frame
                d.image_path = "Textures/icon.png";
                break;
            case 7:
                // Three quarters of a full turn.
                w.angles = {0, 1.5f * std::numbers::pi_v<float>};
                break;
            case 8:
                // Alternates by round as well: i = 8 is left unfilled and i = 17 is filled.
                w.flags |= (i / 9) % 2 ? kFilled : 0;
                d.points = {{0.1f, 0.1f}, {0.12f, 0.1f}, {0.12f, 0.13f}, {0.1f, 0.12f}};
                break;
            default:
                break;
        }
        frame.widgets.push_back(std::move(d));
    }
    return frame;
}

void BM_PaintGameUiFrame4096(benchmark::State& state) {
    HeadlessToolkit toolkit;
    toolkit.set_pointer(Vec2{640, 360}, false);
    GameUiPainter painter(toolkit);
    const GameUiFrame frame = large_frame();
    const UiRect target{0, 0, 1920, 1080};
    CountingSink sink;
    painter.paint(sink, target, frame);  // glyphs cached, the image failed once
    for (auto _ : state) {
        // Reset for each frame, so the counter reported after the loop is the count of one frame
        // and not a running total.
        sink.shapes = 0;
        GameUiPaintOutput out = painter.paint(sink, target, frame);
        benchmark::DoNotOptimize(out);
        // Closes the toolkit's frame after each paint, so every iteration is a frame of its own.
        toolkit.end_frame();
    }
    state.counters["shapes"] = static_cast<double>(sink.shapes);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frame.widgets.size()));
}
BENCHMARK(BM_PaintGameUiFrame4096)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zerel

BENCHMARK_MAIN();
