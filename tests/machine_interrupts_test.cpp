// The interrupt model of the virtual PC: controllers, timer rate, nesting,
// masking and the restore at program exit.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "machine/clock.h"
#include "machine/pic.h"
#include "tests/test_host.h"

namespace vorkel::machine {
namespace {

using testing::AttachedPc;

TEST(Clock, ConversionsAreExactInverse) {
  constexpr Rate pit{kPitClockNumerator, kPitClockDenominator};
  for (std::uint64_t n : {1ull, 12ull, 39772ull, 1193182ull, 1000000000ull}) {
    const VirtualTime t = timeOfCount(n, pit);
    EXPECT_EQ(countAt(t, pit), n);
    EXPECT_EQ(countAt(t - 1, pit), n - 1);
  }
}

TEST(PicPair, FullyNestedPriorityWithSlaveOnIrq2) {
  PicPair pic;
  pic.master.imr = 0;
  pic.slave.imr = 0;
  for (int irq : {7, 3, 12, 9, 1}) pic.raiseIrq(irq);
  // Priority order 0, 1, 8..15, 3..7; each taken while the earlier are in service.
  std::vector<int> order;
  for (int i = 0; i < 5; ++i) order.push_back(pic.acknowledge());
  EXPECT_EQ(order, (std::vector<int>{1, -1, -1, -1, -1}));
  // A line in service blocks everything of equal and lower priority: EOIs
  // release them one by one.
  order.clear();
  for (int i = 0; i < 5; ++i) {
    pic.writePort(0x20, 0x20);
    const int irq = pic.acknowledge();
    order.push_back(irq);
    if (irq >= 8) pic.writePort(0xA0, 0x20);
  }
  EXPECT_EQ(order, (std::vector<int>{9, 12, 3, 7, -1}));
}

TEST(PicPair, SlaveIrqSetsBothInServiceBits) {
  PicPair pic;
  pic.slave.imr = 0;
  pic.raiseIrq(11);
  ASSERT_EQ(pic.acknowledge(), 11);
  EXPECT_EQ(pic.master.isr, 0x04);
  EXPECT_EQ(pic.slave.isr, 0x08);
}

TEST(PicPair, MaskedRequestWaitsAndIsDeliveredOnce) {
  PicPair pic;
  pic.writePort(0x21, 0xFF);
  pic.raiseIrq(0);
  pic.raiseIrq(0);  // a second edge while pending is the same request
  EXPECT_EQ(pic.acknowledge(), -1);
  pic.writePort(0x21, 0xFE);
  EXPECT_EQ(pic.acknowledge(), 0);
  pic.writePort(0x20, 0x20);
  EXPECT_EQ(pic.acknowledge(), -1);
}

TEST(PicPair, RequestWhileInServiceWaitsForEoi) {
  PicPair pic;
  pic.raiseIrq(0);
  ASSERT_EQ(pic.acknowledge(), 0);
  pic.raiseIrq(0);
  EXPECT_EQ(pic.acknowledge(), -1);
  pic.writePort(0x20, 0x20);
  EXPECT_EQ(pic.acknowledge(), 0);
}

TEST(PicPair, ReadsMaskAndRegistersThroughOcw3) {
  PicPair pic;
  pic.raiseIrq(1);
  pic.writePort(0x20, 0x0A);
  EXPECT_EQ(pic.readPort(0x20), 0x02);  // IRR
  pic.acknowledge();
  pic.writePort(0x20, 0x0B);
  EXPECT_EQ(pic.readPort(0x20), 0x02);  // ISR
  EXPECT_EQ(pic.readPort(0x21), 0xF8);
}

// Counts IRQ 0 handler runs, sending the end of interrupt as a program does.
int timerRuns = 0;
void countingTimerHandler() {
  ++timerRuns;
  platform::outb(0x20, 0x20);
}

void programPit(std::uint16_t divisor) {
  platform::outb(0x43, 0x36);
  platform::outb(0x40, static_cast<std::uint8_t>(divisor));
  platform::outb(0x40, static_cast<std::uint8_t>(divisor >> 8));
}

TEST(Pit, HandlerRunsAtTheProgrammedRateOnTheVirtualClock) {
  struct Case {
    std::uint16_t divisor;
    double rateHz;
  };
  for (const Case c : {Case{39772, 30.0005}, Case{0, 18.2065}, Case{1193, 1000.15}}) {
    AttachedPc pc;
    timerRuns = 0;
    platform::setIrqHandler(0, countingTimerHandler);
    programPit(c.divisor);
    const VirtualTime start = pc->now();
    platform::sti();
    pc->advanceTo(start + 10 * kNsPerSecond);
    EXPECT_NEAR(timerRuns, c.rateHz * 10, 1.0) << "divisor " << c.divisor;
  }
}

TEST(Pit, BiosTickCountAdvancesWhileTheProgramLeavesIrq0Alone) {
  AttachedPc pc;
  platform::sti();
  pc->advanceTo(kNsPerSecond);
  EXPECT_EQ(pc->memory().read32(kBiosTickCount), 18u);
}

// Nesting: a handler that enables interrupts is interrupted by a higher
// priority IRQ and not by a lower one.
std::vector<std::string> events;

void lowPriorityHandler() {  // IRQ 5
  events.push_back("enter 5");
  platform::sti();
  platform::outb(0x80, 0);  // an interrupt point with interrupts on
  events.push_back("leave 5");
  platform::outb(0x20, 0x20);
}
void highPriorityHandler() {  // IRQ 3
  events.push_back("enter 3");
  platform::sti();
  platform::outb(0x80, 0);
  events.push_back("leave 3");
  platform::outb(0x20, 0x20);
}

TEST(InterruptModel, HigherPriorityNestsLowerWaits) {
  AttachedPc pc;
  platform::setIrqHandler(5, lowPriorityHandler);
  platform::setIrqHandler(3, highPriorityHandler);
  platform::setIrqMask(5, false);
  platform::setIrqMask(3, false);
  platform::setIrqMask(0, true);

  events.clear();
  platform::cli();
  pc->raiseIrq(5);
  platform::sti();  // 5 runs; 3 raised inside comes in at its interrupt point
  EXPECT_EQ(events, (std::vector<std::string>{"enter 5", "leave 5"}));

  events.clear();
  platform::setIrqHandler(5, [] {
    events.push_back("enter 5");
    platform::pc().raiseIrq(3);
    platform::sti();
    events.push_back("leave 5");
    platform::outb(0x20, 0x20);
  });
  pc->raiseIrq(5);
  platform::outb(0x80, 0);
  EXPECT_EQ(events, (std::vector<std::string>{"enter 5", "enter 3", "leave 3", "leave 5"}));

  events.clear();
  platform::setIrqHandler(3, [] {
    events.push_back("enter 3");
    platform::pc().raiseIrq(5);
    platform::sti();
    platform::outb(0x80, 0);
    events.push_back("leave 3");
    platform::outb(0x20, 0x20);
  });
  platform::setIrqHandler(5, lowPriorityHandler);
  pc->raiseIrq(3);
  platform::outb(0x80, 0);
  // 5 waits until 3 has sent its end of interrupt and returned.
  EXPECT_EQ(events, (std::vector<std::string>{"enter 3", "leave 3", "enter 5", "leave 5"}));
}

// A late host in real time: every frame takes longer than a timer period on
// the host's clock, and still every period due is delivered as its own tick,
// each after the previous handler has run, as the virtual clock does.
struct LateHost : testing::TestHost {
  VirtualTime hostNow = 0;
  std::optional<VirtualTime> realTimeNow() override { return hostNow; }
};

struct ShowLikeTimer {
  static inline int taken = 0;
  static inline int dropped = 0;
  static inline bool running = false;
  // Ends its interrupt first, then works with port accesses; a tick that
  // comes in meanwhile is counted and dropped, never nested.
  static void handler() {
    if (running) {
      platform::sti();
      platform::outb(0x20, 0x20);
      ++dropped;
      return;
    }
    running = true;
    platform::sti();
    platform::outb(0x20, 0x20);
    ++taken;
    for (int i = 0; i < 50; ++i) platform::outb(0x80, 0);
    running = false;
  }
};

TEST(InterruptModel, RealTimeCatchUpDeliversEveryDueTickInOrder) {
  constexpr std::uint16_t kDivisor = 39772;  // 30 Hz
  struct Case {
    VirtualTime frameNs;  // how long each frame takes on the host
    bool framesWithInterruptsOff;
  };
  for (const Case c : {Case{40'000'000, false}, Case{100'000'000, false}, Case{1'000'000'000, false},
                       Case{100'000'000, true}, Case{5'000'000, false}}) {
    LateHost host;
    PcConfig config;
    config.machine.clock = ClockMode::kRealTime;
    auto pc = assemblePc(config, host);
    platform::attach(*pc);
    ShowLikeTimer::taken = ShowLikeTimer::dropped = 0;
    ShowLikeTimer::running = false;
    platform::cli();
    platform::setIrqHandler(0, ShowLikeTimer::handler);
    programPit(kDivisor);
    const VirtualTime start = pc->now();
    const std::uint64_t raisedBefore = pc->pit().interruptsRaised();
    platform::sti();
    while (host.hostNow < start + 16 * kNsPerSecond) {
      host.hostNow += c.frameNs;  // the frame's drawing took this long
      if (c.framesWithInterruptsOff) {
        // The palette goes out with interrupts off: the late host must not
        // fold the ticks due meanwhile into one request.
        platform::cli();
        for (int i = 0; i < 768; ++i) platform::outb(0x3C9, 0);
        platform::sti();
      }
      pc->presentFrame();
    }
    const auto due = static_cast<int>(pc->pit().interruptsRaised() - raisedBefore);
    EXPECT_GE(due, 479) << "16 s of a 30 Hz timer";
    EXPECT_EQ(ShowLikeTimer::taken, due) << "frames of " << c.frameNs / 1'000'000 << " ms";
    EXPECT_EQ(ShowLikeTimer::dropped, 0) << "frames of " << c.frameNs / 1'000'000 << " ms";
    platform::detach();
  }
}

TEST(InterruptModel, NothingIsTakenWithInterruptsOff) {
  AttachedPc pc;
  timerRuns = 0;
  platform::setIrqHandler(0, countingTimerHandler);
  platform::cli();
  pc->advanceTo(kNsPerSecond);  // 18 ticks due; only one request can be latched
  EXPECT_EQ(timerRuns, 0);
  platform::sti();
  EXPECT_EQ(timerRuns, 1);  // the ticks in between are lost, as on a PC
}

TEST(Platform, ExitProgramRestoresMasksAndVectors) {
  AttachedPc pc;
  const std::uint32_t biosVector = platform::realModeVector(0);
  platform::setIrqMask(1, true);
  platform::setIrqMask(11, false);
  const auto area = platform::staticData(21);
  const std::uint32_t previous = platform::installIrqPassUp(0, countingTimerHandler, area);
  EXPECT_EQ(previous, biosVector);
  EXPECT_NE(platform::realModeVector(0), biosVector);
  EXPECT_EQ(pc->pic().master.imr, 0xFA);
  EXPECT_EQ(pc->pic().slave.imr, 0xF7);
  try {
    platform::exitProgram(0);
  } catch (const ProgramExit& end) {
    EXPECT_EQ(end.status, 0);
  }
  EXPECT_EQ(pc->pic().master.imr, 0xF8);
  EXPECT_EQ(pc->pic().slave.imr, 0xFF);
  EXPECT_EQ(platform::realModeVector(0), biosVector);
}

TEST(Platform, AllocationsAreHandedOutUpwardAndFailWhenFull) {
  machine::PcConfig config;
  config.machine.memoryBytes = (1u << 20) + 0x10000;
  AttachedPc pc(config);
  auto a = platform::allocHigh(0x8000);
  auto b = platform::allocHigh(0x8000);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*b, *a + 0x8000);
  EXPECT_FALSE(platform::allocHigh(1));
  auto low = platform::allocLow(0x2000);
  ASSERT_TRUE(low);
  EXPECT_LT(*low + platform::codeBase(), 0xA0000u);
  EXPECT_FALSE(platform::allocLow(0x100000));
}

TEST(Vga, DacIndexAndComponentCounterAutoIncrement) {
  Vga vga;
  vga.writePort(0x3C8, 254);
  const std::uint8_t writes[] = {1, 2, 3, 0xFF, 5, 6, 7, 8, 9};
  for (std::uint8_t w : writes) vga.writePort(0x3C9, w);
  EXPECT_EQ(vga.palette()[254 * 3 + 0], 1);
  EXPECT_EQ(vga.palette()[255 * 3 + 0], 0x3F);  // only six bits are kept
  EXPECT_EQ(vga.palette()[0], 7);               // the index wraps to 0
  EXPECT_EQ(vga.readPort(0x3C8), 1);
  vga.writePort(0x3C8, 10);  // a new index restarts at red
  vga.writePort(0x3C9, 40);
  EXPECT_EQ(vga.palette()[30], 40);
  vga.writePort(0x3C7, 254);
  EXPECT_EQ(vga.readPort(0x3C9), 1);
  EXPECT_EQ(vga.readPort(0x3C9), 2);
}

TEST(Vga, DacExpansionCoversTheWholeRange) {
  for (int v = 0; v < 64; ++v) {
    const int e = expandDacComponent(static_cast<std::uint8_t>(v));
    EXPECT_EQ(e, (v * 255 + 31) / 63) << v;  // the nearest 8-bit value
  }
  EXPECT_EQ(expandDacComponent(63), 255);
}

TEST(Vga, NarrowingTakesTheNearestLevelAndUndoesTheExpansion) {
  for (int v = 0; v < 64; ++v) EXPECT_EQ(narrowToDacComponent(expandDacComponent(static_cast<std::uint8_t>(v))), v);
  for (int e = 0; e < 256; ++e) {
    const int n = narrowToDacComponent(static_cast<std::uint8_t>(e));
    EXPECT_LE(std::abs(n * 255 - e * 63), 255 / 2 + 1) << e;  // within half a level of e
  }
}

TEST(Keyboard, PortRepeatsTheLastByteUntilANewOneComes) {
  AttachedPc pc;
  pc->keyboard().pressKey(pc->now(), scancode::kEscape);
  platform::outb(0x80, 0);
  EXPECT_EQ(platform::inb(0x60), 0x01);
  EXPECT_EQ(platform::inb(0x60), 0x81);
  EXPECT_EQ(platform::inb(0x60), 0x81);
}

TEST(PortBus, UnclaimedPortsReadFFAndIgnoreWrites) {
  AttachedPc pc;
  platform::outb(0x2F8, 0x12);
  EXPECT_EQ(platform::inb(0x2F8), 0xFF);
  EXPECT_EQ(platform::inw(0x2F8), 0xFFFF);
}

}  // namespace
}  // namespace vorkel::machine
