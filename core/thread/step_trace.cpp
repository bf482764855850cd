// Pieces of one step nest (a stolen half runs inside the piece of the thread
// that waits for it): only a thread's outermost piece of a step counts, so its
// CPU time is counted once. A piece of one step may hold pieces of another
// (a part's chain holds its level errors); each counts for its own step.
// Every piece's line is written as it ends: a process that ends without its
// exit handlers (the editor's bounded stop) keeps what it traced.
#include "core/thread/step_trace.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace zerel {

namespace {

int64_t thread_cpu_ns() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct StepTally {
    int running = 0;
    int most_at_once = 0;
    int gather = 0;        // pieces at once that its ending pieces wait for
    bool gave_up = false;  // a hold ran out: the step's later pieces end at once
};

// Only a hang of the step runs it out.
constexpr std::chrono::minutes kGatherLimit{1};

class StepTrace {
public:
    StepTrace() {
        if (const char* path = std::getenv("ZEREL_STEP_TRACE"); path != nullptr && *path != '\0')
            file_ = std::fopen(path, "a");
        if (const char* gather = std::getenv("ZEREL_STEP_TRACE_GATHER"); gather != nullptr) {
            std::istringstream entries(gather);
            for (std::string entry; std::getline(entries, entry, ',');)
                if (const size_t equals = entry.find('='); equals != std::string::npos)
                    steps_[entry.substr(0, equals)].gather = std::atoi(entry.c_str() + equals + 1);
        }
    }

    bool on() const { return file_ != nullptr; }

    void begin(std::string_view step) {
        std::lock_guard lock(mutex_);
        StepTally& tally = steps_[std::string(step)];
        tally.most_at_once = std::max(tally.most_at_once, ++tally.running);
        if (tally.most_at_once == tally.gather) gathered_.notify_all();
    }

    void end(std::string_view step, int64_t cpu_ns) {
        const long thread = static_cast<long>(syscall(SYS_gettid));
        std::unique_lock lock(mutex_);
        StepTally& tally = steps_[std::string(step)];
        if (!tally.gave_up && !gathered_.wait_for(lock, kGatherLimit, [&] {
                return tally.most_at_once >= tally.gather || tally.gave_up;
            })) {
            tally.gave_up = true;
            gathered_.notify_all();
        }
        --tally.running;
        std::fprintf(file_, "%.*s %ld %lld %d\n", static_cast<int>(step.size()), step.data(), thread,
                     static_cast<long long>(cpu_ns / 1000), tally.most_at_once);
        std::fflush(file_);
    }

private:
    std::FILE* file_ = nullptr;
    std::mutex mutex_;
    std::condition_variable gathered_;
    std::map<std::string, StepTally> steps_;
};

// Never destroyed, so that a piece still under way on another thread as the
// process ends finds it.
StepTrace& trace() {
    static StepTrace* const instance = new StepTrace();
    return *instance;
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
