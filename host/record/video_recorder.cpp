#include "host/record/video_recorder.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <utility>

#include "host/frame_pixels.h"
#include "host/io/process.h"
#include "host/record/mp4_check.h"

namespace vorkel::host {

namespace {

constexpr const char* kVideoName = "video.mp4";
constexpr int kPollSliceMs = 100;      // how often a wait on the encoder looks at stop requests
constexpr int kIdleSliceMs = 10;       // the wait while encoders finish with nothing to write
constexpr int kGraceMs = 2000;         // how long a failed encoder may take to say why
constexpr int kStoppedStallMs = 2000;  // after a stop signal: how long an encoder may take nothing
constexpr int kLargestSide = 8000;
constexpr int kHdHeight = 720;
// H.264 at the lowest cost that keeps the picture as it is: the enlarged
// pixels are flat blocks, which x264's fastest preset codes well at a low
// quantiser (measured on the show, see docs/recording.md).
constexpr const char* kPreset = "ultrafast";
constexpr const char* kCrf = "16";
constexpr const char* kLosslessPreset = "veryfast";
constexpr int kProcessorsPerEncoder = 3;
constexpr int kMostEncoders = 6;
constexpr std::uint32_t kSoundRate = 48000;  // AAC takes the usual rates only; the cards' own rates are odd

std::string decimal(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", s);
  return text;
}

// Options that keep ffmpeg's output the same from run to run: no version
// strings, no dates.
void addBitExact(std::vector<std::string>& a) {
  for (const char* s :
       {"-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact", "-map_metadata", "-1"})
    a.emplace_back(s);
}

// The finished file has its index in front, so that it plays while it
// downloads; the parts in between do without (it costs a second pass).
void addFastStart(std::vector<std::string>& a) { a.insert(a.end(), {"-movflags", "+faststart"}); }

std::string enlargeFilter() {
  return "scale=" + std::to_string(kWideWidth) + ":" + std::to_string(kWideHeight) + ":flags=neighbor";
}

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

std::uint64_t sizeOf(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// A finished file of the recording may be as long as the video give or
// take this (the sound's last block, the rounding of time stamps).
constexpr double kLengthTolerance = 0.25;

// What ffmpeg says it made is checked before it counts as made: "" when
// `file` is a whole MP4 file with a video track (and a sound track, when
// `sound`), `seconds` long when that is given; else why not.
std::string checkMade(const std::filesystem::path& file, bool video, bool sound, std::optional<double> seconds) {
  if (sizeOf(file) == 0) return "ffmpeg wrote nothing";
  Mp4Contents contents;
  std::string why = readMp4(file, contents);
  if (why.empty() && video && contents.videoTracks == 0) why = "it has no video track";
  if (why.empty() && sound && contents.soundTracks == 0) why = "it has no sound track";
  if (why.empty() && seconds && std::abs(contents.seconds - *seconds) > kLengthTolerance) {
    char text[64];
    std::snprintf(text, sizeof text, "it lasts %.2f s, not %.2f s", contents.seconds, *seconds);
    why = text;
  }
  return why.empty() ? "" : "ffmpeg wrote a broken MP4 file (" + why + ")";
}

std::string_view trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// ffmpeg's lines that carry no cause of their own.
bool saysNothing(std::string_view line) {
  for (std::string_view noise : {"Last message repeated", "Conversion failed!", "Exiting normally"})
    if (line.substr(0, noise.size()) == noise) return true;
  return false;
}

// "[mp4 @ 0x55d0c2a8e040] " and the like: which part of ffmpeg spoke.
std::string_view withoutSpeaker(std::string_view line) {
  while (!line.empty() && line.front() == '[') {
    const std::size_t close = line.find("] ");
    if (close == std::string_view::npos || line.substr(0, close).find(" @ ") == std::string_view::npos) break;
    line = trimmed(line.substr(close + 2));
  }
  return line;
}

void replaceAll(std::string& s, const std::string& what, const std::string& with) {
  if (what.empty()) return;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
}

}  // namespace

CapturedMessages CapturedMessages::open() {
  CapturedMessages m;
  m.fd_ = ::memfd_create("ffmpeg-messages", MFD_CLOEXEC);
  m.kept_ = m.fd_ >= 0;
  if (!m.kept_) m.fd_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  return m;
}

CapturedMessages::~CapturedMessages() {
  if (fd_ >= 0) ::close(fd_);
}

CapturedMessages::CapturedMessages(CapturedMessages&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), kept_(std::exchange(other.kept_, false)) {}

CapturedMessages& CapturedMessages::operator=(CapturedMessages&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    kept_ = std::exchange(other.kept_, false);
  }
  return *this;
}

std::string CapturedMessages::lastLine() const {
  // The cause is said last; the tail is enough, however much came before.
  constexpr off_t kTail = 4096;
  struct stat st {};
  if (!kept_ || ::fstat(fd_, &st) != 0) return "";
  const off_t from = std::max<off_t>(0, st.st_size - kTail);
  std::string text(static_cast<std::size_t>(st.st_size - from), '\0');
  const ssize_t n = ::pread(fd_, text.data(), text.size(), from);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return lastMeaningfulLine(text);
}

std::string lastMeaningfulLine(std::string_view text) {
  // Nothing of it may steer the terminal: control characters are blanks.
  std::string plain(text);
  for (char& c : plain)
    if (c != '\n' && c != '\r' && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)) c = ' ';
  const std::string_view all(plain);
  std::string_view last;
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view line = withoutSpeaker(trimmed(all.substr(start, end - start)));
    if (!line.empty() && !saysNothing(line)) last = line;
    start = end + 1;
  }
  return std::string(last);
}

std::string describeFailure(const std::string& what, int status, std::string said, const OutputFile* file) {
  std::string s;
  if (WIFEXITED(status))
    s = what + " ended with status " + std::to_string(WEXITSTATUS(status));
  else if (WIFSIGNALED(status))
    s = what + " was stopped by signal " + std::to_string(WTERMSIG(status));
  else
    s = what + " failed";
  // The temporary file is ours; the user knows the file by its own name.
  if (file) replaceAll(said, file->temporary().string(), file->target().string());
  if (!said.empty()) s += " (" + said + ")";
  return s;
}

std::optional<std::filesystem::path> findOnPath(std::string_view name, std::string_view pathList) {
  if (name.find('/') != std::string_view::npos) {
    if (::access(std::string(name).c_str(), X_OK) == 0) return std::filesystem::path(name);
    return std::nullopt;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = pathList.find(':', start);
    std::string_view entry = pathList.substr(start, colon == std::string_view::npos ? colon : colon - start);
    const std::filesystem::path candidate = (entry.empty() ? std::filesystem::path(".")
                                                           : std::filesystem::path(entry)) /
                                            name;
    struct stat st {};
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

std::string refuseVideoSize(int width, int height) {
  if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide)
    return "each side from 1 to " + std::to_string(kLargestSide);
  const bool whole = width % kFrameWidth == 0 && height % kFrameHeight == 0;
  const bool fourByThree = width * 3 == height * 4;
  if (!whole && !fourByThree) return "a whole multiple of 320x200 or exactly 4:3";
  if (width % 2 || height % 2) return "even sides";
  return "";
}

namespace {

// Pixels 1.2 times as tall as wide at 320x200: the aspect ratio a player
// gives each pixel of a WxH picture so that it shows 4:3.
std::string sampleAspect(int width, int height) {
  const int a = 4 * height, b = 3 * width;
  const int g = std::gcd(a, b);
  return std::to_string(a / g) + "/" + std::to_string(b / g);
}

// HD sizes are read as BT.709 by players that ignore the tags; smaller ones
// as BT.601. The conversion and the tags say the same.
const char* matrixFor(int height) { return height >= kHdHeight ? "bt709" : "smpte170m"; }

}  // namespace

std::vector<std::string> encodeArguments(const std::filesystem::path& out, const VideoFormat& format, int threads) {
  std::vector<std::string> a = {"-hide_banner", "-loglevel", "error", "-nostdin", "-f", "matroska", "-i", "pipe:0"};
  if (format.codec == VideoCodec::kLossless) {
    a.insert(a.end(), {"-vf", "setsar=" + sampleAspect(kFrameWidth, kFrameHeight), "-c:v", "libx264rgb", "-qp", "0",
                       "-preset", kLosslessPreset, "-colorspace", "rgb", "-color_primaries", "bt709", "-color_trc",
                       "iec61966-2-1", "-color_range", "pc"});
  } else {
    const std::string matrix = matrixFor(format.height);
    a.insert(a.end(), {"-vf",
                       "scale=" + std::to_string(format.width) + ":" + std::to_string(format.height) +
                           ":flags=neighbor:out_color_matrix=" + (matrix == "bt709" ? "bt709" : "bt601") +
                           ":out_range=tv,format=yuv420p,setsar=" + sampleAspect(format.width, format.height),
                       "-c:v", "libx264", "-preset", kPreset, "-crf", kCrf, "-colorspace", matrix, "-color_primaries",
                       "bt709", "-color_trc", "bt709", "-color_range", "tv"});
  }
  // Each frame keeps its own time stamp, in microseconds, and a frame
  // without a successor (the closing copy) lasts one microsecond.
  a.insert(a.end(), {"-threads", std::to_string(threads), "-fps_mode", "passthrough", "-enc_time_base", "1:1000000",
                     "-r", "1000000"});
  addBitExact(a);
  // The format is named: a temporary file's name does not say it.
  a.insert(a.end(), {"-f", "mp4", "-y", out.string()});
  return a;
}

namespace {

// The parts, read one after the other as one video.
void addParts(std::vector<std::string>& a, const std::filesystem::path& list) {
  a.insert(a.end(), {"-f", "concat", "-safe", "0", "-i", list.string()});
}

}  // namespace

std::vector<std::string> joinArguments(const std::filesystem::path& list, const std::filesystem::path& out) {
  std::vector<std::string> a = {"-hide_banner", "-loglevel", "error", "-nostdin"};
  addParts(a, list);
  a.insert(a.end(), {"-map", "0:v:0", "-c", "copy"});
  addBitExact(a);
  addFastStart(a);
  a.insert(a.end(), {"-f", "mp4", "-y", out.string()});
  return a;
}

std::vector<std::string> soundArguments(const SoundTrack& sound, double videoSeconds,
                                        const std::filesystem::path& out) {
  // The sound is moved to the frames' clock: silence in front when it began
  // after the first frame, its head cut off when it began before; and it
  // ends with the frames.
  std::string filter;
  if (sound.offsetSeconds > 0)
    filter = "adelay=delays=" + decimal(sound.offsetSeconds * 1000.0) + ":all=1,";
  else if (sound.offsetSeconds < 0)
    filter = "atrim=start=" + decimal(-sound.offsetSeconds) + ",asetpts=PTS-STARTPTS,";
  filter += "aresample=" + std::to_string(kSoundRate);
  std::vector<std::string> a = {
      "-hide_banner", "-loglevel", "error", "-nostdin", "-i", sound.wav.string(),   "-map", "0:a:0", "-af", filter,
      "-c:a",         "aac",       "-b:a",  "192k",     "-t", decimal(videoSeconds)};
  addBitExact(a);
  a.insert(a.end(), {"-f", "mp4", "-y", out.string()});
  return a;
}

std::vector<std::string> muxArguments(const std::filesystem::path& list, const std::filesystem::path& sound,
                                      double videoSeconds, const std::filesystem::path& out) {
  std::vector<std::string> a = {"-hide_banner", "-loglevel", "error", "-nostdin"};
  addParts(a, list);
  a.insert(a.end(),
           {"-i", sound.string(), "-map", "0:v:0", "-map", "1:a:0", "-c", "copy", "-t", decimal(videoSeconds)});
  addBitExact(a);
  addFastStart(a);
  a.insert(a.end(), {"-f", "mp4", "-y", out.string()});
  return a;
}

EncoderShare shareProcessors(int processors) {
  // Measured on the show: one ffmpeg keeps about three processors busy at
  // 1600x1200, much of its work being serial; so several run at once, at
  // least two wherever there are two processors (on 2 and 4 processors two
  // encoders beat one by a quarter).
  EncoderShare s;
  const int wanted = (processors + kProcessorsPerEncoder - 1) / kProcessorsPerEncoder;
  s.encoders = std::clamp(std::max(wanted, 2), 1, std::min(std::max(processors, 1), kMostEncoders));
  s.threads = std::max(1, processors / s.encoders);
  return s;
}

int usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

std::string pngVideoCommand(const std::filesystem::path& dir, std::uint32_t fps, bool withSound) {
  std::string c = "ffmpeg -framerate " + std::to_string(fps) + " -i " +
                  shellQuote((dir / "frames" / "%06d.png").string());
  if (withSound) c += " -i " + shellQuote((dir / "audio.wav").string());
  c += " -vf " + enlargeFilter() + " -c:v libx264 -pix_fmt yuv420p";
  if (withSound) c += " -af aresample=" + std::to_string(kSoundRate) + " -c:a aac";
  c += " -movflags +faststart " + shellQuote((dir / kVideoName).string());
  return c;
}

Background runBackground(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const OutputFile* writes) {
  Background b;
  b.program = program.string();
  b.messages = CapturedMessages::open();
  b.writes = writes;
  b.error = startChild(b.pid, b.program, args, -1, b.messages.fd());
  return b;
}

std::string waitFor(Background& b, std::chrono::milliseconds stallLimit) {
  if (b.pid <= 0) return b.error;
  const std::string name = std::filesystem::path(b.program).filename().string();
  // Its file growing is its sign of life; after a stop signal it has a
  // short while from then on.
  auto progress = std::chrono::steady_clock::now();
  std::uint64_t bytes = b.writes ? sizeOf(b.writes->temporary()) : 0;
  bool stopSeen = false;
  int status = 0;
  while (!childEnded(b.pid, status)) {
    const auto now = std::chrono::steady_clock::now();
    if (const std::uint64_t grown = b.writes ? sizeOf(b.writes->temporary()) : 0; grown != bytes) {
      bytes = grown;
      progress = now;
    }
    if (stopSignal() && !stopSeen) {
      stopSeen = true;
      progress = now;
    }
    const auto limit = stopSeen ? std::min(stallLimit, std::chrono::milliseconds(kStoppedStallMs)) : stallLimit;
    if (now - progress >= limit) {
      killChild(b.pid);
      waitChild(b.pid);
      b.pid = -1;
      b.messages = {};
      char text[128];
      std::snprintf(text, sizeof text, "%s did nothing for %.1f s%s, so it was ended", name.c_str(),
                    static_cast<double>(limit.count()) / 1000.0, stopSeen ? " after the stop" : "");
      return b.error = text;
    }
    ::poll(nullptr, 0, kIdleSliceMs);
  }
  b.pid = -1;
  const CapturedMessages messages = std::move(b.messages);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  return b.error = describeFailure(name, status, messages.lastLine(), b.writes);
}

std::string runAndWait(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const OutputFile* writes, std::chrono::milliseconds stallLimit) {
  Background b = runBackground(program, args, writes);
  return waitFor(b, stallLimit);
}

// --- The frames on their way to the encoders ---------------------------
//
// Each encoder reads a Matroska stream of raw BGR frames, each in a block
// of its own with its time stamp and length, so ffmpeg knows when every
// frame is shown. The stream is written by hand: a fixed header, then one
// cluster per frame.

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kEbml = 0x1A45DFA3, kEbmlVersion = 0x4286, kEbmlReadVersion = 0x42F7, kEbmlMaxIdLength = 0x42F2,
                        kEbmlMaxSizeLength = 0x42F3, kDocType = 0x4282, kDocTypeVersion = 0x4287,
                        kDocTypeReadVersion = 0x4285, kSegment = 0x18538067, kInfo = 0x1549A966,
                        kTimestampScale = 0x2AD7B1, kTracks = 0x1654AE6B, kTrackEntry = 0xAE, kTrackNumber = 0xD7,
                        kTrackUid = 0x73C5, kTrackType = 0x83, kCodecId = 0x86, kCodecPrivate = 0x63A2, kVideo = 0xE0,
                        kPixelWidth = 0xB0, kPixelHeight = 0xBA, kCluster = 0x1F43B675, kTimestamp = 0xE7,
                        kBlockGroup = 0xA0, kBlock = 0xA1, kBlockDuration = 0x9B;
constexpr std::uint64_t kMicrosecond = 1000;  // ns; the stream's time unit
constexpr std::size_t kFrameBytes = kFramePixels * 3;

void putId(std::vector<std::uint8_t>& b, std::uint32_t id) {
  int bytes = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
  while (bytes--) b.push_back(static_cast<std::uint8_t>(id >> (8 * bytes)));
}

// Every size as eight bytes: the lengths are known before the contents.
void putSize(std::vector<std::uint8_t>& b, std::uint64_t size) {
  b.push_back(0x01);
  for (int i = 6; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
}

void putUnsigned(std::vector<std::uint8_t>& b, std::uint32_t id, std::uint64_t v) {
  putId(b, id);
  putSize(b, 8);
  for (int i = 7; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void putBytes(std::vector<std::uint8_t>& b, std::uint32_t id, const std::vector<std::uint8_t>& bytes) {
  putId(b, id);
  putSize(b, bytes.size());
  b.insert(b.end(), bytes.begin(), bytes.end());
}

void putText(std::vector<std::uint8_t>& b, std::uint32_t id, std::string_view text) {
  putBytes(b, id, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> master(std::uint32_t id, const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> b;
  putBytes(b, id, body);
  return b;
}

// `bytes` of v, lowest first (at most four).
void putLittle(std::vector<std::uint8_t>& b, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The stream's header: one video track of 320x200 BGR frames, top row
// first (a bitmap header with a negative height), microsecond time stamps.
std::vector<std::uint8_t> streamHeader() {
  std::vector<std::uint8_t> ebml;
  putUnsigned(ebml, kEbmlVersion, 1);
  putUnsigned(ebml, kEbmlReadVersion, 1);
  putUnsigned(ebml, kEbmlMaxIdLength, 4);
  putUnsigned(ebml, kEbmlMaxSizeLength, 8);
  putText(ebml, kDocType, "matroska");
  putUnsigned(ebml, kDocTypeVersion, 4);
  putUnsigned(ebml, kDocTypeReadVersion, 2);
  std::vector<std::uint8_t> bitmap;
  putLittle(bitmap, 40, 4);
  putLittle(bitmap, kFrameWidth, 4);
  putLittle(bitmap, static_cast<std::uint32_t>(-kFrameHeight), 4);
  putLittle(bitmap, 1, 2);   // planes
  putLittle(bitmap, 24, 2);  // bits per pixel
  putLittle(bitmap, 0, 4);   // uncompressed
  putLittle(bitmap, kFrameBytes, 4);
  bitmap.insert(bitmap.end(), 16, 0);  // resolution and colour counts: none
  std::vector<std::uint8_t> video, track, info;
  putUnsigned(video, kPixelWidth, kFrameWidth);
  putUnsigned(video, kPixelHeight, kFrameHeight);
  putUnsigned(track, kTrackNumber, 1);
  putUnsigned(track, kTrackUid, 1);
  putUnsigned(track, kTrackType, 1);
  putText(track, kCodecId, "V_MS/VFW/FOURCC");
  putBytes(track, kCodecPrivate, bitmap);
  putBytes(track, kVideo, video);
  putUnsigned(info, kTimestampScale, kMicrosecond);
  std::vector<std::uint8_t> b = master(kEbml, ebml);
  putId(b, kSegment);
  b.insert(b.end(), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});  // size unknown: a stream
  const auto infoElement = master(kInfo, info);
  b.insert(b.end(), infoElement.begin(), infoElement.end());
  const auto tracks = master(kTracks, master(kTrackEntry, track));
  b.insert(b.end(), tracks.begin(), tracks.end());
  return b;
}

std::uint64_t micros(machine::VirtualTime t) { return static_cast<std::uint64_t>(t) / kMicrosecond; }

}  // namespace

struct VideoRecorder::Slot {
  std::array<std::uint8_t, kFramePixels> pixels;
  machine::DacPalette palette;
  machine::VirtualTime time;
};

struct VideoRecorder::Part {
  std::uint64_t first = 0, end = 0;  // its frames; end grows until closed
  bool closed = false;
  machine::VirtualTime firstTime = 0;
  std::uint64_t next = 0;  // the next frame to go into the pipe
  OutputFile file;
  pid_t pid = -1;
  int pipe = -1;
  CapturedMessages messages;  // its encoder's, until reaped
  bool reaped = false;
  bool killed = false;          // by us: its status says nothing
  std::uint64_t fileBytes = 0;  // of its file, once its input is done
  Clock::time_point progress{};
  std::vector<std::uint8_t> buffer;  // what goes into the pipe next
  std::size_t sent = 0;              // bytes of it already written
  bool started() const { return pid > 0 || reaped; }
  bool running() const { return pid > 0; }
};

VideoRecorder::VideoRecorder() = default;

VideoRecorder::~VideoRecorder() {
  killEncoders();
  endAll();
  for (auto& p : parts_) p->file.abort();
}

double VideoRecorder::seconds() const {
  if (!firstFrame_) return 0.0;
  return static_cast<double>(endTime() - *firstFrame_) / static_cast<double>(machine::kNsPerSecond);
}

std::uint64_t VideoRecorder::framesEncoded() const {
  std::uint64_t n = 0;
  for (const auto& p : parts_) n += p->next - p->first;
  return n;
}

std::string VideoRecorder::start(const std::filesystem::path& ffmpeg, const std::filesystem::path& dir,
                                 std::uint32_t frameRate, const VideoFormat& format, EncoderShare share) {
  ffmpeg_ = ffmpeg;
  dir_ = dir;
  frameRate_ = frameRate ? frameRate : 1;
  format_ = format;
  share_ = share;
  // A closed pipe (ffmpeg gone) must give an error, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  // Room for the frames of the parts being encoded and of the next two;
  // beyond that the show waits for the encoders.
  ringSize_ = static_cast<std::uint64_t>(share_.encoders + 2) * kPartFrames;
  ring_ = std::make_unique_for_overwrite<Slot[]>(ringSize_);  // filled frame by frame
  parts_.push_back(std::make_unique<Part>());
  // The first encoder starts at once, so that one that cannot start is
  // said before the show.
  return startEncoder(*parts_.front());
}

std::string VideoRecorder::startEncoder(Part& part) {
  // Made by us, exclusively; ffmpeg then writes to it by name.
  if (auto error = part.file.open(dir_ / kVideoName); !error.empty()) return error;
  if (auto error = part.file.handOver(); !error.empty()) return error;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::string("cannot make a pipe: ") + std::strerror(errno);
  // Our end never blocks, so a hung encoder cannot hang the recording.
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  part.messages = CapturedMessages::open();
  std::string error = startChild(part.pid, ffmpeg_.string(),
                                 encodeArguments(part.file.temporary(), format_, share_.threads), fds[0],
                                 part.messages.fd());
  ::close(fds[0]);
  if (!error.empty()) {
    ::close(fds[1]);
    part.pid = -1;
    part.file.abort();
    return error;
  }
  part.pipe = fds[1];
  part.buffer = streamHeader();
  part.sent = 0;
  part.progress = Clock::now();
  return "";
}

void VideoRecorder::fail(std::string why) {
  if (error_.empty()) error_ = std::move(why);
}

void VideoRecorder::killEncoders() {
  for (auto& p : parts_)
    if (p->running()) {
      killChild(p->pid);
      p->killed = true;
    }
}

std::uint64_t VideoRecorder::oldestNeeded() const {
  std::uint64_t oldest = distinct_;
  for (const auto& p : parts_)
    if (!p->closed || p->next < p->end) oldest = std::min(oldest, p->next);
  return oldest;
}

int VideoRecorder::runningEncoders() const {
  int n = 0;
  for (const auto& p : parts_) n += p->running();
  return n;
}

// One cluster: the frame's time from the part's start, its length up to
// the next frame (or to the end of the video), and its BGR pixels.
void VideoRecorder::fillCluster(Part& part, std::uint64_t frame) {
  const Slot& s = ring_[frame % ringSize_];
  const machine::VirtualTime until = frame + 1 < distinct_ ? ring_[(frame + 1) % ringSize_].time : endTime();
  const std::uint64_t at = micros(s.time) - micros(part.firstTime);
  const std::uint64_t length = std::max<std::uint64_t>(1, micros(until) - micros(s.time));
  std::vector<std::uint8_t>& b = part.buffer;
  b.clear();
  constexpr std::size_t kUnsigned = 4 + 8 + 8;  // the largest id, the size, the value
  constexpr std::size_t kBlockHead = 4;         // track 1, time 0 from the cluster, no flags
  const std::size_t block = 1 + 8 + kBlockHead + kFrameBytes;
  const std::size_t group = block + (1 + 8 + 8);
  const std::size_t cluster = (1 + 8 + 8) + (1 + 8 + group);
  (void)kUnsigned;
  putId(b, kCluster);
  putSize(b, cluster);
  putUnsigned(b, kTimestamp, at);
  putId(b, kBlockGroup);
  putSize(b, group);
  putId(b, kBlock);
  putSize(b, kBlockHead + kFrameBytes);
  b.insert(b.end(), {0x81, 0x00, 0x00, 0x00});
  const std::size_t pixelsAt = b.size();
  b.resize(pixelsAt + kFrameBytes);
  const PaletteColours colours = paletteColours(s.palette);
  std::uint8_t* out = b.data() + pixelsAt;
  for (const std::uint8_t index : s.pixels) {
    const std::uint32_t c = colours[index];
    *out++ = static_cast<std::uint8_t>(c);
    *out++ = static_cast<std::uint8_t>(c >> 8);
    *out++ = static_cast<std::uint8_t>(c >> 16);
  }
  putUnsigned(b, kBlockDuration, length);
  part.sent = 0;
}

// Writes what the pipe takes now. False once the encoder is gone.
bool VideoRecorder::feed(Part& part) {
  while (part.pipe >= 0) {
    if (part.sent == part.buffer.size()) {
      // A frame goes once the next one (or the end) says how long it lasts.
      const bool lengthKnown = part.next + 1 < distinct_ || ended_;
      if (part.next >= part.end || !lengthKnown) return true;
      fillCluster(part, part.next++);
    }
    const ssize_t n = ::write(part.pipe, part.buffer.data() + part.sent, part.buffer.size() - part.sent);
    if (n > 0) {
      part.sent += static_cast<std::size_t>(n);
      part.progress = Clock::now();
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    fail("ffmpeg stopped taking frames (" + std::string(std::strerror(errno)) + ")");
    return false;
  }
  return true;
}

// A part whose frames are all in its pipe gets the end of its input, so
// its encoder finishes.
void VideoRecorder::closeFinishedInputs() {
  for (auto& p : parts_)
    if (p->pipe >= 0 && p->closed && p->next == p->end && p->sent == p->buffer.size()) {
      ::close(p->pipe);
      p->pipe = -1;
      p->progress = Clock::now();
    }
}

bool VideoRecorder::reapEncoders(bool wait) {
  for (auto& p : parts_) {
    if (!p->running()) continue;
    int status = 0;
    if (wait)
      status = waitChild(p->pid);
    else if (!childEnded(p->pid, status))
      continue;
    p->pid = -1;
    p->reaped = true;
    if (p->pipe >= 0) {
      ::close(p->pipe);
      p->pipe = -1;
    }
    const CapturedMessages messages = std::move(p->messages);
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0) && !p->killed) {
      // Its own status and words say more than a closed pipe.
      error_.clear();
      fail(describeFailure("ffmpeg", status, messages.lastLine(), &p->file));
    } else if (p->next < p->end || !p->closed) {
      fail("ffmpeg stopped taking frames");
    } else if (!p->killed) {
      if (auto why = checkMade(p->file.temporary(), true, false, std::nullopt); !why.empty()) fail(why);
    }
  }
  return error_.empty();
}

// Moves frames into the encoders' pipes, starts encoders for parts that
// wait, ends those whose input is done. With `wait`, waits (a poll slice)
// for an encoder to take something. False once an encoder has failed.
bool VideoRecorder::pump(bool wait) {
  if (!error_.empty()) return false;
  for (auto& p : parts_) {
    if (p->started() || p->first >= distinct_) continue;
    if (runningEncoders() >= share_.encoders) break;
    if (auto e = startEncoder(*p); !e.empty()) {
      fail(e);
      return false;
    }
  }
  for (auto& p : parts_)
    if (!feed(*p)) return false;
  closeFinishedInputs();
  if (!reapEncoders(false)) return false;
  if (!wait) return true;

  std::vector<pollfd> waiting;
  for (auto& p : parts_)
    if (p->pipe >= 0 && p->sent < p->buffer.size()) waiting.push_back({p->pipe, POLLOUT, 0});
  ::poll(waiting.data(), waiting.size(), waiting.empty() ? kIdleSliceMs : kPollSliceMs);
  // Asked to stop, an encoder that takes nothing for a while is not
  // waited for; one that works on takes the frames up to the stop. One
  // that has all its frames works on while its file grows, and from the
  // stop on has a short while after that.
  const bool stopped = stopSignal() != 0;
  const auto limit = stopped ? std::min(stallLimit_, std::chrono::milliseconds(kStoppedStallMs)) : stallLimit_;
  const auto now = Clock::now();
  for (auto& p : parts_) {
    if (!p->running()) continue;
    const bool inputDone = p->pipe < 0;
    if (inputDone) {
      const std::uint64_t bytes = sizeOf(p->file.temporary());
      if (bytes != p->fileBytes || (stopped && !stopSeen_)) p->progress = now;
      p->fileBytes = bytes;
    }
    if (now - p->progress < limit) continue;
    killEncoders();
    char text[112];
    if (inputDone)
      std::snprintf(text, sizeof text, "ffmpeg did nothing for %.1f s%s, so it was ended",
                    static_cast<double>(limit.count()) / 1000.0, stopped ? " after the stop" : "");
    else if (stopped)
      std::snprintf(text, sizeof text, "ffmpeg took no frames when the run was stopped, so it was ended");
    else
      std::snprintf(text, sizeof text, "ffmpeg took no frame for %.1f s, so it was ended",
                    static_cast<double>(limit.count()) / 1000.0);
    fail(text);
    return false;
  }
  stopSeen_ = stopped;
  return true;
}

bool VideoRecorder::write(const machine::FrameEvent& frame) {
  if (!error_.empty() || ended_ || parts_.empty()) return false;
  ++presented_;
  if (!firstFrame_) firstFrame_ = frame.time;
  lastFrame_ = frame.time;
  if (distinct_ > 0) {
    const Slot& last = ring_[(distinct_ - 1) % ringSize_];
    if (std::equal(frame.pixels.begin(), frame.pixels.end(), last.pixels.begin()) && *frame.palette == last.palette)
      return pump(false);  // the same picture stays on: no frame of its own
  }
  while (distinct_ - oldestNeeded() >= ringSize_)
    if (!pump(true)) return false;
  Part* part = parts_.back().get();
  if (distinct_ == part->first + kPartFrames) {
    part->end = distinct_;
    part->closed = true;
    parts_.push_back(std::make_unique<Part>());
    part = parts_.back().get();
    part->first = part->next = part->end = distinct_;
  }
  Slot& s = ring_[distinct_ % ringSize_];
  std::copy_n(frame.pixels.begin(), std::min(frame.pixels.size(), s.pixels.size()), s.pixels.begin());
  s.palette = *frame.palette;
  s.time = frame.time;
  if (distinct_ == part->first) part->firstTime = frame.time;
  ++distinct_;
  part->end = distinct_;
  return pump(false);
}

void VideoRecorder::closeInputs() {
  for (auto& p : parts_)
    if (p->pipe >= 0) {
      ::close(p->pipe);
      p->pipe = -1;
    }
}

std::string VideoRecorder::endAll() {
  closeInputs();
  reapEncoders(true);
  return error_;
}

// The list of the parts for ffmpeg, each part as long as up to the next
// one's first frame. "" or an error.
std::string VideoRecorder::writePartList(OutputFile& list) {
  std::string text = "ffconcat version 1.0\n";
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    const machine::VirtualTime until = i + 1 < parts_.size() ? parts_[i + 1]->firstTime : endTime();
    // Names in the list are taken from the list's own folder: these are whole.
    text += "file " + shellQuote(std::filesystem::absolute(parts_[i]->file.temporary()).string()) + "\nduration " +
            decimal(static_cast<double>(until - parts_[i]->firstTime) / static_cast<double>(machine::kNsPerSecond)) +
            "\n";
  }
  if (auto error = list.open(dir_ / kVideoName); !error.empty()) return error;
  if (!list.write(text)) return "cannot write the list of the video's parts";
  return list.handOver();
}

// Runs one ffmpeg step that writes `out` (a temporary file of ours for
// video.mp4). "" or an error.
std::string VideoRecorder::runStep(const std::vector<std::string>& args, OutputFile& out, bool withSound) {
  std::string error = runAndWait(ffmpeg_, args, &out, stallLimit_);
  if (error.empty()) error = checkMade(out.temporary(), true, withSound, seconds());
  return error;
}

std::string VideoRecorder::finish(const std::optional<SoundTrack>& sound, const std::function<void()>& progress) {
  made_ = withSound_ = false;
  if (distinct_ > 0 && error_.empty()) closeWithLastPicture();
  // The sound is encoded while the encoders catch up with the frames.
  OutputFile encodedSound;
  Background soundStep;
  struct WaitAtEnd {
    Background& step;
    ~WaitAtEnd() {
      if (step.pid <= 0) return;
      killChild(step.pid);  // not needed any more: the video failed
      waitFor(step);
    }
  } waitAtEnd{soundStep};  // whatever way this ends, before the file goes
  std::string soundError;
  if (sound && distinct_ > 0 && error_.empty()) {
    soundError = encodedSound.open(dir_ / kVideoName);
    if (soundError.empty()) soundError = encodedSound.handOver();
    if (soundError.empty())
      soundStep = runBackground(ffmpeg_, soundArguments(*sound, seconds(), encodedSound.temporary()), &encodedSound);
  }
  ended_ = true;
  if (!parts_.empty()) parts_.back()->closed = true;
  while (error_.empty()) {
    bool busy = false;
    for (const auto& p : parts_) busy = busy || (p->first < distinct_ && !p->reaped);
    if (!busy) break;
    if (!pump(true)) break;
    if (progress) progress();
  }
  if (!error_.empty() || distinct_ == 0) {
    // Failed, or nothing to encode: the encoders are not waited for long.
    closeInputs();
    const auto until = Clock::now() + std::chrono::milliseconds(kGraceMs);
    while (runningEncoders() > 0 && Clock::now() < until) {
      reapEncoders(false);
      ::poll(nullptr, 0, kIdleSliceMs);
    }
    killEncoders();
  }
  endAll();
  if (distinct_ == 0) error_.clear();  // an encoder without frames fails; there was nothing to lose
  const std::uint64_t encoded = framesEncoded();
  const std::string taken = " after taking " + std::to_string(encoded) + (encoded == 1 ? " frame" : " frames");
  std::string error;
  if (!error_.empty()) error = error_ + taken;
  for (const auto& p : parts_)
    if (error.empty() && p->first < distinct_)
      if (auto why = checkMade(p->file.temporary(), true, false, std::nullopt); !why.empty()) error = why + taken;
  if (parts_.size() > 1 && parts_.back()->first == distinct_) {
    parts_.back()->file.abort();
    parts_.pop_back();
  }
  auto dropParts = [this] {
    for (auto& p : parts_) p->file.abort();
  };
  if (!error.empty() || distinct_ == 0) {
    // Nothing was shown (the run ended before its first frame), or an
    // encoder failed: no video.
    dropParts();
    return error.empty() ? "" : error + ": no video";
  }
  OutputFile list, out;
  error = writePartList(list);
  if (error.empty()) error = out.open(dir_ / kVideoName);
  if (error.empty()) error = out.handOver();
  if (error.empty() && !sound) error = runStep(joinArguments(list.temporary(), out.temporary()), out, false);
  if (error.empty() && sound) {
    if (soundError.empty()) soundError = waitFor(soundStep, stallLimit_);
    if (soundError.empty()) soundError = checkMade(encodedSound.temporary(), false, true, std::nullopt);
    error = soundError;
    if (error.empty())
      error = runStep(muxArguments(list.temporary(), encodedSound.temporary(), seconds(), out.temporary()), out, true);
    encodedSound.abort();
    withSound_ = error.empty();
    if (!error.empty()) {
      // The frames alone are still a whole video: they are kept, without
      // sound. One part is that video as it stands.
      const std::string why = "the sound could not be put beside the frames (" + error + ")";
      out.abort();
      std::string kept;
      if (parts_.size() == 1) {
        kept = parts_.front()->file.commit();
      } else {
        kept = out.open(dir_ / kVideoName);
        if (kept.empty()) kept = out.handOver();
        if (kept.empty()) kept = runStep(joinArguments(list.temporary(), out.temporary()), out, false);
        if (kept.empty()) kept = out.commit();
      }
      list.abort();
      dropParts();
      out.abort();
      if (!kept.empty()) return why + ", and " + kept + ": no video";
      made_ = true;
      return why + ": " + (dir_ / kVideoName).string() + " holds the frames without sound";
    }
  }
  if (error.empty()) error = out.commit();
  list.abort();
  dropParts();
  out.abort();
  made_ = error.empty();
  if (!made_) withSound_ = false;
  return error.empty() ? "" : error + ": no video";
}

// The last picture stays until one frame slot after the last presented
// frame: a closing copy of it just before that end gives the video its
// length (the last frame of a file lasts no time of its own).
void VideoRecorder::closeWithLastPicture() {
  while (error_.empty() && distinct_ - oldestNeeded() >= ringSize_)
    if (!pump(true)) return;
  const Slot& last = ring_[(distinct_ - 1) % ringSize_];
  Slot& s = ring_[distinct_ % ringSize_];
  s.pixels = last.pixels;
  s.palette = last.palette;
  s.time = endTime() - kMicrosecond;
  ++distinct_;
  parts_.back()->end = distinct_;
}

machine::VirtualTime VideoRecorder::endTime() const { return *lastFrame_ + machine::kNsPerSecond / frameRate_; }

}  // namespace vorkel::host
