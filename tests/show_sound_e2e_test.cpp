// The show's sound as `vorkel --wav` captures it headless, on every card,
// with the show's own data file: the card's frames and nothing else (no
// silence inside the music but where the card really made none), and with
// --start-at S, frame for frame, the uninterrupted run's sound from the
// first frame at or after S to the end.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/clock.h"
#include "tests/play_fixture.h"
#include "tests/show_fixture.h"

namespace vorkel {
namespace {

namespace fs = std::filesystem;
using testing::shellQuote;

struct Card {
  const char* name;
  const char* keys;      // the dialog's answers, or "" with ULTRASND
  const char* ultrasnd;  // the environment's ULTRASND, or ""
  machine::Rate rate;    // of the card's frames, exactly
  // The plain Sound Blaster plays blocks of this many bytes, each started
  // by its interrupt: the card is silent between two of them.
  std::size_t dmaBlock;
};

const Card kCards[] = {
    {"none", "q", "", {1, 1}, 0},
    {"sb", "142", "", {1'000'000, 45}, 4096},
    {"sbpro", "342", "", {1'000'000, 45}, 0},
    {"gus", "", "240,1,1,11,7", {617'400, 16}, 0},
};

void PrintTo(const Card& c, std::ostream* os) { *os << c.name; }

class ShowSound : public ::testing::TestWithParam<Card> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vorkel-sound-" + std::to_string(::getpid()) + "-" + GetParam().name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file(VORKEL_BUILD_DIR "/vorkel.dll", dir_ / "vorkel.dll");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // vorkel headless (with a trace, by default of no frame) in dir_ with
  // the card; true when it ended well.
  bool run(const std::string& args, const std::string& trace = "--trace-to 0") {
    const Card& c = GetParam();
    fs::remove_all(dir_ / "trace");
    const std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY -u ULTRASND VORKEL_DATA_FILE= " +
                            (*c.ultrasnd ? "ULTRASND=" + std::string(c.ultrasnd) : "");
    const std::string keys = *c.keys ? std::string(" --keys ") + c.keys : "";
    const std::string command = "cd " + shellQuote(dir_.string()) + " && " + env + " " +
                                shellQuote(VORKEL_BUILD_DIR "/vorkel") + keys + " " + args + " --trace " + q("trace") +
                                " " + trace + " >/dev/null 2>" + shellQuote((dir_ / "err").string());
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << args << ": " << testing::readFile(dir_ / "err");
    return WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
  }
  std::string q(const std::string& name) const { return shellQuote((dir_ / name).string()); }

  fs::path dir_;
};

// Runs of at least 3 frames of exact silence between two loud frames (a
// sample at least 16 steps from silence on 8 bits, 256 on 16): music does
// not fall silent and come back at once; a capture that fills a late batch's
// time with silence does that. The last second (Esc, the player stopping
// its card) is not music.
struct SilentRun {
  std::size_t from, to;  // frames
};
std::vector<SilentRun> silentRunsInTheMusic(const tools::Wav& wav) {
  const std::vector<std::int32_t> s = wav.samples();
  const std::size_t channels = wav.channels, frames = s.size() / channels;
  const std::int32_t loud = wav.bits == 8 ? 16 : 256;
  const auto level = [&](std::size_t f) {
    std::int32_t most = 0;
    for (std::size_t c = 0; c < channels; ++c) most = std::max(most, std::abs(s[f * channels + c]));
    return most;
  };
  std::vector<SilentRun> runs;
  const std::size_t end = frames > wav.rate ? frames - wav.rate : 0;
  for (std::size_t f = 1; f < end;) {
    if (level(f) != 0) {
      ++f;
      continue;
    }
    std::size_t to = f;
    while (to < frames && level(to) == 0) ++to;
    if (to - f >= 3 && to < frames && level(f - 1) >= loud && level(to) >= loud) runs.push_back({f, to});
    f = to;
  }
  return runs;
}

TEST_P(ShowSound, NoSilenceInsideTheMusicButWhereTheCardMadeNone) {
  const Card& c = GetParam();
  ASSERT_TRUE(run("--wav " + q("show.wav")));
  if (c.rate.numerator == 1) {
    EXPECT_FALSE(fs::exists(dir_ / "show.wav")) << "no sound device, no sound file";
    return;
  }
  const tools::Wav wav = tools::readWav(dir_ / "show.wav");
  ASSERT_GT(wav.seconds(), 70.0);
  const std::vector<SilentRun> runs = silentRunsInTheMusic(wav);
  if (c.dmaBlock == 0) {
    for (const SilentRun& r : runs)
      ADD_FAILURE() << r.to - r.from << " frames of silence at " << static_cast<double>(r.from) / wav.rate << " s";
    return;
  }
  // The plain Sound Blaster: a run ends with the first byte of a block
  // (it is loud), the card's own bytes before it a whole number of blocks;
  // the rest is the silence between blocks, a few bytes each, so the run
  // holds all of that since the last run but a few bytes of quiet gaps.
  std::size_t idle = 0;  // bytes between blocks so far
  for (const SilentRun& r : runs) {
    const std::size_t sinceLast = (r.to - idle) % c.dmaBlock;
    EXPECT_GE(sinceLast, 1u) << "at " << static_cast<double>(r.from) / wav.rate << " s";
    EXPECT_LE(sinceLast, r.to - r.from + 32) << "at " << static_cast<double>(r.from) / wav.rate << " s";
    idle += sinceLast;
  }
}

// The uninterrupted run's sound, and that of runs with --start-at S: each
// the end of the whole, from the first frame due after the first picture
// at or after S (its time from the trace), up to the same end.
TEST_P(ShowSound, StartAtGivesTheUninterruptedRunsSoundFromThere) {
  const Card& c = GetParam();
  ASSERT_TRUE(run("--wav " + q("whole.wav")));
  const tools::Wav whole = tools::readWav(dir_ / "whole.wav");
  const std::size_t frameBytes = static_cast<std::size_t>(whole.channels) * whole.bits / 8;
  std::vector<double> leads;  // where the whole capture began, in show time
  for (const char* s : {"0.5", "17.3", "33", "40", "50.01", "71.9"}) {
    SCOPED_TRACE(std::string("--start-at ") + s);
    ASSERT_TRUE(
        run("--wav " + q("part.wav") + " --start-at " + s, "--trace-to " + std::to_string(std::stod(s) + 0.05)));
    if (c.rate.numerator == 1) {
      EXPECT_FALSE(fs::exists(dir_ / "part.wav"));
      continue;
    }
    const tools::Wav part = tools::readWav(dir_ / "part.wav");
    ASSERT_TRUE(part.rate == whole.rate && part.channels == whole.channels && part.bits == whole.bits);
    ASSERT_GT(part.data.size(), 0u);
    ASSERT_LE(part.data.size(), whole.data.size());
    const std::size_t skipped = whole.data.size() - part.data.size();
    EXPECT_TRUE(
        std::equal(part.data.begin(), part.data.end(), whole.data.begin() + static_cast<std::ptrdiff_t>(skipped)))
        << "the end of the whole run's sound";
    const std::string line = testing::readFile(dir_ / "trace" / "frames.jsonl");
    const std::size_t at = line.find("\"time\":");
    ASSERT_NE(at, std::string::npos);
    const double exactRate = static_cast<double>(c.rate.numerator) / static_cast<double>(c.rate.denominator);
    leads.push_back(std::stod(line.substr(at + 7)) -
                    static_cast<double>(skipped) / static_cast<double>(frameBytes) / exactRate);
    fs::remove(dir_ / "part.wav");
  }
  // It begins at that picture: the whole run's sound is as far ahead of
  // it every time, to a frame (and the microsecond the trace prints).
  for (double lead : leads) EXPECT_NEAR(lead, leads.front(), 1.0 / 22'000 + 2e-6);
}

INSTANTIATE_TEST_SUITE_P(Cards, ShowSound, ::testing::ValuesIn(kCards),
                         [](const ::testing::TestParamInfo<Card>& card) { return std::string(card.param.name); });

}  // namespace
}  // namespace vorkel
