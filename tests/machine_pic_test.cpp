/*
 * Pins the power-on mask registers: 0xF8 leaves IRQ 0, 1 and 2 open.
 */
#include <gtest/gtest.h>

#include "machine/pic.h"

namespace vorkel::machine {
namespace {

TEST(PicPair, PowerOnMasksLeaveTimerKeyboardAndCascadeOpen) {
  PicPair pic;
  EXPECT_EQ(pic.master.imr, 0xF8);
  EXPECT_EQ(pic.slave.imr, 0xFF);
}

}  // namespace
}  // namespace vorkel::machine
