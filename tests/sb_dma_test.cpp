// The 8237 model as the DSP and the driver use it: the byte flip-flop,
// base and current registers, masking, auto-initialise and the 64 KB page;
// and the PC's own controller, there from power-on whatever cards it has.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "machine/dma8237.h"
#include "machine/pc.h"

namespace vorkel::machine {
namespace {

constexpr std::uint16_t kAddress1 = 0x02;
constexpr std::uint16_t kCount1 = 0x03;
constexpr std::uint16_t kSingleMask = 0x0A;
constexpr std::uint16_t kMode = 0x0B;
constexpr std::uint16_t kClearFlipFlop = 0x0C;
constexpr std::uint16_t kMasterClear = 0x0D;
constexpr std::uint16_t kPage1 = 0x83;
constexpr std::uint8_t kReadAutoInit = 0x59;  // channel 1, memory to device, auto-initialise, single
constexpr std::uint8_t kReadOnce = 0x49;      // the same without auto-initialise

class Dma : public ::testing::Test {
 protected:
  Dma() : memory(0x40000), dma(memory) {
    for (std::uint32_t a = 0; a < memory.size(); ++a) memory.write8(a, static_cast<std::uint8_t>(a * 7 + (a >> 8)));
  }

  // What the driver does: mask, mode, flip-flop, address, page, count, unmask.
  void program(std::uint32_t physical, std::uint16_t countMinus1, std::uint8_t mode) {
    dma.writePort(kSingleMask, 0x05);
    dma.writePort(kMode, mode);
    dma.writePort(kClearFlipFlop, 0xFF);
    dma.writePort(kAddress1, static_cast<std::uint8_t>(physical));
    dma.writePort(kAddress1, static_cast<std::uint8_t>(physical >> 8));
    dma.writePort(kPage1, static_cast<std::uint8_t>(physical >> 16));
    dma.writePort(kCount1, static_cast<std::uint8_t>(countMinus1));
    dma.writePort(kCount1, static_cast<std::uint8_t>(countMinus1 >> 8));
    dma.writePort(kSingleMask, 0x01);
  }

  std::uint16_t readAddress() {
    const std::uint8_t lo = dma.readPort(kAddress1);
    return static_cast<std::uint16_t>(lo | dma.readPort(kAddress1) << 8);
  }

  std::vector<std::uint8_t> pull(std::size_t n) {
    std::vector<std::uint8_t> out(n, 0);
    out.resize(dma.transferToDevice(1, out));
    return out;
  }

  std::uint8_t at(std::uint32_t a) const { return memory.read8(a); }

  Memory memory;
  Dma8237 dma;
};

TEST_F(Dma, FlipFlopTransitionTable) {
  enum Op { kReadAddr, kWriteAddr, kReadCount, kWriteCount, kClear, kMaster, kMask, kModeWrite, kPage, kStatus };
  struct Row {
    bool highBefore;
    Op op;
    bool highAfter;
  };
  // Every access to an address or count register toggles; 0Ch and 0Dh
  // clear; the other registers leave it alone.
  const Row rows[] = {
      {false, kReadAddr, true},  {true, kReadAddr, false},  {false, kWriteAddr, true},  {true, kWriteAddr, false},
      {false, kReadCount, true}, {true, kReadCount, false}, {false, kWriteCount, true}, {true, kWriteCount, false},
      {false, kClear, false},    {true, kClear, false},     {false, kMaster, false},    {true, kMaster, false},
      {false, kMask, false},     {true, kMask, true},       {false, kModeWrite, false}, {true, kModeWrite, true},
      {false, kPage, false},     {true, kPage, true},       {false, kStatus, false},    {true, kStatus, true},
  };
  for (const Row& r : rows) {
    dma.writePort(kClearFlipFlop, 0);
    if (r.highBefore) dma.readPort(0x00);  // channel 0's address: one access
    ASSERT_EQ(dma.flipFlopHigh(), r.highBefore);
    switch (r.op) {
      case kReadAddr: dma.readPort(kAddress1); break;
      case kWriteAddr: dma.writePort(kAddress1, 0x12); break;
      case kReadCount: dma.readPort(kCount1); break;
      case kWriteCount: dma.writePort(kCount1, 0x34); break;
      case kClear: dma.writePort(kClearFlipFlop, 0); break;
      case kMaster: dma.writePort(kMasterClear, 0); break;
      case kMask: dma.writePort(kSingleMask, 0x01); break;
      case kModeWrite: dma.writePort(kMode, kReadAutoInit); break;
      case kPage: dma.writePort(kPage1, 0x02); break;
      case kStatus: dma.readPort(0x08); break;
    }
    EXPECT_EQ(dma.flipFlopHigh(), r.highAfter) << "row with op " << r.op << " from " << r.highBefore;
  }
}

TEST_F(Dma, WritesGoToBaseAndCurrentInFlipFlopOrder) {
  program(0x2ABCD, 0x0FFF, kReadAutoInit);
  const auto& c = dma.channel(1);
  EXPECT_EQ(c.baseAddress, 0xABCD);
  EXPECT_EQ(c.currentAddress, 0xABCD);
  EXPECT_EQ(c.baseCount, 0x0FFF);
  EXPECT_EQ(c.currentCount, 0x0FFF);
  EXPECT_EQ(c.page, 0x02);
  EXPECT_FALSE(c.masked);
  // With the flip-flop high, a lone write lands in the high byte.
  dma.writePort(kClearFlipFlop, 0);
  dma.readPort(kAddress1);
  dma.writePort(kAddress1, 0x55);
  EXPECT_EQ(dma.channel(1).baseAddress, 0x55CD);
  EXPECT_FALSE(dma.flipFlopHigh());
}

TEST_F(Dma, CurrentAddressFollowsTheTransferAndReadsInPairs) {
  program(0x10000 + 0x1000, 0x0FFF, kReadAutoInit);
  EXPECT_EQ(pull(0x123).size(), 0x123u);
  EXPECT_EQ(readAddress(), 0x1123);
  EXPECT_EQ(dma.channel(1).currentCount, 0x0FFF - 0x123);
  EXPECT_FALSE(dma.flipFlopHigh());  // a pair leaves it low again
}

TEST_F(Dma, AutoInitialiseWrapsToTheBaseAndSetsTerminalCount) {
  program(0x1000, 3, kReadAutoInit);
  const std::vector<std::uint8_t> got = pull(10);
  const std::vector<std::uint8_t> want = {at(0x1000), at(0x1001), at(0x1002), at(0x1003), at(0x1000),
                                          at(0x1001), at(0x1002), at(0x1003), at(0x1000), at(0x1001)};
  EXPECT_EQ(got, want);
  EXPECT_EQ(dma.channel(1).currentAddress, 0x1002);
  EXPECT_EQ(dma.channel(1).currentCount, 1);
  EXPECT_FALSE(dma.channel(1).masked);
  EXPECT_EQ(dma.readPort(0x08) & 0x02, 0x02);  // terminal count of channel 1
  EXPECT_EQ(dma.readPort(0x08) & 0x02, 0x00);  // cleared by the read
}

TEST_F(Dma, WithoutAutoInitialiseTheChannelMasksItselfAtTerminalCount) {
  program(0x1000, 3, kReadOnce);
  EXPECT_EQ(pull(10).size(), 4u);
  EXPECT_TRUE(dma.channel(1).masked);
  EXPECT_EQ(dma.channel(1).currentCount, 0xFFFF);
  EXPECT_EQ(dma.channel(1).currentAddress, 0x1004);
  EXPECT_TRUE(pull(1).empty());
}

TEST_F(Dma, AddressWrapsInsideItsPage) {
  program(0x2FFFE, 3, kReadAutoInit);
  const std::vector<std::uint8_t> want = {at(0x2FFFE), at(0x2FFFF), at(0x20000), at(0x20001)};
  EXPECT_EQ(pull(4), want);
  EXPECT_EQ(dma.channel(1).page, 0x02);
}

TEST_F(Dma, MaskedChannelTransfersNothing) {
  program(0x1000, 0x0FFF, kReadAutoInit);
  dma.writePort(kSingleMask, 0x05);
  EXPECT_TRUE(pull(16).empty());
  EXPECT_EQ(dma.channel(1).currentAddress, 0x1000);
  dma.writePort(kSingleMask, 0x01);
  EXPECT_EQ(pull(16).size(), 16u);
  // The all-masks register and master clear reach channel 1 too.
  dma.writePort(0x0F, 0x02);
  EXPECT_FALSE(dma.ready(1));
  dma.writePort(0x0E, 0);
  EXPECT_TRUE(dma.ready(1));
  dma.writePort(kMasterClear, 0);
  EXPECT_FALSE(dma.ready(1));
}

TEST_F(Dma, DecrementModeWalksDown) {
  program(0x1003, 3, kReadOnce | 0x20);
  const std::vector<std::uint8_t> want = {at(0x1003), at(0x1002), at(0x1001), at(0x1000)};
  EXPECT_EQ(pull(8), want);
}

// The controller is the PC's, not a card's: it answers at its ports with or
// without a Sound Blaster, and the card that is installed pulls its bytes
// from that same controller.
TEST(PcDma, AnswersAtItsPortsInEveryCardConfiguration) {
  struct Case {
    const char* name;
    bool soundBlaster;
    bool ultraSound;
  };
  const Case cases[] = {{"both cards", true, true},
                        {"Sound Blaster only", true, false},
                        {"UltraSound only", false, true},
                        {"no card", false, false}};
  for (const Case& c : cases) {
    PcConfig config;
    config.soundBlaster.installed = c.soundBlaster;
    config.ultraSound.installed = c.ultraSound;
    MachineHost host;
    auto pc = assemblePc(config, host);
    EXPECT_TRUE(pc->dma().channel(1).masked) << c.name << ": power-on masks every channel";
    pc->out8(kClearFlipFlop, 0);
    pc->out8(kAddress1, 0x34);
    pc->out8(kAddress1, 0x12);
    pc->out8(kPage1, 0x05);
    pc->out8(kSingleMask, 0x01);
    const std::uint8_t lo = pc->in8(kAddress1);
    EXPECT_EQ(lo | pc->in8(kAddress1) << 8, 0x1234) << c.name;
    EXPECT_EQ(pc->in8(kPage1), 0x05) << c.name;
    EXPECT_FALSE(pc->dma().channel(1).masked) << c.name;
    EXPECT_EQ(pc->in8(0x80), 0xFF) << c.name << ": the diagnostic port is no page register here";
  }
}

}  // namespace
}  // namespace vorkel::machine
