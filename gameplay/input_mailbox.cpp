// The gameplay input mailbox.
//
// Contents: legacy key mask, queue push and clear, sessions, remote and local
// submission, taking the due input.
#include "gameplay/input_mailbox.h"

#include "gameplay/output_checks.h"
#include "gameplay/remote_input_json.h"

namespace zerel {

namespace {

// Queues remote and local input with a time and a sequence number, and replays it for readers that
// advance separately. A reader brings its own HeldInput to take, which applies the due entries to
// it and stores the reader's cursor; push drops what all three cursors have passed. Clearing
// raises the queue's generation, which tells a reader at its next take to release what it held.
// Where both mutexes are needed, session_mutex_ is locked before queue_mutex_; readers lock only
// queue_mutex_.
KeySet and_not(const KeySet& a, const KeySet& b) {
    KeySet out;
    for (size_t i = 0; i < out.size(); ++i) out[i] = a[i] & ~b[i];
    return out;
}

void add_to(KeySet& into, const KeySet& keys) {
    for (size_t i = 0; i < into.size(); ++i) into[i] |= keys[i];
}

// Records a change of the effective key set from `before` to `after`.
void note_change(StepInput& out, const KeySet& before, const KeySet& after) {
    // Edges add up over a step: a key pressed by one entry and released by the next ends in both
    // `pressed` and `released`, though it is not held at the end.
    add_to(out.pressed, and_not(after, before));
    add_to(out.released, and_not(before, after));
    // The masks are compared on their own, since two keys can share a bit. Going from ShiftLeft
    // (63) to ShiftRight (64) gives a release and a press in the key sets, but bit 5 stays set, so
    // the masks show no edge.
    uint32_t mask_before = legacy_key_mask(before);
    uint32_t mask_after = legacy_key_mask(after);
    out.keys_pressed |= mask_after & ~mask_before;
    out.keys_released |= mask_before & ~mask_after;
}

// Ends a remote hold whose time has come; a hold until exactly `t` is over. Control falls back to
// the local keys, so a key that is in both sets gives no edge.
void expire_hold(StepInput& out, HeldInput& held, InputTime t) {
    if (held.hold && held.hold->until <= t) {
        KeySet hold_keys = held.hold->keys;
        held.hold.reset();
        note_change(out, hold_keys, held.local_keys);
    }
}

}  // namespace

// Either key of a row sets its bit: ShiftRight (64) is the second key of row 5 and gives 1 << 5 =
// 32. Keys that are in no row are left out.
uint32_t legacy_key_mask(const KeySet& keys) {
    uint32_t mask = 0;
    for (size_t bit = 0; bit < kLegacyMaskRows.size(); ++bit) {
        const LegacyMaskRow& row = kLegacyMaskRows[bit];
        if (key_set_has(keys, row.first) || (row.second != kNoKey && key_set_has(keys, row.second)))
            mask |= 1u << bit;
    }
    return mask;
}

void GameplayInputQueue::push(GameplayInputItem item) {
    // The slowest reader decides: with cursors 12, 9 and 15, entries up to 9 go. A cursor still at
    // 0 keeps everything.
    const uint64_t applied_by_all = std::min({reader_cursors[0], reader_cursors[1], reader_cursors[2]});
    while (!entries.empty() && entries.front().sequence <= applied_by_all) entries.pop_front();
    // A full queue is emptied rather than trimmed, so readers see a new generation and release
    // their keys instead of missing single entries.
    if (entries.size() >= kMaxUnappliedInputs) clear();

    // Taken after the possible clear, so the item is stamped with the generation it is really
    // queued under.
    const uint64_t sequence = ++last_sequence;
    if (auto* remote = std::get_if<RemoteInput>(&item)) {
        remote->generation = generation;
        remote->sequence = sequence;
    } else {
        for (InputTrace& trace : std::get<LocalInput>(item).traces) {
            trace.generation = generation;
            trace.sequence = sequence;
        }
    }
    entries.push_back(QueuedInput{clock(), sequence, std::move(item)});
}

void GameplayInputQueue::clear() {
    // Sequence numbers carry on across a clear; only the generation tells readers that entries
    // were discarded.
    ++generation;
    entries.clear();
    reader_cursors = {};
    last_local_keys = {};
    last_local_capture = false;
}

GameplayInput::GameplayInput(InputClock clock, std::shared_ptr<std::atomic<uint64_t>> input_counter)
    : clock_(std::move(clock)), input_counter_(std::move(input_counter)) {
    // Copies the member because the parameter has been moved from. Acceptance and queue times thus
    // come from the same clock.
    queue_.clock = clock_;
}

void GameplayInput::clear_queue() {
    std::lock_guard queue_lock(queue_mutex_);
    queue_.clear();
}

void GameplayInput::begin_session(uint64_t session, bool active) {
    std::lock_guard session_lock(session_mutex_);
    clear_queue();
    session_ = session;
    active_ = active;
    paused_ = false;
}

void GameplayInput::end_session(uint64_t session, bool deactivate) {
    std::lock_guard session_lock(session_mutex_);
    // A late end of an earlier session must not stop the one that replaced it.
    if (session != session_) return;
    if (deactivate)
        active_ = false;
    else
        paused_ = true;
    clear_queue();
}

void GameplayInput::clear() {
    std::lock_guard session_lock(session_mutex_);
    clear_queue();
}

void GameplayInput::set_paused(bool paused) {
    std::lock_guard session_lock(session_mutex_);
    // Setting the same value again must not clear the queue, as that would release held keys. A
    // real change clears it in both directions.
    if (paused == paused_) return;
    clear_queue();
    paused_ = paused;
}

Result<RemoteInputAnswer> GameplayInput::submit_remote(const RemoteInputRequest& request,
                                                       InputTime requested_at) {
    // A missing or negative duration takes the default, while 0 is kept and has its own meaning
    // below.
    const uint64_t duration_ms = request.duration_ms && *request.duration_ms >= 0
                                     ? static_cast<uint64_t>(*request.duration_ms)
                                     : kDefaultHoldMs;
    KeySet keys{};
    if (request.keys)
        for (const auto& name : *request.keys)
            if (name) key_set_add(keys, key_index_by_name(*name));  // kNoKey is ignored
    std::array<float, 2> look = request.look.value_or(std::array<float, 2>{0.0f, 0.0f});

    std::lock_guard session_lock(session_mutex_);
    // Checked under the session lock, which is kept until the push, so a session cannot end or
    // pause in between.
    if (!active_ || paused_) return Error("Gameplay input requires active play mode");
    RemoteInput input;
    input.accepted_at = clock_();
    input.input_id = next_input_id();
    input.requested_at = requested_at;
    // An empty key list still counts as keys: only a request without the list, without a jump and
    // with some look movement is look only.
    const bool look_only = (look[0] != 0.0f || look[1] != 0.0f) && !request.keys && !request.jump;
    input.applied_by_step = !look_only;
    input.jump = request.jump;
    input.look = look;
    // A zero duration only ends a hold: look and jump are dropped, and hold_until equals
    // accepted_at, so take_due resets the current hold instead of starting one.
    if (duration_ms == 0) {
        input.look = {0.0f, 0.0f};
        input.jump = false;
    }
    input.keys = keys;
    input.hold_until = input.accepted_at + std::chrono::milliseconds(duration_ms);
    // Read before the move below hands `input` to the queue.
    const uint64_t input_id = input.input_id;
    {
        std::lock_guard queue_lock(queue_mutex_);
        queue_.push(std::move(input));
    }
    return RemoteInputAnswer{duration_ms, input_id};
}

Result<JsonValue> GameplayInput::submit_remote(const JsonValue& arguments, InputTime requested_at) {
    const RemoteInputRequest request = ZEREL_TRY(read_remote_input_request(arguments));
    return remote_input_answer_json(ZEREL_TRY(submit_remote(request, requested_at)));
}

std::optional<InputTime> GameplayInput::submit_local(const KeySet& keys, float look_x, float look_y,
                                                     bool jump, bool capture,
                                                     std::vector<InputTrace> traces) {
    std::lock_guard session_lock(session_mutex_);
    if (!active_ || paused_) return std::nullopt;  // the traces go with this call
    std::lock_guard queue_lock(queue_mutex_);
    // Look movement, a jump or a trace makes a report worth queuing even when keys and capture are
    // the same.
    const bool unchanged = keys == queue_.last_local_keys && capture == queue_.last_local_capture && !jump &&
                           look_x == 0.0f && look_y == 0.0f && traces.empty();
    if (unchanged) return std::nullopt;
    queue_.last_local_keys = keys;
    queue_.last_local_capture = capture;
    const InputTime latched = clock_();
    // Traces that already carry an acceptance time keep it.
    for (InputTrace& trace : traces)
        if (!trace.accepted_at) trace.accepted_at = latched;
    queue_.push(LocalInput{std::move(traces), keys, {look_x, look_y}, jump, capture});
    return latched;
}

// Callers hold queue_mutex_. Applies the due entries to `held` in queue order and gathers their
// edges, looks, jumps and traces in one StepInput.
StepInput GameplayInput::take_due(GameplayInputQueue& queue, HeldInput& held, InputTime now) {
    StepInput out;
    if (held.generation != queue.generation) {
        // The queue was cleared since this reader last looked: everything it held goes up.
        add_to(out.released, held.effective_keys());
        out.keys_released |= legacy_key_mask(held.effective_keys());
        held = HeldInput{};
        held.generation = queue.generation;
    }
    for (const QueuedInput& entry : queue.entries) {
        if (entry.sequence <= held.last_sequence) continue;
        // Entries not yet due stay queued, and last_sequence stops before them, so a later take
        // picks them up.
        if (entry.queued_at > now) break;
        // An expired hold must end before the entry applies. With a W hold until 100 ms, no local
        // keys and a new W hold queued at 120 ms, W is released and pressed again; otherwise it
        // would seem held throughout.
        expire_hold(out, held, entry.queued_at);
        const KeySet before = held.effective_keys();
        if (const auto* local = std::get_if<LocalInput>(&entry.input)) {
            // Local keys are recorded even during a remote hold, so they are current when it ends.
            // Local look and jump in that time are dropped.
            held.local_keys = local->keys;
            held.local_capture = local->capture;
            if (local->capture && !held.hold) {
                out.look_deltas.push_back(local->look);
                out.jump_pressed = out.jump_pressed || local->jump;
            }
            out.traces.insert(out.traces.end(), local->traces.begin(), local->traces.end());
        } else {
            const auto& remote = std::get<RemoteInput>(entry.input);
            if (remote.hold_until > entry.queued_at)
                held.hold = HeldInput::Hold{remote.hold_until, remote.keys};
            else
                held.hold.reset();
            out.look_deltas.push_back(remote.look);
            out.jump_pressed = out.jump_pressed || remote.jump;
            out.traces.push_back(InputTrace{remote.requested_at, remote.accepted_at, remote.source,
                                            remote.input_id, remote.generation, remote.sequence,
                                            remote.applied_by_step});
        }
        note_change(out, before, held.effective_keys());
        held.last_sequence = entry.sequence;
    }
    // Runs even when no entry was due, so a hold ends on time without new input.
    expire_hold(out, held, now);
    out.held = held.effective_keys();
    out.keys = legacy_key_mask(out.held);
    // A remote hold counts as captured, whatever the local capture state is.
    out.mouse_captured = held.hold ? true : held.local_capture;
    return out;
}

StepInput GameplayInput::take(InputReader reader, HeldInput& held, InputTime now) {
    std::lock_guard queue_lock(queue_mutex_);
    StepInput input = take_due(queue_, held, now);
    // Reports progress to push, which may then drop entries this reader has applied.
    queue_.reader_cursors[static_cast<size_t>(reader)] = held.last_sequence;
    return input;
}

// `held` is a copy and no cursor moves, so a later take still gets the same input.
StepInput GameplayInput::preview(HeldInput held, InputTime now) {
    std::lock_guard queue_lock(queue_mutex_);
    return take_due(queue_, held, now);
}

void GameplayInput::set_snapshot_cursor(uint64_t generation, uint64_t last_sequence) {
    std::lock_guard queue_lock(queue_mutex_);
    // A position from another generation says nothing about the present entries. Storing 0 keeps
    // push from dropping any until this cursor moves on.
    queue_.reader_cursors[static_cast<size_t>(InputReader::Snapshot)] =
        generation == queue_.generation ? last_sequence : 0;
}

}  // namespace zerel
