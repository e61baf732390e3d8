#include "host/sound_capture.h"

namespace vorkel::host {

void SoundCapture::write(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes,
                         machine::VirtualTime now) {
  if (!error_.empty() || bytes.empty()) return;
  if (!start_) {
    if (!wav_.open(path_.string())) {
      error_ = wav_.error();
      return;
    }
    // The batch ends at `now`; its first frame began this many frames before.
    const std::size_t frameBytes = static_cast<std::size_t>(format.channels) * (format.bitsPerSample / 8);
    const std::uint64_t frames = frameBytes ? bytes.size() / frameBytes : 0;
    const machine::VirtualTime length = machine::timeOfCount(frames, format.frameRate);
    start_ = now > length ? now - length : 0;
  }
  wav_.write(format, bytes);
}

SoundCapture::Closed SoundCapture::close() {
  if (!error_.empty()) return {true, error_};
  if (!wav_.isOpen()) return {};
  std::string message = wav_.close();
  // The writer also reports bytes of another format than its first; only a
  // file it could not write is a failure.
  return {wav_.failed(), message};
}

}  // namespace vorkel::host
