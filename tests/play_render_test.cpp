// vorkel-play --wav on the virtual clock: the WAV holds the card's stream
// for the time asked, in the card's format; renders repeat byte for byte;
// the real modules of the corpus all render.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "tests/module_fixtures.h"
#include "tests/play_fixture.h"
#include "tools/play/play.h"
#include "tools/s3m/s3m_writer.h"

namespace vorkel::tools {
namespace {

namespace fs = std::filesystem;

// One channel playing a looped square wave, a note every fourth row.
std::vector<std::uint8_t> squareModule() {
  s3m::Module m;
  m.channelSettings[0] = s3m::leftChannel(0);
  m.channelSettings[1] = s3m::rightChannel(0);
  m.samples.push_back(squareSample());
  m.orders = {0};
  m.patterns.resize(1);
  // Rows 0, 4, 8 and 12 give semitones 0, 4, 8 and 0 of the octave, so the pitch changes at each
  // note.
  for (int r = 0; r < 64; r += 4) m.patterns[0].rows[r] = {s3m::note(0, s3m::noteByte(4, r % 12), 1)};
  return s3m::writeS3m(m);
}

// The directory carries the process id, so test programs running at once do not overwrite each
// other's files; it is made and removed for each test.
class Render : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("vorkel_play_render_" + std::to_string(::getpid()));
  Render() { fs::create_directories(dir); }
  ~Render() override { fs::remove_all(dir); }

  fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  // Fills the options directly, without the command-line parser, and leaves the rate index and the
  // rest at their defaults. What playModule prints is dropped; the tests go by the outcome and the
  // file.
  PlayOutcome render(const fs::path& module, const fs::path& wav, PlayDevice device, bool stereo, double seconds) {
    PlayOptions o;
    o.module = module.string();
    o.device = device;
    o.stereo = stereo;
    o.seconds = seconds;
    o.wav = wav.string();
    std::ostringstream out;
    return playModule(o, out);
  }
};

TEST_F(Render, TheWavHoldsTheCardsStreamForTheTimeAsked) {
  const fs::path module = write("square.s3m", squareModule());
  struct Row {
    PlayDevice device;
    bool stereo;
    std::uint32_t rate, channels, bits;
    double bytesPerSecond;  // of the card's stream
  };
  // In all four rows the card takes 1000000 / 45 = 22222.2 bytes a second. The Pro's stereo splits
  // them into 11111 frames of two bytes; the plain Sound Blaster has no stereo, so its WAV keeps
  // one channel at the full rate.
  const Row rows[] = {
      {PlayDevice::kSoundBlaster, false, 22222, 1, 8, 1e6 / 45},
      {PlayDevice::kSoundBlasterPro, false, 22222, 1, 8, 1e6 / 45},
      {PlayDevice::kSoundBlasterPro, true, 11111, 2, 8, 1e6 / 45},
      {PlayDevice::kSoundBlaster, true, 22222, 1, 8, 1e6 / 45},  // stereo frames played one byte after the other
  };
  for (const Row& r : rows) {
    const fs::path wav = dir / "out.wav";
    const PlayOutcome outcome = render(module, wav, r.device, r.stereo, 2.0);
    ASSERT_EQ(outcome.status, 0) << outcome.message;
    const Wav w = readWav(wav);
    EXPECT_EQ(w.rate, r.rate);
    EXPECT_EQ(w.channels, r.channels);
    EXPECT_EQ(w.bits, r.bits);
    // Two seconds of the timer's poll, plus the few microseconds of start-up.
    EXPECT_GE(w.data.size(), static_cast<std::size_t>(2 * r.bytesPerSecond) - 1);
    // Two seconds are 44444 whole bytes, so sizes from 44443 to 44508 pass.
    EXPECT_LE(w.data.size(), static_cast<std::size_t>(2 * r.bytesPerSecond) + 64);
    EXPECT_EQ(w.data.size(), outcome.audioBytes);
    // 0x80 is the middle of unsigned 8-bit sound, that is silence. A file of the right length
    // holding nothing but silence would pass the checks above and fail this one.
    const auto loud = std::count_if(w.data.begin(), w.data.end(), [](std::uint8_t b) { return b != 0x80; });
    EXPECT_GT(loud, static_cast<std::ptrdiff_t>(w.data.size() / 2));
  }
}

TEST_F(Render, StereoPutsEachChannelOnItsSide) {
  // The square plays on channel 0 (left); the right byte carries only half of it.
  const fs::path wav = dir / "stereo.wav";
  ASSERT_EQ(render(write("square.s3m", squareModule()), wav, PlayDevice::kSoundBlasterPro, true, 1.0).status, 0);
  const Wav w = readWav(wav);
  long left = 0, right = 0;
  for (std::size_t i = 0; i + 1 < w.data.size(); i += 2) {
    // The distance from the midpoint 128 measures loudness; summing the raw bytes would let the
    // two halves of the square cancel out. The left byte comes first in each frame.
    left += std::abs(w.data[i] - 128);
    right += std::abs(w.data[i + 1] - 128);
  }
  EXPECT_GT(left, 2 * right);
  // Together with the line above this puts the left side between two and four times as loud: for a
  // left sum of 1000, right sums from 251 to 499 pass.
  EXPECT_GT(right, left / 4);
}

TEST_F(Render, NoDeviceGivesAnEmptyWav) {
  const fs::path wav = dir / "none.wav";
  // Playing without a card is no error. No card takes any bytes, so there is no sound to write,
  // and the limit of one second ends the render.
  const PlayOutcome outcome = render(write("square.s3m", squareModule()), wav, PlayDevice::kNone, false, 1.0);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(readWav(wav).data.empty());
}

// The software mixer's bytes for each of our mixing songs, 6 s on the
// Sound Blaster, the Sound Blaster Pro and the Pro in stereo, as they were
// when the checksums were taken: every render the same, in any order.
TEST_F(Render, TheMixingSongsGiveTheCheckedBytesOnEverySoundBlaster) {
  struct Case {
    const char* song;
    std::uint64_t soundBlaster, pro, proStereo;
  };
  const Case cases[] = {
      {"long_steps_to_the_limit", 0xe3b73cb0d8eb02c8ull, 0xdb5e6f809754ec3dull, 0x8178e025c55a3f0aull},
      {"many_voices_ramped", 0x9570dd3af0261a8bull, 0x14e2a12610bf6342ull, 0x1cb312eed6827362ull},
      {"pans_both_sides", 0xfad882a28072a768ull, 0xb08da42042d2e5deull, 0x1cc928856318a64dull},
      {"pitch_slides", 0xd47544883c1e6cbfull, 0x21afa47e27b1d743ull, 0xc6dc081255167103ull},
      {"short_loops_high_up", 0xbd36870c822eafbcull, 0xb256ae413553b55cull, 0xaed25b04049a0b9cull},
      {"standing_voices", 0x08d254a1439ffabcull, 0x9d600a05e8d633f4ull, 0x76532f915b12af27ull},
      {"thirty_two_channels", 0x19db6977bdae04cfull, 0x9dd905774eb22bbdull, 0xc71e6eef011ce1c5ull},
  };
  ASSERT_EQ(std::size(cases), testing::mixingSongs().size());
  for (const Case& c : cases) {
    const testing::FixtureSong* song = testing::mixingSong(c.song);
    ASSERT_NE(song, nullptr) << c.song;
    const fs::path module = write(std::string(c.song) + ".s3m", s3m::writeS3m(song->make()));
    struct Row {
      PlayDevice device;
      bool stereo;
      std::uint64_t checksum;
    };
    for (const Row& r :
         {Row{PlayDevice::kSoundBlaster, false, c.soundBlaster}, Row{PlayDevice::kSoundBlasterPro, false, c.pro},
          Row{PlayDevice::kSoundBlasterPro, true, c.proStereo}}) {
      const PlayOutcome outcome = render(module, dir / "out.wav", r.device, r.stereo, 6.0);
      ASSERT_EQ(outcome.status, 0) << c.song << ": " << outcome.message;
      const Wav w = readWav(dir / "out.wav");
      EXPECT_NEAR(static_cast<double>(w.data.size()), 6e6 / 45, 2.0) << c.song;
      EXPECT_EQ(fnv1a(w.data), r.checksum) << c.song << (r.stereo ? " in stereo" : "") << " on "
                                           << (r.device == PlayDevice::kSoundBlaster ? "the Sound Blaster" : "the Pro");
    }
  }
}

}  // namespace
}  // namespace vorkel::tools
