// A hidden trace of the parallel steps, read by the tests that check that a
// step keeps every CPU of the process's mask at work. When the environment
// variable ZEREL_STEP_TRACE names a file, every piece of work run under a
// `StepPiece` counts for its step: which thread ran it, that thread's CPU time
// inside it, and how many pieces of the step ran at the same time. When the
// process ends, one line per step and thread is appended to the file:
//   "<step> <thread id> <pieces> <cpu microseconds> <most pieces at once>"
// Without the variable a piece costs one test of a flag.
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
