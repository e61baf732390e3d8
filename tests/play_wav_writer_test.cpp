// WAV files as players read them: header fields for the formats the cards
// produce, sizes fixed at close, one format per file.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/wav_writer.h"

namespace vorkel::host {
namespace {

using machine::AudioFormat;
using machine::Rate;

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Little-endian, without a bounds check: at + 3 must lie inside b. The top byte is made unsigned
// before its shift, since a value of 80h or more would otherwise reach the sign bit of int.
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

class Wav : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time from sharing a file.
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("vorkel_wav_test_" + std::to_string(::getpid()) + ".wav");
  // Removing a path that does not exist is no error, so a test that made no file ends the same
  // way.
  ~Wav() override { std::filesystem::remove(path); }
};

TEST_F(Wav, HeaderDescribesTheFirstFormat) {
  struct Row {
    AudioFormat format;
    std::uint32_t rate, blockAlign;
    std::uint32_t bytes;
  };
  // The expected rate is the quotient rounded to the nearest hertz, and blockAlign is channels
  // times bytes per sample: 2 * 16 / 8 = 4.
  const Row rows[] = {
      {{Rate{1'000'000, 45}, 1, 8}, 22222, 1, 1000},  // Sound Blaster, time constant D3h
      {{Rate{1'000'000, 90}, 2, 8}, 11111, 2, 1000},  // SB Pro stereo
      {{Rate{617'400, 19}, 2, 16}, 32495, 4, 1000},   // 32494.7 rounds up
      {{Rate{1'000'000, 23}, 1, 8}, 43478, 1, 777},   // an odd length gets a pad byte
  };
  for (const Row& r : rows) {
    // Each row opens the same path again. The last file is shorter than the one before it, 822
    // bytes after 1044, so the size check also shows that nothing of the old file remains.
    WavWriter w;
    ASSERT_TRUE(w.open(path.string()));
    std::vector<std::uint8_t> data(r.bytes);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    // Two writes show that later bytes are appended in order. Each row needs at least 300 bytes,
    // as the second length is an unsigned subtraction.
    w.write(r.format, {data.data(), 300});
    w.write(r.format, {data.data() + 300, data.size() - 300});
    EXPECT_EQ(w.close(), "");
    const auto b = readFile(path);
    const std::uint32_t pad = r.bytes & 1;
    ASSERT_EQ(b.size(), 44 + r.bytes + pad);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes but counts the pad: 36 + 777 + 1 = 814.
    EXPECT_EQ(u32(b, 4), 36 + r.bytes + pad);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(b, 16), 16u);
    EXPECT_EQ(u16(b, 20), 1);  // PCM
    EXPECT_EQ(u16(b, 22), r.format.channels);
    EXPECT_EQ(u32(b, 24), r.rate);
    EXPECT_EQ(u32(b, 28), r.rate * r.blockAlign);
    EXPECT_EQ(u16(b, 32), r.blockAlign);
    EXPECT_EQ(u16(b, 34), r.format.bitsPerSample);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    // Unlike the RIFF size, the data size leaves out the pad byte: 777, not 778.
    EXPECT_EQ(u32(b, 40), r.bytes);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), b.begin() + 44));
  }
}

TEST_F(Wav, BytesInAnotherFormatAreLeftOutAndReported) {
  WavWriter w;
  ASSERT_TRUE(w.open(path.string()));
  const std::vector<std::uint8_t> data(100, 0x80);
  w.write({Rate{22222}, 1, 8}, data);
  w.write({Rate{11111}, 2, 8}, data);
  // 44444 / 2 equals 22222 / 1, so formats must compare by the value of the rate. Two writes of
  // 100 bytes are kept, and the stereo one between them is dropped.
  w.write({Rate{44444, 2}, 1, 8}, data);  // the same rate, written otherwise
  const std::string note = w.close();
  EXPECT_NE(note.find("100 bytes"), std::string::npos) << note;
  const auto b = readFile(path);
  EXPECT_EQ(u32(b, 40), 200u);
  EXPECT_EQ(u32(b, 24), 22222u);
}

TEST_F(Wav, WithoutOutputTheFileIsAnEmptyWave) {
  WavWriter w;
  ASSERT_TRUE(w.open(path.string()));
  EXPECT_EQ(w.close(), "");
  const auto b = readFile(path);
  // Checked first, because the reads below index into the header.
  ASSERT_EQ(b.size(), 44u);
  EXPECT_EQ(u32(b, 4), 36u);
  EXPECT_EQ(u32(b, 40), 0u);
}

TEST_F(Wav, OpenFailsWhereNoFileCanBeMade) {
  WavWriter w;
  EXPECT_FALSE(w.open((path.parent_path() / "no such folder" / "out.wav").string()));
  EXPECT_FALSE(w.isOpen());
}

}  // namespace
}  // namespace vorkel::host
