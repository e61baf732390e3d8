// GF1 timers: 80 us and 320 us steps, (256 - count) steps per period, a
// sticky status bit cleared through register 45h, and an IRQ edge only
// while the mix control's latch bit is set.
#include "tests/gf1_fixture.h"

namespace vorkel::testing {
namespace {

constexpr int kIrq = 11;
constexpr machine::VirtualTime kUs = 1000;

class Gf1Timer : public Gf1Fixture {
 protected:
  Gf1Timer() {
    startChip();
    pc->out8(0xA1, static_cast<std::uint8_t>(pc->in8(0xA1) & ~(1u << (kIrq - 8))));
    pc->setIrqHandler(kIrq, [this] { onInterrupt(); });
    pc->sti();
  }

  void onInterrupt() {
    times.push_back(pc->now());
    if (acknowledge) {
      const std::uint8_t enable = readByte(0x45);
      writeByte(0x45, 0x00);
      writeByte(0x45, enable);
    }
    pc->out8(0x20, 0x20);
    pc->out8(0xA0, 0x20);
  }

  // Timer `which` (1 or 2) with its IRQ enabled and running.
  void startTimer(int which, std::uint8_t count, std::uint8_t mix = 0x09) {
    out(0x000, mix);
    writeByte(which == 1 ? 0x46 : 0x47, count);
    writeByte(0x45, which == 1 ? 0x04 : 0x08);
    out(0x008, 0x04);
    out(0x009, which == 1 ? 0x01 : 0x02);
  }

  std::vector<machine::VirtualTime> intervals() const {
    std::vector<machine::VirtualTime> d;
    for (std::size_t i = 1; i < times.size(); ++i) d.push_back(times[i] - times[i - 1]);
    return d;
  }

  std::vector<machine::VirtualTime> times;
  bool acknowledge = true;
};

TEST_F(Gf1Timer, InterruptsEvery256MinusCountSteps) {
  const struct {
    int timer;
    std::uint8_t count;
    machine::VirtualTime period;
  } cases[] = {
      {1, 130, 126 * 80 * kUs},  // the player's count at 50 ticks per second
      {1, 0, 256 * 80 * kUs},
      {1, 250, 6 * 80 * kUs},
      {2, 200, 56 * 320 * kUs},
  };
  for (const auto& c : cases) {
    times.clear();
    startTimer(c.timer, c.count);
    runFor(6 * c.period + c.period / 2);
    ASSERT_GE(times.size(), 6u) << c.timer << " " << int(c.count);
    for (machine::VirtualTime d : intervals()) EXPECT_EQ(d, c.period) << c.timer << " " << int(c.count);
    for (machine::VirtualTime t : times) EXPECT_EQ(t % (c.timer == 1 ? 80 * kUs : 320 * kUs), 0u);
    out(0x009, 0x00);  // both timers stopped
    runFor(2 * c.period);
  }
}

TEST_F(Gf1Timer, TheStatusBitStaysUntilTheEnableBitIsCleared) {
  acknowledge = false;
  startTimer(1, 156);  // 8 ms
  runFor(50'000 * kUs);
  EXPECT_EQ(times.size(), 1u);  // no new edge while the status stays set
  EXPECT_EQ(in(0x006) & machine::gf1_status::kTimer1, machine::gf1_status::kTimer1);
  writeByte(0x45, 0x00);
  EXPECT_EQ(in(0x006) & machine::gf1_status::kTimer1, 0);
  writeByte(0x45, 0x04);
  runFor(8'000 * kUs);
  EXPECT_EQ(times.size(), 2u);
}

TEST_F(Gf1Timer, NoInterruptReachesTheBusWhileTheLatchesAreOff) {
  startTimer(1, 156, 0x01);
  runFor(20'000 * kUs);
  EXPECT_TRUE(times.empty());
  EXPECT_EQ(in(0x006) & machine::gf1_status::kTimer1, machine::gf1_status::kTimer1);
  out(0x000, 0x09);  // the pending status now reaches the bus
  EXPECT_EQ(times.size(), 1u);
}

TEST_F(Gf1Timer, ExpiryFlagsShowOnTheAdlibPortUntilCleared) {
  out(0x000, 0x09);
  writeByte(0x46, 250);
  writeByte(0x45, 0x00);  // no IRQ: only the expiry flags
  out(0x008, 0x04);
  out(0x009, 0x01);
  EXPECT_EQ(in(0x008) & 0xE0, 0);
  runFor(500 * kUs);
  EXPECT_EQ(in(0x008) & 0xE0, 0xC0);  // any timer, timer 1
  EXPECT_EQ(in(0x006), 0);
  EXPECT_TRUE(times.empty());
  out(0x008, 0x04);
  out(0x009, 0x80);
  EXPECT_EQ(in(0x008) & 0xE0, 0);
  out(0x009, 0x41);  // masked: runs, but sets no flag
  runFor(500 * kUs);
  EXPECT_EQ(in(0x008) & 0xE0, 0);
}

TEST_F(Gf1Timer, ANewCountTakesEffectAtTheNextReload) {
  startTimer(1, 156);  // 100 steps
  runFor(30'000 * kUs);
  writeByte(0x46, 206);  // 50 steps from the next overflow on
  const std::size_t before = times.size();
  runFor(20'000 * kUs);
  const auto d = intervals();
  ASSERT_GE(d.size(), before + 2);
  EXPECT_EQ(d[before - 1], 100 * 80 * kUs);
  EXPECT_EQ(d[before], 50 * 80 * kUs);
}

TEST_F(Gf1Timer, TheResetRegisterStopsTheTimers) {
  startTimer(1, 156);
  runFor(9'000 * kUs);
  ASSERT_EQ(times.size(), 1u);
  writeByte(0x4C, 0x00);
  runFor(50'000 * kUs);
  EXPECT_EQ(times.size(), 1u);
  EXPECT_EQ(readByte(0x45), 0);
}

}  // namespace
}  // namespace vorkel::testing
