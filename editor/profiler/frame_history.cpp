// The frame history, stage names and the statistics of sample lists.
#include "editor/profiler/frame_record.h"

#include <algorithm>
#include <cmath>

namespace zerel::editor {

namespace {

// Indexed by the CpuStage value, so the entries must stay in enum order. The texts also reach the
// profile document, as each CPU span's stage and, after "CPU ", as statistics keys, so rewording
// one changes the output.
constexpr std::string_view kCpuStageNames[kCpuStageCount] = {
    "Physics / dynamic scan",        "Fixed scripts",
    "Frame scripts / controller",    "World / target setup and view latch",
    "Instances / transform uploads", "Scene / BVH / uniforms",
    "Record render commands",        "Publish scene changes"};

// In GpuPass order. Entry 0 is the whole viewport, which the per-pass statistics rows skip by
// starting at 1.
constexpr std::string_view kGpuPassNames[kGpuPassCount] = {"Viewport total",
                                                           "Acceleration structures",
                                                           "Raster pass",
                                                           "Sky",
                                                           "Geometry",
                                                           "Trace rays",
                                                           "Temporal reprojection",
                                                           "Denoise / tone map",
                                                           "NVIDIA reconstruction inputs",
                                                           "NVIDIA reconstruction",
                                                           "Particle simulation",
                                                           "Particle culling / secondary preparation",
                                                           "Alpha particle sorting",
                                                           "Particle sprite composition",
                                                           "Effect reflections / transient light overlay"};

}  // namespace

// Neither lookup checks its range: the argument must be a declared enumerator.
std::string_view cpu_stage_name(CpuStage stage) { return kCpuStageNames[static_cast<size_t>(stage)]; }
std::string_view gpu_pass_name(GpuPass pass) { return kGpuPassNames[static_cast<size_t>(pass)]; }

void FrameHistory::push(FrameRecord record) {
    std::lock_guard lock(mutex_);
    // Evicting before appending keeps the deque at 120 records or fewer; the front is the oldest.
    if (records_.size() >= kFrameHistoryCapacity) records_.pop_front();
    records_.push_back(std::move(record));
}

// Returns a pointer into the deque, so it may be used only while the caller still holds the mutex.
FrameRecord* FrameHistory::find(uint64_t id) {
    for (FrameRecord& record : records_)
        if (record.id == id) return &record;
    return nullptr;
}

void FrameHistory::set_submit_times(uint64_t id, ProfilerInstant start, ProfilerInstant end) {
    std::lock_guard lock(mutex_);
    // An id that is no longer held, for instance because its record was evicted, is silently
    // ignored.
    if (FrameRecord* record = find(id)) {
        record->submitted = start;
        record->submit_end = end;
    }
}

void FrameHistory::set_completed(uint64_t id, ProfilerInstant at) {
    std::lock_guard lock(mutex_);
    if (FrameRecord* record = find(id)) record->completed = at;
}

std::vector<FrameRecord> FrameHistory::snapshot() const {
    std::lock_guard lock(mutex_);
    return {records_.begin(), records_.end()};
}

void FrameHistory::clear() {
    // Declared outside the locked scope so that the old records are destroyed after the mutex is
    // released.
    std::deque<FrameRecord> released;
    {
        std::lock_guard lock(mutex_);
        released.swap(records_);
        // Remembers the highest id taken from the worker. If that is 300, a later worker list of
        // 290 to 310 contributes only 301 to 310.
        cleared_through_ = newest_taken_;
    }
}

void FrameHistory::replace_from_worker(std::vector<FrameRecord> records) {
    // Built before locking. Being declared before the lock, it is also destroyed after it, so the
    // replaced records it holds at the end are freed without the mutex.
    std::deque<FrameRecord> released(std::make_move_iterator(records.begin()),
                                     std::make_move_iterator(records.end()));
    std::lock_guard lock(mutex_);
    std::erase_if(released, [&](const FrameRecord& record) { return record.id <= cleared_through_; });
    while (released.size() > kFrameHistoryCapacity) released.pop_front();
    // The maximum never moves backwards, even when the list is empty or wholly filtered out.
    for (const FrameRecord& record : released) newest_taken_ = std::max(newest_taken_, record.id);
    records_.swap(released);
}

std::optional<FrameHistory::InputResponse> FrameHistory::latest_input_response() const {
    std::lock_guard lock(mutex_);
    std::optional<InputResponse> best;
    // On equal ids the later record wins, because of the >= comparison. Inputs without a UI
    // completion are passed over.
    for (const FrameRecord& record : records_)
        for (const InputTiming& input : record.inputs)
            if (input.ui_completed && (!best || input.id >= best->id))
                best = InputResponse{input.id, input.received, *input.ui_completed};
    return best;
}

// The frozen copy and the selected id must go too, or the window would keep showing or pointing at
// removed frames.
void clear_profile_history(ProfilerViewState& view, FrameHistory& history) {
    history.clear();
    view.frozen_frames.reset();
    view.selected_frame.reset();
}

std::optional<StageStats> stage_stats(std::vector<float> samples) {
    // NaN must be gone before the sort, whose comparison would not be a valid ordering with it.
    std::erase_if(samples, [](float value) { return !std::isfinite(value) || value < 0.0f; });
    if (samples.empty()) return std::nullopt;
    StageStats stats;
    // Read before sorting, while the last element is still the newest usable sample.
    stats.latest = samples.back();
    // Negative zero is the neutral start for a float sum: samples that are all -0 keep a mean of
    // -0.
    float sum = -0.0f;
    for (float value : samples) sum += value;
    stats.mean = sum / static_cast<float>(samples.size());
    std::sort(samples.begin(), samples.end(), [](float a, float b) {
        // Total order: -0 before +0.
        if (a == b) return std::signbit(a) && !std::signbit(b);
        return a < b;
    });
    size_t n = samples.size();
    // With 120 samples this is 11499 / 100 = 114, so index 113; with one sample it is 194 / 100 =
    // 1, so index 0. The rank stays within 1 to n.
    size_t rank = (95 * n + 99) / 100;  // nearest rank: ceil(0.95 n)
    stats.p95 = samples[rank - 1];
    stats.max = samples[n - 1];
    stats.samples = n;
    return stats;
}

float duration_ms(ProfilerInstant a, ProfilerInstant b) {
    if (b < a) return 0.0f;
    auto d = std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count();
    // Whole seconds and the remainder are converted separately: 1,016,000,000 ns becomes 1 + 0.016
    // seconds, about 1016 ms.
    float seconds = static_cast<float>(d / 1'000'000'000);
    float nanos = static_cast<float>(d % 1'000'000'000);
    return (seconds + nanos / 1'000'000'000.0f) * 1000.0f;
}

}  // namespace zerel::editor
