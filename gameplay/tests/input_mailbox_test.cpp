// The gameplay input mailbox with an injected clock: remote holds, local
// input, sessions and pausing, clears seen by readers, the 4096-entry bound.
#include "gameplay/input_mailbox.h"

#include <gtest/gtest.h>

namespace zerel {
namespace {

using std::chrono::milliseconds;

// Builds the set of held keys that a local submission carries; an empty list gives the empty set.
KeySet keys_of(std::initializer_list<uint8_t> indices) {
    KeySet set{};
    for (uint8_t i : indices) key_set_add(set, i);
    return set;
}

// Key indices as KeySet uses them, not bits of the legacy mask: W is index 22 here but bit 0 in
// the mask checked by LegacyKeyMask.
constexpr uint8_t kW = 22, kA = 0, kSpace = 51;

// keys is always engaged, even for an empty list, so remote({}, -5) carries an empty key list.
// That differs from a request whose keys were never set, and RemoteRequestDefaultsAndTraces relies
// on the difference.
RemoteInputRequest remote(std::vector<std::string> keys, std::optional<int64_t> duration_ms) {
    RemoteInputRequest request;
    request.keys.emplace();
    for (auto& k : keys) request.keys->push_back(k);
    request.duration_ms = duration_ms;
    return request;
}

// Every test starts inside running session 1 and moves time only by changing now, which the
// mailbox reads through the lambda. The lambda holds this, so the fixture must stay in place while
// the mailbox lives.
class MailboxTest : public ::testing::Test {
protected:
    MailboxTest() : mailbox([this] { return now; }) { mailbox.begin_session(1, true); }

    // Takes as the Step reader with the same held state each time, so pressed and released are
    // changes since the previous step() of the test.
    StepInput step() { return mailbox.take(InputReader::Step, held, now); }
    // A refusal is recorded as a non-fatal failure and a default answer comes back, so the failed
    // result is never dereferenced. Tests that expect a refusal call submit_remote directly.
    RemoteInputAnswer send(const RemoteInputRequest& request) {
        auto answer = mailbox.submit_remote(request, now);
        EXPECT_TRUE(answer.ok()) << answer.error().one_line();
        return answer.ok() ? *answer : RemoteInputAnswer{};
    }
    // Counts stored entries, which can include ones a reader has already applied, since pruning
    // waits for the slowest reader.
    size_t queued() {
        return mailbox.with_queue([](GameplayInputQueue& q) { return q.entries.size(); });
    }

    // Declared before mailbox because members initialise in declaration order, and the mailbox's
    // clock reads this value.
    InputTime now{std::chrono::seconds(100)};
    GameplayInput mailbox;
    HeldInput held;
};

// The hold runs from 100 s to 100.5 s with its end excluded: at 499 ms W is still held, at exactly
// 500 ms it is released.
TEST_F(MailboxTest, RemoteKeysAreHeldUntilTheirTime) {
    RemoteInputAnswer answer = send(remote({"W"}, 500));
    EXPECT_EQ(answer.duration_ms, 500u);
    EXPECT_EQ(answer.input_id, 1u);

    StepInput first = step();
    EXPECT_TRUE(key_set_has(first.pressed, kW));
    EXPECT_TRUE(key_set_has(first.held, kW));
    // keys and keys_pressed are legacy masks, where W is bit 0, hence the value 1.
    EXPECT_EQ(first.keys, 1u);
    EXPECT_EQ(first.keys_pressed, 1u);
    EXPECT_TRUE(first.mouse_captured);
    ASSERT_EQ(first.traces.size(), 1u);
    EXPECT_EQ(first.traces[0].source, "mcp");
    EXPECT_TRUE(first.traces[0].applied_by_step);

    now += milliseconds(499);
    EXPECT_TRUE(key_set_has(step().held, kW));
    now += milliseconds(1);
    StepInput last = step();
    EXPECT_FALSE(key_set_has(last.held, kW));
    EXPECT_TRUE(key_set_has(last.released, kW));
    EXPECT_EQ(last.keys_released, 1u);
}

// The first take comes 100 ms after the hold ended. The press must still be reported along with
// the release, or a short remote tap between two steps would vanish.
TEST_F(MailboxTest, LateStepPressesAndReleasesInOneStep) {
    send(remote({"W"}, 500));
    now += milliseconds(600);
    StepInput input = step();
    EXPECT_TRUE(key_set_has(input.pressed, kW));
    EXPECT_TRUE(key_set_has(input.released, kW));
    EXPECT_FALSE(key_set_has(input.held, kW));
}

// The second request replaces the whole key set instead of adding to it. W shows as pressed and
// released because both requests are applied in one step, and the unknown name "Nope" neither
// fails the request nor blocks A.
TEST_F(MailboxTest, LaterRequestReplacesTheHold) {
    send(remote({"W"}, 1000));
    send(remote({"A", "Nope"}, 1000));
    StepInput input = step();
    EXPECT_TRUE(key_set_has(input.held, kA));
    EXPECT_FALSE(key_set_has(input.held, kW));
    EXPECT_TRUE(key_set_has(input.pressed, kW));
    EXPECT_TRUE(key_set_has(input.released, kW));
}

// A zero duration is kept as zero, not turned into the default, and the request still gets its own
// input number. Its key A is never held.
TEST_F(MailboxTest, ZeroDurationEndsTheHoldAndDropsLookAndJump) {
    send(remote({"W"}, 1000));
    step();
    RemoteInputRequest release = remote({"A"}, 0);
    release.look = std::array<float, 2>{3.0f, 4.0f};
    release.jump = true;
    RemoteInputAnswer answer = send(release);
    EXPECT_EQ(answer.duration_ms, 0u);
    EXPECT_EQ(answer.input_id, 2u);
    StepInput input = step();
    EXPECT_TRUE(key_set_has(input.released, kW));
    EXPECT_EQ(input.held, KeySet{});
    EXPECT_FALSE(input.jump_pressed);
    // One look entry still arrives, but with (3, 4) replaced by zeros.
    EXPECT_EQ(input.look_deltas, (std::vector<std::array<float, 2>>{{0.0f, 0.0f}}));
}

// A missing or negative duration becomes 100 ms. applied_by_step is false only in the row with
// look and neither keys nor jump; an empty key list is enough to make it true.
TEST_F(MailboxTest, RemoteRequestDefaultsAndTraces) {
    struct Case {
        const char* name;
        RemoteInputRequest request;
        uint64_t duration_ms;
        bool applied_by_step;
    };
    RemoteInputRequest look_only;
    look_only.look = std::array<float, 2>{5.0f, 0.0f};
    RemoteInputRequest look_with_empty_keys = look_only;
    look_with_empty_keys.keys.emplace();
    RemoteInputRequest look_with_jump = look_only;
    look_with_jump.jump = true;
    RemoteInputRequest negative = remote({}, -5);
    const Case cases[] = {
        {"no duration", remote({"W"}, std::nullopt), 100, true},
        {"negative duration", negative, 100, true},
        {"look only", look_only, 100, false},
        {"look and empty keys", look_with_empty_keys, 100, true},
        {"look and jump", look_with_jump, 100, true},
    };
    // The rows share one mailbox, so each must be taken by step() before the next is sent;
    // otherwise traces would hold more than one entry.
    for (const Case& c : cases) {
        auto answer = mailbox.submit_remote(c.request, now);
        ASSERT_TRUE(answer.ok()) << c.name;
        EXPECT_EQ(answer->duration_ms, c.duration_ms) << c.name;
        StepInput input = step();
        ASSERT_EQ(input.traces.size(), 1u) << c.name;
        EXPECT_EQ(input.traces[0].applied_by_step, c.applied_by_step) << c.name;
        EXPECT_EQ(input.traces[0].input_id, answer->input_id) << c.name;
    }
}

// Remote input is refused while paused and after the session ends. Ending session 7 changes
// nothing because session 1 is the one running.
TEST_F(MailboxTest, RemoteInputNeedsRunningPlay) {
    mailbox.set_paused(true);
    auto answer = mailbox.submit_remote(remote({"W"}, 100), now);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().one_line(), "Gameplay input requires active play mode");
    mailbox.set_paused(false);
    mailbox.end_session(7, true);  // another session: ignored
    EXPECT_TRUE(mailbox.submit_remote(remote({"W"}, 100), now).ok());
    mailbox.end_session(1, true);
    EXPECT_FALSE(mailbox.submit_remote(remote({"W"}, 100), now).ok());
    // The request accepted before the end had left an entry, so zero shows that ending the session
    // emptied the queue.
    EXPECT_EQ(queued(), 0u);
}

TEST_F(MailboxTest, LocalInput) {
    EXPECT_EQ(mailbox.submit_local(keys_of({kW}), 0, 0, false, false, {}), now) << "the latch instant";
    EXPECT_EQ(queued(), 1u);
    // Unchanged: nothing appended, and no latch for the caller's probes.
    EXPECT_EQ(mailbox.submit_local(keys_of({kW}), 0, 0, false, false, {}), std::nullopt);
    EXPECT_EQ(queued(), 1u);
    // The keys are the same as before, so only the trace makes this call append an entry.
    InputTrace trace{now, std::nullopt, "native"};
    mailbox.submit_local(keys_of({kW}), 0, 0, false, false, {trace});  // a trace alone is appended
    EXPECT_EQ(queued(), 2u);
    mailbox.submit_local(keys_of({kW, kSpace}), 2.0f, 1.0f, true, false, {});  // no capture: no look, no jump

    StepInput input = step();
    EXPECT_TRUE(key_set_has(input.held, kW) && key_set_has(input.held, kSpace));
    EXPECT_TRUE(input.look_deltas.empty());
    EXPECT_FALSE(input.jump_pressed);
    EXPECT_FALSE(input.mouse_captured);
    ASSERT_EQ(input.traces.size(), 1u);
    EXPECT_EQ(input.traces[0].accepted_at, now);
    // Sequence 2 is the second appended entry: the unchanged call in between took no number.
    EXPECT_EQ(input.traces[0].sequence, 2u);

    // The same look and jump values as the uncaptured call, now with capture on, so they reach the
    // step.
    mailbox.submit_local(keys_of({kW}), 2.0f, 1.0f, true, true, {});
    input = step();
    EXPECT_EQ(input.look_deltas, (std::vector<std::array<float, 2>>{{2.0f, 1.0f}}));
    EXPECT_TRUE(input.jump_pressed);
    EXPECT_TRUE(input.mouse_captured);
    EXPECT_TRUE(key_set_has(input.released, kSpace));
    // Space is bit 4 of the legacy mask, although its key index is 51.
    EXPECT_EQ(input.keys_released, 1u << 4);
}

// During the hold local keys, look and jump are all kept from the step. The local W is remembered,
// though, so it is pressed once the 200 ms are over without being submitted again.
TEST_F(MailboxTest, HoldOverridesLocalInputUntilItExpires) {
    send(remote({"A"}, 200));
    mailbox.submit_local(keys_of({kW}), 3.0f, 0.0f, true, true, {});
    StepInput input = step();
    EXPECT_TRUE(key_set_has(input.held, kA));
    EXPECT_FALSE(key_set_has(input.held, kW));
    EXPECT_EQ(input.look_deltas.size(), 1u);  // the remote's (0, 0) only
    EXPECT_FALSE(input.jump_pressed);

    now += milliseconds(200);
    input = step();
    EXPECT_TRUE(key_set_has(input.held, kW));
    EXPECT_TRUE(key_set_has(input.pressed, kW));
    EXPECT_TRUE(key_set_has(input.released, kA));
}

TEST_F(MailboxTest, PausingClearsOnceAndReadersReleaseEverything) {
    mailbox.submit_local(keys_of({kW}), 0, 0, false, true, {});
    EXPECT_TRUE(key_set_has(step().held, kW));
    mailbox.submit_local(keys_of({kW, kA}), 0, 0, false, true, {});
    mailbox.set_paused(true);
    EXPECT_EQ(queued(), 0u);
    mailbox.set_paused(false);
    mailbox.submit_local(keys_of({kA}), 0, 0, false, true, {});
    mailbox.set_paused(false);  // same value again: no clear
    EXPECT_EQ(queued(), 1u);

    // The reader learns of the clear only now: it lets go of W, which it held from before the
    // pause, then applies the one entry left, A. The entry with W and A was dropped unread.
    StepInput input = step();
    EXPECT_TRUE(key_set_has(input.released, kW));
    EXPECT_TRUE(key_set_has(input.held, kA));
    EXPECT_FALSE(key_set_has(input.held, kW));
}

TEST_F(MailboxTest, EntriesAfterTheReadersTimeWait) {
    InputTime step_time = now;
    now += milliseconds(1);
    send(remote({"W"}, 100));
    EXPECT_EQ(mailbox.take(InputReader::Step, held, step_time).traces.size(), 0u);
    EXPECT_EQ(mailbox.take(InputReader::Step, held, now).traces.size(), 1u);  // exactly at its time
}

TEST_F(MailboxTest, InputNumbersAreSharedBySources) {
    auto counter = mailbox.input_counter();
    EXPECT_EQ(send(remote({"W"}, 100)).input_id, 1u);
    // Takes number 2 from the shared counter, so the next remote request gets 3.
    counter->fetch_add(1);  // a local path takes the next number
    EXPECT_EQ(send(remote({"W"}, 100)).input_id, 3u);
}

TEST_F(MailboxTest, QueueIsPrunedByTheSlowestReaderAndBoundedAt4096) {
    HeldInput frame_held;
    // Each key set differs from the one before, because an unchanged submission would append
    // nothing.
    for (int i = 0; i < 10; ++i) mailbox.submit_local(keys_of({uint8_t(i)}), 0, 0, false, true, {});
    step();
    mailbox.take(InputReader::Frame, frame_held, now);
    // The snapshot reader is the third one that holds entries back. Its cursor is a generation and
    // a sequence, here the tenth entry.
    mailbox.set_snapshot_cursor(mailbox.with_queue([](GameplayInputQueue& q) { return q.generation; }), 10);
    mailbox.submit_local(keys_of({kA}), 0, 0, false, true, {});
    EXPECT_EQ(queued(), 1u);  // every reader had applied the first ten

    // The snapshot reader never catches up: the queue clears at 4096 unapplied entries.
    mailbox.set_snapshot_cursor(0, 0);
    const uint64_t generation = mailbox.with_queue([](GameplayInputQueue& q) { return q.generation; });
    // Alternating keys 1 and 0 makes every call a change: 4095 new entries on top of the one left
    // make 4096.
    for (int i = 1; i < 4096; ++i) mailbox.submit_local(keys_of({uint8_t(i % 2)}), 0, 0, false, true, {});
    EXPECT_EQ(queued(), 4096u);
    // The entry over the bound empties the queue, raises the generation by one and is then stored
    // alone, so the newest key state survives.
    mailbox.submit_local(keys_of({kSpace}), 0, 0, false, true, {});
    EXPECT_EQ(queued(), 1u);
    EXPECT_EQ(mailbox.with_queue([](GameplayInputQueue& q) { return q.generation; }), generation + 1);
    StepInput input = step();
    EXPECT_TRUE(key_set_has(input.held, kSpace));
}

// Several keys may share one bit, as both Shift keys do with bit 5 and Numpad5 and 5 with bit 27,
// and some keys have no bit and give 0.
TEST(LegacyKeyMask, Rows) {
    struct Case {
        std::vector<std::string_view> keys;
        uint32_t mask;
    };
    const Case cases[] = {
        {{"W"}, 1u << 0},
        {{"ShiftRight"}, 1u << 5},
        {{"ShiftLeft", "ShiftRight"}, 1u << 5},
        {{"NumpadEnter"}, 1u << 17},
        {{"Numpad5", "5"}, 1u << 27},
        {{"MouseMiddle"}, 1u << 30},
        {{"MouseBack", "F1", "Numpad6"}, 0},
    };
    // A key's position in kKeyNames is its index in the KeySet, so names are looked up there
    // before the mask is made.
    for (const Case& c : cases) {
        KeySet set{};
        for (auto name : c.keys)
            for (size_t i = 0; i < kKeyNames.size(); ++i)
                if (kKeyNames[i] == name) key_set_add(set, uint32_t(i));
        EXPECT_EQ(legacy_key_mask(set), c.mask) << c.keys.front();
    }
}

}  // namespace
}  // namespace zerel
