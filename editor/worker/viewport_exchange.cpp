// Hand-off textures between the worker and the UI. The lock is never held while the device is
// called: completion callbacks run inside device polls and take it.
#include "editor/worker/viewport_exchange.h"

#include "editor/worker/readback_rows.h"

namespace zerel::editor::worker {

ViewportExchange::~ViewportExchange() {
    // Each view is destroyed before the texture it was made from. No lock is taken, so no other
    // thread may still be using the exchange.
    for (Slot& slot : slots_) {
        if (slot.view) device_->destroy(slot.view);
        if (slot.texture) device_->destroy(slot.texture);
        if (slot.buffer) device_->destroy(slot.buffer);
    }
}

std::optional<ViewportExchange::Write> ViewportExchange::begin_write(uint32_t width, uint32_t height) {
    // kSlots stands for no slot found, and both searches below stop as soon as the index changes.
    uint32_t index = kSlots;
    Slot old;
    uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        for (uint32_t i = 0; i < kSlots && index == kSlots; ++i)
            if (slots_[i].state == State::Free) index = i;
        // Every texture busy: the newest finished one, not yet taken, is written over.
        for (uint32_t i = 0; i < kSlots && index == kSlots; ++i)
            if (slots_[i].state == State::Finished) index = i;
        if (index == kSlots) return std::nullopt;
        Slot& slot = slots_[index];
        // Marking the slot reserves it before the lock is released: neither another begin_write
        // nor take_newest picks a Writing slot.
        slot.state = State::Writing;
        // Numbers the writes in the order they began, which lets finished tell newer copies from
        // older ones.
        slot.order = ++writes_;
        // A slot of the same size keeps its resources and its generation, so the UI can go on
        // using the view it knows for that slot.
        if ((slot.texture || slot.buffer) && slot.width == width && slot.height == height)
            return Write{index, slot.texture, slot.buffer, padded_bytes_per_row(width)};
        // The old handles are moved aside and cleared under the lock, then destroyed after it is
        // released, because the device must not be called while it is held.
        old = slot;
        slot.texture = {};
        slot.view = {};
        slot.buffer = {};
        generation = ++generations_;
    }
    // A Writing slot is touched by nobody else, so it is remade outside the lock.
    if (old.view) device_->destroy(old.view);
    if (old.texture) device_->destroy(old.texture);
    if (old.buffer) device_->destroy(old.buffer);
    if (delivery_ == Delivery::HostPixels) {
        // The buffer holds padded rows: 100×50 pixels use a pitch of 512 and 25,600 bytes.
        const uint32_t pitch = padded_bytes_per_row(width);
        const gpu::Buffer buffer =
            device_->create_buffer({"Viewport hand-off readback", uint64_t(pitch) * height,
                                    gpu::BufferUsage::CopyDst | gpu::BufferUsage::MapRead});
        std::lock_guard lock(mutex_);
        Slot& slot = slots_[index];
        slot.buffer = buffer;
        slot.width = width;
        slot.height = height;
        slot.generation = generation;
        return Write{index, {}, buffer, pitch};
    }
    namespace U = gpu::TextureUsage;
    const gpu::Texture texture =
        device_->create_texture({"Viewport hand-off", width, height, 1, 1, gpu::TextureFormat::Rgba8Unorm,
                                 U::CopyDst | U::TextureBinding});
    const gpu::TextureView view = device_->create_view(texture, {"Viewport hand-off"});
    // Asked for before locking, since this is a device call as well.
    const uint64_t native_view = device_->native_view(view);
    std::lock_guard lock(mutex_);
    Slot& slot = slots_[index];
    slot.texture = texture;
    slot.view = view;
    slot.native_view = native_view;
    slot.width = width;
    slot.height = height;
    slot.generation = generation;
    return Write{index, texture};
}

void ViewportExchange::finished(uint32_t slot, uint64_t frame, bool handed,
                                std::shared_ptr<const Image> pixels) {
    std::lock_guard lock(mutex_);
    // A slot number out of range, or a second report for the same write, changes nothing.
    if (slot >= kSlots || slots_[slot].state != State::Writing) return;
    Slot& done = slots_[slot];
    if (!handed) {
        done.state = State::Free;
        return;
    }
    // Keeps at most one slot Finished, whatever order the copies complete in. If write 7 is
    // waiting and write 8 completes, 7 is freed; if 8 is already waiting when 7 completes, 7 is
    // freed again.
    for (Slot& other : slots_) {
        if (other.state != State::Finished) continue;
        if (other.order > done.order) {  // a newer frame finished first
            done.state = State::Free;
            return;
        }
        other.state = State::Free;
    }
    done.state = State::Finished;
    done.frame = frame;
    done.pixels = std::move(pixels);
}

// Reads the slot without locking, so the caller must hold the mutex. The pixels are shared with
// the result and outlive a later reuse of the slot.
ViewportExchange::Shown ViewportExchange::shown_of(uint32_t index) const {
    const Slot& slot = slots_[index];
    return Shown{index, slot.generation, slot.native_view, slot.width, slot.height, slot.frame, slot.pixels};
}

std::optional<ViewportExchange::Shown> ViewportExchange::take_newest() {
    std::lock_guard lock(mutex_);
    std::optional<uint32_t> finished, shown;
    for (uint32_t i = 0; i < kSlots; ++i) {
        if (slots_[i].state == State::Finished) finished = i;
        if (slots_[i].state == State::Shown) shown = i;
    }
    if (finished) {
        // The shown slot is given up only when a newer frame replaces it. Without one, the call
        // returns the same slot again, or nothing before the first frame has finished.
        if (shown) slots_[*shown].state = State::Free;
        slots_[*finished].state = State::Shown;
        shown = finished;
    }
    if (!shown) return std::nullopt;
    return shown_of(*shown);
}

void ViewportExchange::presented(uint64_t frame) {
    uint64_t newest = presented_.load();
    // Raises the value and never lowers it: after frame 9, a late call with 7 leaves 9. A failed
    // exchange reloads newest, so the comparison is repeated against the current value.
    while (newest < frame && !presented_.compare_exchange_weak(newest, frame)) {
    }
}

bool ViewportExchange::has_new() const {
    // Only looks, without taking the frame, so the answer may be outdated once the lock is
    // released.
    std::lock_guard lock(mutex_);
    for (const Slot& slot : slots_)
        if (slot.state == State::Finished) return true;
    return false;
}

}  // namespace zerel::editor::worker
