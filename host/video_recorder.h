// The video of a recording: every presented frame piped as raw RGB into one
// ffmpeg process, which enlarges it by nearest neighbour to 1600x1200 (each
// pixel exactly 5 wide and 6 tall) and encodes H.264 in yuv420p at the
// frame rate of the emulated machine. At the end the card's WAV is muxed in,
// lined up with the frames by virtual time. Output is made bit-exact, so
// two recordings of the same show are the same file.
//
// Both steps write to fresh temporary files of ours (host/files.h); video.mp4
// appears only when one is whole: the muxed video, or, when the mux fails,
// the frames alone. An encoder that fails, stops reading or writes nothing
// is reported, and the recording can stop at once.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/files.h"
#include "machine/host_interface.h"

namespace vorkel::host {

// The file an executable's name stands for on a PATH-like list (":"
// separated; an empty entry is the current folder).
std::optional<std::filesystem::path> findOnPath(std::string_view name, std::string_view pathList);
// The same with the process's PATH.
std::optional<std::filesystem::path> findOnPath(std::string_view name);

// Where the sound track starts against the first frame, and how long the
// video is.
struct SoundTrack {
  std::filesystem::path wav;
  double offsetSeconds = 0;  // > 0: the sound starts after the first frame
};

// ffmpeg's arguments (without the program) for the encoding from a pipe.
std::vector<std::string> encodeArguments(const std::filesystem::path& out, std::uint32_t fps);
// ... for putting the sound track beside the encoded frames.
std::vector<std::string> muxArguments(const std::filesystem::path& video, const SoundTrack& sound,
                                      double videoSeconds, const std::filesystem::path& out);
// The shell command that makes the video from PNG frames (without ffmpeg at
// recording time).
std::string pngVideoCommand(const std::filesystem::path& dir, std::uint32_t fps, bool withSound);

class VideoRecorder {
 public:
  VideoRecorder() = default;
  ~VideoRecorder();
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;

  // How long an encoder may take no bytes before it counts as hung.
  static constexpr std::chrono::milliseconds kDefaultStallLimit{60'000};

  // Starts ffmpeg for DIR/video.mp4. "" or an error.
  std::string start(const std::filesystem::path& ffmpeg, const std::filesystem::path& dir, std::uint32_t fps);
  // Hands the frame to the encoder; false once the encoder has failed
  // (error() says how), after which the recording had better stop.
  bool write(const machine::FrameEvent& frame);
  const std::string& error() const { return error_; }
  // Ends the encoding and muxes the sound track in, if any. "" or an error;
  // made() and withSound() say what DIR/video.mp4 holds afterwards.
  std::string finish(const std::optional<SoundTrack>& sound);
  bool made() const { return made_; }
  bool withSound() const { return withSound_; }
  void setStallLimit(std::chrono::milliseconds limit) { stallLimit_ = limit; }

  std::uint64_t framesWritten() const { return frames_; }
  std::optional<machine::VirtualTime> firstFrameTime() const { return firstFrame_; }
  double seconds() const { return fps_ ? static_cast<double>(frames_) / fps_ : 0.0; }

 private:
  std::string endEncoder();
  bool send(const std::uint8_t* data, std::size_t size);
  void killEncoder();

  std::filesystem::path ffmpeg_, dir_;
  OutputFile framesOnly_;  // the frames alone, before the sound is muxed in
  std::uint32_t fps_ = 0;
  std::chrono::milliseconds stallLimit_ = kDefaultStallLimit;
  bool made_ = false, withSound_ = false;
  bool killed_ = false;  // the encoder hung and was ended
  pid_t child_ = -1;
  int pipe_ = -1;
  std::vector<std::uint8_t> rgb_;
  std::uint64_t frames_ = 0;
  std::optional<machine::VirtualTime> firstFrame_;
  std::string error_;
};

// Runs a program with arguments, standard input from /dev/null, in a
// process group of its own (a Ctrl+C meant for us does not cut it short),
// and waits for it. "" when it exits with status 0, else what went wrong.
std::string runAndWait(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace vorkel::host
