// Reading an MP4 file's boxes, as the recording does before it believes
// ffmpeg: a whole file says what it holds; a cut, a false, an empty or a
// half-made one says what is wrong with it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/record/mp4_check.h"

namespace vorkel::host {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Big-endian, at `at` of a buffer long enough.
void set32(Bytes& b, std::size_t at, std::uint32_t v) {
  // The shift runs 24, 16, 8, 0, so the high byte lands first: 1000 (0x3E8) becomes 00 00 03 E8.
  // Nothing checks the bounds; `at + 4` must not pass the end of `b`.
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

// Appends by growing the buffer first, since set32 only overwrites bytes that are already there.
void put32(Bytes& b, std::uint32_t v) {
  b.resize(b.size() + 4);
  set32(b, b.size() - 4, v);
}

// A box: its size (64-bit in a long header), its type, its contents.
Bytes box(const char* type, const Bytes& contents, bool longHeader = false) {
  const std::size_t header = longHeader ? 16 : 8;
  Bytes b(header + contents.size(), 0);
  // A 32-bit size of 1 tells the reader that the real size follows the type as 64 bits. Either
  // size counts the header too: six bytes of contents give 14, or 22 with the long header.
  set32(b, 0, longHeader ? 1 : static_cast<std::uint32_t>(b.size()));
  std::copy(type, type + 4, b.begin() + 4);
  // Only the low half of the 64-bit size is written; the high half, bytes 8 to 11, keeps the zeros
  // the buffer was filled with.
  if (longHeader) set32(b, 12, static_cast<std::uint32_t>(b.size()));
  std::copy(contents.begin(), contents.end(), b.begin() + static_cast<std::ptrdiff_t>(header));
  return b;
}

Bytes wideBox(const char* type, const Bytes& contents) { return box(type, contents, true); }

// The left side is taken by value, so a chain of + grows its own copy and the shared constants
// below stay unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A movie header, version 0: a time scale of 1000 and the duration.
Bytes movieHeader(std::uint32_t milliseconds) {
  Bytes b(12, 0);  // version, flags, creation and change times
  put32(b, 1000);
  put32(b, milliseconds);
  // Pads the rest with zeros to the fixed length of a version 0 header, 108 bytes with the box
  // header.
  b.resize(100, 0);
  return box("mvhd", b);
}

// Version 1: 64-bit times.
Bytes wideMovieHeader(std::uint32_t milliseconds) {
  Bytes b = {1, 0, 0, 0};
  // The version and flags take 4 bytes and the two 64-bit times 16, which puts the time scale at
  // byte 20.
  b.resize(20, 0);
  put32(b, 1000);
  // High half of the 64-bit duration; the milliseconds that follow are the low half.
  put32(b, 0);
  put32(b, milliseconds);
  b.resize(112, 0);
  return box("mvhd", b);
}

Bytes track(const char* kind) {
  Bytes handler(25, 0);  // version, flags, a word of nought, the kind, ...
  // The kind sits at byte 8 of the handler's contents, and it alone makes a track count as video
  // ("vide") or sound ("soun").
  std::copy(kind, kind + 4, handler.begin() + 8);
  return box("trak", box("tkhd", Bytes(84, 0)) + box("mdia", box("mdhd", Bytes(24, 0)) + box("hdlr", handler)));
}

const Bytes kFileType = box("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm'});
// 2500 units at 1000 a second are the 2.5 seconds the tests expect.
const Bytes kMovie = box("moov", movieHeader(2500) + track("vide") + track("soun"));
const Bytes kMedia = box("mdat", {1, 2, 3, 4, 5, 6});

class Mp4Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test programs running at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("vorkel-mp4-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string read(const Bytes& bytes, Mp4Contents& contents) {
    const fs::path file = dir_ / "f.mp4";
    // The stream is a temporary, closed at the end of this statement, so all bytes are in the file
    // before readMp4 opens it. Opening also truncates, so nothing of a longer earlier case
    // remains.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return readMp4(file, contents);
  }
  fs::path dir_;
};

TEST_F(Mp4Test, AWholeFileSaysItsTracksAndLength) {
  struct Case {
    const char* name;
    Bytes bytes;
    int video, sound;
    double seconds;
  };
  const Case cases[] = {
      {"index in front", kFileType + kMovie + kMedia, 1, 1, 2.5},
      {"index behind, a free box between", kFileType + box("free", {}) + kMedia + kMovie, 1, 1, 2.5},
      {"64-bit sizes", kFileType + wideBox("mdat", {1, 2, 3}) + box("moov", wideMovieHeader(1250) + track("vide")), 1,
       0, 1.25},
      {"media data up to the end (size 0)", kFileType + kMovie + Bytes{0, 0, 0, 0, 'm', 'd', 'a', 't', 9, 9}, 1, 1,
       2.5},
  };
  for (const Case& c : cases) {
    Mp4Contents contents;
    EXPECT_EQ(read(c.bytes, contents), "") << c.name;
    EXPECT_EQ(contents.videoTracks, c.video) << c.name;
    EXPECT_EQ(contents.soundTracks, c.sound) << c.name;
    // 2.5 and 1.25 are exact in binary, so no wider tolerance is needed.
    EXPECT_DOUBLE_EQ(contents.seconds, c.seconds) << c.name;
  }
}

TEST_F(Mp4Test, AFileThatIsNotWholeSaysWhatIsWrong) {
  const Bytes whole = kFileType + kMovie + kMedia;
  const Bytes cut(whole.begin(), whole.end() - 2);
  // The media box starts after 20 bytes of file type and 462 of movie, at byte 482. The cut file
  // has 494 bytes, which leaves 12 of the box's 14.
  const std::string cutAt = std::to_string(kFileType.size() + kMovie.size());
  // Eight bytes, as long as a box header, so this case fails on the type and not on the length.
  const std::string text = "garbage\n";
  struct Case {
    const char* name;
    Bytes bytes;
    std::string said;
  };
  const Case cases[] = {
      {"empty", {}, "it holds 0 bytes, too few for an MP4 file"},
      {"text", Bytes(text.begin(), text.end()), "it does not begin with an ftyp box"},
      {"cut in its media data", cut, "the box 'mdat' at byte " + cutAt + " needs 14 bytes, and 12 are there"},
      {"bytes after the last box", whole + Bytes{0, 0, 1},
       "it ends inside the header of a box at byte " + std::to_string(whole.size())},
      {"no movie box", kFileType + kMedia, "it has no movie box"},
      {"no media data", kFileType + kMovie, "it has no media data"},
      {"two movie boxes", kFileType + kMovie + kMovie + kMedia, "it has two movie boxes"},
      {"a movie without its header", kFileType + box("moov", track("vide")) + kMedia,
       "its movie box has no movie header"},
      {"a movie without tracks", kFileType + box("moov", movieHeader(1000)) + kMedia, "it has no track"},
      {"a box shorter than its header", kFileType + Bytes{0, 0, 0, 4, 'f', 'r', 'e', 'e'} + kMovie + kMedia,
       "the box 'free' at byte " + std::to_string(kFileType.size()) + " is shorter than its header"},
      {"an unreadable box", kFileType + Bytes{0, 1, 0, 0, 1, 2, 3, 4} + kMovie,
       "the box with an unreadable name at byte " + std::to_string(kFileType.size()) + " needs 65536 bytes"},
  };
  for (const Case& c : cases) {
    Mp4Contents contents;
    const std::string said = read(c.bytes, contents);
    // Compares only the beginning, so an expected text may stop early, as the one for the
    // unreadable box does; its size bytes 0, 1, 0, 0 read as 65536.
    EXPECT_EQ(said.substr(0, c.said.size()), c.said) << c.name << ": " << said;
  }
  Mp4Contents contents;
  // These two call readMp4 directly, because read() would first create a regular file.
  EXPECT_EQ(readMp4(dir_, contents), "it is a directory, not a regular file");
  EXPECT_EQ(readMp4(dir_ / "missing.mp4", contents), "it cannot be read: No such file or directory");
}

}  // namespace
}  // namespace vorkel::host
