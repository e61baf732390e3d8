// A sound card's output written to a WAV file as it comes: the file is made
// with the first bytes (no sound device, no file), and the virtual time of
// its first sample is kept, so a video can line the sound up with its
// frames. Where the card plays nothing (it stopped, or waits for an
// interrupt that never comes) the file holds silence, up to the end of the
// recording, so the sound lasts as long as the recording.
#pragma once
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "host/wav_writer.h"
#include "machine/clock.h"
#include "machine/host_interface.h"

namespace vorkel::host {

class SoundCapture {
 public:
  explicit SoundCapture(std::filesystem::path path) : path_(std::move(path)) {}
  // A window's machine hands sound over in steps of the host's clock, so a
  // batch's time there may lie that much behind its last frame: only a gap
  // longer than `tolerance` is the card playing nothing.
  SoundCapture(std::filesystem::path path, machine::VirtualTime tolerance)
      : path_(std::move(path)), tolerance_(tolerance) {}

  // Bytes that the device handed over at virtual time `now` (the time of
  // their last frame).
  void write(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes, machine::VirtualTime now);
  // Closes the file, if one was made, after silence up to `end`, the
  // virtual time the recording ends at. failed: the file is not whole;
  // message: what to tell the user ("" when all went in).
  struct Closed {
    bool failed = false;
    std::string message;
  };
  Closed close(std::optional<machine::VirtualTime> end = std::nullopt);

  bool started() const { return start_.has_value(); }
  std::optional<machine::VirtualTime> startTime() const { return start_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  void silenceUntil(std::uint64_t frame);

  std::filesystem::path path_;
  WavWriter wav_;
  std::optional<machine::VirtualTime> start_;
  machine::AudioFormat format_{};
  std::uint64_t frames_ = 0;  // frames in the file so far
  machine::VirtualTime tolerance_ = 0;
  std::string error_;
};

}  // namespace vorkel::host
