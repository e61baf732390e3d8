/*
 * Turns frames into a video through a child ffmpeg process: start() opens a temporary output and
 * spawns the encoder on a pipe, write() converts one frame and pushes its bytes, and finish()
 * closes the pipe, waits for the exit and decides what becomes the video. The calls must come in
 * that order, since write() refuses frames without an open pipe. The first failure while sending
 * is kept in error_, turns later writes away and is reported by finish(). Sound is added in a
 * second ffmpeg run over the finished frames, so a failure there still leaves a video to keep. The
 * free functions build the argument lists and find and run programs.
 */
#include "host/video_recorder.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/frame_pixels.h"
#include "host/process.h"

extern char** environ;

namespace vorkel::host {

namespace {

constexpr const char* kVideoName = "video.mp4";
constexpr int kPollSliceMs = 100;  // how often a wait on the encoder looks at stop requests
// Once asked to stop, an encoder that takes nothing for this long is ended: a
// busy one (a loaded machine) still gets the frame, a hung one does not hold
// the stop up.
constexpr std::chrono::milliseconds kStopGrace{3000};
constexpr std::uint32_t kSoundRate = 48000;  // AAC takes the usual rates only; the cards' own rates are odd

// Fixed notation with six decimals, never an exponent: 0.25 becomes "0.250000". The delay filter
// uses it for milliseconds too.
std::string seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", s);
  return text;
}

// Options that keep ffmpeg's output the same from run to run: no version
// strings, no dates.
void addBitExact(std::vector<std::string>& a) {
  // These are output options, so both callers add them before the output name, which has to come
  // last. "-map_metadata -1" drops what the inputs carry, and "+faststart" puts the MP4 index at
  // the front of the file.
  for (const char* s : {"-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact", "-map_metadata",
                        "-1", "-movflags", "+faststart"})
    a.emplace_back(s);
}

std::string enlargeFilter() {
  return "scale=" + std::to_string(kWideWidth) + ":" + std::to_string(kWideHeight) + ":flags=neighbor";
}

// Inside single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

std::string describeStatus(const std::string& what, int status) {
  if (WIFEXITED(status)) return what + " ended with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return what + " was stopped by signal " + std::to_string(WTERMSIG(status));
  return what + " failed";
}

// The pointers go into programText and args without copying. Both must outlive the spawn and stay
// unchanged until then, which is why the program's text is kept in a string of the caller's.
std::vector<char*> argv(const std::filesystem::path& program, const std::vector<std::string>& args,
                        std::string& programText) {
  programText = program.string();
  std::vector<char*> v;
  v.push_back(programText.data());
  for (const std::string& a : args) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  return v;
}

// Spawns with the given file actions in a process group of its own.
int spawnAlone(pid_t& pid, const std::string& program, posix_spawn_file_actions_t* actions, char* const* argv) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const int rc = posix_spawn(&pid, program.c_str(), actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  return rc;
}

// A missing file and an empty one both give 0; finish() treats either as nothing written.
std::uint64_t sizeOf(const std::filesystem::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

}  // namespace

std::optional<std::filesystem::path> findOnPath(std::string_view name, std::string_view pathList) {
  // A name with a slash is a path already, so the list is not searched.
  if (name.find('/') != std::string_view::npos) {
    if (::access(std::string(name).c_str(), X_OK) == 0) return std::filesystem::path(name);
    return std::nullopt;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = pathList.find(':', start);
    // For "/a:/b" the first colon is at 2 and gives "/a"; from 3 on there is no colon, and a count
    // of npos takes the rest, "/b".
    std::string_view entry = pathList.substr(start, colon == std::string_view::npos ? colon : colon - start);
    const std::filesystem::path candidate =
        (entry.empty() ? std::filesystem::path(".") : std::filesystem::path(entry)) / name;
    struct stat st{};
    // Folders usually carry execute permission as well, so access() alone would accept a folder of
    // that name.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    start = colon + 1;
  }
}

std::optional<std::filesystem::path> findOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  return findOnPath(name, path ? path : "");
}

std::vector<std::string> encodeArguments(const std::filesystem::path& out, std::uint32_t fps) {
  // Raw video has no header, so everything before "-i" tells ffmpeg the layout, size and rate of
  // what comes down the pipe. It must agree with the bytes write() sends: three per pixel,
  // kFrameWidth by kFrameHeight. Options after "-i" describe the output.
  std::vector<std::string> a = {"-hide_banner", "-loglevel", "error", "-nostdin",
                                "-f", "rawvideo", "-pix_fmt", "rgb24",
                                "-s", std::to_string(kFrameWidth) + "x" + std::to_string(kFrameHeight),
                                "-framerate", std::to_string(fps), "-i", "pipe:0",
                                "-vf", enlargeFilter(),
                                "-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-pix_fmt", "yuv420p"};
  addBitExact(a);
  // The format is named: a temporary file's name does not say it.
  a.insert(a.end(), {"-f", "mp4", "-y", out.string()});
  return a;
}

std::vector<std::string> muxArguments(const std::filesystem::path& video, const SoundTrack& sound,
                                      double videoSeconds, const std::filesystem::path& out) {
  // The sound is moved to the frames' clock: silence in front when it began
  // after the first frame, its head cut off when it began before.
  std::string filter;
  // An offset of 0.25 gives a delay of 250.000000 ms on all channels. One of -0.5 cuts the first
  // 0.5 s, and asetpts then restarts the timestamps at zero, because atrim keeps the old ones. At
  // 0 the sound is just resampled.
  if (sound.offsetSeconds > 0)
    filter = "adelay=delays=" + seconds(sound.offsetSeconds * 1000.0) + ":all=1,";
  else if (sound.offsetSeconds < 0)
    filter = "atrim=start=" + seconds(-sound.offsetSeconds) + ",asetpts=PTS-STARTPTS,";
  filter += "aresample=" + std::to_string(kSoundRate);
  // The picture is copied, not encoded again, so this run costs little and loses nothing. "-t"
  // ends the output at the frames' length when the sound runs on longer.
  std::vector<std::string> a = {"-hide_banner", "-loglevel", "error", "-nostdin", "-i", video.string(),
                                "-i", sound.wav.string(), "-map", "0:v:0", "-map", "1:a:0",
                                "-c:v", "copy", "-af", filter, "-c:a", "aac", "-b:a", "192k",
                                "-t", seconds(videoSeconds)};
  addBitExact(a);
  a.insert(a.end(), {"-f", "mp4", "-y", out.string()});
  return a;
}

// Builds the text without running it. The sound goes in from its beginning: unlike muxArguments(),
// no offset is applied.
std::string pngVideoCommand(const std::filesystem::path& dir, std::uint32_t fps, bool withSound) {
  std::string c = "ffmpeg -framerate " + std::to_string(fps) + " -i " + shellQuote((dir / "frames" / "%06d.png").string());
  if (withSound) c += " -i " + shellQuote((dir / "audio.wav").string());
  c += " -vf " + enlargeFilter() + " -c:v libx264 -pix_fmt yuv420p";
  if (withSound) c += " -af aresample=" + std::to_string(kSoundRate) + " -c:a aac";
  c += " -movflags +faststart " + shellQuote((dir / kVideoName).string());
  return c;
}

std::string runAndWait(const std::filesystem::path& program, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::string programText;
  std::vector<char*> v = argv(program, args, programText);
  pid_t pid = -1;
  const int rc = spawnAlone(pid, programText, &actions, v.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return "cannot run " + programText + ": " + std::strerror(rc);
  int status = 0;
  // A signal handled here can interrupt the wait while the child still runs, so it is taken up
  // again.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  return describeStatus(programText, status);
}

// Covers a recorder dropped without finish(): the child is still waited for, up to the stall
// limit, and its result is discarded.
VideoRecorder::~VideoRecorder() {
  if (child_ > 0) endEncoder();
}

std::string VideoRecorder::start(const std::filesystem::path& ffmpeg, const std::filesystem::path& dir,
                                 std::uint32_t fps) {
  ffmpeg_ = ffmpeg;
  dir_ = dir;
  fps_ = fps;
  // One buffer, three bytes per pixel, reused for every frame.
  rgb_.assign(kFramePixels * 3, 0);
  // Made by us, exclusively; ffmpeg then writes to it by name.
  if (auto error = framesOnly_.open(dir / kVideoName); !error.empty()) return error;
  if (auto error = framesOnly_.handOver(); !error.empty()) return error;
  // A closed pipe (ffmpeg gone) must give an error, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  // Close-on-exec keeps the write end out of ffmpeg; if it held that itself, it would never see
  // its input end. The dup2 below gives it the read end as standard input without that flag. Our
  // copy of the read end is closed after the spawn, so that a dead ffmpeg shows up as a failed
  // write.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::string("cannot make a pipe: ") + std::strerror(errno);
  // Our end never blocks, so a hung encoder cannot hang the recording.
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  std::string programText;
  const std::vector<std::string> args = encodeArguments(framesOnly_.temporary(), fps);
  std::vector<char*> v = argv(ffmpeg, args, programText);
  const int rc = spawnAlone(child_, programText, &actions, v.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  if (rc != 0) {
    ::close(fds[1]);
    child_ = -1;
    framesOnly_.abort();
    return "cannot run " + programText + ": " + std::strerror(rc);
  }
  pipe_ = fds[1];
  return "";
}

// Sends the signal without collecting the child: child_ stays set for a later waitpid. killed_
// tells finish() that the exit status is our own doing.
void VideoRecorder::killEncoder() {
  if (child_ > 0) ::kill(child_, SIGKILL);
  killed_ = true;
}

// The pipe may take part of a frame at a time. The clock restarts whenever bytes are taken, so the
// limit measures silence, not the time for a whole frame: a slow encoder that keeps reading is not
// ended.
bool VideoRecorder::send(const std::uint8_t* data, std::size_t size) {
  using Clock = std::chrono::steady_clock;
  auto progress = Clock::now();
  while (size > 0) {
    const ssize_t n = ::write(pipe_, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      progress = Clock::now();
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      error_ = "ffmpeg stopped taking frames (" + std::string(std::strerror(errno)) + ")";
      return false;
    }
    // The result is not needed, as the next write() finds out whether there is room or an error.
    pollfd p{pipe_, POLLOUT, 0};
    ::poll(&p, 1, kPollSliceMs);
    // Asked to stop, an encoder that takes nothing is not waited for long.
    const auto limit = stopSignal() ? std::min<std::chrono::milliseconds>(kStopGrace, stallLimit_) : stallLimit_;
    // With a 60 s limit, a stop that comes after 10 s of silence lowers the limit to 3 s, so the
    // encoder is ended at this check. A stall limit below 3 s stays in force.
    if (Clock::now() - progress >= limit) {
      killEncoder();
      char text[96];
      if (stopSignal())
        std::snprintf(text, sizeof text, "ffmpeg took no frames when the run was stopped, so it was ended");
      else
        std::snprintf(text, sizeof text, "ffmpeg took no frame for %.1f s, so it was ended",
                      static_cast<double>(limit.count()) / 1000.0);
      error_ = text;
      return false;
    }
  }
  return true;
}

bool VideoRecorder::write(const machine::FrameEvent& frame) {
  if (pipe_ < 0 || !error_.empty()) return false;
  if (!firstFrame_) firstFrame_ = frame.time;
  toRgb(frame.pixels, kFrameWidth, kFrameHeight, paletteColours(*frame.palette), 1, 1, rgb_);
  if (!send(rgb_.data(), rgb_.size())) return false;
  // Counts frames sent whole; seconds() and the messages of finish() rest on it.
  ++frames_;
  return true;
}

std::string VideoRecorder::endEncoder() {
  // Closing the pipe is how ffmpeg learns that no more frames come. It must precede the wait, or
  // each side would wait for the other.
  if (pipe_ >= 0) ::close(pipe_);
  pipe_ = -1;
  if (child_ <= 0) return "";
  // The encoder finishes its last frames; one that hangs is stopped.
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + stallLimit_;
  int status = 0;
  for (;;) {
    // Asks without blocking, about every 20 ms, so that the deadline can be checked in between.
    const pid_t got = ::waitpid(child_, &status, WNOHANG);
    if (got == child_ || (got < 0 && errno != EINTR)) break;
    if (Clock::now() >= until) {
      killEncoder();
      ::waitpid(child_, &status, 0);
      child_ = -1;
      return "ffmpeg did not finish within " + std::to_string(stallLimit_.count() / 1000) + " s and was stopped";
    }
    ::poll(nullptr, 0, 20);
  }
  child_ = -1;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  return describeStatus("ffmpeg", status);
}

std::string VideoRecorder::finish(const std::optional<SoundTrack>& sound) {
  made_ = withSound_ = false;
  // The encoder must have exited before its file is measured, muxed or committed.
  const std::string status = endEncoder();
  const std::string taken = " after taking " + std::to_string(frames_) + " frames";
  // If ffmpeg exits with status 1 during the run, send() notes a broken pipe, but the status says
  // more and is reported. If send() killed it, the status would just name the signal, so error_ is
  // used.
  std::string error;
  // Why the encoder ended: its own status, unless we ended it.
  if (!status.empty() && !killed_)
    error = status + taken;
  else if (!error_.empty())
    error = error_ + taken;
  else if (!status.empty())
    error = status + taken;
  else if (frames_ > 0 && sizeOf(framesOnly_.temporary()) == 0)
    error = "ffmpeg wrote no video" + taken;
  if (!error.empty() || frames_ == 0) {
    // Nothing was shown (the run ended before its first frame), or the
    // encoder failed: no video.
    framesOnly_.abort();
    return error.empty() ? "" : error + ": no video";
  }
  const std::filesystem::path out = dir_ / kVideoName;
  if (!sound) {
    error = framesOnly_.commit();
    made_ = error.empty();
    return error;
  }
  // A second output for the same final name. The frames' temporary file is the input of the mux
  // and also the fallback, so it is dropped only after the muxed file is committed.
  OutputFile muxed;
  error = muxed.open(out);
  if (error.empty()) error = muxed.handOver();
  // seconds() is the member here, frames over frame rate: 700 frames at 70 give 10.0.
  if (error.empty()) error = runAndWait(ffmpeg_, muxArguments(framesOnly_.temporary(), *sound, seconds(), muxed.temporary()));
  if (error.empty() && sizeOf(muxed.temporary()) == 0) error = "ffmpeg wrote no video";
  if (error.empty()) error = muxed.commit();
  if (error.empty()) {
    framesOnly_.abort();
    made_ = withSound_ = true;
    return "";
  }
  // The frames alone are still a whole video: it is kept, without sound.
  muxed.abort();
  const std::string why = "the sound could not be put beside the frames (" + error + ")";
  if (const std::string kept = framesOnly_.commit(); !kept.empty()) return why + ", and " + kept + ": no video";
  // The returned text is not empty although a video exists; made() and withSound() tell this case
  // from a total failure.
  made_ = true;
  return why + ": " + out.string() + " holds the frames without sound";
}

}  // namespace vorkel::host
