// The video of a recording. Each presented frame that differs from the one
// before goes to an encoder once, with its own time stamp (variable frame
// rate: a still picture costs one frame, not seventy a second). The show is
// cut into parts of a few seconds that several ffmpeg processes encode at
// the same time; at the end the parts are joined without re-encoding and
// the card's WAV is muxed in, lined up with the frames by virtual time.
// Output is made bit-exact, so two recordings of the same show are the same
// file.
//
// H.264 (the default): ffmpeg enlarges the 320x200 frames by nearest
// neighbour to the chosen size, converts them to 4:2:0 YCbCr in limited
// range with the BT.709 matrix for HD sizes (BT.601 below 720 lines) and
// tags the file so. Lossless: the exact RGB pixels at 320x200
// (libx264rgb, qp 0). Both carry the aspect ratio that shows them 4:3.
//
// Every file is written to fresh temporary files of ours (host/io/files.h);
// video.mp4 appears only when whole: the muxed video, or, when the mux
// fails, the frames alone. An encoder that fails, stops reading or writes
// nothing (or no whole MP4 file: host/record/mp4_check.h) is reported, and the
// recording can stop at once; a step that hangs is ended (see waitFor).
// Every ffmpeg is a child of ours (host/io/process.h). What ffmpeg
// says on its standard error is kept aside, never on the terminal: the
// last line that names a cause goes into our own message.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/io/files.h"
#include "machine/host_interface.h"

namespace vorkel::host {

// The file an executable's name stands for on a PATH-like list (":"
// separated; an empty entry is the current folder).
std::optional<std::filesystem::path> findOnPath(std::string_view name, std::string_view pathList);
// The same with the process's PATH.
std::optional<std::filesystem::path> findOnPath(std::string_view name);

enum class VideoCodec { kH264, kLossless };

struct VideoFormat {
  VideoCodec codec = VideoCodec::kH264;
  int width = 1600, height = 1200;
};

// Why a recording cannot have this size ("" when it can): the frames are
// enlarged by nearest neighbour, so a size is a whole multiple of 320x200
// or exactly 4:3; H.264 in 4:2:0 needs even sides.
std::string refuseVideoSize(int width, int height);

// Where the sound track starts against the first frame.
struct SoundTrack {
  std::filesystem::path wav;
  double offsetSeconds = 0;  // > 0: the sound starts after the first frame
};

// ffmpeg's arguments (without the program) for encoding one part from a
// pipe, `threads` threads of x264.
std::vector<std::string> encodeArguments(const std::filesystem::path& out, const VideoFormat& format, int threads);
// ... for joining the parts (an ffconcat list) into one video.
std::vector<std::string> joinArguments(const std::filesystem::path& list, const std::filesystem::path& out);
// ... for the sound track on the frames' clock, as AAC in `out`.
std::vector<std::string> soundArguments(const SoundTrack& sound, double videoSeconds, const std::filesystem::path& out);
// ... for joining the parts with that sound beside.
std::vector<std::string> muxArguments(const std::filesystem::path& list, const std::filesystem::path& sound,
                                      double videoSeconds, const std::filesystem::path& out);
// The shell command that makes the video from PNG frames (without ffmpeg at
// recording time).
std::string pngVideoCommand(const std::filesystem::path& dir, std::uint32_t fps, bool withSound);

// How many encoders run at once and how many x264 threads each gets, for
// the processors this process may use.
struct EncoderShare {
  int encoders = 1, threads = 1;
};
EncoderShare shareProcessors(int processors);
int usableProcessors();

class VideoRecorder {
 public:
  VideoRecorder();
  ~VideoRecorder();
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;

  // How long an encoder may take no bytes before it counts as hung.
  static constexpr std::chrono::milliseconds kDefaultStallLimit{60'000};
  // Distinct frames per part.
  static constexpr std::uint64_t kPartFrames = 240;

  // Starts the first encoder for DIR/video.mp4; frameRate: the emulated
  // machine's, which gives the last frame its length. "" or an error.
  std::string start(const std::filesystem::path& ffmpeg, const std::filesystem::path& dir, std::uint32_t frameRate,
                    const VideoFormat& format = {}, EncoderShare share = shareProcessors(usableProcessors()));
  // Takes the frame (a copy when it is new); false once an encoder has
  // failed (error() says how), after which the recording had better stop.
  bool write(const machine::FrameEvent& frame);
  const std::string& error() const { return error_; }
  // Encodes what is still waiting, joins the parts and muxes the sound
  // track in, if any. "" or an error; made() and withSound() say what
  // DIR/video.mp4 holds afterwards. `progress` is called now and then
  // while the encoders catch up.
  std::string finish(const std::optional<SoundTrack>& sound, const std::function<void()>& progress = {});
  bool made() const { return made_; }
  bool withSound() const { return withSound_; }
  void setStallLimit(std::chrono::milliseconds limit) { stallLimit_ = limit; }

  std::uint64_t framesPresented() const { return presented_; }
  // Distinct frames taken, and of them those handed to an encoder.
  std::uint64_t framesWritten() const { return distinct_; }
  std::uint64_t framesEncoded() const;
  std::uint64_t backlog() const { return distinct_ - framesEncoded(); }
  std::optional<machine::VirtualTime> firstFrameTime() const { return firstFrame_; }
  // The video's length: from the first frame to one frame slot after the
  // last.
  double seconds() const;

 private:
  struct Part;
  struct Slot;
  std::string startEncoder(Part& part);
  bool pump(bool wait);
  bool feed(Part& part);
  void closeFinishedInputs();
  bool reapEncoders(bool wait);
  void fillCluster(Part& part, std::uint64_t frame);
  std::uint64_t oldestNeeded() const;
  int runningEncoders() const;
  void closeInputs();
  std::string endAll();
  void closeWithLastPicture();
  machine::VirtualTime endTime() const;
  std::string writePartList(OutputFile& list);
  std::string runStep(const std::vector<std::string>& args, OutputFile& out, bool withSound);
  void fail(std::string why);
  void killEncoders();

  std::filesystem::path ffmpeg_, dir_;
  VideoFormat format_;
  EncoderShare share_;
  std::uint32_t frameRate_ = 70;
  std::chrono::milliseconds stallLimit_ = kDefaultStallLimit;
  bool made_ = false, withSound_ = false;
  bool ended_ = false;     // no frame comes any more
  bool stopSeen_ = false;  // a stop signal was seen by pump()
  std::vector<std::unique_ptr<Part>> parts_;
  std::unique_ptr<Slot[]> ring_;
  std::uint64_t ringSize_ = 0;
  std::uint64_t presented_ = 0, distinct_ = 0;
  std::optional<machine::VirtualTime> firstFrame_, lastFrame_;
  std::string error_;
};

// What a program we run writes to its standard error, kept in memory (a
// full disk cannot stop it), for our own message once it has ended.
class CapturedMessages {
 public:
  CapturedMessages() = default;  // nothing captured yet
  // A fresh place for the messages; with none to be had, /dev/null.
  static CapturedMessages open();
  ~CapturedMessages();
  CapturedMessages(CapturedMessages&& other) noexcept;
  CapturedMessages& operator=(CapturedMessages&& other) noexcept;
  CapturedMessages(const CapturedMessages&) = delete;
  CapturedMessages& operator=(const CapturedMessages&) = delete;

  // The descriptor to give the program as its standard error (-1: none).
  int fd() const { return fd_; }
  // The last meaningful line of what was written (see lastMeaningfulLine).
  std::string lastLine() const;

 private:
  int fd_ = -1;
  bool kept_ = false;  // false: fd_ is /dev/null
};

// The last line of a program's messages that says something: without
// ffmpeg's "[name @ 0x...]" prefix and surrounding blanks, skipping its
// repeat counts and closing words ("Conversion failed!"). "" if none.
std::string lastMeaningfulLine(std::string_view text);

// What went wrong with a program, from its wait status and its last
// meaningful line, with the temporary file it wrote named as the target.
std::string describeFailure(const std::string& what, int status, std::string said, const OutputFile* file = nullptr);

// A program started by runBackground, until waitFor.
struct Background {
  pid_t pid = -1;
  std::string program, error;
  CapturedMessages messages;
  const OutputFile* writes = nullptr;  // the file it writes, named in its messages
};
// Starts a program with arguments, standard input from /dev/null, its
// standard error captured, in a process group of its own. `writes`: the
// file it writes, for its messages.
Background runBackground(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const OutputFile* writes = nullptr);
// How long a program may do nothing (the file it writes does not grow)
// before it counts as hung and is ended; after a stop signal, at most 2 s.
constexpr std::chrono::milliseconds kStepStallLimit{60'000};
// Waits for it: "" when it exited with status 0, else what went wrong.
std::string waitFor(Background& b, std::chrono::milliseconds stallLimit = kStepStallLimit);

// Runs a program with arguments, standard input from /dev/null, its
// standard error captured, in a process group of its own (a Ctrl+C meant
// for us does not cut it short), and waits for it as waitFor does. "" when
// it exits with status 0, else what went wrong.
std::string runAndWait(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const OutputFile* writes = nullptr, std::chrono::milliseconds stallLimit = kStepStallLimit);

}  // namespace vorkel::host
