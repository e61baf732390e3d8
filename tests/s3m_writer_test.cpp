// The S3M writer's image, read back byte by byte at the offsets a player
// uses, and (when it is installed) by an independent player's loader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/s3m/s3m_writer.h"

namespace s3m = vorkel::s3m;

namespace {

// Little-endian reads, low byte first. The checked at() throws past the end of the image, so a bad
// pointer fails the test instead of reading stray memory.
std::uint32_t u16(const std::vector<std::uint8_t>& d, std::size_t at) { return d.at(at) | (d.at(at + 1) << 8); }
std::uint32_t u32(const std::vector<std::uint8_t>& d, std::size_t at) { return u16(d, at) | (u16(d, at + 2) << 16); }
std::string text(const std::vector<std::uint8_t>& d, std::size_t at, std::size_t n) {
  return std::string(d.begin() + static_cast<std::ptrdiff_t>(at), d.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// Each byte is the one before plus 7, modulo 256. As 7 is odd, all 256 values come before any
// repeats, so data stored a few bytes off its place does not compare equal.
s3m::Sample makeSample(std::size_t n, std::uint8_t start, bool looped, std::uint32_t lb, std::uint32_t le,
                       std::uint8_t vol, std::uint32_t c2spd) {
  s3m::Sample s;
  s.name = "smp" + std::to_string(n);
  for (std::size_t i = 0; i < n; ++i) s.data.push_back(static_cast<std::uint8_t>(start + i * 7));
  s.looped = looped;
  s.loopBegin = lb;
  s.loopEnd = le;
  s.volume = vol;
  s.c2spd = c2spd;
  return s;
}

// A small module that uses every kind of field: odd order count, a skip
// entry, a looped and an unlooped sample, cells of every shape.
s3m::Module fixture() {
  s3m::Module m;
  m.title = "Round trip";
  m.initialSpeed = 3;
  m.initialTempo = 150;
  m.globalVolume = 48;
  m.masterVolume = 0x30;
  m.channelSettings[0] = 0x00;
  m.channelSettings[1] = 0x09;
  m.channelSettings[2] = 0x88;
  // Three orders make the writer pad the list; pattern 1 is played before pattern 0, so the list
  // cannot be mistaken for a plain count.
  m.orders = {s3m::ORDER_SKIP, 1, 0};
  m.samples.push_back(makeSample(1000, 128, true, 100, 900, 40, 22050));
  // Loop bounds are given although the sample is not looped: the instrument test expects them in
  // the file while the loop flag reads 0. Neither 33 nor 1000 bytes fills whole 16-byte
  // paragraphs.
  m.samples.push_back(makeSample(33, 3, false, 5, 20, 64, 8363));
  m.patterns.resize(2);
  auto& r0 = m.patterns[0].rows;
  r0[0] = {s3m::note(0, s3m::noteByte(4, 0), 1), s3m::note(1, s3m::noteByte(5, 11), 2, 20)};
  r0[1] = {s3m::command(2, 'D', 0x0F)};
  r0[5] = {s3m::withCommand(s3m::note(0, s3m::noteByte(3, 7), 0), 'G', 0x10), s3m::noteOff(1)};
  r0[63] = {s3m::withCommand(s3m::volume(2, 64), 'C', 0)};
  auto& r1 = m.patterns[1].rows;
  // Channels out of order, with 31 the highest that five bits hold. Cells are compared by
  // position, so the writer must keep the order given here.
  r1[10] = {s3m::command(31, 'S', 0xB2), s3m::command(0, 'T', 0x96), s3m::command(1, 'A', 4)};
  return m;
}

// Decodes one packed pattern at a byte offset into rows of cells.
std::array<std::vector<s3m::Cell>, 64> unpack(const std::vector<std::uint8_t>& d, std::size_t at, std::size_t& end) {
  std::array<std::vector<s3m::Cell>, 64> rows;
  for (auto& row : rows) {
    // Each cell starts with a byte holding the channel in its low five bits and flags for the
    // fields that follow; zero ends the row. 0x61, for example, is channel 1 with a note and a
    // volume, so three more bytes belong to it. No row numbers are stored: one lost zero would
    // shift all later rows.
    for (std::uint8_t w = d.at(at++); w != 0; w = d.at(at++)) {
      s3m::Cell c;
      c.channel = w & 31;
      if (w & 0x20) {
        c.hasNote = true;
        c.note = d.at(at++);
        c.instrument = d.at(at++);
      }
      if (w & 0x40) {
        c.hasVolume = true;
        c.volume = d.at(at++);
      }
      if (w & 0x80) {
        c.hasCommand = true;
        c.command = d.at(at++);
        c.param = d.at(at++);
      }
      row.push_back(c);
    }
  }
  // One past the zero that ends row 63, which lets the caller check the stored length.
  end = at;
  return rows;
}

// A value counts only when its flag is set on both sides, since unpack leaves the fields of absent
// parts at their defaults.
bool sameCell(const s3m::Cell& a, const s3m::Cell& b) {
  return a.channel == b.channel && a.hasNote == b.hasNote &&
         (!a.hasNote || (a.note == b.note && a.instrument == b.instrument)) && a.hasVolume == b.hasVolume &&
         (!a.hasVolume || a.volume == b.volume) && a.hasCommand == b.hasCommand &&
         (!a.hasCommand || (a.command == b.command && a.param == b.param));
}

TEST(S3mWriter, HeaderFieldsReadBackAtTheirOffsets) {
  const s3m::Module m = fixture();
  const auto d = s3m::writeS3m(m);
  EXPECT_EQ(text(d, 0, 10), "Round trip");
  EXPECT_EQ(d[0x1C], 0x1A);
  EXPECT_EQ(d[0x1D], 16);
  EXPECT_EQ(text(d, 0x2C, 4), "SCRM");
  EXPECT_EQ(u16(d, 0x20), 4u) << "odd order list padded to even";
  EXPECT_EQ(u16(d, 0x22), 2u);
  EXPECT_EQ(u16(d, 0x24), 2u);
  EXPECT_EQ(u16(d, 0x2A), 2u) << "unsigned samples";
  EXPECT_EQ(d[0x30], 48);
  EXPECT_EQ(d[0x31], 3);
  EXPECT_EQ(d[0x32], 150);
  EXPECT_EQ(d[0x33], 0x30);
  EXPECT_EQ(d[0x35], 0) << "no pan table asked for";
  for (int c = 0; c < 32; ++c) EXPECT_EQ(d[0x40 + c], m.channelSettings[c]) << c;
  EXPECT_EQ(d[0x60], 254);
  EXPECT_EQ(d[0x61], 1);
  EXPECT_EQ(d[0x62], 0);
  // The filler after the three real orders is 255, the end mark; the skip entry above is 254.
  EXPECT_EQ(d[0x63], 255);
  EXPECT_EQ(d.size() % 16, 0u);
}

TEST(S3mWriter, InstrumentsPointAtTheirSampleBytes) {
  const s3m::Module m = fixture();
  const auto d = s3m::writeS3m(m);
  const std::size_t insPointers = 0x60 + u16(d, 0x20);
  // The lowest place for the first instrument: 0x60 plus 4 orders, then two 2-byte pointers each
  // for instruments and patterns, gives 0x6C.
  std::size_t lastEnd = insPointers + 2 * 2 + 2 * 2;
  for (std::size_t i = 0; i < m.samples.size(); ++i) {
    SCOPED_TRACE(i);
    const s3m::Sample& s = m.samples[i];
    // Pointers count 16-byte paragraphs. Each header must start at or after the end of the one
    // before, so headers cannot overlap.
    const std::size_t at = 16 * u16(d, insPointers + 2 * i);
    ASSERT_GE(at, lastEnd);
    ASSERT_LE(at + 0x50, d.size());
    lastEnd = at + 0x50;
    EXPECT_EQ(d[at], 1) << "sample instrument";
    EXPECT_EQ(text(d, at + 0x4C, 4), "SCRS");
    EXPECT_EQ(u32(d, at + 0x10), s.data.size());
    EXPECT_EQ(u32(d, at + 0x14), s.loopBegin);
    EXPECT_EQ(u32(d, at + 0x18), s.loopEnd);
    EXPECT_EQ(d[at + 0x1C], s.volume);
    EXPECT_EQ(d[at + 0x1F], s.looped ? 1 : 0);
    EXPECT_EQ(u32(d, at + 0x20), s.c2spd);
    // The sample's paragraph number has 24 bits: the high byte stands at 0x0D, before the low word
    // at 0x0E.
    const std::size_t data = 16 * (u16(d, at + 0x0E) + (d[at + 0x0D] << 16));
    ASSERT_LE(data + s.data.size(), d.size());
    EXPECT_TRUE(std::equal(s.data.begin(), s.data.end(), d.begin() + static_cast<std::ptrdiff_t>(data)));
  }
}

TEST(S3mWriter, PatternsUnpackToTheCellsWritten) {
  const s3m::Module m = fixture();
  const auto d = s3m::writeS3m(m);
  const std::size_t patPointers = 0x60 + u16(d, 0x20) + 2 * u16(d, 0x22);
  for (std::size_t p = 0; p < m.patterns.size(); ++p) {
    SCOPED_TRACE(p);
    const std::size_t at = 16 * u16(d, patPointers + 2 * p);
    std::size_t end = 0;
    // Unpacking starts behind the two-byte length word. A pattern of 64 empty rows would give a
    // length of 66.
    const auto rows = unpack(d, at + 2, end);
    EXPECT_EQ(u16(d, at), end - at) << "packed length counts its own word";
    for (int r = 0; r < 64; ++r) {
      // Must stop the test on a mismatch, as the loop below indexes both rows by the same k.
      ASSERT_EQ(rows[r].size(), m.patterns[p].rows[r].size()) << "row " << r;
      for (std::size_t k = 0; k < rows[r].size(); ++k)
        EXPECT_TRUE(sameCell(rows[r][k], m.patterns[p].rows[r][k])) << "row " << r << " cell " << k;
    }
  }
}

TEST(S3mWriter, PanTableFollowsTheParapointers) {
  s3m::Module m = fixture();
  std::array<std::uint8_t, 32> pans{};
  for (int c = 0; c < 32; ++c) pans[c] = static_cast<std::uint8_t>(c % 16);
  m.panTable = pans;
  const auto d = s3m::writeS3m(m);
  EXPECT_EQ(d[0x35], 0xFC);
  const std::size_t table = 0x60 + u16(d, 0x20) + 2 * u16(d, 0x22) + 2 * u16(d, 0x24);
  // Bit 0x20 marks an entry as set, and the low four bits hold the position: channel 17 has pan 1
  // and reads 0x21.
  for (int c = 0; c < 32; ++c) EXPECT_EQ(d[table + c], 0x20 | (c % 16)) << c;
  // The table runs from 0x6C to 0x8C, so the first instrument can start no earlier than paragraph
  // 9, at 0x90.
  EXPECT_GE(16u * u16(d, 0x60 + u16(d, 0x20)), table + 32) << "first instrument behind the table";
}

TEST(S3mWriter, GuardBytesFollowEachSampleOutsideItsLength) {
  s3m::Module m = fixture();
  m.sampleGuardBytes = 40;
  const auto d = s3m::writeS3m(m);
  const std::size_t insPointers = 0x60 + u16(d, 0x20);
  for (std::size_t i = 0; i < m.samples.size(); ++i) {
    const std::size_t at = 16 * u16(d, insPointers + 2 * i);
    EXPECT_EQ(u32(d, at + 0x10), m.samples[i].data.size()) << "the length does not count the guard";
    // The low word of the paragraph number is enough for an image this small. For the 33-byte
    // sample the guard starts at its byte 33, not at the next paragraph.
    const std::size_t end = 16 * u16(d, at + 0x0E) + m.samples[i].data.size();
    // 128 is the middle of the unsigned range, so the guard is silence.
    for (std::size_t k = 0; k < 40; ++k) EXPECT_EQ(d.at(end + k), 128) << i << " +" << k;
  }
}

// A cell without fields must be dropped: a lone channel byte of 3 would make 65 bytes. packPattern
// gives the rows alone, without the length word.
TEST(S3mWriter, EmptyCellsAndEmptyRowsCostOneZeroByte) {
  s3m::Pattern p;
  s3m::Cell empty;
  empty.channel = 3;
  p.rows[0] = {empty};
  const auto packed = s3m::packPattern(p);
  EXPECT_EQ(packed, std::vector<std::uint8_t>(64, 0));
}

TEST(S3mWriter, IndependentLoaderAgrees) {
  if (std::system("command -v openmpt123 >/dev/null 2>&1") != 0) GTEST_SKIP() << "openmpt123 not installed";
  const auto d = s3m::writeS3m(fixture());
  const auto dir = std::filesystem::temp_directory_path() / ("s3m_writer_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "fixture.s3m";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
  // Error output is joined in so that a failed expectation prints the player's own messages. If
  // the pipe cannot be opened, the text stays empty and the checks below fail.
  const std::string cmd = "openmpt123 --info '" + file.string() + "' 2>&1";
  std::string out;
  if (FILE* pipe = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, pipe)) out += buf;
    // Waits for the player to end, so the folder is removed only after the file has been read.
    pclose(pipe);
  }
  std::filesystem::remove_all(dir);
  EXPECT_NE(out.find("Scream Tracker 3"), std::string::npos) << out;
  // Three matches the channel settings the fixture fills in, though pattern 1 also has a cell on
  // channel 31.
  EXPECT_NE(out.find("Channels...: 3"), std::string::npos) << out;
  EXPECT_NE(out.find("Patterns...: 2"), std::string::npos) << out;
  EXPECT_NE(out.find("Samples....: 2"), std::string::npos) << out;
  EXPECT_NE(out.find("Title......: Round trip"), std::string::npos) << out;
}

}  // namespace
