// libdeflate makes raw DEFLATE, in pieces on the worker pool, inflates it and
// computes the CRC-32; zlib finds the pieces' last blocks and tells why a
// stream does not inflate. zlib counts in 32-bit lengths, so input longer than
// that is fed in slices.
#include "core/model/deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>

#include "core/thread/named_thread.h"
#include "core/thread/usable_processors.h"
#include "core/thread/worker_pool.h"

namespace zerel {

namespace {

constexpr std::size_t kSlice = std::numeric_limits<uInt>::max();
constexpr int kRawWindowBits = -15;  // negative: no wrapper

// Moves the next slice of `input` into the stream once it has used the last.
void refill(z_stream& stream, std::span<const uint8_t>& rest) {
    if (stream.avail_in != 0 || rest.empty()) return;
    std::size_t take = std::min(rest.size(), kSlice);
    stream.next_in = const_cast<Bytef*>(rest.data());
    stream.avail_in = static_cast<uInt>(take);
    rest = rest.subspan(take);
}

// A piece starts without the window of the one before: that costs about half
// a percent of the size and lets every processor deflate at once.
constexpr std::size_t kPiece = kDeflatePiece;

libdeflate_compressor* compressor(int level) {
    struct Deleter {
        void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
    };
    thread_local int kept_level = -1;
    thread_local std::unique_ptr<libdeflate_compressor, Deleter> kept;
    if (kept_level != level) {
        kept.reset(libdeflate_alloc_compressor(level));
        kept_level = level;
    }
    return kept.get();
}

// Where the last block of a whole raw stream starts and where the stream
// ends, in bits, found by inflating it a block at a time.
struct LastBlock {
    uint64_t start_bit = 0;
    uint64_t end_bit = 0;
};

LastBlock find_last_block(std::span<const uint8_t> stream, std::size_t inflated_size) {
    thread_local std::vector<uint8_t> scratch;
    scratch.resize(inflated_size + 258);  // room for a whole match past the end
    z_stream inflater{};
    int status = inflateInit2(&inflater, kRawWindowBits);
    assert(status == Z_OK);
    inflater.next_in = const_cast<Bytef*>(stream.data());
    inflater.avail_in = static_cast<uInt>(stream.size());
    inflater.next_out = scratch.data();
    inflater.avail_out = static_cast<uInt>(scratch.size());
    LastBlock found;
    auto bit_position = [&] {
        return (stream.size() - inflater.avail_in) * uint64_t{8} - (inflater.data_type & 7);
    };
    // Each stop is at a block's end (bit 128 of data_type); bit 64 tells that
    // the block just ended was the last. At the stream's end the inflater has
    // dropped the bits to the byte boundary, so the end is taken at the stop.
    for (;;) {
        status = inflate(&inflater, Z_BLOCK);
        if (status != Z_OK) break;
        if (!(inflater.data_type & 128)) continue;
        if (inflater.data_type & 64) {
            found.end_bit = bit_position();
        } else {
            found.start_bit = bit_position();
        }
    }
    inflateEnd(&inflater);
    return found;
}

// One piece as raw DEFLATE blocks. A piece before the last has its final
// block made an ordinary one and ends with an empty stored block, which
// brings the stream to a byte boundary where the next piece's blocks start.
std::vector<uint8_t> deflate_piece(std::span<const uint8_t> piece, int level, bool last) {
    libdeflate_compressor* c = compressor(level);
    std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, piece.size()) + 5);
    std::size_t size = libdeflate_deflate_compress(c, piece.data(), piece.size(), out.data(), out.size());
    assert(size != 0);
    if (last) {
        out.resize(size);
        return out;
    }
    const LastBlock block = find_last_block(std::span(out).first(size), piece.size());
    out[block.start_bit / 8] &= static_cast<uint8_t>(~(1u << (block.start_bit % 8)));
    // Three zero bits (not final, stored), zeros to the byte boundary, then
    // the stored length 0 and its complement.
    const std::size_t aligned = (block.end_bit + 3 + 7) / 8;
    if (block.end_bit % 8 != 0)
        out[block.end_bit / 8] &= static_cast<uint8_t>((1u << (block.end_bit % 8)) - 1);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>((block.end_bit + 7) / 8),
              out.begin() + static_cast<std::ptrdiff_t>(aligned), 0);
    out.resize(aligned);
    out.insert(out.end(), {0x00, 0x00, 0xff, 0xff});
    return out;
}

}  // namespace

uint32_t crc32_ieee(std::span<const uint8_t> bytes) { return crc32_ieee(0, bytes); }

uint32_t crc32_ieee(uint32_t before, std::span<const uint8_t> bytes) {
    return libdeflate_crc32(before, bytes.data(), bytes.size());
}

namespace {

// deflate_raw, with each piece i that `made_of(i)` finds made ahead taken from
// `made` as it is: the checks run on the pool beside the other pieces' deflation.
template <typename MadeOf>
DeflatedPieces deflate_pieces(std::span<const uint8_t> bytes, int level, DeflatedPieces& made,
                              MadeOf&& made_of) {
    const std::size_t count = std::max<std::size_t>(1, (bytes.size() + kPiece - 1) / kPiece);
    std::vector<std::vector<uint8_t>> pieces(count);
    auto deflate_range = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (i < made.size() && made_of(i)) {
                pieces[i] = std::move(made[i]);
                continue;
            }
            std::span<const uint8_t> piece =
                bytes.subspan(i * kPiece, std::min(kPiece, bytes.size() - i * kPiece));
            pieces[i] = deflate_piece(piece, level, i + 1 == count);
        }
    };
    const unsigned threads = std::min<std::size_t>(usable_processors(), count);
    std::unique_ptr<WorkerPool> pool;
    if (threads > 1)
        if (auto built = build_worker_pool(threads - 1); built.ok()) pool = std::move(built).value();
    if (pool) {
        pool->parallel_for(count, 1, deflate_range);
    } else {
        deflate_range(0, count);
    }
    return pieces;
}

}  // namespace

std::vector<uint8_t> join_pieces(const DeflatedPieces& pieces, std::vector<uint8_t> before) {
    std::size_t total = before.size();
    for (const auto& piece : pieces) total += piece.size();
    before.reserve(total);
    for (const auto& piece : pieces) before.insert(before.end(), piece.begin(), piece.end());
    return before;
}

DeflatedPieces deflate_raw_pieces(std::span<const uint8_t> bytes, int level) {
    DeflatedPieces none;
    return deflate_pieces(bytes, level, none, [](std::size_t) { return false; });
}

std::vector<uint8_t> deflate_raw(std::span<const uint8_t> bytes, int level) {
    return join_pieces(deflate_raw_pieces(bytes, level));
}

// What the deflating thread and the owner share; the thread keeps it alive
// until it ends, which may be after finish.
struct DeflateAhead::Shared {
    int level = 6;
    std::mutex mutex;
    std::condition_variable changed;
    bool start_made = false;
    bool closed = false;
    // The input known so far, in the blocks it came in: adding one copies
    // nothing known before.
    std::vector<std::vector<uint8_t>> known;
    size_t known_size = 0;
    std::vector<std::vector<uint8_t>> made;  // its first pieces, deflated
    // The caller expects no more input: the piece the known input ends in is
    // deflated as the stream's last too.
    bool ends = false;
    // When the last of `made` is that piece: the known size it ends; else 0.
    size_t last_of = 0;
    std::atomic<long> thread_id{0};  // the deflating thread's, once it runs
    // The owner gave the thread its normal class to let go of the lock.
    std::atomic<bool> raised{false};

    // The lock, from the owner's side: the thread, in the idle class, may have
    // been stopped holding it beside busy threads, and is given its normal
    // class back then, so the owner does not wait on the idle class.
    std::unique_lock<std::mutex> owner_lock() {
        std::unique_lock lock(mutex, std::try_to_lock);
        if (lock.owns_lock()) return lock;
        // Only the thread holds it otherwise, so it is running and its id is set.
        if (const long id = thread_id.load()) {
            end_idle_priority(id);
            // Marked after the raise: a thread that looks between the two goes back at its next look.
            raised = true;
        }
        lock.lock();
        return lock;
    }

    // The thread, out of the lock it was raised for, deflates on in the idle class.
    void back_to_idle() {
        if (raised.exchange(false)) idle_current_thread();
    }

    // A piece that ends where the known input ends may be the stream's last.
    size_t whole_pieces() const { return known_size == 0 ? 0 : (known_size - 1) / kPiece; }
    bool wants_last() const {
        return ends && last_of == 0 && known_size > 0 && made.size() == whole_pieces();
    }

    // Calls use(span) over the `size` known bytes from `at` on, block by block.
    template <typename Use>
    void walk_known(size_t at, size_t size, Use&& use) const {
        for (const std::vector<uint8_t>& block : known) {
            if (size == 0) return;
            if (at >= block.size()) {
                at -= block.size();
                continue;
            }
            const size_t take = std::min(size, block.size() - at);
            use(std::span(block).subspan(at, take));
            size -= take;
            at = 0;
        }
    }

    // Waits for the start (its maker reads the caller's bytes), then lets the
    // thread begin no other piece.
    void close() {
        std::unique_lock lock = owner_lock();
        changed.wait(lock, [&] { return start_made; });
        closed = true;
        changed.notify_all();
    }

    void work(const std::function<std::vector<uint8_t>()>& make_start) {
        thread_id = current_thread_id();
        {
            std::vector<uint8_t> start = make_start();
            std::lock_guard lock(mutex);
            // Bytes added meanwhile come after the start.
            known_size += start.size();
            known.insert(known.begin(), std::move(start));
            start_made = true;
        }
        changed.notify_all();
        // The idle class, where the thread may leave it again, else nice 10: a processor
        // running only it counts as free, so a pool thread woken beside it takes that
        // processor instead of queueing behind the caller.
        lower_current_thread_priority();
        idle_current_thread();
        std::vector<uint8_t> piece(kPiece);
        for (;;) {
            bool last = false;
            size_t size = kPiece;
            size_t ends_at = 0;
            // The blocks' bytes stay where they are while the thread runs: only
            // where they lie is read under the lock, and the copy is made after.
            std::vector<std::span<const uint8_t>> parts;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return closed || made.size() < whole_pieces() || wants_last(); });
                if (closed) return;
                last = made.size() == whole_pieces();
                if (last) size = known_size - made.size() * kPiece;
                ends_at = known_size;
                walk_known(made.size() * kPiece, size,
                           [&](std::span<const uint8_t> part) { parts.push_back(part); });
            }
            back_to_idle();
            uint8_t* into = piece.data();
            for (std::span<const uint8_t> part : parts) into = std::copy(part.begin(), part.end(), into);
            std::vector<uint8_t> out = deflate_piece(std::span(piece).first(size), level, last);
            {
                std::lock_guard lock(mutex);
                if (closed) return;
                // A last piece is dropped when input came after all.
                if (!last || known_size == ends_at) {
                    made.push_back(std::move(out));
                    if (last) last_of = ends_at;
                }
            }
            back_to_idle();
        }
    }
};

Result<std::unique_ptr<DeflateAhead>> DeflateAhead::start(std::function<std::vector<uint8_t>()> make_start,
                                                          int level) {
    auto shared = std::make_shared<Shared>();
    shared->level = level;
    ZEREL_TRY_CONTEXT("Starting a deflating thread",
                      NamedThread::spawn_detached(
                          "zerel-deflate", [shared, make = std::move(make_start)] { shared->work(make); }));
    return std::unique_ptr<DeflateAhead>(new DeflateAhead(std::move(shared)));
}

DeflateAhead::~DeflateAhead() { shared_->close(); }

void DeflateAhead::add(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> block(bytes.begin(), bytes.end());
    std::unique_lock lock = shared_->owner_lock();
    if (shared_->closed) return;
    shared_->ends = false;
    if (shared_->last_of != 0) {
        shared_->made.pop_back();
        shared_->last_of = 0;
    }
    shared_->known.push_back(std::move(block));
    shared_->known_size += bytes.size();
    shared_->changed.notify_all();
}

void DeflateAhead::ends_here() {
    std::unique_lock lock = shared_->owner_lock();
    shared_->ends = true;
    shared_->changed.notify_all();
}

DeflatedPieces DeflateAhead::finish_pieces(std::span<const uint8_t> bytes, int level) {
    Shared& shared = *shared_;
    shared.close();
    // Closed, the thread reads and writes no more of what it shares.
    std::vector<std::vector<uint8_t>> made;
    size_t last_of = 0;
    {
        std::unique_lock lock = shared.owner_lock();
        made = std::move(shared.made);
        last_of = shared.last_of;
    }
    // A piece made of the same bytes at the same level, as the stream's last
    // piece exactly where it is that.
    const auto made_of = [&](size_t i) {
        const size_t begin = i * kPiece;
        const bool last = begin + kPiece >= bytes.size();
        const bool made_last = last_of != 0 && i + 1 == made.size();
        if (level != shared.level || last != made_last || (made_last && last_of != bytes.size()))
            return false;
        const uint8_t* at = bytes.data() + begin;
        bool equal = true;
        shared.walk_known(begin, std::min(kPiece, bytes.size() - begin), [&](std::span<const uint8_t> part) {
            equal = equal && std::equal(part.begin(), part.end(), at);
            at += part.size();
        });
        return equal;
    };
    return deflate_pieces(bytes, level, made, made_of);
}

std::string_view inflate_status_name(InflateStatus status) {
    switch (status) {
        case InflateStatus::Done:
            return "Done";
        case InflateStatus::Failed:
            return "Failed";
        case InflateStatus::FailedCannotMakeProgress:
            return "FailedCannotMakeProgress";
        case InflateStatus::HasMoreOutput:
            return "HasMoreOutput";
    }
    return "Failed";
}

namespace {

// inflate_raw into either kind of byte vector; a LargeVector's room is not
// cleared before the inflater writes it.
template <typename Bytes>
InflateStatus inflate_into(std::span<const uint8_t> input, std::size_t limit, Bytes& output) {
    assert(limit <= kSlice);
    output.clear();
    output.resize(limit);
    // libdeflate inflates a whole stream at once, about twice as fast; a
    // stream it does not take whole is left to zlib, which tells why.
    if (libdeflate_decompressor* fast = libdeflate_alloc_decompressor()) {
        std::size_t produced = 0;
        const libdeflate_result result = libdeflate_deflate_decompress_ex(
            fast, input.data(), input.size(), output.data(), limit, nullptr, &produced);
        libdeflate_free_decompressor(fast);
        if (result == LIBDEFLATE_SUCCESS) {
            output.resize(produced);
            return InflateStatus::Done;
        }
    }
    z_stream stream{};
    if (inflateInit2(&stream, kRawWindowBits) != Z_OK) return InflateStatus::Failed;
    std::span<const uint8_t> rest = input;
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(limit);
    // Once the limit is reached, one spare byte tells whether the stream ends
    // there or goes on.
    uint8_t spare = 0;
    bool on_spare = false;
    InflateStatus result = InflateStatus::Done;
    for (;;) {
        refill(stream, rest);
        if (stream.avail_out == 0 && !on_spare) {
            on_spare = true;
            stream.next_out = &spare;
            stream.avail_out = 1;
        }
        int status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            result = on_spare && stream.avail_out == 0 ? InflateStatus::HasMoreOutput : InflateStatus::Done;
            break;
        }
        if (on_spare && stream.avail_out == 0) {
            result = InflateStatus::HasMoreOutput;
            break;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            result = InflateStatus::Failed;
            break;
        }
        // A full output may leave bytes inside the inflater although all input
        // is read: the spare byte is tried before the input counts as spent.
        if (stream.avail_out == 0 && !on_spare) continue;
        if (stream.avail_in == 0 && rest.empty()) {
            result = InflateStatus::FailedCannotMakeProgress;
            break;
        }
    }
    std::size_t produced = on_spare ? limit : limit - stream.avail_out;
    inflateEnd(&stream);
    output.resize(produced);
    return result;
}

}  // namespace

InflateStatus inflate_raw(std::span<const uint8_t> input, std::size_t limit, std::vector<uint8_t>& output) {
    return inflate_into(input, limit, output);
}

InflateStatus inflate_raw(std::span<const uint8_t> input, std::size_t limit, LargeVector<uint8_t>& output) {
    return inflate_into(input, limit, output);
}

}  // namespace zerel
