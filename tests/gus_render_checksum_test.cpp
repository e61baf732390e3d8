// The UltraSound's output for real songs of the corpus, byte for byte as the
// chip model rendered them one frame at a time: the checksums were taken
// from that model, before the renderer learnt to take runs of frames at once
// (with vector code where the CPU has it), so any difference in a run's
// interpolation, gain, turn or ramp timing shows here. Every mixing path
// this CPU has renders them: the AVX-512 loop, the AVX2 ones, the plain one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "machine/gf1.h"
#include "machine/loop_width.h"
#include "tools/play/play.h"

namespace vorkel::tools {
namespace {

namespace fs = std::filesystem;

fs::path corpus() { return fs::path(VORKEL_SOURCE_DIR) / ".." / "shared" / "modules"; }

// FNV-1a, 64 bits, of the WAV's data chunk.
std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::size_t i = from; i < from + count; ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
  return h;
}

TEST(UltraSoundRender, RealSongsGiveTheFrameByFrameModelsBytes) {
  if (!fs::is_directory(corpus())) GTEST_SKIP() << "no module corpus at " << corpus();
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
  const fs::path wav = fs::temp_directory_path() / ("vorkel_gus_checksum_" + std::to_string(::getpid()) + ".wav");
  struct Path {
    machine::LoopWidth widest;
    const char* name;
  };
  const Path paths[] = {{machine::LoopWidth::kAvx512, "AVX-512"},
                        {machine::LoopWidth::kAvx2, "AVX2"},
                        {machine::LoopWidth::kPlain, "plain"}};
  const machine::LoopWidth available = machine::wideLoopsRun();
  struct Uncap {
    ~Uncap() { machine::allowWideLoops(machine::LoopWidth::kAvx512); }
  } uncap;
  for (const Path& path : paths) {
    if (path.widest > available) continue;
    machine::allowWideLoops(path.widest);
    ASSERT_EQ(machine::wideLoopsRun(), path.widest);
    SCOPED_TRACE(path.name);
    for (const Case& c : cases) {
      PlayOptions o;
      o.module = (corpus() / (std::string(c.song) + ".s3m")).string();
      o.device = PlayDevice::kUltraSound;
      o.seconds = 20.0;
      o.wav = wav.string();
      // The render as the checksums were taken: from power-on, with the
      // module's own pans.
      o.keepUpload = true;
      o.centre = false;
      std::ostringstream out;
      ASSERT_EQ(playModule(o, out).status, 0) << c.song;
      std::ifstream in(wav, std::ios::binary);
      const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      ASSERT_EQ(bytes.size(), 44u + c.dataBytes) << c.song;
      EXPECT_EQ(fnv1a(bytes, 44, c.dataBytes), c.checksum) << c.song;
    }
  }
  fs::remove(wav);
}

}  // namespace
}  // namespace vorkel::tools
