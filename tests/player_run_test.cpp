// The player run as the show runs it: vorkel-play's poll on IRQ 0 at 30 Hz,
// given back whole, a tick that comes during a poll dropped, and the
// UltraSound's voices centred.
#include <gtest/gtest.h>

#include "machine/gf1.h"
#include "machine/gf1_ports.h"
#include "machine/pc.h"
#include "player/player.h"
#include "player/player_run.h"
#include "player/player_state.h"
#include "tests/test_host.h"

namespace vorkel::player {
namespace {

using testing::AttachedPc;
constexpr machine::VirtualTime kMillisecond = 1'000'000;

class PollTimerTest : public ::testing::Test {
 protected:
  void SetUp() override { resetPlayerState(); }
  void TearDown() override { resetPlayerState(); }
  AttachedPc pc_;
};

TEST_F(PollTimerTest, PollsThirtyTimesASecondAndGivesIrq0BackAsItWas) {
  const std::uint32_t biosVector = platform::realModeVector(0);
  hookPollTimer();
  EXPECT_EQ(pc_->pit().divisor(), TIMER_DIVISOR);
  const auto handler = platform::getIrqHandler(0);
  ASSERT_NE(handler.target<void (*)()>(), nullptr);
  EXPECT_EQ(*handler.target<void (*)()>(), &pollInterrupt);
  EXPECT_NE(platform::realModeVector(0), biosVector) << "the real-mode pass-up";
  EXPECT_TRUE(platform::interruptsEnabled());
  const std::uint64_t raised = pc_->pit().interruptsRaised();
  pc_->advanceTo(pc_->now() + 1000 * kMillisecond);
  EXPECT_EQ(pc_->pit().interruptsRaised() - raised, 30u);
  EXPECT_EQ(pc_->pic().master.isr, 0) << "every poll sent its end of interrupt";
  EXPECT_EQ(pollTimerState.droppedTicks, 0u);

  unhookPollTimer();
  EXPECT_EQ(pc_->pit().divisor(), 65536u) << "a count of 0: 18.2 Hz";
  EXPECT_EQ(platform::realModeVector(0), biosVector);
  EXPECT_EQ(platform::getIrqHandler(0).target<void (*)()>(), nullptr) << "the handler from before the hook";
  EXPECT_TRUE(platform::interruptsEnabled());
  pc_->advanceTo(pc_->now() + 1000 * kMillisecond);
  EXPECT_EQ(pc_->pic().master.isr, 0);
  EXPECT_EQ(pc_->pic().master.irr & 1, 0) << "later interrupts are still taken";
}

// The poll sends its end of interrupt first, so a tick that falls due while
// the last still works comes in, and is counted and dropped.
TEST_F(PollTimerTest, ATickArrivingDuringAPollIsDroppedNotNested) {
  hookPollTimer();
  pollTimerState.polling = true;  // as if a poll were still under way
  const machine::VirtualTime first = pc_->pit().nextEventTime();
  pc_->advanceTo(first + 50 * kMillisecond);
  EXPECT_EQ(pollTimerState.droppedTicks, 2u);
  EXPECT_EQ(pc_->pic().master.isr, 0);
  pollTimerState.polling = false;
  pc_->advanceTo(first + 70 * kMillisecond);
  EXPECT_EQ(pollTimerState.droppedTicks, 2u);
  EXPECT_FALSE(pollTimerState.polling);
  unhookPollTimer();
}

TEST(UltraSoundCentre, EveryOneOfTheSixteenVoicesGoesToPanEight) {
  machine::PcConfig config;
  AttachedPc pc(config);
  machine::Gf1* gf1 = machine::ultraSoundAt(*pc, config.ultraSound.port);
  ASSERT_NE(gf1, nullptr);
  for (std::uint8_t v = 0; v < 18; ++v) {
    platform::outb(config.ultraSound.port + gf1::port::kVoiceSelect, v);
    platform::outb(config.ultraSound.port + gf1::port::kRegisterSelect, gf1::reg::kPan);
    platform::outb(config.ultraSound.port + gf1::port::kDataHigh, 3);
  }
  centreUltraSoundVoices(config.ultraSound.port);
  for (std::uint8_t v = 0; v < 16; ++v) EXPECT_EQ(gf1->voice(v).pan, 8) << "voice " << int{v};
  EXPECT_EQ(gf1->voice(16).pan, 3) << "voices beyond the player's 16 keep theirs";
  EXPECT_TRUE(platform::interruptsEnabled());
}

}  // namespace
}  // namespace vorkel::player
