// Worker threads that live inside one stand-in operation: started together,
// each given its own index, and all joined before the caller goes on.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "core/result.h"

namespace zerel {

// The machine's logical processors, at most 8, at least 1.
unsigned standin_worker_limit();

// Runs job(0) .. job(count - 1), each on its own thread ("<name>-<i>"), and
// joins them all. A thread that cannot be started fails the call after the
// started ones are joined.
Status run_standin_workers(std::string_view name, size_t count, const std::function<void(size_t)>& job);

// Runs task(0) .. task(count - 1) on `workers` threads (at most `count`), each
// thread taking the next task not yet taken, so uneven tasks still keep every
// thread busy. A task writes only its own results; the caller combines them in
// task order after the call, which makes the outcome independent of the
// threads.
Status run_standin_tasks(std::string_view name, unsigned workers, size_t count,
                         const std::function<void(size_t)>& task);

}  // namespace zerel
