// The level-of-detail TLAS job slot and its thread.
#include "render/accel/tlas_job_slot.h"

namespace zerel::render {

// Runs one TLAS build on a thread of its own: a queued job waits in the slot, its structure and
// updates then move to a worker, and finishing joins the worker and pairs its result with the
// bookkeeping kept here. The mutex guards the slot's state. The worker never takes it and answers
// only through the shared result slot, so waiting with the lock held does not block the worker.
TlasJobSlot::TlasJobSlot(AccelDevice& device, ThreadSpawner spawn)
    : device_(device), spawn_(std::move(spawn)) {}

TlasJobSlot::~TlasJobSlot() {
    if (thread_.joinable()) thread_.join();
}

void TlasJobSlot::queue(TlasBuildJob job) {
    std::lock_guard lock(mutex_);
    job_ = std::move(job);
    queued_ = true;
    result_.reset();
}

bool TlasJobSlot::empty() const {
    std::lock_guard lock(mutex_);
    return !job_;
}

void TlasJobSlot::start() {
    std::lock_guard lock(mutex_);
    if (!job_ || !queued_) return;
    queued_ = false;
    auto result = std::make_shared<ResultSlot<std::unique_ptr<Tlas>>>();
    result_ = result;
    TlasBuildJob body_job;
    body_job.tlas = std::move(job_->tlas);
    body_job.updates = std::move(job_->updates);
    // std::function needs a copyable closure, and the job owns a unique_ptr, so it travels in a
    // shared_ptr.
    auto body = [&device = device_, result, job = std::make_shared<TlasBuildJob>(std::move(body_job))] {
        std::unique_ptr<Tlas> built;
        try {
            built = HardwareRt::build_lod_tlas(device, std::move(*job));
        } catch (...) {  // the job comes back without a structure; the frame rebuilds in full
        }
        result->set(std::move(built));
    };
    auto thread = spawn_("zerel-tlas", body);
    if (!thread) {
        result->set(nullptr);  // the job (with its back copy) is dropped
        return;
    }
    thread_ = std::move(*thread);
}

bool TlasJobSlot::finished() const {
    std::lock_guard lock(mutex_);
    return job_ && !queued_ && result_ && result_->is_set();
}

std::optional<FinishedTlasJob> TlasJobSlot::finish() {
    // Called before the lock, as start takes the same non-recursive mutex.
    start();
    std::lock_guard lock(mutex_);
    if (!job_ || !result_) return std::nullopt;
    std::unique_ptr<Tlas> built = result_->wait();
    if (thread_.joinable()) thread_.join();
    FinishedTlasJob out{std::move(*job_), std::move(built)};
    job_.reset();
    result_.reset();
    return out;
}

}  // namespace zerel::render
