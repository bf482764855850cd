// Threads that cannot start: the editor reports the failure and keeps
// running. Thread starts are made to fail by standing in for pthread_create
// in this test program, only on the thread that asks for it.
#include <dlfcn.h>
#include <pthread.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "core/os_error.h"
#include "editor/command/command_hosts.h"
#include "editor/worker/null_renderer.h"
#include "editor/worker/pipeline.h"

namespace {

// Thread starts this thread may still make before they fail; negative: no limit.
thread_local int t_starts_left = -1;

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*),
                              void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (t_starts_left == 0) return EAGAIN;
    if (t_starts_left > 0) --t_starts_left;
    return real(thread, attributes, body, argument);
}

namespace zerel::editor {
namespace {

// While it lives, the calling thread's thread starts fail after the first `allowed`.
struct FailingThreadStarts {
    explicit FailingThreadStarts(int allowed) { t_starts_left = allowed; }
    ~FailingThreadStarts() { t_starts_left = -1; }
};

const std::string kNoThreads = os_error(EAGAIN).message();

worker::WorkerStart null_worker_start() {
    auto frames = std::make_shared<std::atomic<uint64_t>>(0);
    return worker::WorkerStart{.make_renderer = [frames]() -> Result<std::unique_ptr<worker::FrameRenderer>> {
                                   return std::unique_ptr<worker::FrameRenderer>(
                                       std::make_unique<worker::NullFrameRenderer>(frames));
                               },
                               .scene = std::make_shared<const Scene>(),
                               .settings = {.workers = 1}};
}

TEST(ThreadStart, FramePreparationFailsWithTheThreadThatCouldNotStart) {
    {
        // The pool's one thread starts; the latency observer is the next.
        FailingThreadStarts failing(1);
        auto handle = worker::start_frame_preparation(null_worker_start());
        ASSERT_FALSE(handle.ok());
        EXPECT_EQ(handle.error().one_line(), "start latency observer: " + kNoThreads);
    }
    // The worker thread builds its renderer, then cannot start the simulation thread.
    worker::WorkerStart start = null_worker_start();
    start.make_renderer = [made = start.make_renderer]() {
        t_starts_left = 0;
        return made();
    };
    auto handle = worker::start_frame_preparation(std::move(start));
    ASSERT_FALSE(handle.ok());
    EXPECT_EQ(handle.error().one_line(),
              std::string(worker::kWorkerInitFailed) + ": Could not create simulation owner: " + kNoThreads);
}

// The program starts even when the thread that waits for it cannot.
TEST(ThreadStart, StartedProgramWithoutItsWaiterStillRuns) {
    Result<pid_t> pid = [] {
        FailingThreadStarts failing(0);
        return spawn_program({"true"});
    }();
    ASSERT_TRUE(pid.ok()) << pid.error().one_line();
    int status = 0;
    ASSERT_EQ(waitpid(*pid, &status, 0), *pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace zerel::editor
