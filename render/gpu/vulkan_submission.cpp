// The Vulkan device's submission: command translation with automatic barriers, polling, mapping
// and device loss.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "render/gpu/vulkan_device.h"
#include "render/gpu/vulkan_formats.h"

namespace zerel::gpu {

// Turns command lists into Vulkan command buffers, submits them in numbered order and reports back
// once their fences signal. A submission takes the next value of last_submitted_, and its command
// buffers, staging buffers and fence wait in in_flight_ until poll takes it off the front and
// moves completed_ forward. Map requests and completion callbacks carry the submission number they
// wait for and run from poll, or from lose when the device fails. mutex_ guards this state;
// command_labels() is a second lock, taken inside it around label, allocation and submission
// calls.
std::optional<CommandBuffer> VulkanDevice::record_native_now(std::string label,
                                                             const std::function<void(void*)>& record) {
    std::lock_guard lock(mutex_);  // the pool is used by one thread at a time
    VkCommandBuffer cb = allocate_commands();
    record(cb);
    vkEndCommandBuffer(cb);
    CommandBuffer buffer{std::move(label), {}};
    buffer.native = reinterpret_cast<uint64_t>(cb);
    return buffer;
}

// For a native buffer that will not be submitted. Once submit_with has taken the handle, its
// flight frees it, and a discard after that would free it twice. Clearing `native` makes a second
// discard do nothing.
void VulkanDevice::discard(CommandBuffer& buffer) {
    if (!buffer.native) return;
    std::lock_guard lock(mutex_);
    VkCommandBuffer cb = reinterpret_cast<VkCommandBuffer>(buffer.native);
    free_commands(1, &cb);
    buffer.native = 0;
}

// Ties the callback to the newest submission at the time of the call. With last_submitted_ at 7 it
// runs from the poll that sees completed_ reach 7, even if submission 8 is still running by then.
void VulkanDevice::on_submitted_work_done(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    // A lost device finishes nothing more: the callback runs at once, so its owner never waits forever.
    if (lost_) return callback();
    done_callbacks_.emplace_back(last_submitted_, std::move(callback));
}

// Only queues the read, unless the range is refused, when the callback gets its error before this
// returns. The bytes are handed over by poll after the submissions made so far have finished, so
// the copy that fills the buffer must be submitted before this call.
void VulkanDevice::map_read(Buffer buffer, uint64_t offset, uint64_t size, MapCallback callback) {
    std::lock_guard lock(mutex_);
    BufferObj* b = buffers_.get(buffer.id);
    if (!b || !b->mapped || offset + size > b->size) {
        report_void("map_read needs a whole range of a buffer made with MapRead");
        callback(make_error("The buffer cannot be mapped for reading"));
        return;
    }
    map_requests_.push_back({last_submitted_, buffer.id, offset, size, std::move(callback)});
}

// The bytes go straight into mapped memory and take no submission number, so a caller that must
// not disturb earlier work has to wait for that work first. A refused range writes nothing.
void VulkanDevice::write_now(Buffer buffer, uint64_t offset, std::span<const std::byte> bytes) {
    std::lock_guard lock(mutex_);
    BufferObj* b = buffers_.get(buffer.id);
    if (!b || !b->mapped || offset + bytes.size() > b->size) {
        report_void("write_now needs a range of a buffer made with MapRead");
        return;
    }
    // Host-coherent memory: no flush; running work sees the bytes when the device gets to them.
    std::memcpy(b->mapped + offset, bytes.data(), bytes.size());
}

void VulkanDevice::begin_label(VkCommandBuffer cb, const std::string& text) {
    // Without the entry point labels do nothing, so recording code calls begin_label and end_label
    // without testing for support.
    if (!begin_label_) return;
    VkDebugUtilsLabelEXT label{VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT};
    label.pLabelName = text.c_str();
    const std::lock_guard labels(command_labels());
    begin_label_(cb, &label);
}

void VulkanDevice::end_label(VkCommandBuffer cb) {
    if (!end_label_) return;
    const std::lock_guard labels(command_labels());
    end_label_(cb);
}

namespace {

// Runs the entries of (submission, callback) pairs that are due, taken out first: a callback may
// submit or destroy again.
template <typename Entries>
void run_due(Entries& entries, SubmissionIndex completed) {
    std::vector<std::function<void()>> due;
    std::erase_if(entries, [&](auto& entry) {
        // An entry numbered the same as `completed` is due. With `completed` at 5, entries for 4
        // and 5 run in the order they were queued, and one for 6 stays.
        if (entry.first > completed) return false;
        due.push_back(std::move(entry.second));
        return true;
    });
    for (auto& callback : due) callback();
}

}  // namespace

// With validation on, the wait holds the command_labels() lock, which other threads need for
// recording and submitting. It is therefore cut into slices of at most 1 ms, with the lock
// released between them. Without validation one plain wait is enough.
VkResult VulkanDevice::wait_fence(VkFence fence, uint64_t timeout_ns) {
    if (!instance_->validation) return vkWaitForFences(device_, 1, &fence, VK_TRUE, timeout_ns);
    constexpr uint64_t kSlice = 1'000'000;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const auto waited = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count());
        // Both values are unsigned, so subtracting past the deadline would wrap to a huge wait; it
        // is held at 0 instead. A wait of 0 still tests the fence once.
        const uint64_t left = waited < timeout_ns ? timeout_ns - waited : 0;
        VkResult r;
        {
            const std::lock_guard labels(command_labels());
            r = vkWaitForFences(device_, 1, &fence, VK_TRUE, std::min(left, kSlice));
        }
        // A timeout is final only when this slice covered all the time that was left. For 2.5 ms
        // the slices are about 1, 1 and 0.5 ms, and the third one returns VK_TIMEOUT.
        if (r != VK_TIMEOUT || left <= kSlice) return r;
    }
}

// Takes the same lock as the sliced wait when validation is on, so a status query does not overlap
// label or submission calls on another thread.
VkResult VulkanDevice::fence_status(VkFence fence) {
    if (!instance_->validation) return vkGetFenceStatus(device_, fence);
    const std::lock_guard labels(command_labels());
    return vkGetFenceStatus(device_, fence);
}

// Call it only when the GPU has finished the flight or its submission failed: Vulkan forbids
// freeing command buffers and destroying fences that are still in use. The flight must then leave
// in_flight_, since its handles are dead.
void VulkanDevice::release_flight(InFlight& flight) {
    if (!flight.commands.empty())
        free_commands(static_cast<uint32_t>(flight.commands.size()), flight.commands.data());
    // A fence another thread waits on outside the lock goes when that wait ends.
    if (awaited_fences_.contains(flight.fence))
        doomed_fences_.push_back(flight.fence);
    else
        vkDestroyFence(device_, flight.fence, nullptr);
    for (auto& b : flight.staging) release_buffer(b);
}

// Returns a primary command buffer that is already recording, so the caller only has to record and
// end it. The command pool may be used by one thread at a time, so mutex_ must be held. The buffer
// is begun for a single submission and cannot be submitted again.
VkCommandBuffer VulkanDevice::allocate_commands() {
    const std::lock_guard labels(command_labels());
    VkCommandBufferAllocateInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    info.commandPool = command_pool_;
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    vkAllocateCommandBuffers(device_, &info, &cb);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cb, &begin);
    return cb;
}

// Adds the barriers that bring the given subresources of `t` into `layout`.
void VulkanDevice::transition(TextureObj& t, uint32_t base_mip, uint32_t mips, uint32_t base_layer,
                              uint32_t layers, VkImageLayout layout,
                              std::vector<VkImageMemoryBarrier2>& out) {
    for (uint32_t layer = base_layer; layer < base_layer + layers; ++layer)
        for (uint32_t mip = base_mip; mip < base_mip + mips; ++mip) {
            // Layouts are stored layer by layer: with 4 mip levels, layer 2 and mip 1 are at index
            // 2 * 4 + 1 = 9. The entry holds the layout after everything recorded so far, so
            // command buffers must reach the queue in the order they were recorded.
            VkImageLayout& current = t.layouts[static_cast<size_t>(layer) * t.desc.mip_levels + mip];
            // No image barrier is needed when the layout already fits. Ordering against earlier
            // writes still holds, because barrier() adds a global memory barrier whether or not
            // there are image barriers.
            if (current == layout) continue;
            VkImageMemoryBarrier2 b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
            b.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
            b.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
            b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
            b.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
            // Naming the real old layout keeps the image's contents; an undefined old layout would
            // let the driver throw them away.
            b.oldLayout = current;
            b.newLayout = layout;
            b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            b.image = t.image;
            b.subresourceRange = {aspect_of(t.desc.format), mip, 1, layer, 1};
            out.push_back(b);
            // Updated while recording, not when the GPU runs the barrier. Each caller must
            // therefore pass `out` to barrier() before the commands that rely on the new layout.
            current = layout;
        }
}

// Makes all earlier writes visible to all later commands, and also applies the given layout
// changes. An empty list is useful by itself: buffer copies, clears and query resolves call it
// that way just to be ordered after earlier work.
void VulkanDevice::barrier(VkCommandBuffer cb, const std::vector<VkImageMemoryBarrier2>& images) {
    VkMemoryBarrier2 memory{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    memory.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    memory.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    memory.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    memory.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    VkDependencyInfo info{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    info.memoryBarrierCount = 1;
    info.pMemoryBarriers = &memory;
    info.imageMemoryBarrierCount = static_cast<uint32_t>(images.size());
    info.pImageMemoryBarriers = images.data();
    vkCmdPipelineBarrier2(cb, &info);
}

VkBufferImageCopy VulkanDevice::image_copy(const TextureObj& t, const TextureLocation& loc,
                                           uint32_t bytes_per_row, uint32_t rows_per_image, Extent extent) {
    VkBufferImageCopy region{};
    // Vulkan counts a buffer row in texels, not bytes: 1024 bytes per row with 4-byte texels gives
    // 256. A value of 0 stays 0, which Vulkan reads as tightly packed rows.
    region.bufferRowLength = bytes_per_row / texel_size(t.desc.format);
    // Zero rows per image means the layers follow each other directly, so the copy height is used.
    region.bufferImageHeight = rows_per_image ? rows_per_image : extent.height;
    region.imageSubresource = {aspect_of(t.desc.format), loc.mip, loc.layer, extent.layers};
    region.imageOffset = {static_cast<int32_t>(loc.x), static_cast<int32_t>(loc.y), 0};
    region.imageExtent = {extent.width, extent.height, 1};
    return region;
}

// Records the layout change before returning, so the caller's copy command must come next in `cb`.
// Only one mip level is moved, over extent.layers layers starting at at.layer. The buffer offset
// is set here because image_copy leaves it at 0.
VkBufferImageCopy VulkanDevice::copy_region(VkCommandBuffer cb, TextureObj& t, const TextureLocation& at,
                                            const BufferLocation& buffer, Extent extent,
                                            VkImageLayout layout) {
    std::vector<VkImageMemoryBarrier2> images;
    transition(t, at.mip, 1, at.layer, extent.layers, layout, images);
    barrier(cb, images);
    VkBufferImageCopy region = image_copy(t, at, buffer.bytes_per_row, buffer.rows_per_image, extent);
    region.bufferOffset = buffer.offset;
    return region;
}

void VulkanDevice::lose(std::string message) {
    if (lost_) return;
    // Set before any callback runs, so one that calls back into the device already finds it lost,
    // and a nested lose() returns at once.
    lost_ = true;
    lost_message_ = message;
    // The lists are moved to locals and cleared before the loops, so a callback that queues
    // something new does not change the list being walked.
    auto maps = std::move(map_requests_);
    map_requests_.clear();
    for (auto& request : maps) request.callback(make_error("The GPU device was lost"));
    // Every completion callback runs once, also on loss, so in-flight counts drain.
    auto done = std::move(done_callbacks_);
    done_callbacks_.clear();
    for (auto& entry : done) entry.second();
    // Comes last, after the waiting reads have failed and the completion callbacks have run.
    if (lost_callback_) lost_callback_(DeviceLostReason::Unknown, message);
}

// ---------------------------------------------------------------------------------------------
// Submission: command translation with automatic barriers
// ---------------------------------------------------------------------------------------------

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Deduces the lambda types from the braces. In record, std::visit picks the lambda that takes the
// command's type, so adding a command type without a lambda for it fails to compile.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The copy of a hand-off: `from` into `to`, which is left for sampling outside the layer.
void VulkanDevice::record_hand_off(VkCommandBuffer cb, Texture from, Texture to) {
    TextureObj* src = textures_.get(from.id);
    TextureObj* dst = textures_.get(to.id);
    if (!src || !dst || src->desc.width != dst->desc.width || src->desc.height != dst->desc.height) {
        report_void("A hand-off copy needs two known textures of one size");
        return;
    }
    std::vector<VkImageMemoryBarrier2> images;
    // Only mip 0 of layer 0 takes part, on both sides. The source is left in the transfer layout;
    // its next use through transition() moves it on from there.
    transition(*src, 0, 1, 0, 1, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, images);
    transition(*dst, 0, 1, 0, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, images);
    barrier(cb, images);
    VkImageCopy region{};
    region.srcSubresource = {aspect_of(src->desc.format), 0, 0, 1};
    region.dstSubresource = {aspect_of(dst->desc.format), 0, 0, 1};
    region.extent = {src->desc.width, src->desc.height, 1};
    vkCmdCopyImage(cb, src->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst->image,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    // The list is reused, and leaving the old entries in would repeat layout changes that have
    // already happened.
    images.clear();
    transition(*dst, 0, 1, 0, 1, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, images);
    barrier(cb, images);
}

// Gives work submitted directly to the queue a number and a fence like any other. `work` runs with
// mutex_ held, which keeps other submissions off the queue meanwhile, and it must submit before it
// returns to be covered by the fence. On a lost device it is not called, and the number counts as
// completed.
SubmissionIndex VulkanDevice::submit_native(const std::function<void(void* queue)>& work) {
    std::lock_guard lock(mutex_);
    const SubmissionIndex index = ++last_submitted_;
    if (lost_) {
        completed_ = index;
        return index;
    }
    InFlight flight;
    flight.index = index;
    VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    vkCreateFence(device_, &fence_info, nullptr, &flight.fence);
    // Staged writes belong to this index too: they go first.
    VkResult r = VK_SUCCESS;
    if (pending_) {
        const std::lock_guard labels(command_labels());
        vkEndCommandBuffer(pending_);
        flight.commands.push_back(pending_);
        pending_ = VK_NULL_HANDLE;
        // The staging buffers travel with the flight, because the GPU reads them until its fence
        // signals.
        flight.staging = std::move(pending_staging_);
        pending_staging_.clear();
        VkSubmitInfo info{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        info.commandBufferCount = 1;
        info.pCommandBuffers = flight.commands.data();
        r = vkQueueSubmit(queue_, 1, &info, VK_NULL_HANDLE);
    }
    if (r == VK_SUCCESS) work(queue_);
    // An empty batch with a fence signals once all work submitted so far has finished.
    if (r == VK_SUCCESS) r = vkQueueSubmit(queue_, 0, nullptr, flight.fence);
    return keep_in_flight(std::move(flight), index, r);
}

// Sends the staged writes, the given buffers in order and an optional hand-off copy as one batch
// with one fence. mutex_ is held from numbering to submission, so the numbers, the tracked layouts
// and the queue agree on the order.
SubmissionIndex VulkanDevice::submit_with(std::vector<CommandBuffer> buffers, Texture from, Texture to) {
    std::lock_guard lock(mutex_);
    const SubmissionIndex index = ++last_submitted_;
    if (lost_) {
        completed_ = index;  // dropped work counts as done, so nobody waits on it
        return index;
    }
    InFlight flight;
    flight.index = index;
    // Held while allocate_commands and the label functions lock command_labels() again on this
    // thread, so that lock must allow nesting.
    std::unique_lock labels(command_labels());  // to the queue
    // Staged writes go first in the batch so that the buffers after them see the new data.
    if (pending_) {
        vkEndCommandBuffer(pending_);
        flight.commands.push_back(pending_);
        pending_ = VK_NULL_HANDLE;
        flight.staging = std::move(pending_staging_);
        pending_staging_.clear();
    }
    // Cleared before recording, so a pipeline first used in an earlier submission does not count
    // for this one. bind_pipeline sets it again while the buffers below are recorded.
    recording_first_use_ = false;
    for (const auto& buffer : buffers) {
        if (buffer.native) {
            // Already recorded and ended by record_native_now, so it goes in as it is. From here
            // on the flight owns the handle and frees it.
            flight.commands.push_back(reinterpret_cast<VkCommandBuffer>(buffer.native));
            continue;
        }
        VkCommandBuffer cb = allocate_commands();
        record(cb, buffer);
        vkEndCommandBuffer(cb);
        flight.commands.push_back(cb);
    }
    flight.first_use = recording_first_use_;
    // Buffers gathered while recording join those of the staged writes; both must last until the
    // fence signals.
    for (auto& b : recorded_staging_) flight.staging.push_back(b);
    recorded_staging_.clear();
    if (from && to) {
        VkCommandBuffer cb = allocate_commands();
        record_hand_off(cb, from, to);
        vkEndCommandBuffer(cb);
        flight.commands.push_back(cb);
    }
    VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    vkCreateFence(device_, &fence_info, nullptr, &flight.fence);
    VkSubmitInfo info{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    info.commandBufferCount = static_cast<uint32_t>(flight.commands.size());
    info.pCommandBuffers = flight.commands.data();
    // A batch that binds some pipeline for the first time may be given a semaphore to wait on. The
    // batch then starts only once that timeline semaphore reaches 1; other batches start without
    // it.
    const VkSemaphore held = flight.first_use && holds_ ? holds_->hold() : VK_NULL_HANDLE;
    const uint64_t held_value = 1;
    const VkPipelineStageFlags held_stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    VkTimelineSemaphoreSubmitInfo timeline{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
    if (held) {
        timeline.waitSemaphoreValueCount = 1;
        // Vulkan is given only the addresses of these locals, so they have to stay in scope until
        // vkQueueSubmit returns.
        timeline.pWaitSemaphoreValues = &held_value;
        info.pNext = &timeline;
        info.waitSemaphoreCount = 1;
        info.pWaitSemaphores = &held;
        info.pWaitDstStageMask = &held_stage;
    }
    const VkResult r = vkQueueSubmit(queue_, 1, &info, flight.fence);
    // Released before keep_in_flight, which runs user callbacks if the submission failed.
    labels.unlock();
    return keep_in_flight(std::move(flight), index, r);
}

// Shared end of both submit paths. On success the flight joins the back of in_flight_, which keeps
// that list in rising index order, as poll and await_submission need. On failure its resources go
// at once, the index counts as completed and the device is treated as lost.
SubmissionIndex VulkanDevice::keep_in_flight(InFlight flight, SubmissionIndex index, VkResult submitted) {
    if (submitted != VK_SUCCESS) {
        release_flight(flight);
        completed_ = index;
        lose(fmt::format("vkQueueSubmit failed: {}", vk_result_name(submitted)));
        return index;
    }
    in_flight_.push_back(std::move(flight));
    return index;
}

// Works in two passes over the commands: the first resets queries, the second translates each
// command. State that Vulkan wants later than the caller gives it, such as bind groups, is kept in
// `pass` until a draw or dispatch. The label opened here is closed by the last line.
void VulkanDevice::record(VkCommandBuffer cb, const CommandBuffer& buffer) {
    const auto& commands = buffer.commands;
    begin_label(cb, buffer.label);
    // Queries must be reset before they are written, outside any render pass: reset every query
    // this buffer writes up front.
    auto reset = [&](QuerySet set, uint32_t index) {
        // An unknown set or index is skipped quietly here, because write_timestamp reports it when
        // the command itself is translated.
        if (QueryObj* q = query_sets_.get(set.id); q && index < q->count)
            vkCmdResetQueryPool(cb, q->pool, index, 1);
    };
    for (const auto& command : commands) {
        if (auto* t = std::get_if<cmd::WriteTimestamp>(&command)) reset(t->query_set, t->index);
        const std::optional<TimestampWrites>* writes = nullptr;
        if (auto* p = std::get_if<cmd::BeginComputePass>(&command)) writes = &p->timestamps;
        if (auto* p = std::get_if<cmd::BeginRenderPass>(&command)) writes = &p->timestamps;
        // `writes` is null for commands other than pass starts, and the optional it points to is
        // empty for a pass without timestamps; both are tested. The begin and end indices are
        // optional on their own too.
        if (writes && *writes) {
            if ((*writes)->begin_index) reset((*writes)->query_set, *(*writes)->begin_index);
            if ((*writes)->end_index) reset((*writes)->query_set, *(*writes)->end_index);
        }
    }

    auto write_timestamp = [&](QuerySet set, uint32_t index) {
        if (QueryObj* q = query_sets_.get(set.id); q && index < q->count)
            vkCmdWriteTimestamp2(cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, q->pool, index);
        else
            raise("Timestamp write names an unknown query set or index");
    };
    auto buffer_of = [&](Buffer b) -> VkBuffer {
        BufferObj* obj = buffers_.get(b.id);
        if (!obj) raise(fmt::format("Command buffer {} uses an unknown buffer", buffer.label));
        return obj ? obj->buffer : VK_NULL_HANDLE;
    };
    // Brings every texture the pass or copy at `start` uses into the layout it needs.
    auto prepare = [&](size_t start, std::vector<VkImageMemoryBarrier2>& images) {
        // Looks ahead from the pass start to its EndPass and collects the layouts for all groups
        // bound in between. This is done early because image layouts cannot be changed this way
        // once vkCmdBeginRendering has been recorded.
        for (size_t i = start + 1; i < commands.size() && !std::holds_alternative<cmd::EndPass>(commands[i]);
             ++i) {
            auto* set = std::get_if<cmd::SetBindGroup>(&commands[i]);
            GroupObj* group = set ? groups_.get(set->group.id) : nullptr;
            if (!group) continue;
            // Storage views need the general layout, as shaders write through them; other views
            // get the read-only one. Only the mips and layers the view covers are moved, so the
            // rest of a texture can have another layout, for example as a render target.
            for (auto [view_id, storage] : group->views) {
                ViewObj* view = views_.get(view_id);
                TextureObj* texture = view ? textures_.get(view->texture) : nullptr;
                if (texture)
                    transition(*texture, view->base_mip, view->mips, view->base_layer, view->layers,
                               storage ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                               images);
            }
        }
    };

    // State of the current pass. Bit i of `dirty` means that sets[i] still has to be bound with
    // the current layout. It is reset at the start and end of a pass, so groups and pipelines do
    // not carry over between passes.
    struct {
        bool render = false;
        std::optional<TimestampWrites> timestamps;
        VkPipelineLayout layout = VK_NULL_HANDLE;
        VkPipelineBindPoint bind_point = VK_PIPELINE_BIND_POINT_COMPUTE;
        std::array<VkDescriptorSet, 4> sets{};
        std::array<std::vector<uint32_t>, 4> offsets;
        uint32_t dirty = 0;
    } pass;
    // Binding a descriptor set needs a pipeline layout, yet callers may set groups before the
    // pipeline. Binding is therefore put off until a draw or dispatch, when both are known. Slots
    // without a set are skipped.
    auto flush_groups = [&] {
        for (uint32_t i = 0; i < 4; ++i)
            if ((pass.dirty & (1u << i)) && pass.sets[i] && pass.layout)
                vkCmdBindDescriptorSets(cb, pass.bind_point, pass.layout, i, 1, &pass.sets[i],
                                        static_cast<uint32_t>(pass.offsets[i].size()),
                                        pass.offsets[i].data());
        pass.dirty = 0;
    };
    // A pipeline of another layout leaves every bound group to bind again.
    auto bind_pipeline = [&](PipelineObj& p, VkPipelineBindPoint point) {
        // std::exchange returns the old value, so the first bind of a pipeline turns the flag on
        // and later binds leave it as it was.
        recording_first_use_ |= !std::exchange(p.used, true);
        vkCmdBindPipeline(cb, point, p.pipeline);
        // Vulkan may drop bound sets when the layout changes. With groups 0 and 1 set, 0xF marks
        // all four slots and flush_groups binds those two again; with the same layout only changed
        // slots are bound.
        if (pass.layout != p.layout) pass.dirty = 0xF;
        pass.layout = p.layout;
    };

    for (size_t i = 0; i < commands.size(); ++i) {
        std::visit(
            Overloaded{
                [&](const cmd::CopyBuffer& c) {
                    // No image changes, only the memory barrier: the copy must see earlier writes
                    // to its source and come after earlier use of its destination.
                    barrier(cb, {});
                    VkBufferCopy region{c.src_offset, c.dst_offset, c.size};
                    vkCmdCopyBuffer(cb, buffer_of(c.src), buffer_of(c.dst), 1, &region);
                },
                [&](const cmd::CopyBufferToTexture& c) {
                    TextureObj* t = textures_.get(c.dst.texture.id);
                    if (!t) return raise("copy_buffer_to_texture names an unknown texture");
                    const VkBufferImageCopy region =
                        copy_region(cb, *t, c.dst, c.src, c.extent, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
                    vkCmdCopyBufferToImage(cb, buffer_of(c.src.buffer), t->image,
                                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
                },
                [&](const cmd::CopyTextureToBuffer& c) {
                    TextureObj* t = textures_.get(c.src.texture.id);
                    if (!t) return raise("copy_texture_to_buffer names an unknown texture");
                    const VkBufferImageCopy region =
                        copy_region(cb, *t, c.src, c.dst, c.extent, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
                    vkCmdCopyImageToBuffer(cb, t->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                           buffer_of(c.dst.buffer), 1, &region);
                },
                [&](const cmd::ClearBuffer& c) {
                    barrier(cb, {});
                    // A size of 0 means from the offset to the end of the buffer. The fill value
                    // is 0.
                    vkCmdFillBuffer(cb, buffer_of(c.buffer), c.offset, c.size ? c.size : VK_WHOLE_SIZE, 0);
                },
                [&](const cmd::WriteTimestamp& c) { write_timestamp(c.query_set, c.index); },
                [&](const cmd::ResolveQuerySet& c) {
                    QueryObj* q = query_sets_.get(c.query_set.id);
                    if (!q) return raise("resolve_query_set names an unknown query set");
                    // Orders the resolve after earlier writes to the destination. The wait flag
                    // below makes the GPU hold the copy until the results exist; they are written
                    // as 64-bit values, 8 bytes apart.
                    barrier(cb, {});
                    vkCmdCopyQueryPoolResults(cb, q->pool, c.first, c.count, buffer_of(c.dst), c.dst_offset,
                                              8, VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
                },
                [&](const cmd::PushDebugGroup& c) { begin_label(cb, c.label); },
                [&](const cmd::PopDebugGroup&) { end_label(cb); },
                [&](const cmd::BeginComputePass& c) {
                    std::vector<VkImageMemoryBarrier2> images;
                    // Vulkan has no compute pass object, so the pass start is just the barriers,
                    // an optional timestamp and a label. Dispatches inside the pass get no barrier
                    // between them from this function.
                    prepare(i, images);
                    barrier(cb, images);
                    pass = {};
                    pass.timestamps = c.timestamps;
                    if (c.timestamps && c.timestamps->begin_index)
                        write_timestamp(c.timestamps->query_set, *c.timestamps->begin_index);
                    begin_label(cb, c.label);
                },
                [&](const cmd::BeginRenderPass& c) {
                    std::vector<VkImageMemoryBarrier2> images;
                    prepare(i, images);
                    std::vector<VkRenderingAttachmentInfo> colors;
                    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
                    VkExtent2D extent{1, 1};
                    // Adds the attachment's layout change to the same list as the bound textures,
                    // so one barrier covers the whole pass. It also sets the render size, so the
                    // last attachment handled decides it; attachments are expected to share one
                    // size.
                    auto attach = [&](TextureView v, VkImageLayout layout, VkRenderingAttachmentInfo& info) {
                        ViewObj* view = views_.get(v.id);
                        TextureObj* t = view ? textures_.get(view->texture) : nullptr;
                        if (!t) return raise("Render pass attachment names an unknown view");
                        transition(*t, view->base_mip, 1, view->base_layer, 1, layout, images);
                        info.imageView = view->view;
                        info.imageLayout = layout;
                        // Each mip halves the size but never goes below 1: a 5 by 3 texture at mip
                        // 1 is 2 by 1, and at mip 3 it is 1 by 1 rather than 0.
                        extent = {std::max(1u, t->desc.width >> view->base_mip),
                                  std::max(1u, t->desc.height >> view->base_mip)};
                    };
                    for (const auto& color : c.colors) {
                        VkRenderingAttachmentInfo info{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
                        attach(color.view, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, info);
                        info.loadOp = color.load == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR
                                                                  : VK_ATTACHMENT_LOAD_OP_LOAD;
                        info.storeOp = color.store == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE
                                                                     : VK_ATTACHMENT_STORE_OP_DONT_CARE;
                        for (int k = 0; k < 4; ++k)
                            info.clearValue.color.float32[k] = static_cast<float>(color.clear[k]);
                        colors.push_back(info);
                    }
                    if (c.depth) {
                        attach(c.depth->view, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, depth);
                        depth.loadOp = c.depth->load == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR
                                                                      : VK_ATTACHMENT_LOAD_OP_LOAD;
                        depth.storeOp = c.depth->store == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE
                                                                         : VK_ATTACHMENT_STORE_OP_DONT_CARE;
                        depth.clearValue.depthStencil = {c.depth->clear, 0};
                    }
                    // Must be recorded before vkCmdBeginRendering, since the attachments have to
                    // be in the layouts named in `colors` and `depth` when rendering starts.
                    barrier(cb, images);
                    pass = {};
                    pass.render = true;
                    pass.bind_point = VK_PIPELINE_BIND_POINT_GRAPHICS;
                    pass.timestamps = c.timestamps;
                    if (c.timestamps && c.timestamps->begin_index)
                        write_timestamp(c.timestamps->query_set, *c.timestamps->begin_index);
                    begin_label(cb, c.label);
                    VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
                    info.renderArea = {{0, 0}, extent};
                    info.layerCount = 1;
                    info.colorAttachmentCount = static_cast<uint32_t>(colors.size());
                    info.pColorAttachments = colors.data();
                    if (c.depth) info.pDepthAttachment = &depth;
                    vkCmdBeginRendering(cb, &info);
                    // Clip-space y points up, as in WebGPU: a viewport of negative height.
                    VkViewport viewport{0.0f,
                                        static_cast<float>(extent.height),
                                        static_cast<float>(extent.width),
                                        -static_cast<float>(extent.height),
                                        0.0f,
                                        1.0f};
                    // With a height of 600 the viewport starts at y 600 and has height -600, so
                    // clip y +1 lands at 0, the top row, and -1 lands at 600.
                    vkCmdSetViewport(cb, 0, 1, &viewport);
                    VkRect2D scissor{{0, 0}, extent};
                    vkCmdSetScissor(cb, 0, 1, &scissor);
                    // Blend constants stay set within a command buffer, so without this a pass
                    // would inherit those of the pass before it.
                    const float zero[4] = {0, 0, 0, 0};
                    vkCmdSetBlendConstants(cb, zero);
                },
                [&](const cmd::EndPass&) {
                    // Only render passes opened a Vulkan rendering scope; a compute pass has
                    // nothing to end here.
                    if (pass.render) vkCmdEndRendering(cb);
                    end_label(cb);
                    // Written after rendering has ended, so the time covers the whole pass. `pass`
                    // is cleared only afterwards because it holds the index.
                    if (pass.timestamps && pass.timestamps->end_index)
                        write_timestamp(pass.timestamps->query_set, *pass.timestamps->end_index);
                    pass = {};
                },
                [&](const cmd::SetComputePipeline& c) {
                    PipelineObj* p = compute_pipelines_.get(c.pipeline.id);
                    if (!p) return raise("set_pipeline names an unknown compute pipeline");
                    bind_pipeline(*p, VK_PIPELINE_BIND_POINT_COMPUTE);
                },
                [&](const cmd::SetRenderPipeline& c) {
                    PipelineObj* p = render_pipelines_.get(c.pipeline.id);
                    if (!p) return raise("set_pipeline names an unknown render pipeline");
                    bind_pipeline(*p, VK_PIPELINE_BIND_POINT_GRAPHICS);
                },
                [&](const cmd::SetBindGroup& c) {
                    GroupObj* g = groups_.get(c.group.id);
                    if (!g || c.index >= 4) return raise("set_bind_group names an unknown bind group");
                    pass.sets[c.index] = g->set;
                    pass.offsets[c.index] = c.dynamic_offsets;
                    // Only marks the slot. Setting the same slot twice before a draw binds just
                    // the last group, with its own dynamic offsets.
                    pass.dirty |= 1u << c.index;
                },
                [&](const cmd::SetVertexBuffer& c) {
                    VkBuffer b = buffer_of(c.buffer);
                    VkDeviceSize offset = c.offset;
                    vkCmdBindVertexBuffers(cb, c.slot, 1, &b, &offset);
                },
                [&](const cmd::SetIndexBuffer& c) {
                    vkCmdBindIndexBuffer(
                        cb, buffer_of(c.buffer), c.offset,
                        c.format == IndexFormat::Uint16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
                },
                [&](const cmd::SetBlendConstant& c) { vkCmdSetBlendConstants(cb, c.color.data()); },
                [&](const cmd::Dispatch& c) {
                    flush_groups();
                    // A non-zero base needs a pipeline created with the dispatch-base flag, while
                    // plain vkCmdDispatch works with any compute pipeline, so the common case
                    // takes that path.
                    if (c.base_x == 0 && c.base_y == 0 && c.base_z == 0)
                        vkCmdDispatch(cb, c.x, c.y, c.z);
                    else
                        vkCmdDispatchBase(cb, c.base_x, c.base_y, c.base_z, c.x, c.y, c.z);
                },
                [&](const cmd::DispatchIndirect& c) {
                    flush_groups();
                    vkCmdDispatchIndirect(cb, buffer_of(c.buffer), c.offset);
                },
                [&](const cmd::Draw& c) {
                    flush_groups();
                    vkCmdDraw(cb, c.vertices, c.instances, c.first_vertex, c.first_instance);
                },
                [&](const cmd::DrawIndexed& c) {
                    flush_groups();
                    vkCmdDrawIndexed(cb, c.indices, c.instances, c.first_index, c.base_vertex,
                                     c.first_instance);
                },
                [&](const cmd::DrawIndirect& c) {
                    flush_groups();
                    // One draw, whose arguments are four 32-bit values, 16 bytes. The indexed form
                    // below has five, 20 bytes.
                    vkCmdDrawIndirect(cb, buffer_of(c.buffer), c.offset, 1, 16);
                },
                [&](const cmd::DrawIndexedIndirect& c) {
                    flush_groups();
                    vkCmdDrawIndexedIndirect(cb, buffer_of(c.buffer), c.offset, 1, 20);
                },
                [&](const cmd::BuildBlas& c) { record_blas(cb, c); },
                [&](const cmd::BuildTlas& c) { record_tlas(cb, c); },
                [&](const cmd::TransitionResources& c) { record_transition(cb, c); },
                [&](const cmd::Native& c) {
                    begin_label(cb, c.label);
                    // The callback records straight into `cb`. Layout changes it makes are not
                    // seen by transition(), so it must leave tracked textures in the layout it
                    // found them in.
                    if (c.record) c.record(cb);
                    end_label(cb);
                },
            },
            commands[i]);
    }
    end_label(cb);
}

// Builds one bottom-level structure from triangles and boxes. Box bounds come from the CPU, so
// they are first copied into a mapped buffer that the build can read; triangle positions are read
// from the caller's own buffers.
void VulkanDevice::record_blas(VkCommandBuffer cb, const cmd::BuildBlas& c) {
    AccelObj* target = accels_.get(c.target.id);
    if (!target || !rt_.loaded()) return raise("BLAS build names an unknown acceleration structure");
    VkDeviceAddress boxes = 0;
    if (!c.boxes.empty()) {
        auto box_buffer =
            frame_buffer(c.boxes.size() * sizeof(VkAabbPositionsKHR),
                         VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR, true);
        if (!box_buffer) return raise(box_buffer.error().one_line());
        // Box i goes at i * sizeof(VkAabbPositionsKHR), the same step blas_geometries uses for its
        // addresses. At 24 bytes each, box 2 starts at byte 48.
        for (size_t i = 0; i < c.boxes.size(); ++i)
            std::memcpy(box_buffer->mapped + i * sizeof(VkAabbPositionsKHR), c.boxes[i].bounds.data(),
                        sizeof(VkAabbPositionsKHR));
        boxes = buffer_address(box_buffer->buffer);
    }
    BlasGeometries geometries =
        blas_geometries(c.triangles, c.boxes, boxes, [&](Buffer b) -> VkDeviceAddress {
            BufferObj* obj = buffers_.get(b.id);
            return obj ? buffer_address(obj->buffer) : 0;
        });
    auto scratch = frame_buffer(target->build_scratch, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, false);
    if (!scratch) return raise(scratch.error().one_line());
    barrier(cb, {});  // position writes before the build reads them
    auto info = build_info(VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, geometries.geometries);
    info.dstAccelerationStructure = target->handle;
    info.scratchData.deviceAddress = buffer_address(scratch->buffer);
    // The build takes one pointer to a range array per build info, hence the pointer to a pointer.
    // ranges[i] belongs to geometries[i], and both arrays must live until the call returns.
    const VkAccelerationStructureBuildRangeInfoKHR* ranges = geometries.ranges.data();
    rt_.build(cb, 1, &info, &ranges);
    // Lets a top-level build recorded later read this structure without a barrier of its own.
    accel_build_barrier(cb);
}

// Writes the instance records into a mapped buffer and builds the top-level structure over them.
// The bottom-level structures it names must have been built earlier, in this buffer or in one
// before it on the queue.
void VulkanDevice::record_tlas(VkCommandBuffer cb, const cmd::BuildTlas& c) {
    AccelObj* target = accels_.get(c.target.id);
    if (!target || !rt_.loaded()) return raise("TLAS build names an unknown acceleration structure");
    std::vector<VkDeviceAddress> addresses;
    for (const cmd::AccelInstance& instance : c.instances) {
        AccelObj* blas = accels_.get(instance.blas.id);
        // One address is pushed per instance, even for an unknown structure, so that the two lists
        // stay in step. vk_instances turns address 0 into an instance that no ray hits.
        addresses.push_back(blas ? blas->address : 0);
    }
    const auto records = vk_instances(c.instances, addresses);
    auto instances = frame_buffer(records.size() * sizeof(VkAccelerationStructureInstanceKHR),
                                  VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR, true);
    auto scratch = frame_buffer(target->build_scratch, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, false);
    if (!instances || !scratch) return raise("Allocating the TLAS build buffers failed");
    std::memcpy(instances->mapped, records.data(),
                records.size() * sizeof(VkAccelerationStructureInstanceKHR));
    const VkAccelerationStructureGeometryKHR geometry = tlas_geometry(buffer_address(instances->buffer));
    auto info = build_info(VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR, std::span(&geometry, 1));
    info.dstAccelerationStructure = target->handle;
    info.scratchData.deviceAddress = buffer_address(scratch->buffer);
    // A top-level build has a single geometry, and its primitive count is the number of instances.
    const VkAccelerationStructureBuildRangeInfoKHR range{static_cast<uint32_t>(records.size()), 0, 0, 0};
    const VkAccelerationStructureBuildRangeInfoKHR* ranges = &range;
    rt_.build(cb, 1, &info, &ranges);
    accel_build_barrier(cb);
}

void VulkanDevice::record_transition(VkCommandBuffer cb, const cmd::TransitionResources& c) {
    std::vector<VkImageMemoryBarrier2> images;
    for (const cmd::TextureState& state : c.textures) {
        TextureObj* t = textures_.get(state.texture.id);
        if (!t) return raise("A state transition names an unknown texture");
        // Covers all mips and layers, whatever part is used next. Going through transition() keeps
        // the tracked layouts right, so later passes start from the state set here.
        transition(*t, 0, t->desc.mip_levels, 0, t->desc.layers, explicit_layout(state.usage), images);
    }
    barrier(cb, images);
}

// ---------------------------------------------------------------------------------------------
// Polling, mapping, device loss
// ---------------------------------------------------------------------------------------------

std::variant<PollStatus, PollError> VulkanDevice::poll(PollMode mode, std::optional<SubmissionIndex> until,
                                                       uint32_t timeout_ms) {
    std::lock_guard lock(mutex_);
    if (lost_) return PollError{PollErrorKind::Device, fmt::format("GPU device lost: {}", lost_message_)};
    // An index that has not been handed out yet could never complete, so it is refused instead of
    // waited for. With 7 as the last submission, asking for 9 gives this error and 7 is accepted.
    if (until && *until > last_submitted_)
        return PollError{
            PollErrorKind::WrongSubmission,
            fmt::format("Waited for submission index {}, but the last successful submission is {}", *until,
                        last_submitted_)};
    // Without an index, a waiting poll covers everything submitted so far.
    const SubmissionIndex target = until.value_or(last_submitted_);
    if (mode == PollMode::Wait && target > completed_) {
        // The list is in rising index order, so this finds the earliest fence that covers the
        // target. The wait below keeps mutex_ held, unlike await_submission, so other calls that
        // need the lock block until it ends.
        auto it =
            std::find_if(in_flight_.begin(), in_flight_.end(), [&](auto& f) { return f.index >= target; });
        if (it != in_flight_.end()) {
            // Widened before multiplying: 5000 ms is 5,000,000,000 ns, which does not fit in 32
            // bits.
            VkResult r = wait_fence(it->fence, uint64_t{timeout_ms} * 1000000u);
            if (r == VK_TIMEOUT)
                return PollError{
                    PollErrorKind::Timeout,
                    fmt::format("Waiting for submission {} timed out after {} ms", target, timeout_ms)};
            if (r != VK_SUCCESS) {
                lose(fmt::format("vkWaitForFences failed: {}", vk_result_name(r)));
                return PollError{PollErrorKind::Device, fmt::format("GPU device lost: {}", lost_message_)};
            }
        }
    }
    // Takes finished flights off the front and stops at the first unfinished one. If 5 is still
    // running and 6 is done, both stay, so completed_ never passes work that has not finished.
    while (!in_flight_.empty()) {
        VkResult r = fence_status(in_flight_.front().fence);
        if (r == VK_NOT_READY) break;
        if (r != VK_SUCCESS) {
            lose(fmt::format("vkGetFenceStatus failed: {}", vk_result_name(r)));
            return PollError{PollErrorKind::Device, fmt::format("GPU device lost: {}", lost_message_)};
        }
        // Read before the flight is released and removed, as the index is gone after that.
        completed_ = in_flight_.front().index;
        release_flight(in_flight_.front());
        in_flight_.pop_front();
    }
    if (in_flight_.empty()) completed_ = last_submitted_;

    // Callbacks may map, submit or destroy again: take the due ones out first.
    std::vector<MapRequest> maps;
    std::erase_if(map_requests_, [&](MapRequest& m) {
        if (m.after > completed_) return false;
        maps.push_back(std::move(m));
        return true;
    });
    // Callbacks run while mutex_ is held. The buffer is looked up again for each request, because
    // it may have been destroyed since map_read, even by a callback earlier in this loop. The span
    // points into the mapped memory itself.
    for (auto& m : maps) {
        BufferObj* b = buffers_.get(m.buffer);
        if (b)
            m.callback(std::span<const std::byte>(b->mapped + m.offset, m.size));
        else
            m.callback(make_error("The buffer was destroyed before its mapping finished"));
    }
    // Each call collects its due entries only when it starts, so an entry that a completion
    // callback adds to graveyard_ can still run in this poll.
    run_due(done_callbacks_, completed_);
    run_due(graveyard_, completed_);
    // Compared after the callbacks, so work submitted by one of them makes the queue count as not
    // empty.
    return PollStatus{completed_ == last_submitted_};
}

// Waits without holding mutex_, so other threads can go on recording, submitting and polling. It
// neither moves completed_ nor runs callbacks; a poll afterwards does both.
void VulkanDevice::await_submission(SubmissionIndex index, uint32_t timeout_ms) {
    VkFence fence = VK_NULL_HANDLE;
    {
        std::lock_guard lock(mutex_);
        if (lost_ || index <= completed_) return;
        auto it =
            std::find_if(in_flight_.begin(), in_flight_.end(), [&](auto& f) { return f.index >= index; });
        // With no flight at or after the index there is no fence to wait on, so an index that was
        // never submitted also returns at once.
        if (it == in_flight_.end()) return;
        fence = it->fence;
        // Counted under the lock before waiting, so a poll that retires this flight in the
        // meantime sees the entry and does not destroy the fence.
        ++awaited_fences_[fence];
    }
    // A failed wait shows in the next poll, which reads the fence under the lock.
    (void)wait_fence(fence, uint64_t{timeout_ms} * 1000000u);
    std::lock_guard lock(mutex_);
    // Only the last waiter cleans up. With two threads on one fence the count goes from 2 to 1 and
    // the first returns; the second brings it to 0 and goes on.
    if (--awaited_fences_[fence] != 0) return;
    awaited_fences_.erase(fence);
    // The fence is listed here only if its flight was released during the wait. Otherwise the
    // flight still owns it, and release_flight destroys it later.
    if (auto doomed = std::find(doomed_fences_.begin(), doomed_fences_.end(), fence);
        doomed != doomed_fences_.end()) {
        vkDestroyFence(device_, fence, nullptr);
        doomed_fences_.erase(doomed);
    }
}

}  // namespace zerel::gpu
