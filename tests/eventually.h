// Waiting in tests for the event they need (a flag, a file, a finished job) rather than for a time:
// a busy machine may take minutes where a quiet one takes milliseconds, so the limit only catches a
// hang, and its failure says what was awaited.
#pragma once

#include <chrono>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

namespace zerel {

inline constexpr std::chrono::seconds kHangLimit{300};

// Calls `done` (which may poll or pump what it waits on) until it holds, pausing `pause` between
// calls; fails naming `what` once `limit` has passed without it.
template <class Done>
::testing::AssertionResult eventually(Done&& done, std::string_view what,
                                      std::chrono::milliseconds pause = std::chrono::milliseconds(1),
                                      std::chrono::seconds limit = kHangLimit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= give_up)
            return ::testing::AssertionFailure()
                   << "gave up after " << limit.count() << " s waiting for " << what;
        std::this_thread::sleep_for(pause);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace zerel
