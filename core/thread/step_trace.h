// A hidden trace of the parallel steps, read by the tests that check that a
// step keeps every CPU of the process's mask at work. When the environment
// variable ZEREL_STEP_TRACE names a file, every piece of work run under a
// `StepPiece` appends a line to it as it ends:
//   "<step> <thread id> <cpu microseconds of the piece> <most pieces of the step at once so far>"
// With ZEREL_STEP_TRACE_GATHER="<step>=<n>,..." as well, a piece of a step
// named there holds its thread as it ends until n pieces of the step have been
// under way at once (or a minute has passed, after which the step holds no
// more): a busy machine that runs a thread late then cannot make a step look
// narrower than it is, as the work left waits for that thread instead of going
// to the threads that came first.
// Without the variables a piece costs one test of a flag.
#pragma once

#include <cstdint>
#include <string_view>

namespace zerel {

class StepPiece {
public:
    // `step` outlives the piece.
    explicit StepPiece(std::string_view step);
    ~StepPiece();
    StepPiece(const StepPiece&) = delete;
    StepPiece& operator=(const StepPiece&) = delete;

private:
    std::string_view step_;  // empty when the trace is off or this piece runs inside another
    int64_t start_ns_ = 0;
};

}  // namespace zerel
