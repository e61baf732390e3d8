#include "host/record/mp4_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "host/io/files.h"

namespace vorkel::host {

namespace {

// A movie box holds the tables of every sample: a few hundred kilobytes
// for the whole show; far more is not a file of ours.
constexpr std::uint64_t kLargestMovieBox = 64u << 20;
constexpr std::size_t kLongHeader = 16;  // size 1, type, 64-bit size
constexpr std::size_t kShortHeader = 8;  // 32-bit size, type

std::uint32_t big32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

std::uint64_t big64(const std::uint8_t* p) { return static_cast<std::uint64_t>(big32(p)) << 32 | big32(p + 4); }

struct Box {
  std::string type;
  std::uint64_t at = 0, size = 0;  // from its first header byte
  std::uint64_t header = 0;
};

// "'mdat'", or a word for bytes that are no name.
std::string typeName(std::string_view type) {
  for (const char c : type)
    if (c < 0x20 || c > 0x7E) return "with an unreadable name";
  std::string name(1, '\'');
  name.append(type);
  name += '\'';
  return name;
}

// The box whose header is `head` (at least 8 bytes, 16 where there are),
// at `at` in a stretch that ends at `end`. "" or why it does not fit.
std::string readBox(std::span<const std::uint8_t> head, std::uint64_t at, std::uint64_t end, Box& box) {
  box = {};
  box.at = at;
  if (end - at < kShortHeader) return "it ends inside the header of a box at byte " + std::to_string(at);
  box.type.assign(reinterpret_cast<const char*>(head.data()) + 4, 4);
  const std::uint32_t size = big32(head.data());
  box.header = kShortHeader;
  if (size == 1) {
    if (end - at < kLongHeader) return "it ends inside the header of a box at byte " + std::to_string(at);
    box.header = kLongHeader;
    box.size = big64(head.data() + 8);
  } else if (size == 0) {
    box.size = end - at;  // up to the end
  } else {
    box.size = size;
  }
  if (box.size < box.header)
    return "the box " + typeName(box.type) + " at byte " + std::to_string(at) + " is shorter than its header";
  if (box.size > end - at)
    return "the box " + typeName(box.type) + " at byte " + std::to_string(at) + " needs " + std::to_string(box.size) +
           " bytes, and " + std::to_string(end - at) + " are there";
  return "";
}

// Every box inside a box's contents, in order. "" or why they do not fit.
std::string childBoxes(std::span<const std::uint8_t> bytes, std::vector<Box>& boxes) {
  boxes.clear();
  for (std::uint64_t at = 0; at < bytes.size();) {
    Box box;
    const std::span<const std::uint8_t> head = bytes.subspan(at,
                                                             std::min<std::uint64_t>(kLongHeader, bytes.size() - at));
    if (head.size() < kShortHeader) return "a box ends inside the header of the next";
    if (auto why = readBox(head, at, bytes.size(), box); !why.empty()) return why;
    boxes.push_back(box);
    at += box.size;
  }
  return "";
}

std::span<const std::uint8_t> contentsOf(std::span<const std::uint8_t> bytes, const Box& box) {
  return bytes.subspan(box.at + box.header, box.size - box.header);
}

// The movie header: its duration in seconds.
std::string readMovieHeader(std::span<const std::uint8_t> body, Mp4Contents& contents) {
  // Version 0: times of 32 bits after creation and change times of 32;
  // version 1: of 64 after 64.
  const bool wide = !body.empty() && body[0] == 1;
  const std::size_t scaleAt = wide ? 20 : 12, durationAt = wide ? 24 : 16;
  if (body.size() < durationAt + (wide ? 8 : 4)) return "its movie header is cut short";
  const std::uint32_t scale = big32(body.data() + scaleAt);
  if (scale == 0) return "its movie header has no time scale";
  const std::uint64_t duration = wide ? big64(body.data() + durationAt) : big32(body.data() + durationAt);
  contents.seconds = static_cast<double>(duration) / scale;
  return "";
}

// A track: its kind, from its media's handler.
std::string readTrack(std::span<const std::uint8_t> track, Mp4Contents& contents) {
  std::vector<Box> parts, media;
  if (auto why = childBoxes(track, parts); !why.empty()) return "in a track, " + why;
  for (const Box& part : parts) {
    if (part.type != "mdia") continue;
    const std::span<const std::uint8_t> mediaBody = contentsOf(track, part);
    if (auto why = childBoxes(mediaBody, media); !why.empty()) return "in a track's media, " + why;
    for (const Box& m : media) {
      const std::span<const std::uint8_t> handler = contentsOf(mediaBody, m);
      // Version and flags, a word of nought, then the kind of track.
      if (m.type != "hdlr" || handler.size() < 12) continue;
      const std::string_view kind(reinterpret_cast<const char*>(handler.data()) + 8, 4);
      contents.videoTracks += kind == "vide";
      contents.soundTracks += kind == "soun";
    }
  }
  return "";
}

// The movie box: its header's duration and its tracks' kinds.
std::string readMovie(std::span<const std::uint8_t> movie, Mp4Contents& contents) {
  std::vector<Box> boxes;
  if (auto why = childBoxes(movie, boxes); !why.empty()) return "in its movie box, " + why;
  bool header = false;
  int tracks = 0;
  for (const Box& box : boxes) {
    const std::span<const std::uint8_t> body = contentsOf(movie, box);
    std::string why;
    if (box.type == "mvhd") {
      why = readMovieHeader(body, contents);
      header = true;
    } else if (box.type == "trak") {
      ++tracks;
      why = readTrack(body, contents);
    }
    if (!why.empty()) return why;
  }
  if (!header) return "its movie box has no movie header";
  if (tracks == 0) return "it has no track";
  return "";
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads `bytes.size()` bytes at `at`; false when the file has fewer.
bool readAt(int fd, std::uint64_t at, std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    at += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace

std::string readMp4(const std::filesystem::path& path, Mp4Contents& contents) {
  contents = {};
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (file.get() < 0 || ::fstat(file.get(), &st) != 0) return std::string("it cannot be read: ") + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "it is " + describeFileKind(st.st_mode) + ", not a regular file";
  const auto end = static_cast<std::uint64_t>(st.st_size);
  if (end < kShortHeader) return "it holds " + std::to_string(end) + " bytes, too few for an MP4 file";
  int movies = 0, media = 0;
  for (std::uint64_t at = 0; at < end;) {
    std::array<std::uint8_t, kLongHeader> head{};
    const std::size_t headBytes = static_cast<std::size_t>(std::min<std::uint64_t>(kLongHeader, end - at));
    if (!readAt(file.get(), at, std::span(head).first(headBytes))) return "it cannot be read to its end";
    if (at == 0 && std::string_view(reinterpret_cast<const char*>(head.data()) + 4, 4) != "ftyp")
      return "it does not begin with an ftyp box";
    Box box;
    if (auto why = readBox(std::span(head).first(headBytes), at, end, box); !why.empty()) return why;
    if (box.type == "mdat") ++media;
    if (box.type == "moov") {
      if (++movies > 1) return "it has two movie boxes";
      if (box.size > kLargestMovieBox) return "its movie box is too large to be one of ours";
      std::vector<std::uint8_t> movie(static_cast<std::size_t>(box.size - box.header));
      if (!readAt(file.get(), at + box.header, movie)) return "it cannot be read to its end";
      if (auto why = readMovie(movie, contents); !why.empty()) return why;
    }
    at += box.size;
  }
  if (movies == 0) return "it has no movie box";
  if (media == 0) return "it has no media data";
  return "";
}

namespace {

// A finished file of the recording may be as long as the video give or
// take this (the sound's last block, the rounding of time stamps).
constexpr double kLengthTolerance = 0.25;

}  // namespace

std::string checkMade(const std::filesystem::path& file, bool video, bool sound, std::optional<double> seconds) {
  if (sizeOfFile(file) == 0) return "ffmpeg wrote nothing";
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

}  // namespace vorkel::host
