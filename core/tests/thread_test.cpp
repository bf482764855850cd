// Named threads, channels that report a closed peer, the result slot, and the heap trimmer's thread.
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include <gtest/gtest.h>

#include "core/process/free_heap.h"
#include "core/thread/channel.h"
#include "core/thread/named_thread.h"
#include "core/thread/result_slot.h"

namespace zerel {
namespace {

using namespace std::chrono_literals;

TEST(NamedThread, OsSeesFifteenBytesLogsSeeTheFullName) {
    struct Case {
        std::string name;
        std::string os_name;
    };
    const Case cases[] = {
        {"zerel-worker-3", "zerel-worker-3"},
        {"zerel-frame-preparation", "zerel-frame-pre"},
        {"zerel-latency-o", "zerel-latency-o"},  // exactly 15 bytes
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string seen_full;
        char seen_os[64] = {};
        auto thread = NamedThread::spawn(c.name, [&] {
            seen_full = current_thread_name();
            pthread_getname_np(pthread_self(), seen_os, sizeof seen_os);
        });
        ASSERT_TRUE(thread.ok()) << thread.error().one_line();
        EXPECT_EQ(thread->name(), c.name);
        thread->join();
        EXPECT_EQ(seen_full, c.name);
        if (!c.name.empty()) {
            EXPECT_EQ(std::string(seen_os), c.os_name) << c.name;
        }
        EXPECT_EQ(os_thread_name(c.name), c.os_name);
    }
    EXPECT_EQ(current_thread_name(), "");
}

TEST(NamedThread, DroppingTheOwnerWaitsForTheThread) {
    std::atomic<bool> finished{false};
    {
        auto thread = NamedThread::spawn("zerel-test", [&] {
            std::this_thread::sleep_for(20ms);
            finished = true;
        });
        ASSERT_TRUE(thread.ok());
    }
    EXPECT_TRUE(finished);
}

TEST(NamedThread, DetachedThreadNamesItself) {
    // Shared: the thread may still be inside set() when the wait returns.
    auto seen = std::make_shared<ResultSlot<std::pair<std::string, std::string>>>();
    ASSERT_TRUE(NamedThread::spawn_detached("zerel-mcp-request", [seen] {
                    char os_name[64] = {};
                    pthread_getname_np(pthread_self(), os_name, sizeof os_name);
                    seen->set({current_thread_name(), os_name});
                }).ok());
    auto [full, os_name] = seen->wait();
    EXPECT_EQ(full, "zerel-mcp-request");
    EXPECT_EQ(os_name, "zerel-mcp-reque");
}

// The lowered priority is the calling thread's, and passes to the threads it starts afterwards (a
// driver's own threads, made by a device created there), not to the rest of the process.
TEST(NamedThread, ALoweredPriorityStaysWithTheThreadAndTheThreadsItStarts) {
    const auto nice_of_this_thread = [] { return ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid))); };
    const int before = nice_of_this_thread();
    int lowered = 0, started_after = 0;
    std::thread worker([&] {
        lower_current_thread_priority();
        lowered = nice_of_this_thread();
        std::thread child([&] { started_after = nice_of_this_thread(); });
        child.join();
    });
    worker.join();
    EXPECT_EQ(lowered, std::max(before, 10));
    EXPECT_EQ(started_after, lowered);
    EXPECT_EQ(nice_of_this_thread(), before) << "the caller's own thread is left as it was";
}

// A trim asked from a lowered thread runs at the priority of the trimmer's maker: a lowered thread
// preempted with an arena's lock held would hold every other thread that frees there.
TEST(HeapTrimmer, TrimsAtItsMakersPriorityWhoeverAsks) {
    const auto nice_of_this_thread = [] { return ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid))); };
    std::promise<int> trimmed_at;
    std::atomic<bool> once{false};
    HeapTrimmer trimmer([&] {
        if (!once.exchange(true)) trimmed_at.set_value(nice_of_this_thread());
    });
    int asked_at = 0;
    std::thread lowered([&] {
        lower_current_thread_priority();
        asked_at = nice_of_this_thread();
        trimmer.request();
    });
    lowered.join();
    if (asked_at == nice_of_this_thread()) GTEST_SKIP() << "this thread is lowered already";
    EXPECT_EQ(trimmed_at.get_future().get(), nice_of_this_thread());
}

// The idle class is the calling thread's and its later threads', and another thread of the process
// can give it back its normal class (no privileges needed for that way up).
TEST(NamedThread, AnIdleThreadRunsIdleWithItsThreadsUntilGivenItsClassBack) {
    std::promise<long> started;
    std::promise<void> given_back;
    int child_policy = -1, after = -1;
    std::thread worker([&] {
        idle_current_thread();
        std::thread child([&] { child_policy = ::sched_getscheduler(0); });
        child.join();
        started.set_value(current_thread_id());
        given_back.get_future().wait();
        after = ::sched_getscheduler(0);
    });
    const long id = started.get_future().get();
    // Where the class could not be left again (a user without the right), it is not taken.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NICE, &limit), 0);
    const bool may_leave = ::geteuid() == 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 20;
    const int idled = may_leave ? SCHED_IDLE : SCHED_OTHER;
    EXPECT_EQ(::sched_getscheduler(static_cast<pid_t>(id)), idled);
    EXPECT_EQ(child_policy, idled);
    EXPECT_EQ(::sched_getscheduler(0), SCHED_OTHER) << "the caller's own thread is left as it was";
    end_idle_priority(id);
    given_back.set_value();
    worker.join();
    EXPECT_EQ(after, SCHED_OTHER);
}

// Linux lets a thread leave the idle class only with CAP_SYS_NICE or an RLIMIT_NICE that allows its
// nice value: a default user has neither, and a thread idled there would stay idle for good.
TEST(NamedThread, TheIdleClassIsTakenOnlyWhereItCanBeLeft) {
    constexpr uint64_t kSysNice = uint64_t{1} << 23;
    struct Case {
        int nice;
        rlim_t limit;
        uint64_t capabilities;
        bool can;
    } cases[] = {
        {0, 0, 0, false},                // a default user
        {0, 19, 0, false},               // allows nice 1 and above only
        {0, 20, 0, true},                // allows nice 0
        {10, 10, 0, true},               // a lowered thread needs less
        {0, RLIM_INFINITY, 0, true},
        {0, 0, kSysNice, true},          // root, or the capability alone
        {0, 0, ~kSysNice, false},        // every other capability does not help
    };
    for (const Case& c : cases)
        EXPECT_EQ(idle_class_can_be_left(c.nice, c.limit, c.capabilities), c.can)
            << c.nice << " " << c.limit << " " << c.capabilities;
}

// Takes CAP_SYS_NICE out of the calling thread's effective set (capabilities belong to each thread).
void drop_the_right_to_raise() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
    data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
    ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
}

bool thread_exists(long id) { return ::syscall(SYS_tgkill, ::getpid(), pid_t(id), 0) == 0; }

// At the end of the process a lowered thread is raised back where the caller may, and ended where it
// may not (it would be the last thread out, freeing the address space at its low priority); a
// thread at the caller's priority runs on, and so does a lowered one that blocks every signal.
TEST(NamedThread, TheEndRaisesOrEndsTheLoweredThreadsOnly) {
    const int own = ::getpriority(PRIO_PROCESS, 0);
    if (own >= 10) GTEST_SKIP() << "this process runs lowered already";
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NICE, &limit), 0);
    const bool limit_allows = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= rlim_t(20 - own);
    struct Case {
        const char* name;
        bool keeps_the_right;
    } cases[] = {{"as the process runs", true}, {"without CAP_SYS_NICE", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> finish = false;
        std::promise<long> lowered_id, blocking_id, normal_id;
        auto spin = [&finish] {
            while (!finish.load()) {
            }
        };
        std::thread lowered([&] {
            lower_current_thread_priority();
            lowered_id.set_value(current_thread_id());
            spin();
        });
        std::thread blocking([&] {
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, nullptr);
            lower_current_thread_priority();
            blocking_id.set_value(current_thread_id());
            spin();
        });
        std::thread normal([&] {
            normal_id.set_value(current_thread_id());
            spin();
        });
        const long lowered_thread = lowered_id.get_future().get();
        const long blocking_thread = blocking_id.get_future().get();
        const long normal_thread = normal_id.get_future().get();
        bool raises = false, ended = false;
        std::thread ender([&] {
            if (!c.keeps_the_right) drop_the_right_to_raise();
            raises = limit_allows || (c.keeps_the_right && ::geteuid() == 0);
            ended = end_lowered_threads(5s);
        });
        ender.join();
        EXPECT_EQ(ended, !raises) << "it says whether it ended any";
        if (raises) {
            EXPECT_TRUE(thread_exists(lowered_thread));
            EXPECT_EQ(::getpriority(PRIO_PROCESS, id_t(lowered_thread)), own);
        } else {
            EXPECT_FALSE(thread_exists(lowered_thread)) << "a lowered thread still runs";
            EXPECT_TRUE(thread_exists(blocking_thread)) << "it takes no signal: left to the end";
        }
        EXPECT_TRUE(thread_exists(normal_thread));
        finish = true;
        for (std::thread* thread : {&lowered, &blocking, &normal}) thread->join();
    }
}

TEST(Channel, ReceiverSeesDisconnectOnlyAfterDrainingTheQueue) {
    auto [sender, receiver] = make_unbounded_channel<int>();
    Sender<int> second = sender;
    sender.close();
    EXPECT_EQ(receiver.try_receive().error(), ReceiveError::Empty);  // one sender is left
    EXPECT_EQ(second.send(1), SendStatus::Sent);
    EXPECT_EQ(second.send(2), SendStatus::Sent);
    { Sender<int> last = std::move(second); }
    EXPECT_EQ(*receiver.receive(), 1);
    EXPECT_EQ(*receiver.try_receive(), 2);
    EXPECT_EQ(receiver.receive().error(), ReceiveError::Disconnected);
    EXPECT_EQ(receiver.try_receive().error(), ReceiveError::Disconnected);
    EXPECT_EQ(receiver.receive_for(1s).error(), ReceiveError::Disconnected);
}

TEST(Channel, SenderFailsOnceTheReceiverIsGone) {
    auto [sender, receiver] = make_bounded_channel<std::unique_ptr<int>>(1);
    auto value = std::make_unique<int>(7);
    receiver.close();
    EXPECT_EQ(sender.send(std::move(value)), SendStatus::Disconnected);
    ASSERT_NE(value, nullptr);  // handed back untouched
    EXPECT_EQ(sender.try_send(std::move(value)), SendStatus::Disconnected);
    ASSERT_NE(value, nullptr);
}

TEST(Channel, BoundedSendWaitsWhileFullAndWakesWhenTheReceiverGoes) {
    auto [sender, receiver] = make_bounded_channel<int>(1);
    EXPECT_EQ(sender.try_send(1), SendStatus::Sent);
    EXPECT_EQ(sender.try_send(2), SendStatus::Full);

    // A blocked sender gets room once a value is taken...
    std::atomic<int> result{-1};
    auto blocked = NamedThread::spawn("zerel-test-send", [&] { result = int(sender.send(3)); });
    ASSERT_TRUE(blocked.ok());
    EXPECT_EQ(*receiver.receive(), 1);
    blocked->join();
    EXPECT_EQ(result, int(SendStatus::Sent));

    // ...and a failure once the receiver is dropped.
    result = -1;
    auto stranded = NamedThread::spawn("zerel-test-send", [&] { result = int(sender.send(4)); });
    ASSERT_TRUE(stranded.ok());
    std::this_thread::sleep_for(20ms);
    receiver.close();
    stranded->join();
    EXPECT_EQ(result, int(SendStatus::Disconnected));
}

TEST(Channel, ReceiveWithDeadline) {
    auto [sender, receiver] = make_unbounded_channel<int>();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(receiver.receive_for(30ms).error(), ReceiveError::Timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);

    auto late = NamedThread::spawn("zerel-test-late", [&] {
        std::this_thread::sleep_for(10ms);
        sender.send(9);
    });
    ASSERT_TRUE(late.ok());
    auto got = receiver.receive_until(std::chrono::steady_clock::now() + 300s);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, 9);
}

TEST(Channel, ManySendersKeepEachSendersOrder) {
    auto [sender, receiver] = make_bounded_channel<std::pair<int, int>>(4);
    constexpr int kSenders = 4, kEach = 2000;
    std::vector<NamedThread> threads;
    for (int s = 0; s < kSenders; ++s) {
        auto thread = NamedThread::spawn("zerel-test-" + std::to_string(s), [s, copy = sender]() mutable {
            for (int i = 0; i < kEach; ++i) copy.send({s, i});
        });
        ASSERT_TRUE(thread.ok());
        threads.push_back(std::move(*thread));
    }
    sender.close();
    std::vector<int> next(kSenders, 0);
    int total = 0;
    while (auto got = receiver.receive()) {
        EXPECT_EQ(got->second, next[got->first]++);
        ++total;
    }
    EXPECT_EQ(total, kSenders * kEach);
}

TEST(ResultSlot, SetOnceWaitAndTake) {
    ResultSlot<std::string> slot;
    EXPECT_EQ(slot.try_take(), std::nullopt);
    EXPECT_EQ(slot.wait_for(10ms), std::nullopt);
    auto setter = NamedThread::spawn("zerel-test-set", [&] {
        std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(slot.set("done"));
    });
    ASSERT_TRUE(setter.ok());
    EXPECT_EQ(slot.wait(), "done");
    setter->join();
    EXPECT_FALSE(slot.set("again"));
    EXPECT_TRUE(slot.is_set());
    EXPECT_EQ(slot.try_take(), std::nullopt);  // taken already

    ResultSlot<int> other;
    EXPECT_TRUE(other.set(5));
    EXPECT_EQ(other.wait_for(1s), 5);
}

}  // namespace
}  // namespace zerel
