// Pieces of one step nest (a stolen half runs inside the piece of the thread
// that waits for it): only a thread's outermost piece of a step counts, so its
// CPU time is counted once. A piece of one step may hold pieces of another
// (a part's chain holds its level errors); each counts for its own step.
#include "core/thread/step_trace.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zerel {

namespace {

int64_t thread_cpu_ns() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct ThreadTally {
    uint64_t pieces = 0;
    int64_t cpu_ns = 0;
};

struct StepTally {
    int running = 0;
    int most_at_once = 0;
    std::map<long, ThreadTally> threads;
};

class StepTrace {
public:
    StepTrace() {
        if (const char* path = std::getenv("ZEREL_STEP_TRACE"); path != nullptr && *path != '\0')
            path_ = path;
    }

    ~StepTrace() {
        if (path_.empty() || steps_.empty()) return;
        std::FILE* file = std::fopen(path_.c_str(), "a");
        if (file == nullptr) return;
        for (const auto& [step, tally] : steps_) {
            for (const auto& [thread, counted] : tally.threads) {
                std::fprintf(file, "%s %ld %llu %lld %d\n", step.c_str(), thread,
                             static_cast<unsigned long long>(counted.pieces),
                             static_cast<long long>(counted.cpu_ns / 1000), tally.most_at_once);
            }
        }
        std::fclose(file);
    }

    bool on() const { return !path_.empty(); }

    void begin(std::string_view step) {
        std::lock_guard lock(mutex_);
        StepTally& tally = steps_[std::string(step)];
        tally.most_at_once = std::max(tally.most_at_once, ++tally.running);
    }

    void end(std::string_view step, int64_t cpu_ns) {
        const long thread = static_cast<long>(syscall(SYS_gettid));
        std::lock_guard lock(mutex_);
        StepTally& tally = steps_[std::string(step)];
        --tally.running;
        ThreadTally& counted = tally.threads[thread];
        ++counted.pieces;
        counted.cpu_ns += cpu_ns;
    }

private:
    std::string path_;
    std::mutex mutex_;
    std::map<std::string, StepTally> steps_;
};

StepTrace& trace() {
    static StepTrace instance;
    return instance;
}

// The steps of the pieces under way on this thread, outermost first.
thread_local std::vector<std::string_view> t_open_steps;

}  // namespace

StepPiece::StepPiece(std::string_view step) {
    if (!trace().on() || std::find(t_open_steps.begin(), t_open_steps.end(), step) != t_open_steps.end())
        return;
    t_open_steps.push_back(step);
    step_ = step;
    start_ns_ = thread_cpu_ns();
    trace().begin(step);
}

StepPiece::~StepPiece() {
    if (step_.empty()) return;
    t_open_steps.pop_back();
    trace().end(step_, thread_cpu_ns() - start_ns_);
}

}  // namespace zerel
