// The video of a recording. Each presented frame that differs from the one
// before goes to an encoder once, with its own time stamp (variable frame
// rate: a still picture costs one frame, not seventy a second). The show is
// cut into parts of a few seconds that several ffmpeg processes encode at
// the same time (host/record/encoder_pool.h); at the end the parts are
// joined without re-encoding and the card's WAV is muxed in, lined up with
// the frames by virtual time (host/record/ffmpeg_arguments.h says how).
//
// Every file is written to fresh temporary files of ours (host/io/files.h);
// video.mp4 appears only when whole: the muxed video, or, when the mux
// fails, the frames alone. An encoder that fails, stops reading or writes
// nothing (or no whole MP4 file: host/record/mp4_check.h) is reported, and
// the recording can stop at once; a step that hangs is ended. Every ffmpeg
// is a child of ours (host/io/child_process.h, host/io/process.h). What
// ffmpeg says on its standard error is kept aside, never on the terminal:
// the last line that names a cause goes into our own message.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/io/child_process.h"  // findOnPath, for the ffmpeg that start() takes
#include "host/io/files.h"
#include "host/record/encoder_pool.h"
#include "host/record/ffmpeg_arguments.h"
#include "machine/host_interface.h"

namespace vorkel::host {

class VideoRecorder {
 public:
  // How long an encoder may take no bytes before it counts as hung.
  static constexpr std::chrono::milliseconds kDefaultStallLimit = EncoderPool::kDefaultStallLimit;
  // Distinct frames per part.
  static constexpr std::uint64_t kPartFrames = EncoderPool::kPartFrames;

  // Starts the first encoder for DIR/video.mp4; frameRate: the emulated
  // machine's, which gives the last frame its length. "" or an error.
  [[nodiscard]] std::string start(const std::filesystem::path& ffmpeg, const std::filesystem::path& dir,
                                  std::uint32_t frameRate, const VideoFormat& format = {},
                                  EncoderShare share = shareProcessors(usableProcessors()));
  // Takes the frame (a copy when it is new); false once an encoder has
  // failed (error() says how), after which the recording had better stop.
  bool write(const machine::FrameEvent& frame);
  const std::string& error() const { return pool_.error(); }
  // Encodes what is still waiting, joins the parts and muxes the sound
  // track in, if any. "" or an error; made() and withSound() say what
  // DIR/video.mp4 holds afterwards. `progress` is called now and then
  // while the encoders catch up.
  [[nodiscard]] std::string finish(const std::optional<SoundTrack>& sound, const std::function<void()>& progress = {});
  bool made() const { return made_; }
  bool withSound() const { return withSound_; }
  void setStallLimit(std::chrono::milliseconds limit) {
    stallLimit_ = limit;
    pool_.setStallLimit(limit);
  }

  std::uint64_t framesPresented() const { return presented_; }
  // Distinct frames handed to an encoder, and those still waiting for one.
  std::uint64_t framesEncoded() const { return pool_.framesEncoded(); }
  std::uint64_t backlog() const { return pool_.framesTaken() - pool_.framesEncoded(); }
  std::optional<machine::VirtualTime> firstFrameTime() const { return firstFrame_; }
  // The video's length: from the first frame to one frame slot after the
  // last.
  double seconds() const;

 private:
  struct SoundStep;
  machine::VirtualTime endTime() const;
  std::string writePartList(OutputFile& list);
  std::string joinParts(OutputFile& list, OutputFile& out);
  void startSound(const SoundTrack& track, SoundStep& sound);
  std::string muxSound(OutputFile& list, OutputFile& out, SoundStep& sound);
  std::string keepFramesWithoutSound(OutputFile& list, OutputFile& out, const std::string& why);
  std::string runStep(const std::vector<std::string>& args, OutputFile& out, bool withSound);

  std::filesystem::path ffmpeg_, dir_;
  std::uint32_t frameRate_ = 70;
  std::chrono::milliseconds stallLimit_ = kDefaultStallLimit;
  bool made_ = false, withSound_ = false;
  EncoderPool pool_;
  std::uint64_t presented_ = 0;
  std::optional<machine::VirtualTime> firstFrame_, lastFrame_;
};

}  // namespace vorkel::host
