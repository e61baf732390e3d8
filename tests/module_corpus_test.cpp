// Real S3M modules that others made, where they lie beside the clone
// (../shared/modules, as on CI): the player and the cards on them. This file
// is built only where the folder is; the code paths these songs take are
// guarded by our own fixtures in the other tests, so a clone without the
// folder loses no check of a path, only these songs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "machine/gf1.h"
#include "machine/loop_width.h"
#include "tests/play_fixture.h"
#include "tests/trace_fixture.h"
#include "tools/play/play.h"

namespace vorkel {
namespace {

namespace fs = std::filesystem;
using tools::PlayDevice;
using tools::PlayOptions;
using tools::PlayOutcome;

fs::path corpus() { return fs::path(VORKEL_SOURCE_DIR) / ".." / "shared" / "modules"; }

class Corpus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(corpus())) GTEST_SKIP() << "no module corpus at " << corpus();
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A render of `seconds` (the exact length) or, without, to the song's end.
  PlayOutcome render(const fs::path& module, const fs::path& wav, PlayDevice device, bool stereo,
                     std::optional<double> seconds, bool keepUpload = false) {
    PlayOptions o;
    o.module = module.string();
    o.modules = {o.module};
    o.device = device;
    o.stereo = stereo;
    if (seconds) {
      o.seconds = seconds;
      o.wav = wav.string();
    } else {
      o.out = wav.string();
    }
    o.keepUpload = keepUpload;
    o.centre = !keepUpload;
    std::ostringstream out;
    return tools::playModule(o, out);
  }

  fs::path dir = fs::temp_directory_path() / ("vorkel_corpus_" + std::to_string(::getpid()));
};

// The UltraSound's output for real songs, byte for byte as the chip model
// rendered them one frame at a time: the checksums were taken from that
// model, before the renderer learnt to take runs of frames at once, on every
// mixing path this CPU has.
TEST_F(Corpus, UltraSoundSongsGiveTheFrameByFrameModelsBytes) {
  struct Case {
    const char* song;
    std::uint32_t dataBytes;  // 20 s at 617400/16 frames a second, 4 bytes a frame
    std::uint64_t checksum;
  };
  const Case cases[] = {
      {"Ranger_Song", 3383480, 0xb0e20a6e24ab7398ull},  // many voices at once, ramps on most notes
      {"basket", 3197228, 0x6a3c83aa077e69fcull},
      {"mm2flash", 3181644, 0xb34abd83d9306949ull},
      {"stereo_samples", 3088336, 0xe9728a74d969eab0ull},    // pans to both sides
      {"s3m_sample_porta", 3098868, 0x9ee05be329b0b6b8ull},  // slides: the increment changes within notes
      // Taken later, from the run renderer before short loops and ramps of
      // every frame got loops of their own: loops of a few frames at high
      // pitch, and steps of many bytes a frame.
      {"low_period_vibrato", 3087684, 0xadd8fdf97b419afeull},
      {"PeriodLimit", 3089960, 0xcc462047661e6a03ull},
  };
  const machine::LoopWidth available = machine::wideLoopsRun();
  struct Uncap {
    ~Uncap() { machine::allowWideLoops(machine::LoopWidth::kAvx512); }
  } uncap;
  for (const machine::LoopWidth path :
       {machine::LoopWidth::kAvx512, machine::LoopWidth::kAvx2, machine::LoopWidth::kPlain}) {
    if (path > available) continue;
    machine::allowWideLoops(path);
    SCOPED_TRACE(static_cast<int>(path));
    for (const Case& c : cases) {
      // From power-on, with the module's own pans.
      const PlayOutcome r = render(corpus() / (std::string(c.song) + ".s3m"), dir / "gus.wav", PlayDevice::kUltraSound,
                                   false, 20.0, /*keepUpload=*/true);
      ASSERT_EQ(r.status, 0) << c.song;
      const tools::Wav w = tools::readWav(dir / "gus.wav");
      ASSERT_EQ(w.data.size(), c.dataBytes) << c.song;
      EXPECT_EQ(tools::fnv1a(w.data), c.checksum) << c.song;
    }
  }
}

TEST_F(Corpus, EveryModuleRendersAndRepeatsByteForByte) {
  std::vector<fs::path> modules;
  for (const auto& e : fs::directory_iterator(corpus()))
    if (e.path().extension() == ".s3m") modules.push_back(e.path());
  std::sort(modules.begin(), modules.end());
  ASSERT_FALSE(modules.empty());
  for (const fs::path& m : modules) {
    const PlayOutcome first = render(m, dir / "a.wav", PlayDevice::kSoundBlasterPro, false, 30.0);
    ASSERT_EQ(first.status, 0) << m << ": " << first.message;
    const PlayOutcome second = render(m, dir / "b.wav", PlayDevice::kSoundBlasterPro, false, 30.0);
    ASSERT_EQ(second.status, 0) << m << ": " << second.message;
    const tools::Wav a = tools::readWav(dir / "a.wav");
    EXPECT_EQ(a.data, tools::readWav(dir / "b.wav").data) << m;
    EXPECT_NEAR(static_cast<double>(a.data.size()), 30e6 / 45, 64.0) << m;
    const auto loud = std::count_if(a.data.begin(), a.data.end(), [](std::uint8_t b) { return b != 0x80; });
    EXPECT_GT(loud, 0) << m << " rendered silence";
  }
}

TEST_F(Corpus, ASongRepeatsOnEveryCardAndRate) {
  struct Row {
    PlayDevice device;
    bool stereo;
  };
  for (const Row r : {Row{PlayDevice::kSoundBlaster, false}, Row{PlayDevice::kSoundBlasterPro, true},
                      Row{PlayDevice::kUltraSound, false}}) {
    const fs::path m = corpus() / "inside_out.s3m";
    ASSERT_EQ(render(m, dir / "a.wav", r.device, r.stereo, 30.0).status, 0);
    ASSERT_EQ(render(m, dir / "b.wav", r.device, r.stereo, 30.0).status, 0);
    EXPECT_EQ(tools::readWav(dir / "a.wav").data, tools::readWav(dir / "b.wav").data) << static_cast<int>(r.device);
  }
}

TEST_F(Corpus, SongsEndWithinASecondOfOpenMpt) {
  if (!tools::openmptSeconds(corpus() / "basket.s3m")) GTEST_SKIP() << "no openmpt123";
  // Songs that go round to their start (not into the middle).
  for (const char* name : {"Ranger_Song.s3m", "basket.s3m", "inside_out.s3m"}) {
    const fs::path m = corpus() / name;
    const PlayOutcome outcome = render(m, dir / "real.wav", PlayDevice::kSoundBlasterPro, false, std::nullopt);
    ASSERT_EQ(outcome.status, 0) << outcome.message;
    EXPECT_TRUE(outcome.songEnded) << name;
    EXPECT_NEAR(tools::readWav(dir / "real.wav").seconds(), *tools::openmptSeconds(m), 1.0) << name;
  }
}

// ---- the order of rows, through the player's trace ---------------------------

std::vector<std::uint8_t> readModule(const std::string& name) {
  std::ifstream in(corpus() / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CorpusTrace : public testing::TraceTest {
 protected:
  void SetUp() override {
    if (!fs::is_directory(corpus())) GTEST_SKIP() << "no module corpus at " << corpus();
    TraceTest::SetUp();
  }
};

TEST_F(CorpusTrace, PatternLoopModuleReadsItsRowsInLoopOrder) {
  ASSERT_TRUE(loadImage(readModule("pattern_loop_st321.s3m")));
  expectPositions(rowReadPositions(3 * 400), testing::loopOrderPositions());
}

TEST_F(CorpusTrace, JumpAndBreakModuleGoesToRowZeroOfEachTarget) {
  ASSERT_TRUE(loadImage(readModule("pattern_jump_st3_break.s3m")));
  expectPositions(rowReadPositions(40), testing::jumpAndBreakPositions());
}

TEST_F(CorpusTrace, PatternDelaysOfSeveralChannelsMultiply) {
  ASSERT_TRUE(loadImage(readModule("PatternDelays.s3m")));
  EXPECT_EQ(rowLengths(11000, 15), testing::delayedRowLengths());
}

}  // namespace
}  // namespace vorkel
