// The UltraSound's output, byte for byte as the renderer gave it when the
// checksums were taken (each from its render at the time, with every
// mixing path giving the same bytes), so any difference in a run's
// interpolation, gain, turn or ramp timing shows here. Every mixing path
// this CPU has renders them: the AVX-512 loop, the AVX2 ones, the plain
// one. The songs are our own fixtures, one for each kind of work.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "machine/gf1.h"
#include "machine/loop_width.h"
#include "tests/module_fixtures.h"
#include "tests/play_fixture.h"
#include "tools/play/play.h"

namespace vorkel::tools {
namespace {

namespace fs = std::filesystem;

TEST(UltraSoundRender, EveryMixingPathGivesTheCheckedBytes) {
  struct Case {
    const char* song;
    std::uint32_t dataBytes;  // the upload and 6 s at 617400/16 frames a second, 4 bytes a frame
    std::uint64_t checksum;
  };
  const Case cases[] = {
      {"many_voices_ramped", 933828, 0xf1fc7db76e767244ull},
      {"pans_both_sides", 930636, 0xff2d4c2974f00984ull},
      {"pitch_slides", 929592, 0xb2ecec70ff1f08ceull},
      {"short_loops_high_up", 927880, 0x85b05139cd5b2d33ull},
      {"long_steps_to_the_limit", 935652, 0x7ffbe760eb8da822ull},
      {"standing_voices", 928704, 0x830143f3a2a87f0bull},
      {"thirty_two_channels", 930404, 0xbf2930d32b1ac4dcull},
  };
  const fs::path dir = fs::temp_directory_path() / ("vorkel_gus_checksum_" + std::to_string(::getpid()));
  fs::create_directories(dir);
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
      const testing::FixtureSong* song = testing::mixingSong(c.song);
      ASSERT_NE(song, nullptr) << c.song;
      const fs::path module = dir / (std::string(c.song) + ".s3m"), wav = dir / "out.wav";
      const std::vector<std::uint8_t> image = s3m::writeS3m(song->make());
      std::ofstream(module, std::ios::binary)
          .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
      PlayOptions o;
      o.module = module.string();
      o.device = PlayDevice::kUltraSound;
      o.seconds = 6.0;
      o.wav = wav.string();
      // From power-on, with the module's own pans.
      o.keepUpload = true;
      o.centre = false;
      std::ostringstream out;
      ASSERT_EQ(playModule(o, out).status, 0) << c.song;
      const Wav w = readWav(wav);
      ASSERT_EQ(w.data.size(), c.dataBytes) << c.song;
      EXPECT_EQ(fnv1a(w.data), c.checksum) << c.song;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vorkel::tools
