// What the built-in ops share: their fixed identity (version 1, no code
// stamp), the copied-source parameters, and the per-item random streams.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "procgen/ops/generator_op.h"

namespace zerel {

class BuiltinOp : public GeneratorOp {
public:
    BuiltinOp(const char* name, const char* label, const char* doc) : name_(name), label_(label), doc_(doc) {}
    std::string name() const override { return name_; }
    std::string label() const override { return label_; }
    std::string doc() const override { return doc_; }
    uint32_t version() const override { return 1; }
    uint64_t code_stamp() const override { return 0; }

private:
    const char* name_;
    const char* label_;
    const char* doc_;
};

// "source" (the entity input copied to every placement) and "mode".
ParamSpec source_param();
ParamSpec output_mode_param();

inline constexpr uint64_t kDrawStep = 0x9E3779B97F4A7C15ull;

// Draw k (from 1) of the stream seeded with `seed`: SplitMix64's output for
// the state seed + k * kDrawStep.
inline uint64_t stream_draw(uint64_t seed, uint64_t k) {
    uint64_t z = seed + k * kDrawStep;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The top 24 bits of a draw as a float in [0, 1).
inline float unit_value(uint64_t draw) { return static_cast<float>(draw >> 40) * 0x1p-24f; }

inline constexpr float kDegreesToRadians = 0.017453292f;

// The eight built-in ops in registry order.
std::span<const GeneratorOp* const> builtin_op_table();

}  // namespace zerel
