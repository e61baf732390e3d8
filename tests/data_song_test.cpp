// The soundtrack: the timing rules the song is composed against, checked on
// small modules and against our own player, then the song itself against the
// show's timeline, the commands it must exercise and the shape of its samples.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/player_fixture.h"
#include "tools/data/content.h"
#include "tools/data/song_timing.h"
#include "tools/s3m/s3m_check.h"

namespace s3m = vorkel::s3m;
using vorkel::data::orderStart;
using vorkel::data::songTiming;

namespace {

// ---- Timing rules on small modules (50 ticks a second, speed 6: 0.12 s a row) ----

s3m::Module blank(int patterns) {
  s3m::Module m;
  m.initialSpeed = 6;
  m.initialTempo = 125;
  m.channelSettings[0] = 0;
  m.patterns.resize(static_cast<std::size_t>(patterns));
  for (int p = 0; p < patterns; ++p) m.orders.push_back(static_cast<std::uint8_t>(p));
  m.orders.push_back(s3m::ORDER_END);
  return m;
}

struct TimingCase {
  const char* name;
  int patterns;
  std::function<void(s3m::Module&)> edit;
  double seconds;
  int rows;
};

const TimingCase kTimingCases[] = {
    {"plain pattern", 1, [](s3m::Module&) {}, 64 * 0.12, 64},
    {"two patterns then the end marker", 2, [](s3m::Module&) {}, 128 * 0.12, 128},
    {"break on row 10", 1, [](s3m::Module& m) { m.patterns[0].rows[10] = {s3m::command(0, 'C', 0x20)}; }, 11 * 0.12,
     11},
    {"speed 3 from row 0", 1, [](s3m::Module& m) { m.patterns[0].rows[0] = {s3m::command(0, 'A', 3)}; }, 64 * 0.06, 64},
    {"tempo 150 from row 32", 1, [](s3m::Module& m) { m.patterns[0].rows[32] = {s3m::command(0, 'T', 150)}; },
     32 * 0.12 + 32 * 0.1, 64},
    {"tempo 20h is ignored", 1, [](s3m::Module& m) { m.patterns[0].rows[0] = {s3m::command(0, 'T', 0x20)}; }, 64 * 0.12,
     64},
    {"tempo 21h gives 13 ticks a second", 1,
     [](s3m::Module& m) { m.patterns[0].rows[63] = {s3m::command(0, 'T', 0x21)}; }, 63 * 0.12 + 6.0 / 13, 64},
    {"pattern delay SE2", 1, [](s3m::Module& m) { m.patterns[0].rows[5] = {s3m::command(0, 'S', 0xE2)}; }, 66 * 0.12,
     64},
    {"two pattern delays multiply", 1,
     [](s3m::Module& m) {
       m.channelSettings[1] = 1;
       m.patterns[0].rows[5] = {s3m::command(0, 'S', 0xE1), s3m::command(1, 'S', 0xE2)};
     },
     (63 + 6) * 0.12, 64},
    {"a pattern delay beyond the channel count is not carried out", 1,
     [](s3m::Module& m) { m.patterns[0].rows[5] = {s3m::command(1, 'S', 0xE2)}; }, 64 * 0.12, 64},
    {"nor on a disabled channel", 1,
     [](s3m::Module& m) {
       m.channelSettings[1] = 0x80 | 1;
       m.patterns[0].rows[5] = {s3m::command(1, 'S', 0xE2)};
     },
     64 * 0.12, 64},
    {"loop rows 8..11 three times", 1,
     [](s3m::Module& m) {
       m.patterns[0].rows[8] = {s3m::command(0, 'S', 0xB0)};
       m.patterns[0].rows[11] = {s3m::command(0, 'S', 0xB2)};
     },
     72 * 0.12, 72},
    {"jump back to order 0 after row 3 of the second pattern", 2,
     [](s3m::Module& m) { m.patterns[1].rows[3] = {s3m::command(0, 'B', 0)}; }, 68 * 0.12, 68},
    {"skip entries are passed over", 2, [](s3m::Module& m) { m.orders.insert(m.orders.begin() + 1, s3m::ORDER_SKIP); },
     128 * 0.12, 128},
};

// A case's name as a test name.
std::string caseName(const testing::TestParamInfo<TimingCase>& info) {
  std::string s = info.param.name;
  for (char& ch : s)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return s;
}

class SongTimingRules : public testing::TestWithParam<TimingCase> {};

TEST_P(SongTimingRules, LengthAndRows) {
  const TimingCase& c = GetParam();
  s3m::Module m = blank(c.patterns);
  c.edit(m);
  const auto t = songTiming(m);
  EXPECT_NEAR(t.length, c.seconds, 1e-9);
  EXPECT_EQ(t.rows, c.rows);
}

INSTANTIATE_TEST_SUITE_P(Cases, SongTimingRules, testing::ValuesIn(kTimingCases), caseName);

TEST(SongTiming, VisitsRecordWhereEachEntryStarts) {
  s3m::Module m = blank(3);
  m.patterns[0].rows[15] = {s3m::command(0, 'C', 0)};
  const auto t = songTiming(m);
  ASSERT_EQ(t.visits.size(), 3u);
  EXPECT_NEAR(orderStart(t, 1), 16 * 0.12, 1e-9);
  EXPECT_NEAR(orderStart(t, 2), 80 * 0.12, 1e-9);
  EXPECT_EQ(orderStart(t, 5), -1);
}

// ---- The song ----

class Song : public testing::Test {
 protected:
  static void SetUpTestSuite() { module_ = new s3m::Module(vorkel::data::makeModule(vorkel::data::kDefaultSeed)); }
  static void TearDownTestSuite() {
    delete module_;
    module_ = nullptr;
  }
  static const s3m::Module& song() { return *module_; }

 private:
  static inline s3m::Module* module_ = nullptr;
};

TEST_F(Song, HasEightToSixteenChannelsInUseFirst) {
  int used = 0;
  bool gap = false;
  for (std::uint8_t c : song().channelSettings) {
    if (c == s3m::CHANNEL_UNUSED) {
      gap = true;
      continue;
    }
    EXPECT_FALSE(gap) << "a used channel after an unused one";
    EXPECT_LT(c & 0x7F, 16) << "left or right channel setting";
    ++used;
  }
  EXPECT_GE(used, 8);
  EXPECT_LE(used, 16);
}

TEST_F(Song, FollowsTheShowsTimeline) {
  const auto t = songTiming(song());
  struct Cue {
    const char* scene;
    int order;
    double at, tolerance;
  };
  // The drop lands on the cut to the tunnels; the breakdowns and the ending
  // on the three pictures.
  for (const Cue& c : {Cue{"tunnels", 4, 29.8, 0.1}, Cue{"picture A", 7, 50.6, 0.25}, Cue{"picture B", 9, 61.3, 0.25},
                       Cue{"picture C", 11, 68.4, 0.25}})
    EXPECT_NEAR(orderStart(t, c.order), c.at, c.tolerance) << c.scene;
  EXPECT_GE(t.length, 72.0);
  EXPECT_LE(t.length, 80.0);
  // It starts over from the beginning: the last entry played jumps to order 0.
  EXPECT_EQ(t.visits.back().order, 11);
}

TEST_F(Song, UsesEveryCommandThePlayerCarriesOut) {
  const auto t = songTiming(song());
  for (char c : std::string("ABCDEFGHJKLOQST")) EXPECT_TRUE(t.commands.count(c)) << "command " << c;
  for (int s : {0xB, 0xC, 0xD, 0xE}) EXPECT_TRUE(t.specials.count(s)) << "S subcommand " << std::hex << s;
}

TEST_F(Song, RestartsWithItsOwnSpeedAndTempo) {
  // Whatever the end of the song set, the first row sets the header's values again.
  bool speed = false, tempo = false;
  for (const s3m::Cell& c : song().patterns[song().orders[0]].rows[0]) {
    speed = speed || (c.hasCommand && c.command == s3m::commandNumber('A') && c.param == song().initialSpeed);
    tempo = tempo || (c.hasCommand && c.command == s3m::commandNumber('T') && c.param == song().initialTempo);
  }
  EXPECT_TRUE(speed);
  EXPECT_TRUE(tempo);
}

TEST_F(Song, CellsStayInsideThePlayersRanges) {
  const int instruments = static_cast<int>(song().samples.size());
  for (std::size_t p = 0; p < song().patterns.size(); ++p)
    for (int r = 0; r < 64; ++r)
      for (const s3m::Cell& c : song().patterns[p].rows[static_cast<std::size_t>(r)]) {
        SCOPED_TRACE("pattern " + std::to_string(p) + " row " + std::to_string(r));
        EXPECT_LT(c.channel, 11);
        if (c.hasNote && c.note < s3m::NOTE_OFF) {
          EXPECT_LE(c.note & 15, 11);
          EXPECT_LE(c.instrument, instruments);
        }
        if (c.hasVolume) {
          EXPECT_LE(c.volume, 64);
        }
        if (c.hasCommand) {
          EXPECT_GE(c.command, 1);
          EXPECT_LE(c.command, 26);
          if (c.command == s3m::commandNumber('A')) {
            EXPECT_GE(c.param, 1);
          }
        }
      }
}

TEST_F(Song, SamplesEndInSilenceAndLoopSeamlessly) {
  for (const s3m::Sample& s : song().samples) {
    SCOPED_TRACE(s.name);
    ASSERT_GT(s.data.size(), 256u);
    EXPECT_NE(s.c2spd, 0u);
    EXPECT_LE(s.volume, 64);
    if (!s.looped) {
      for (std::size_t i = s.data.size() - 16; i < s.data.size(); ++i) EXPECT_NEAR(s.data[i], 128, 2) << i;
      continue;
    }
    ASSERT_LT(s.loopBegin, s.loopEnd);
    ASSERT_LE(s.loopEnd, s.data.size());
    // The mixer reads on behind the loop end before it wraps: those bytes
    // continue the loop from its start.
    const std::size_t behind = s.data.size() - s.loopEnd;
    EXPECT_GE(behind, 160u);
    for (std::size_t k = 0; k < behind; ++k) ASSERT_EQ(s.data[s.loopEnd + k], s.data[s.loopBegin + k]) << k;
    // No step at the wrap larger than the wave's own steps.
    int largest = 0;
    for (std::size_t i = s.loopBegin + 1; i < s.loopEnd; ++i)
      largest = std::max(largest, std::abs(s.data[i] - s.data[i - 1]));
    EXPECT_LE(std::abs(s.data[s.loopBegin] - s.data[s.loopEnd - 1]), largest);
  }
}

TEST_F(Song, ImageIsSoundAndSilentBehindEverySample) {
  const auto image = s3m::writeS3m(song());
  EXPECT_TRUE(s3m::checkS3m(image).empty());
  EXPECT_LT(image.size(), 16u * 65536u) << "sample positions must fit 16-bit parapointers";
  const std::size_t ins = 0x60 + (image[0x20] | (image[0x21] << 8));
  for (std::size_t i = 0; i < song().samples.size(); ++i) {
    const std::size_t at = 16u * (image[ins + 2 * i] | (image[ins + 2 * i + 1] << 8));
    const std::size_t data = 16u * (image[at + 0x0E] | (image[at + 0x0F] << 8));
    const std::size_t length = image[at + 0x10] | (image[at + 0x11] << 8) | (image[at + 0x12] << 16);
    for (std::size_t k = 0; k < 256; ++k) ASSERT_EQ(image.at(data + length + k), 128) << "sample " << i << " +" << k;
  }
}

TEST_F(Song, IndependentPlayerFindsTheSameLength) {
  if (std::system("command -v openmpt123 >/dev/null 2>&1") != 0) GTEST_SKIP() << "openmpt123 not installed";
  const auto image = s3m::writeS3m(song());
  const auto file = std::filesystem::temp_directory_path() / ("data_song_test_" + std::to_string(::getpid()) + ".s3m");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  std::string out;
  if (FILE* pipe = popen(("openmpt123 --info '" + file.string() + "' 2>&1").c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, pipe)) out += buf;
    pclose(pipe);
  }
  std::filesystem::remove(file);
  const auto at = out.find("Duration...: ");
  ASSERT_NE(at, std::string::npos) << out;
  int minutes = 0;
  double seconds = 0;
  ASSERT_EQ(std::sscanf(out.c_str() + at + 13, "%d:%lf", &minutes, &seconds), 2) << out;
  // It counts ticks at tempo * 2 / 5 per second exactly, where the player
  // rounds the rate down, so the two differ by a fraction of a percent.
  EXPECT_NEAR(minutes * 60 + seconds, songTiming(song()).length, 0.01 * songTiming(song()).length);
  EXPECT_NE(out.find("Channels...: 11"), std::string::npos) << out;
}

// ---- The timing against our own player ----

// The player without a sound device, ticked by hand: PLAYER_START reads the
// first row at tick 0, and each playerTick is one tick lasting 1 / the ticks
// per second in force when it begins, as a device's timer spaces them.
class SongTimingAgainstThePlayer : public vorkel::testing::PlayerTest, public testing::WithParamInterface<TimingCase> {
 protected:
  struct RowRead {
    int order = 0, row = 0;
    long long tick = 0;
    double start = 0;
  };

  // The first `count` rows the player reads, each with the entry and row it
  // came from; fewer if `tickLimit` ticks pass first.
  std::vector<RowRead> rowsRead(const s3m::Module& m, std::size_t count, long long tickLimit) {
    using vorkel::player::song;
    std::vector<RowRead> reads;
    if (!load(m)) {
      ADD_FAILURE() << "the player does not load the module";
      return reads;
    }
    auto nextRow = [] { return RowRead{static_cast<int>(song.nextOrder) - 1, song.row}; };
    reads.push_back(nextRow());
    vorkel::player::PlayerCall(vorkel::player::PLAYER_START);
    RowRead now;
    while (reads.size() < count && now.tick < tickLimit) {
      const RowRead next = nextRow();
      now.start += 1.0 / song.ticksPerSecond;
      ++now.tick;
      vorkel::player::playerTick();
      if (rowWasRead()) reads.push_back({next.order, next.row, now.tick, now.start});
    }
    return reads;
  }

  // Every row songTiming says is played, in the same order at the same tick
  // and second, then the row the song starts over with.
  void expectThePlayersRows(const s3m::Module& m) {
    const auto t = songTiming(m);
    const auto reads = rowsRead(m, t.played.size() + 1, 2 * t.ticks + 1000);
    ASSERT_EQ(reads.size(), t.played.size() + 1);
    auto where = [](int order, int row, long long tick) {
      return "entry " + std::to_string(order) + " row " + std::to_string(row) + " at tick " + std::to_string(tick);
    };
    for (std::size_t i = 0; i < t.played.size(); ++i) {
      const auto& want = t.played[i];
      const RowRead& got = reads[i];
      ASSERT_EQ(where(got.order, got.row, got.tick), where(want.order, want.row, want.tick)) << "row read " << i;
      ASSERT_NEAR(got.start, want.start, 1e-6) << "row read " << i;
    }
    const RowRead& over = reads.back();
    EXPECT_EQ(over.row, 0) << "the song starts over at the top of an entry";
    EXPECT_NE(orderStart(t, over.order), -1) << "the song starts over at an entry played before";
    EXPECT_EQ(over.tick, t.ticks);
    EXPECT_NEAR(over.start, t.length, 1e-6);
  }
};

TEST_P(SongTimingAgainstThePlayer, SameRowsTicksAndSeconds) {
  s3m::Module m = blank(GetParam().patterns);
  GetParam().edit(m);
  expectThePlayersRows(m);
}

INSTANTIATE_TEST_SUITE_P(Cases, SongTimingAgainstThePlayer, testing::ValuesIn(kTimingCases), caseName);

TEST_F(SongTimingAgainstThePlayer, TheShowsSong) {
  expectThePlayersRows(vorkel::data::makeModule(vorkel::data::kDefaultSeed));
}

}  // namespace
