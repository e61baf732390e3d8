// The card's timer interrupt drives the sequencer: a tick on every second
// interrupt, at the module's tempo (slow tempos included), until the player
// stops and gives the IRQ back.
#include <cmath>

#include "tests/gus_fixture.h"

namespace vorkel::testing {
namespace {

constexpr machine::VirtualTime kMs = 1'000'000;

class GusInterrupt : public GusDriverTest {
 protected:
  // Speed 1, so every tick reads a row; the song runs through many
  // patterns without going round.
  static s3m::Module rowPerTick(std::uint8_t tempo, const std::vector<s3m::Cell>& firstRow = {}) {
    s3m::Module m = gusModule({gusSample(100, 1)});
    m.initialSpeed = 1;
    m.initialTempo = tempo;
    for (const s3m::Cell& c : firstRow) m.patterns[0].rows[0].push_back(c);
    m.patterns.resize(2);
    m.orders.assign(24, 1);
    m.orders[0] = 0;
    m.orders.push_back(s3m::ORDER_END);
    return m;
  }
  void start(const s3m::Module& m) {
    init();
    load(m);
    pc->sti();
    player::PlayerCall(player::PLAYER_START);
  }
  // Rows read so far: PLAYER_START reads the first one.
  std::uint32_t rowsRead() { return player::PlayerCall(player::PLAYER_GET_POSITION).value + 1; }
  std::size_t interrupts() const { return countReads(0x006) - statusReadsBeforeStart; }

  std::size_t statusReadsBeforeStart = 0;
};

TEST_F(GusInterrupt, EveryOddInterruptRunsATick) {
  start(rowPerTick(125));
  statusReadsBeforeStart = countReads(0x006);
  std::vector<std::uint32_t> rowsAtInterrupt;
  for (int step = 0; step < 1000 && rowsAtInterrupt.size() < 6; ++step) {
    const std::size_t before = interrupts();
    pc->advanceTo(pc->now() + 100'000);
    if (interrupts() != before) rowsAtInterrupt.push_back(rowsRead());
  }
  EXPECT_EQ(rowsAtInterrupt, (std::vector<std::uint32_t>{2, 2, 3, 3, 4, 4}));
}

TEST_F(GusInterrupt, TheTempoHoldsAtEveryTickRate) {
  const struct {
    std::uint8_t tempo;
    std::vector<s3m::Cell> firstRow;
    double ticksPerSecond;
  } cases[] = {
      {125, {}, 50}, {255, {}, 102},
      {62, {}, 24},  // below 25: the interval no longer fits the timer's count
      {33, {}, 13},  {125, {s3m::command(0, 'T', 0x21)}, 13},  // a tempo change from inside the interrupt
  };
  for (const auto& c : cases) {
    player::resetPlayerState();
    sound::resetGusState();
    start(rowPerTick(c.tempo, c.firstRow));
    const std::uint32_t rows0 = rowsRead();
    pc->advanceTo(pc->now() + 8000 * kMs);
    const double rows = rowsRead() - rows0;
    EXPECT_NEAR(rows, 8 * c.ticksPerSecond, 0.015 * 8 * c.ticksPerSecond) << int(c.tempo);
    player::PlayerCall(player::PLAYER_STOP);
  }
}

TEST_F(GusInterrupt, StopEndsTheTicksAndGivesTheIrqBack) {
  init();
  const std::uint32_t vectorBefore = platform::realModeVector(kIrq);
  load(rowPerTick(125));
  pc->sti();
  player::PlayerCall(player::PLAYER_START);
  EXPECT_NE(platform::realModeVector(kIrq), vectorBefore);  // the pass-up stub
  pc->advanceTo(pc->now() + 100 * kMs);
  const std::uint32_t rows = rowsRead();
  EXPECT_GT(rows, 4u);
  player::PlayerCall(player::PLAYER_STOP);
  EXPECT_EQ(platform::realModeVector(kIrq), vectorBefore);
  const std::size_t statusReads = countReads(0x006);
  pc->advanceTo(pc->now() + 100 * kMs);
  EXPECT_EQ(rowsRead(), rows);
  EXPECT_EQ(countReads(0x006), statusReads);  // no interrupt came
  for (std::uint32_t v = 0; v < 32; ++v) EXPECT_EQ(gf1->voice(v).control & 0x03, 0x03) << v;
  // Both controllers have nothing left in service.
  EXPECT_EQ(pc->pic().master.isr, 0);
  EXPECT_EQ(pc->pic().slave.isr, 0);
}

}  // namespace
}  // namespace vorkel::testing
