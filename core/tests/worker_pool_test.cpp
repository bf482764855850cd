// The worker pool: thread counts and names, exact coverage of a walk, pieces
// never below the minimum, serial-equal results and nested walks.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "core/thread/named_thread.h"
#include "core/thread/worker_pool.h"

namespace zerel {
namespace {

// Runs walks on real pools and checks afterwards what their pieces left behind. The callbacks run
// on several threads at once, so they write to containers under a mutex, to atomics, or to array
// slots that belong to one piece alone. The tests rely on parallel_for returning only after its
// last piece: the callbacks capture locals by reference, and the checks then read plain vectors
// without a lock.
std::unique_ptr<WorkerPool> pool_of(uint64_t threads) {
    auto pool = build_worker_pool(threads);
    EXPECT_TRUE(pool.ok());
    return std::move(pool).value();
}

TEST(WorkerPool, ThreadCount) {
    struct Case {
        std::optional<uint64_t> requested;
        unsigned processors;
        size_t expected;
    };
    // Without a request, one processor is left for the caller and the result is held to 1 to 64: 8
    // gives 7, 0 gives 1, 256 gives 64. A request is held to the same bounds but may exceed the
    // processors, so 64 on 8 stays 64.
    const Case cases[] = {
        {std::nullopt, 8, 7},
        {std::nullopt, 2, 1},
        {std::nullopt, 1, 1},
        {std::nullopt, 0, 1},
        {std::nullopt, 256, 64},
        {0, 8, 1},
        {1, 8, 1},
        {3, 8, 3},
        {64, 8, 64},
        {65, 8, 64},
        {200, 8, 64},
        {UINT64_MAX, 8, 64},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(worker_thread_count(c.requested, c.processors), c.expected)
            << (c.requested ? std::to_string(*c.requested) : "none") << " on " << c.processors;
    }
    EXPECT_EQ(pool_of(0)->thread_count(), 1u);
    EXPECT_EQ(pool_of(100)->thread_count(), 64u);
}

TEST(WorkerPool, ThreadsAreNamedByIndex) {
    auto pool = pool_of(3);
    std::set<std::string> os_names;
    // The scan directly follows construction, so the kernel must already hold the names when the
    // pool is returned.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        // The prefix takes 13 bytes, so a two-digit index just reaches the kernel's 15 and the
        // names of 64 threads stay whole.
        if (name.starts_with("zerel-worker-")) os_names.insert(name);
    }
    EXPECT_EQ(os_names, (std::set<std::string>{"zerel-worker-0", "zerel-worker-1", "zerel-worker-2"}));

    std::mutex mutex;
    std::set<std::string> seen;
    pool->parallel_for(3000, 1, [&](size_t, size_t) {
        std::lock_guard lock(mutex);
        seen.insert(current_thread_name());
        // Holds for pieces run by the caller too, which counts as a pool thread only while it
        // works on the walk.
        EXPECT_TRUE(pool->on_pool_thread());
    });
    // The caller works on its walk too.
    os_names.insert(current_thread_name());
    // Only membership is checked, because scheduling may leave a worker without any piece.
    for (const auto& name : seen) EXPECT_TRUE(os_names.count(name)) << name;
    EXPECT_FALSE(pool->on_pool_thread());
}

TEST(WorkerPool, PiecesCoverTheRangeOnceAndRespectTheMinimum) {
    for (uint64_t threads : {1, 2, 8}) {
        auto pool = pool_of(threads);
        for (size_t count : {0, 1, 63, 64, 127, 128, 129, 1000, 4096}) {
            for (size_t min_piece : {1, 64}) {
                std::mutex mutex;
                std::vector<std::pair<size_t, size_t>> pieces;
                pool->parallel_for(count, min_piece, [&](size_t begin, size_t end) {
                    std::lock_guard lock(mutex);
                    pieces.emplace_back(begin, end);
                });
                // Pieces are recorded in the order they ran. Once sorted, each must begin where
                // the previous one ended, so a gap or an overlap shows.
                std::sort(pieces.begin(), pieces.end());
                size_t next = 0;
                for (auto [begin, end] : pieces) {
                    EXPECT_EQ(begin, next);
                    // A range shorter than the minimum is still walked whole: 63 items with
                    // minimum 64 make one piece of 63.
                    EXPECT_GE(end - begin, std::min(min_piece, count));
                    next = end;
                }
                EXPECT_EQ(next, count) << threads << " threads, " << count << " items, min " << min_piece;
                // Two pieces need twice the minimum: 127 items at 64 would leave one piece with 63
                // or fewer, while 128 can split evenly.
                if (count < 2 * min_piece) {
                    EXPECT_LE(pieces.size(), 1u);
                }
            }
        }
    }
}

// A falling-body step per item, as the dynamics walk does it.
struct Body {
    // Six floats leave no padding, so the byte comparison of whole arrays sees only values.
    float position[3];
    float velocity[3];
};

void step(Body& body, float dt) {
    body.velocity[1] = body.velocity[1] + dt * -9.81f;
    // Uses the velocity just updated; swapping the two updates would change the results.
    for (int axis = 0; axis < 3; ++axis) body.position[axis] = body.position[axis] + dt * body.velocity[axis];
    if (body.position[1] < 0.5f) {
        body.position[1] = 0.5f;
        // A landing faster than 0.3 bounces back at 35 percent, so -2 becomes 0.7; a slower one
        // comes to rest.
        body.velocity[1] = body.velocity[1] < -0.3f ? -0.35f * body.velocity[1] : 0.0f;
    }
}

std::vector<Body> bodies(size_t count) {
    std::vector<Body> out(count);
    for (size_t i = 0; i < count; ++i) {
        // Heights rise by 0.01 per body, so landings spread over the steps. Body 130 starts at x
        // 2, y 21.3, z 2.
        out[i] = {{float(i % 64), 20.0f + float(i) * 0.01f, float(i / 64)},
                  {0.1f * float(i % 7), 0.0f, -0.2f}};
    }
    return out;
}

TEST(WorkerPool, PooledWalkEqualsTheSerialWalkBitForBit) {
    const float dt = 1.0f / 60.0f;
    for (size_t count : {127, 128, 4096}) {
        std::vector<Body> serial = bodies(count);
        // These are five simulated seconds. The highest of 4096 bodies starts near 61 and lands
        // after about 3.5, so every body reaches the bounce branch.
        for (int s = 0; s < 300; ++s)
            for (auto& body : serial) step(body, dt);
        for (uint64_t threads : {1, 8}) {
            auto pool = pool_of(threads);
            std::vector<Body> pooled = bodies(count);
            for (int s = 0; s < 300; ++s) {
                // The test does the counting itself, and the exact total checked below requires
                // that parallel_for adds nothing: 128 items give 38400.
                pool->counter().fetch_add(pooled.size());
                // Each step touches one body only, so the split cannot affect the bits, provided a
                // walk ends before the next begins.
                pool->parallel_for(pooled.size(), 64, [&](size_t begin, size_t end) {
                    for (size_t i = begin; i < end; ++i) step(pooled[i], dt);
                });
            }
            EXPECT_EQ(std::memcmp(serial.data(), pooled.data(), count * sizeof(Body)), 0)
                << count << " items, " << threads << " threads";
            EXPECT_EQ(pool->counter().load(), 300 * count);
        }
    }
}

TEST(WorkerPool, WalkStartedInsideAWalkFinishes) {
    // One pool thread: a nested walk that waited for the pool would never finish. Its pieces run on the
    // thread of the outer piece or are stolen by the pool thread (the caller works on its walk too).
    auto single = pool_of(1);
    std::atomic<size_t> inner_items{0};
    std::atomic<bool> outer_ran{false};
    single->parallel_for(1, 1, [&](size_t, size_t) {
        outer_ran = true;
        single->parallel_for(500, 1, [&](size_t begin, size_t end) { inner_items += end - begin; });
    });
    EXPECT_TRUE(outer_ran.load());
    EXPECT_EQ(inner_items.load(), 500u);

    auto pool = pool_of(8);
    std::atomic<uint64_t> sum{0};
    pool->parallel_for(64, 1, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            pool->parallel_for(100, 8, [&](size_t b, size_t e) {
                // Each pair gets its own number from 0 to 6399, so the sum is 20476800; losing or
                // repeating any number but 0 changes it.
                for (size_t j = b; j < e; ++j) sum += i * 100 + j;
            });
        }
    });
    EXPECT_EQ(sum.load(), 6400u * 6399u / 2);
}

TEST(WorkerPool, WalksFindTheWorkersAsleep) {
    // Idle workers spin only briefly; after a pause every walk has to wake them.
    auto pool = pool_of(4);
    for (int round = 0; round < 10; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::vector<int> seen(1000, 0);
        pool->parallel_for(seen.size(), 16, [&](size_t b, size_t e) {
            // No lock is needed, since each index belongs to one piece. A skipped item stays 0 and
            // a repeated one reaches 2.
            for (size_t i = b; i < e; ++i) ++seen[i];
        });
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 1000) << "round " << round;
    }
}

// A caller outside the pool works on its own walk: with one pool thread, two pieces run at once, so
// both CPUs of a two-CPU machine are busy. Each piece waits for the other to start.
TEST(WorkerPool, OutsideCallerWorksOnItsWalk) {
    auto pool = pool_of(1);
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> entered{0};
        std::atomic<bool> gave_up{false};
        std::set<std::thread::id> threads;
        std::mutex threads_mutex;
        pool->parallel_for(2, 1, [&](size_t, size_t) {
            {
                // The lock is released before the wait below; held longer, it would keep the
                // second piece from ever counting itself as entered.
                std::lock_guard lock(threads_mutex);
                threads.insert(std::this_thread::get_id());
            }
            entered.fetch_add(1);
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            // The flag is shared, so the first piece to run out of time frees the other as well.
            while (entered.load() < 2 && !gave_up.load()) {
                if (std::chrono::steady_clock::now() > give_up) gave_up.store(true);
                std::this_thread::yield();
            }
        });
        EXPECT_FALSE(gave_up.load()) << "round " << round << ": the two pieces never ran at once";
        // One thread cannot have run both pieces, because the first does not return until the
        // second has entered.
        EXPECT_EQ(threads.size(), 2u) << "round " << round;
        EXPECT_TRUE(threads.contains(std::this_thread::get_id())) << "round " << round;
        // Stops after one timeout; twenty rounds of 60 seconds would take twenty minutes.
        if (gave_up.load()) break;
    }
}

// More callers than the pool has guest deques: the others hand their walks over and wait.
TEST(WorkerPool, SeveralOutsideCallersShareThePool) {
    auto pool = pool_of(4);
    std::vector<NamedThread> callers;
    std::atomic<int> failures{0};
    for (int c = 0; c < 8; ++c) {
        auto caller = NamedThread::spawn("zerel-test-caller", [&] {
            for (int round = 0; round < 50; ++round) {
                // Each caller marks its own array, so a walk that returned early shows as a count
                // below 1000.
                std::vector<int> seen(1000, 0);
                pool->parallel_for(seen.size(), 16, [&](size_t b, size_t e) {
                    for (size_t i = b; i < e; ++i) ++seen[i];
                });
                if (std::count(seen.begin(), seen.end(), 1) != 1000) ++failures;
            }
        });
        ASSERT_TRUE(caller.ok());
        callers.push_back(std::move(*caller));
    }
    // Joining first ensures that every caller has added its failures before the total is read.
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace zerel
