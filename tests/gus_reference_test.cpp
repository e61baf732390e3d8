// The UltraSound side of the player against a reference written from the
// card's documented behaviour, at the register level: a generated module's
// every volume level reaches the card as the documented volume word, each
// note's frequency register is 371882 over the note's period (computed here
// from the semitone table and C2SPD), ramps go the right way at the fastest
// rate, and the show itself centres voices 0 to 15 once the player runs.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/program.h"
#include "machine/gf1.h"
#include "machine/machine.h"
#include "platform/platform.h"
#include "tests/gus_fixture.h"
#include "tests/gus_volume_words.h"

namespace vorkel::testing {
namespace {

// The period of a note: 16 x 8363 x the octave-4 period of its semitone,
// halved per octave with the last bit shifted out rounding up, over C2SPD.
std::uint32_t referencePeriod(std::uint8_t note, std::uint32_t c2spd) {
  static constexpr std::uint32_t kOctave4[12] = {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907};
  const int octave = note >> 4;
  const std::uint32_t q = 133808u * kOctave4[note & 15];
  std::uint32_t shifted = q >> octave;
  if (octave >= 1 && ((q >> (octave - 1)) & 1)) ++shifted;
  return shifted / c2spd;
}

// A ramp as written to one voice: the target is the end of an upward ramp
// and the start of a downward one.
struct Ramp {
  std::uint8_t start = 0, end = 0, rate = 0, control = 0;
  std::uint8_t target() const { return control == 0x40 ? start : end; }
};

// Per row of voice 0: the frequency written when the note starts, and the
// ramps that follow it (its level, then the next row's fade).
struct RowWrites {
  std::uint16_t frequency = 0;
  std::vector<Ramp> ramps;
};

class GusReference : public GusDriverTest {
 protected:
  std::vector<RowWrites> rowsOfVoice0() const {
    std::vector<RowWrites> rows;
    Ramp ramp;
    for (const RegisterWrite& w : registerWrites()) {
      if (w.voice != 0) continue;
      if (w.reg == 0x01) rows.push_back({w.value, {}});
      if (rows.empty()) continue;
      if (w.reg == 0x07) ramp.start = static_cast<std::uint8_t>(w.value);
      if (w.reg == 0x08) ramp.end = static_cast<std::uint8_t>(w.value);
      if (w.reg == 0x06) ramp.rate = static_cast<std::uint8_t>(w.value);
      if (w.reg == 0x0D && w.value != 0x03) {
        ramp.control = static_cast<std::uint8_t>(w.value);
        // The control byte goes out twice; one ramp.
        if (rows.back().ramps.empty() || rows.back().ramps.back().control != ramp.control ||
            rows.back().ramps.back().start != ramp.start || rows.back().ramps.back().end != ramp.end)
          rows.back().ramps.push_back(ramp);
      }
    }
    return rows;
  }
};

TEST_F(GusReference, EveryVolumeLevelAndNoteReachesTheCardAsDocumented) {
  init();
  // The reset sets the whole word of level 0 on each of the 16 voices.
  std::array<int, 32> resets{};
  for (const RegisterWrite& w : registerWrites()) {
    if (w.reg != 0x09) continue;
    EXPECT_EQ(w.value, kDocumentedVolumeWords[0]) << "voice " << int(w.voice);
    ++resets[w.voice & 31];
  }
  for (int v = 0; v < 32; ++v) EXPECT_EQ(resets[v] > 0, v < 16) << "voice " << v;
  // One channel; a note on every row, at level = row (64 on the second
  // pattern's first row), alternating two instruments of different C2SPD.
  s3m::Sample a = gusSample(4000, 9, true, 100, 4000), b = gusSample(3000, 77, true, 0, 3000);
  a.c2spd = 8363;
  b.c2spd = 22050;
  s3m::Module m = gusModule({a, b}, 1);
  m.initialSpeed = 1;
  m.patterns.resize(2);
  std::vector<std::uint8_t> notes;
  for (int r = 0; r < 65; ++r) {
    const std::uint8_t n = s3m::noteByte(1 + r % 6, (r * 5) % 12);
    notes.push_back(n);
    m.patterns[r / 64].rows[r % 64].push_back(
        s3m::note(0, n, static_cast<std::uint8_t>(1 + r % 2), static_cast<std::uint8_t>(r)));
  }
  m.orders = {0, 1, s3m::ORDER_END};
  load(m);
  platform::sti();
  player::PlayerCall(player::PLAYER_START);
  pc->advanceTo(pc->now() + 2 * machine::kNsPerSecond);  // 65 rows at 50 ticks a second
  player::PlayerCall(player::PLAYER_STOP);

  const std::vector<RowWrites> rows = rowsOfVoice0();
  ASSERT_GE(rows.size(), 65u);
  for (int r = 0; r < 65; ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    const std::uint32_t period = referencePeriod(notes[r], r % 2 ? 22050 : 8363);
    EXPECT_EQ(rows[r].frequency, static_cast<std::uint16_t>(371882u / period)) << "period " << period;
    if (rows[r].ramps.empty()) {
      // No ramp at all: the voice already stood at the faded level, which
      // must then be the target.
      EXPECT_EQ(kDocumentedVolumeWords[r] >> 8, kDocumentedVolumeWords[0] >> 8);
      continue;
    }
    const Ramp& last = rows[r].ramps.front();  // the next row's fade may follow
    EXPECT_EQ(last.target(), kDocumentedVolumeWords[r] >> 8) << std::hex << int(last.start) << "-" << int(last.end);
    EXPECT_EQ(last.rate, 0x3F);
    EXPECT_LT(last.start, last.end);
    EXPECT_TRUE(last.control == 0x00 || last.control == 0x40) << int(last.control);
    if (rows[r].ramps.size() > 1) {
      const Ramp& fade = rows[r].ramps.back();
      EXPECT_EQ(fade.target(), kDocumentedVolumeWords[0] >> 8);
      EXPECT_EQ(fade.control, 0x40);
    }
  }
}

// The show on the virtual PC with the UltraSound from ULTRASND, stopped at
// its first frame: by then the player runs and the voices are centred.
struct FirstFrameHost : TestHost {
  std::array<std::uint8_t, 32> pans{};
  machine::Gf1* gf1 = nullptr;
  void frameComplete(machine::Machine&, const machine::FrameEvent&) override {
    for (std::uint32_t v = 0; v < 32; ++v) pans[v] = gf1->voice(v).pan;
    throw machine::ProgramExit{0, "first frame"};
  }
};

TEST(GusShowStart, VoicesZeroToFifteenAreCentredOnceThePlayerRuns) {
  FirstFrameHost host;
  machine::PcConfig config;
  config.soundBlaster.installed = false;
  config.machine.drive = VORKEL_BUILD_DIR;
  config.machine.environment = {"ULTRASND=240,1,1,11,7"};
  auto pc = machine::assemblePc(config, host);
  host.gf1 = machine::ultraSoundAt(*pc, 0x240);
  platform::attach(*pc);
  app::resetProgramState();
  try {
    app::vorkelMain();
  } catch (const machine::ProgramExit& end) {
    EXPECT_EQ(end.message, "first frame") << host.console;
  }
  platform::detach();
  for (std::uint32_t v = 0; v < 16; ++v) EXPECT_EQ(host.pans[v], 8) << "voice " << v;
  // The voices the card does not run keep the pans loading gave them: the
  // show's song has channels on both sides.
  for (std::uint32_t v = 16; v < 32; ++v) EXPECT_TRUE(host.pans[v] == 3 || host.pans[v] == 12) << "voice " << v;
}

}  // namespace
}  // namespace vorkel::testing
