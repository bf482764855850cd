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

}  // namespace zerel
