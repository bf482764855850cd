// The libsndfile clip decoder and the looping wrapper.
#include "audio/decoder.h"

#include <unistd.h>

#include <sndfile.h>

namespace zerel {
namespace {

// Frames read from the file at a time; the buffer is allocated when the clip
// is opened so the audio thread never allocates.
constexpr sf_count_t kBlockFrames = 1024;

// Hands out single samples from a block of interleaved frames. Equal position and size mean the
// block is used up, which also holds at the start, so the first next() reads from the file.
class ClipDecoder final : public Decoder {
public:
    ClipDecoder(int fd, SNDFILE* file, const SF_INFO& info)
        : fd_(fd), file_(file), info_(info), block_(static_cast<size_t>(kBlockFrames * info.channels)) {}
    // The file was opened with SF_FALSE, so sf_close leaves the descriptor open and it is closed
    // separately, afterwards.
    ~ClipDecoder() override {
        sf_close(file_);
        ::close(fd_);
    }

    bool next(float& sample) override {
        if (block_position_ == block_size_) {
            sf_count_t frames = sf_readf_float(file_, block_.data(), kBlockFrames);
            if (frames <= 0) return false;
            // A short last block limits what is served: 300 stereo frames give 600 samples, and
            // the stale rest of the buffer is not played.
            block_size_ = static_cast<size_t>(frames * info_.channels);
            block_position_ = 0;
        }
        sample = block_[block_position_++];
        ++samples_read_;
        return true;
    }
    uint16_t channels() const override { return static_cast<uint16_t>(info_.channels); }
    uint32_t sample_rate() const override { return static_cast<uint32_t>(info_.samplerate); }
    std::optional<uint64_t> span_length() const override {
        if (!frames_known()) return std::nullopt;
        // Counted in samples, not frames: 1000 stereo frames are 2000 samples, so 1500 remain
        // after 500. The comparison keeps the unsigned subtraction from wrapping.
        uint64_t total = static_cast<uint64_t>(info_.frames) * static_cast<uint64_t>(info_.channels);
        return total > samples_read_ ? total - samples_read_ : 0;
    }
    std::optional<double> total_duration() const override {
        if (!frames_known()) return std::nullopt;
        return static_cast<double>(info_.frames) / info_.samplerate;
    }
    bool rewind() override {
        if (sf_seek(file_, 0, SEEK_SET) != 0) return false;
        // Marking the block empty forces a fresh read; otherwise leftovers from before the seek
        // would play first.
        block_position_ = block_size_ = 0;
        samples_read_ = 0;
        return true;
    }

private:
    // libsndfile reports SF_COUNT_MAX when it cannot tell the length.
    bool frames_known() const { return info_.frames > 0 && info_.frames != SF_COUNT_MAX; }

    int fd_;
    SNDFILE* file_;
    SF_INFO info_;
    std::vector<float> block_;
    size_t block_position_ = 0;
    size_t block_size_ = 0;
    uint64_t samples_read_ = 0;
};

}  // namespace

Result<std::unique_ptr<Decoder>> open_clip_decoder(int fd) {
    SF_INFO info{};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (file == nullptr) {
        Error error(sf_strerror(nullptr));
        ::close(fd);
        return error;
    }
    // The upper bound lets channels() narrow to 16 bits without loss, and a rate of at least 1
    // keeps total_duration() from dividing by zero.
    if (info.channels < 1 || info.channels > 65535 || info.samplerate < 1) {
        sf_close(file);
        ::close(fd);
        return make_error("Unsupported clip format ({} channels, {} Hz)", info.channels, info.samplerate);
    }
    return std::unique_ptr<Decoder>(std::make_unique<ClipDecoder>(fd, file, info));
}

bool LoopingDecoder::next(float& sample) {
    if (!inner_) return false;
    if (inner_->next(sample)) return true;
    // Start over; a clip that cannot, or that is empty, ends the loop for good.
    if (inner_->rewind() && inner_->next(sample)) return true;
    // From here on channels() and sample_rate() answer with their fallbacks, 1 and 44100.
    inner_.reset();
    return false;
}

}  // namespace zerel
