#include "host/record/sound_capture.h"

#include <algorithm>
#include <array>

namespace vorkel::host {

namespace {
constexpr std::size_t kSilenceChunkBytes = 4096;

std::size_t frameBytes(const machine::AudioFormat& format) {
  return static_cast<std::size_t>(format.channels) * (format.bitsPerSample / 8);
}

// The frames of `rate` in `t`, to the nearest whole one: a frame's time is
// the first whole nanosecond at or after its exact place.
std::uint64_t nearestCount(machine::VirtualTime t, machine::Rate rate) {
  const machine::Wide scaled = static_cast<machine::Wide>(t) * rate.numerator;
  const machine::Wide divisor = static_cast<machine::Wide>(rate.denominator) * machine::kNsPerSecond;
  return static_cast<std::uint64_t>((scaled + divisor / 2) / divisor);
}
}  // namespace

void SoundCapture::begin(machine::VirtualTime t) {
  keepAfter_ = t;
  waiting_ = false;
}

machine::VirtualTime SoundCapture::dueTime(std::uint64_t frame) const {
  return anchor_ + machine::timeOfCount(frame, format_->frameRate);
}

std::uint64_t SoundCapture::framesLeftOut(std::uint64_t from, std::uint64_t count) const {
  if (waiting_) return count;
  if (!keepAfter_ || *keepAfter_ < anchor_) return 0;
  // Frames 0 to `last` after the anchor fall due at or before the start.
  const std::uint64_t last = machine::countAt(*keepAfter_ - anchor_, format_->frameRate);
  return last < from ? 0 : std::min(count, last - from + 1);
}

bool SoundCapture::openFile(std::uint64_t firstFrame) {
  if (start_) return true;
  if (!wav_.open(path_.string())) {
    error_ = wav_.error();
    return false;
  }
  start_ = dueTime(firstFrame);
  return true;
}

void SoundCapture::write(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes,
                         machine::VirtualTime firstFrame) {
  if (!error_.empty() || bytes.empty() || frameBytes(format) == 0) return;
  if (!format_ || (!start_ && !(format == *format_))) {
    // The stream takes the format of the first bytes it keeps.
    format_ = format;
    anchor_ = firstFrame;
    anchorFrames_ = 0;
  }
  if (!(format == *format_)) {
    // The file holds one format: the writer leaves these bytes out and
    // says how many at close; the stream's clock goes on without them.
    wav_.write(format, bytes);
    return;
  }
  // Where this batch lies on the card's clock, counted from the last
  // one's first frame; frames the card did not make before it are silence.
  const std::uint64_t at = firstFrame > anchor_ ? nearestCount(firstFrame - anchor_, format_->frameRate) : 0;
  if (at > anchorFrames_) silence(at - anchorFrames_);
  anchor_ = firstFrame;
  const std::uint64_t frames = bytes.size() / frameBytes(format);
  const std::uint64_t skip = framesLeftOut(0, frames);
  if (skip < frames && openFile(skip))
    wav_.write(format, bytes.subspan(static_cast<std::size_t>(skip * frameBytes(format))));
  anchorFrames_ = frames;
}

void SoundCapture::silence(std::uint64_t count) {
  const std::uint64_t skip = framesLeftOut(anchorFrames_, count);
  if (skip < count && openFile(anchorFrames_ + skip)) {
    // Silence of the card's own format: 80h for unsigned 8-bit, 0 for 16-bit.
    std::array<std::uint8_t, kSilenceChunkBytes> zero;
    zero.fill(format_->bitsPerSample == 8 ? 0x80 : 0x00);
    const std::size_t perFrame = frameBytes(*format_);
    const std::uint64_t chunkFrames = kSilenceChunkBytes / perFrame;
    for (std::uint64_t left = count - skip; left > 0;) {
      const std::uint64_t n = std::min(left, chunkFrames);
      wav_.write(*format_, std::span<const std::uint8_t>(zero.data(), static_cast<std::size_t>(n * perFrame)));
      left -= n;
    }
  }
  anchorFrames_ += count;
}

SoundCapture::Closed SoundCapture::close(std::optional<machine::VirtualTime> end) {
  if (error_.empty() && format_ && end && *end >= anchor_) {
    // Silence for every frame that falls due up to the end, as a card that
    // played on would have made them.
    const std::uint64_t due = machine::countAt(*end - anchor_, format_->frameRate) + 1;
    if (due > anchorFrames_) silence(due - anchorFrames_);
  }
  if (!error_.empty()) return {true, error_};
  if (!wav_.isOpen()) return {};
  std::string message = wav_.close();
  // The writer also reports bytes of another format than its first; only a
  // file it could not write is a failure.
  return {wav_.failed(), message};
}

}  // namespace vorkel::host
