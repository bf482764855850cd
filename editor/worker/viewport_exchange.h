// The worker's finished frames handed to the UI: on a device they share, the worker copies its
// target into one of a few hand-off textures, and the UI samples the newest copy that has
// finished on the GPU. A texture the UI shows is never written until the UI takes a newer one.
// A UI on a device of its own gets host pixels instead: the worker copies its target into a
// readable buffer, and the pixels read from it once the frame has finished are what the UI uploads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "core/image/image.h"

#include "render/gpu/gpu.h"

namespace zerel::editor::worker {

class ViewportExchange {
public:
    enum class Delivery : uint8_t { Texture, HostPixels };
    explicit ViewportExchange(std::shared_ptr<gpu::Device> device, Delivery delivery = Delivery::Texture)
        : device_(std::move(device)), delivery_(delivery) {}
    ~ViewportExchange();
    ViewportExchange(const ViewportExchange&) = delete;
    ViewportExchange& operator=(const ViewportExchange&) = delete;

    struct Write {
        uint32_t slot = 0;
        gpu::Texture texture;  // Texture delivery
        gpu::Buffer buffer;    // HostPixels delivery: rows `bytes_per_row` apart, readable once done
        uint32_t bytes_per_row = 0;
    };
    // Worker: a texture (or buffer) the UI neither shows nor may take next, made at
    // `width`×`height`; none when every one is busy (the frame is then not handed over).
    std::optional<Write> begin_write(uint32_t width, uint32_t height);
    // The copy into `slot` has finished on the GPU (or never reached it: `handed` false); with
    // HostPixels delivery `pixels` are what was read from the slot's buffer.
    void finished(uint32_t slot, uint64_t frame, bool handed, std::shared_ptr<const Image> pixels = nullptr);

    struct Shown {
        uint32_t slot = 0;
        uint64_t generation = 0;  // changes whenever the slot's texture is made anew
        uint64_t view = 0;        // the native image view, readable by shaders (Texture delivery)
        uint32_t width = 0, height = 0;
        uint64_t frame = 0;
        std::shared_ptr<const Image> pixels;  // HostPixels delivery
    };
    // UI: the newest finished frame, which stays shown until a newer one is taken.
    std::optional<Shown> take_newest();
    // Frames finished and not yet taken by the UI.
    bool has_new() const;
    // UI: the window shows a picture holding `frame`.
    void presented(uint64_t frame);
    // The newest frame the window has shown, 0 before the first (and where no window says).
    uint64_t presented_frame() const { return presented_.load(); }

    static constexpr size_t kSlots = 4;

private:
    enum class State : uint8_t { Free, Writing, Finished, Shown };
    struct Slot {
        gpu::Texture texture;
        gpu::TextureView view;
        uint64_t native_view = 0;
        gpu::Buffer buffer;
        std::shared_ptr<const Image> pixels;
        uint32_t width = 0, height = 0;
        uint64_t generation = 0, frame = 0, order = 0;
        State state = State::Free;
    };
    Shown shown_of(uint32_t index) const;

    std::shared_ptr<gpu::Device> device_;
    Delivery delivery_;
    mutable std::mutex mutex_;
    std::array<Slot, kSlots> slots_;
    uint64_t writes_ = 0, generations_ = 0;
    std::atomic<uint64_t> presented_{0};
};

}  // namespace zerel::editor::worker
