#include "host/sound_capture.h"

#include <algorithm>
#include <array>

namespace vorkel::host {

namespace {
// A batch that comes later than the frames before it by more than this
// leaves a gap the card played nothing in; less is the rounding of the
// batch's time to whole nanoseconds.
constexpr std::uint64_t kGapFrames = 2;
constexpr std::size_t kSilenceChunkBytes = 4096;

std::size_t frameBytes(const machine::AudioFormat& format) {
  return static_cast<std::size_t>(format.channels) * (format.bitsPerSample / 8);
}
}  // namespace

void SoundCapture::write(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes,
                         machine::VirtualTime now) {
  if (!error_.empty() || bytes.empty()) return;
  const std::size_t perFrame = frameBytes(format);
  const std::uint64_t frames = perFrame ? bytes.size() / perFrame : 0;
  if (!start_) {
    if (!wav_.open(path_.string())) {
      error_ = wav_.error();
      return;
    }
    // The batch ends at `now`; its first frame began this many frames before.
    const machine::VirtualTime length = machine::timeOfCount(frames, format.frameRate);
    start_ = now > length ? now - length : 0;
    format_ = format;
  } else if (format == format_) {
    const std::uint64_t ends = machine::countAt(now - std::min(now, *start_), format_.frameRate);
    const std::uint64_t gap = kGapFrames + machine::countAt(tolerance_, format_.frameRate);
    if (ends > frames_ + frames + gap) silenceUntil(ends - frames);
  }
  wav_.write(format, bytes);
  if (format == format_) frames_ += frames;
}

void SoundCapture::silenceUntil(std::uint64_t frame) {
  // Silence of the card's own format: 80h for unsigned 8-bit, 0 for 16-bit.
  std::array<std::uint8_t, kSilenceChunkBytes> silence;
  silence.fill(format_.bitsPerSample == 8 ? 0x80 : 0x00);
  const std::size_t perFrame = frameBytes(format_);
  if (perFrame == 0) return;
  const std::uint64_t chunkFrames = kSilenceChunkBytes / perFrame;
  while (frames_ < frame) {
    const std::uint64_t n = std::min(frame - frames_, chunkFrames);
    wav_.write(format_, std::span<const std::uint8_t>(silence.data(), static_cast<std::size_t>(n * perFrame)));
    frames_ += n;
  }
}

SoundCapture::Closed SoundCapture::close(std::optional<machine::VirtualTime> end) {
  if (!error_.empty()) return {true, error_};
  if (!wav_.isOpen()) return {};
  if (end && start_ && *end > *start_) silenceUntil(machine::countAt(*end - *start_, format_.frameRate));
  std::string message = wav_.close();
  // The writer also reports bytes of another format than its first; only a
  // file it could not write is a failure.
  return {wav_.failed(), message};
}

}  // namespace vorkel::host
