// A sound card's output written to a WAV file as it comes, each frame at its
// place on the virtual clock: every batch comes with the time its first
// frame fell due, and the file holds silence only where the card made no
// frame at all (it stopped, or waits for an interrupt that never comes),
// up to the end of the recording, so the sound lasts as long as the
// recording and a batch handed over late moves nothing. The file is made
// with the first frame it keeps (no sound device, no file), and the time
// of that frame is kept, so a video can line the sound up with its frames.
#pragma once
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "host/record/wav_writer.h"
#include "machine/clock.h"
#include "machine/host_interface.h"

namespace vorkel::host {

class SoundCapture {
 public:
  // With `waitForBegin` nothing is kept before begin() says where the
  // recording starts; otherwise it starts with the card's first frame.
  explicit SoundCapture(std::filesystem::path path, bool waitForBegin = false)
      : path_(std::move(path)), waiting_(waitForBegin) {}

  // The recording starts at `t`: the frames that fall due after it are
  // kept, the silence before the card's first one among them too. The
  // batches before still place the card's frames on its own clock, so the
  // file is the one an uninterrupted capture holds from `t` on.
  void begin(machine::VirtualTime t);
  // Bytes that the device handed over, the first of their frames due at
  // `firstFrame`, the others a frame apart.
  void write(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes, machine::VirtualTime firstFrame);
  // Closes the file, if one was made, after silence up to `end`, the
  // virtual time the recording ends at. failed: the file is not whole;
  // message: what to tell the user ("" when all went in).
  struct Closed {
    bool failed = false;
    std::string message;
  };
  Closed close(std::optional<machine::VirtualTime> end = std::nullopt);

  bool started() const { return start_.has_value(); }
  // When the file's first frame fell due.
  std::optional<machine::VirtualTime> startTime() const { return start_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  machine::VirtualTime dueTime(std::uint64_t frame) const;
  std::uint64_t framesLeftOut(std::uint64_t from, std::uint64_t count) const;
  void silence(std::uint64_t count);
  void keep(std::span<const std::uint8_t> bytes, std::uint64_t skipFrames);
  bool openFile(std::uint64_t firstFrame);

  std::filesystem::path path_;
  WavWriter wav_;
  bool waiting_;
  std::optional<machine::VirtualTime> keepAfter_;  // frames due at or before it are left out
  std::optional<machine::VirtualTime> start_;
  // The card's stream in the format of its first batch: frame k after the
  // last batch's first frame falls due at anchor_ + k frames, and the
  // stream has reached frame anchorFrames_ of it (the card's own frames
  // and the silence between).
  std::optional<machine::AudioFormat> format_;
  machine::VirtualTime anchor_ = 0;
  std::uint64_t anchorFrames_ = 0;
  std::string error_;
};

}  // namespace vorkel::host
