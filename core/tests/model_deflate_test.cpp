// The deflate wrapper of model files: CRC-32, round trips, limits and status names.
#include "core/model/deflate.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <limits>
#include <string>
#include <thread>

#include "core/thread/named_thread.h"

namespace zerel {
namespace {

std::vector<uint8_t> byte_vector(std::string_view text) { return {text.begin(), text.end()}; }

TEST(ModelDeflate, Crc32KnownValues) {
    EXPECT_EQ(crc32_ieee({}), 0u);
    auto check = byte_vector("123456789");
    EXPECT_EQ(crc32_ieee(check), 0xCBF43926u);
}

TEST(ModelDeflate, RoundTripAndLimits) {
    std::vector<uint8_t> raw;
    for (int i = 0; i < 100000; ++i) raw.push_back(static_cast<uint8_t>((i * 7) ^ (i >> 5)));
    std::vector<uint8_t> packed = deflate_raw(raw);
    ASSERT_LT(packed.size(), raw.size());

    struct Case {
        std::string name;
        std::vector<uint8_t> input;
        std::size_t limit;
        InflateStatus status;
        std::size_t produced;
    };
    std::vector<uint8_t> truncated(packed.begin(), packed.begin() + packed.size() / 2);
    std::vector<uint8_t> trailing = packed;
    trailing.push_back(0xFF);
    const Case cases[] = {
        {"exact limit", packed, raw.size(), InflateStatus::Done, raw.size()},
        {"room to spare", packed, raw.size() + 10, InflateStatus::Done, raw.size()},
        {"trailing bytes ignored", trailing, raw.size(), InflateStatus::Done, raw.size()},
        {"one byte short", packed, raw.size() - 1, InflateStatus::HasMoreOutput, raw.size() - 1},
        {"zero limit", packed, 0, InflateStatus::HasMoreOutput, 0},
        {"truncated stream", truncated, raw.size(), InflateStatus::FailedCannotMakeProgress, 0},
        {"empty input", {}, 10, InflateStatus::FailedCannotMakeProgress, 0},
        // A block of the reserved type 3 is invalid.
        {"reserved block type", {0x07, 0x00}, 10, InflateStatus::Failed, 0},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(inflate_raw(c.input, c.limit, out), c.status) << c.name;
        if (c.status != InflateStatus::FailedCannotMakeProgress) {
            EXPECT_EQ(out.size(), c.produced) << c.name;
        }
        if (c.status == InflateStatus::Done) {
            EXPECT_EQ(out, raw) << c.name;
        }
        // A buffer whose room is not cleared first holds the same bytes, none of what it held.
        LargeVector<uint8_t> large(c.limit + 20, 0xa5);
        EXPECT_EQ(inflate_raw(c.input, c.limit, large), c.status) << c.name;
        EXPECT_TRUE(std::ranges::equal(large, out)) << c.name;
    }
}

// A payload of several huge pages inflates into a buffer on them as into any other.
TEST(ModelDeflate, LargePayloadInflatesOntoHugePages) {
    std::vector<uint8_t> raw(5 * (std::size_t{1} << 20) + 12345);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>((i * 2654435761u) >> 27);
    const std::vector<uint8_t> packed = deflate_raw(raw);
    for (std::size_t limit : {raw.size(), raw.size() - 1}) {
        LargeVector<uint8_t> out;
        EXPECT_EQ(inflate_raw(packed, limit, out),
                  limit == raw.size() ? InflateStatus::Done : InflateStatus::HasMoreOutput);
        ASSERT_EQ(out.size(), limit);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), raw.begin())) << limit;
    }
}

// Small streams are consumed whole by the call that fills the limit: the bytes
// still held inside the inflater must show as more output, not as a stream
// that ends early.
TEST(ModelDeflate, SmallStreamsPastTheLimit) {
    struct Case {
        std::string name;
        std::size_t length;
        std::size_t limit;
        InflateStatus status;
    };
    const Case cases[] = {
        {"one byte past", 21, 20, InflateStatus::HasMoreOutput},
        {"two bytes past", 19, 17, InflateStatus::HasMoreOutput},
        {"hundred bytes past", 266, 166, InflateStatus::HasMoreOutput},
        {"exact", 21, 21, InflateStatus::Done},
        {"one byte of room", 21, 22, InflateStatus::Done},
        {"single byte, no room", 1, 0, InflateStatus::HasMoreOutput},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> raw(c.length);
        for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i % 7);
        std::vector<uint8_t> packed = deflate_raw(raw);
        std::vector<uint8_t> out;
        EXPECT_EQ(inflate_status_name(inflate_raw(packed, c.limit, out)), inflate_status_name(c.status))
            << c.name;
        EXPECT_EQ(out.size(), std::min(c.length, c.limit)) << c.name;
        EXPECT_TRUE(std::equal(out.begin(), out.end(), raw.begin())) << c.name;
    }
}

// Streams of several pieces are one stream to zlib: every size around the
// piece boundaries, for data that deflates well, not at all (stored blocks)
// and matches running across a boundary.
TEST(ModelDeflate, PiecesJoinIntoOneStream) {
    struct Data {
        std::string name;
        uint8_t (*byte)(std::size_t i, uint32_t& state);
    };
    const Data kinds[] = {
        {"pattern", [](std::size_t i, uint32_t&) { return static_cast<uint8_t>((i * 7) ^ (i >> 5)); }},
        {"noise",
         [](std::size_t, uint32_t& state) {
             state = state * 1664525u + 1013904223u;
             return static_cast<uint8_t>(state >> 24);
         }},
        {"zeros", [](std::size_t, uint32_t&) { return uint8_t{0}; }},
    };
    const std::size_t sizes[] = {kDeflatePiece - 1, kDeflatePiece, kDeflatePiece + 1, 2 * kDeflatePiece + 3,
                                 3 * kDeflatePiece + kDeflatePiece / 2};
    for (const auto& kind : kinds) {
        for (std::size_t size : sizes) {
            std::vector<uint8_t> raw(size);
            uint32_t state = 1;
            for (std::size_t i = 0; i < size; ++i) raw[i] = kind.byte(i, state);
            std::vector<uint8_t> packed = deflate_raw(raw);
            std::vector<uint8_t> out;
            EXPECT_EQ(inflate_raw(packed, size, out), InflateStatus::Done) << kind.name << " " << size;
            EXPECT_TRUE(out == raw) << kind.name << " " << size;
            // The final block ends the stream: a byte less of output is more to come.
            EXPECT_EQ(inflate_raw(packed, size - 1, out), InflateStatus::HasMoreOutput)
                << kind.name << " " << size;
            EXPECT_EQ(deflate_raw(raw), packed) << kind.name << " " << size << ": the same bytes each time";
        }
    }
}

// A start deflated ahead, and bytes added after it, give the bytes of one
// deflation of the whole input: whether the input goes on as they do, has a
// byte of them changed, ends inside them or right at their end, goes on
// otherwise than the bytes added, or asks for another level; with the bytes
// added before the start is made; and told where the input ends (its last
// piece deflated ahead), then right, wrong, or revoked by bytes added.
TEST(ModelDeflate, InputDeflatedAheadGivesTheSameStream) {
    std::vector<uint8_t> input(4 * kDeflatePiece + 1000);
    uint32_t state = 7;
    for (std::size_t i = 0; i < input.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        input[i] = static_cast<uint8_t>((state >> 28) + i % 13);
    }
    const std::size_t none = std::numeric_limits<std::size_t>::max();
    struct Case {
        std::string what;
        std::size_t start;    // input bytes made ahead
        std::size_t added;    // input bytes added after them (up to this end), or none
        bool added_first;     // added before the start is made
        std::size_t size;     // bytes finally deflated
        std::size_t changed;  // an input byte changed after it was known, or none
        int level;
        // Told that the input ends once the bytes are added (before them: the bytes added revoke it).
        enum { Open, EndsAfterAdded, EndsBeforeAdded } ends = Open;
    };
    const Case cases[] = {
        {"three whole pieces ahead", 3 * kDeflatePiece + 10, none, false, input.size(), none, 6},
        {"the start ends on a piece's end", 2 * kDeflatePiece, none, false, input.size(), none, 6},
        {"the input is the start", 3 * kDeflatePiece, none, false, 3 * kDeflatePiece, none, 6},
        {"the input ends inside the start", 3 * kDeflatePiece + 10, none, false, 2 * kDeflatePiece + 5, none,
         6},
        {"a byte of the start changed", 3 * kDeflatePiece + 10, none, false, input.size(), kDeflatePiece + 3,
         6},
        {"another level", 3 * kDeflatePiece + 10, none, false, input.size(), none, 1},
        {"no start", 0, none, false, input.size(), none, 6},
        {"bytes added", kDeflatePiece + 10, 4 * kDeflatePiece + 20, false, input.size(), none, 6},
        {"bytes added before the start", kDeflatePiece + 10, 4 * kDeflatePiece + 20, true, input.size(), none,
         6},
        {"the input ends inside the bytes added", kDeflatePiece + 10, 4 * kDeflatePiece + 20, false,
         3 * kDeflatePiece, none, 6},
        {"the input goes on otherwise", kDeflatePiece + 10, 4 * kDeflatePiece + 20, false, input.size(),
         3 * kDeflatePiece + 7, 6},
        {"told the end", kDeflatePiece + 10, input.size(), false, input.size(), none, 6,
         Case::EndsAfterAdded},
        {"told the end of one piece", 100, none, false, 100, none, 6, Case::EndsAfterAdded},
        {"told the end on a piece's end", 2 * kDeflatePiece, none, false, 2 * kDeflatePiece, none, 6,
         Case::EndsAfterAdded},
        {"told the end, then bytes added", kDeflatePiece + 10, input.size(), false, input.size(), none, 6,
         Case::EndsBeforeAdded},
        {"told the end, the input goes on", kDeflatePiece + 10, 4 * kDeflatePiece + 20, false, input.size(),
         none, 6, Case::EndsAfterAdded},
        {"told the end, the input ends sooner", kDeflatePiece + 10, input.size(), false, input.size() - 1,
         none, 6, Case::EndsAfterAdded},
        {"told the end, its last byte changed", kDeflatePiece + 10, input.size(), false, input.size(),
         input.size() - 1, 6, Case::EndsAfterAdded},
        {"told the end, another level", kDeflatePiece + 10, input.size(), false, input.size(), none, 1,
         Case::EndsAfterAdded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> start(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(c.start));
        std::promise<void> added;
        std::shared_future<void> added_done = added.get_future().share();
        auto ahead = DeflateAhead::start([&start, added_done, first = c.added_first] {
            if (first) added_done.wait();
            return start;
        });
        ASSERT_TRUE(ahead.ok());
        if (c.ends == Case::EndsBeforeAdded) (*ahead)->ends_here();
        if (c.added != none) (*ahead)->add(std::span(input).subspan(c.start, c.added - c.start));
        if (c.ends == Case::EndsAfterAdded) (*ahead)->ends_here();
        added.set_value();
        // Time for the thread to deflate what it can (the result is the same either way).
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<uint8_t> bytes(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(c.size));
        if (c.changed != none) bytes[c.changed] ^= 0x55;
        EXPECT_EQ(join_pieces((*ahead)->finish_pieces(bytes, c.level)), deflate_raw(bytes, c.level));
    }
}

// The thread deflating ahead goes as low as a thread of this process may go and come back from:
// where the idle class can be left again it runs there (a processor running only it counts as
// free), else at nice 10, as a thread lowered the same way beside it does.
TEST(ModelDeflate, TheThreadAheadRunsAsLowAsItCanComeBackFrom) {
    const auto policy_and_nice = [](long id) {
        return std::pair{::sched_getscheduler(static_cast<pid_t>(id)), ::getpriority(PRIO_PROCESS, id_t(id))};
    };
    std::pair<int, int> expected;
    std::thread beside([&] {
        lower_current_thread_priority();
        idle_current_thread();
        expected = policy_and_nice(current_thread_id());
    });
    beside.join();

    const std::vector<uint8_t> start(3 * kDeflatePiece, 0x5a);
    std::promise<long> made_on;
    auto ahead = DeflateAhead::start([&] {
        made_on.set_value(current_thread_id());
        return start;
    });
    ASSERT_TRUE(ahead.ok());
    const long thread = made_on.get_future().get();
    // The thread lowers itself once the start is made.
    std::pair<int, int> seen = policy_and_nice(thread);
    for (int i = 0; i < 500 && seen != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        seen = policy_and_nice(thread);
    }
    EXPECT_EQ(seen.first, expected.first) << "scheduling class";
    EXPECT_EQ(seen.second, expected.second) << "nice value";
    EXPECT_EQ(join_pieces((*ahead)->finish_pieces(start, 6)), deflate_raw(start, 6));
}

// An owner that finds the lock held gives the thread its normal class while it holds it, and the
// thread goes back to the idle class after: input added in many small blocks (the thread wakes on
// each and walks them all under the lock) makes the two meet often.
TEST(ModelDeflate, TheThreadAheadGoesBackToIdleAfterTheOwnerWaitedForIt) {
    std::pair<int, int> expected;
    std::thread beside([&] {
        lower_current_thread_priority();
        idle_current_thread();
        expected = {::sched_getscheduler(0), ::getpriority(PRIO_PROCESS, id_t(current_thread_id()))};
    });
    beside.join();
    if (expected.first != SCHED_IDLE) GTEST_SKIP() << "the idle class could not be left here";

    std::promise<long> made_on;
    auto ahead = DeflateAhead::start([&] {
        made_on.set_value(current_thread_id());
        return std::vector<uint8_t>{};
    });
    ASSERT_TRUE(ahead.ok());
    const long thread = made_on.get_future().get();
    std::vector<uint8_t> input(6 * kDeflatePiece + 100);
    uint32_t state = 3;
    for (uint8_t& byte : input) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>((state >> 29) * 17);
    }
    constexpr std::size_t kBlock = 128;
    for (std::size_t at = 0; at < input.size(); at += kBlock)
        (*ahead)->add(std::span(input).subspan(at, std::min(kBlock, input.size() - at)));
    (*ahead)->ends_here();
    int policy = ::sched_getscheduler(static_cast<pid_t>(thread));
    for (int i = 0; i < 500 && policy != SCHED_IDLE; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        policy = ::sched_getscheduler(static_cast<pid_t>(thread));
    }
    EXPECT_EQ(policy, SCHED_IDLE) << "scheduling class";
    EXPECT_EQ(::getpriority(PRIO_PROCESS, id_t(thread)), expected.second) << "nice value";
    EXPECT_EQ(join_pieces((*ahead)->finish_pieces(input, 6)), deflate_raw(input, 6));
}

TEST(ModelDeflate, EmptyStreamInflatesToNothing) {
    std::vector<uint8_t> packed = deflate_raw({});
    std::vector<uint8_t> out;
    EXPECT_EQ(inflate_raw(packed, 0, out), InflateStatus::Done);
    EXPECT_TRUE(out.empty());
}

TEST(ModelDeflate, StatusNames) {
    EXPECT_EQ(inflate_status_name(InflateStatus::Failed), "Failed");
    EXPECT_EQ(inflate_status_name(InflateStatus::FailedCannotMakeProgress), "FailedCannotMakeProgress");
    EXPECT_EQ(inflate_status_name(InflateStatus::HasMoreOutput), "HasMoreOutput");
}

}  // namespace
}  // namespace zerel
