// Threads that spin until the object goes: other work on the same cores as a benchmark (they run
// under the benchmark's own CPU mask, which the editors it starts inherit).
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace zerel::bench {

class BusyLoops {
public:
    explicit BusyLoops(int count) {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                volatile uint64_t spin = 0;
                while (!stop_.load(std::memory_order_relaxed)) spin = spin + 1;
            });
    }
    ~BusyLoops() {
        stop_ = true;
        for (std::thread& thread : threads_) thread.join();
    }

private:
    std::atomic<bool> stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace zerel::bench
