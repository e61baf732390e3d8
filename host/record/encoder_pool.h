// The frames on their way to the encoders. Each distinct frame waits in a
// ring until its encoder has it; the show is cut into parts of a few seconds,
// each encoded by an ffmpeg of its own from a Matroska stream on a pipe
// (host/record/matroska.h), several at once, into a temporary file of ours
// for the video. An encoder that fails, stops reading, writes nothing or no
// whole MP4 file is reported; one that takes nothing for too long is ended.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/frame_pixels.h"
#include "host/record/ffmpeg_arguments.h"
#include "machine/host_interface.h"

namespace vorkel::host {

// How many encoders run at once and how many x264 threads each gets, for
// the processors this process may use.
struct EncoderShare {
  int encoders = 1, threads = 1;
};
EncoderShare shareProcessors(int processors);
int usableProcessors();

class EncoderPool {
 public:
  // Distinct frames per part.
  static constexpr std::uint64_t kPartFrames = 240;
  // How long an encoder may take no bytes before it counts as hung.
  static constexpr std::chrono::milliseconds kDefaultStallLimit{60'000};

  EncoderPool();
  ~EncoderPool();
  EncoderPool(const EncoderPool&) = delete;
  EncoderPool& operator=(const EncoderPool&) = delete;

  // Starts the first encoder for DIR/video.mp4, so that one that cannot
  // start is said before the show. "" or an error.
  [[nodiscard]] std::string start(const std::filesystem::path& ffmpeg, const std::filesystem::path& dir,
                                  const VideoFormat& format, EncoderShare share);
  void setStallLimit(std::chrono::milliseconds limit) { stallLimit_ = limit; }

  // Whether frames may come: started, no encoder failed, not ended.
  bool takesFrames() const { return error_.empty() && !ended_ && !parts_.empty(); }

  // Whether the frame shows the last distinct frame's picture.
  bool sameAsLast(const machine::FrameEvent& frame) const;
  // Takes a new distinct frame (waiting for room in the ring). False once
  // an encoder has failed (error() says how).
  bool add(const machine::FrameEvent& frame);
  // Moves frames into the encoders' pipes, starts encoders for parts that
  // wait, ends those whose input is done. With `wait`, waits (a poll slice)
  // for an encoder to take something. False once an encoder has failed.
  bool pump(bool wait);

  // No frame comes any more; the last picture stays until `end` (a closing
  // copy of it just before gives the video its length).
  void endInput(machine::VirtualTime end);
  // Encodes what is still waiting (`progress` called now and then), then
  // ends every encoder: "" when every part with frames is a whole file,
  // else what failed and after how many frames.
  [[nodiscard]] std::string finishParts(const std::function<void()>& progress);
  // The parts, in order, each as long as up to the next one's first frame.
  std::vector<ListedPart> partList() const;
  std::size_t parts() const { return parts_.size(); }
  // The only part's file made the video; "" or an error.
  [[nodiscard]] std::string commitOnlyPart();
  // Every part's file removed.
  void abortParts();

  const std::string& error() const { return error_; }
  // Distinct frames taken, and of them those handed to an encoder.
  std::uint64_t framesTaken() const { return distinct_; }
  std::uint64_t framesEncoded() const;

 private:
  struct Part;
  struct Slot {
    std::array<std::uint8_t, kFramePixels> pixels;
    machine::DacPalette palette;
    machine::VirtualTime time;
  };
  std::string startEncoder(Part& part);
  bool startWaitingEncoders();
  bool feed(Part& part);
  void fillCluster(Part& part, std::uint64_t frame);
  void closeFinishedInputs();
  bool reapEncoders(bool wait);
  bool watchForStalls();
  std::uint64_t oldestNeeded() const;
  int runningEncoders() const;
  Slot* nextSlot();
  void drain(const std::function<void()>& progress);
  void abandon();
  void closeInputs();
  std::string endAll();
  std::string partsFault() const;
  void fail(std::string why);
  void killEncoders();

  std::filesystem::path ffmpeg_, dir_;
  VideoFormat format_;
  EncoderShare share_;
  std::chrono::milliseconds stallLimit_ = kDefaultStallLimit;
  bool ended_ = false;     // no frame comes any more
  bool stopSeen_ = false;  // a stop signal was seen by pump()
  machine::VirtualTime end_ = 0;
  std::vector<std::unique_ptr<Part>> parts_;
  std::unique_ptr<Slot[]> ring_;
  std::uint64_t ringSize_ = 0;
  std::uint64_t distinct_ = 0;
  std::string error_;
};

}  // namespace vorkel::host
