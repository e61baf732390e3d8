// The Sound Blaster Pro model on the virtual clock, driven through its ports
// as a program drives it: reset timing, status bits, commands, DMA blocks
// with their interrupts, the output stream.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "machine/dma8237.h"
#include "machine/machine.h"
#include "machine/pc.h"
#include "machine/sb_dsp.h"

namespace vorkel::machine {
namespace {

constexpr std::uint16_t kBase = 0x220;
constexpr std::uint16_t kReset = kBase + 0x06;
constexpr std::uint16_t kReadData = kBase + 0x0A;
constexpr std::uint16_t kWrite = kBase + 0x0C;
constexpr std::uint16_t kReadStatus = kBase + 0x0E;
constexpr std::uint16_t kMixerIndex = kBase + 0x04;
constexpr std::uint16_t kMixerData = kBase + 0x05;
constexpr int kIrq = 7;
constexpr VirtualTime kUs = kNsPerMicrosecond;
constexpr std::uint32_t kRing = 0x20000;  // physical address of the test's DMA ring
constexpr std::uint16_t kUnusedPort = 0x80;

struct AudioHost : MachineHost {
  struct Batch {
    VirtualTime first;  // when its first byte fell due
    VirtualTime at;     // the machine's clock as the batch came
    std::size_t bytes;
  };
  std::vector<std::uint8_t> audio;
  std::vector<AudioFormat> formats;
  const Machine* machine = nullptr;
  std::vector<Batch> batches;
  void consoleWrite(std::string_view) override {}
  std::optional<std::uint8_t> readConsoleKey(Machine&) override { return std::nullopt; }
  void audioOutput(const AudioFormat& format, std::span<const std::uint8_t> bytes, VirtualTime first) override {
    batches.push_back({first, machine ? machine->now() : 0, bytes.size()});
    if (formats.empty() || !(formats.back() == format)) formats.push_back(format);
    audio.insert(audio.end(), bytes.begin(), bytes.end());
  }
};

class Dsp : public ::testing::Test {
 protected:
  Dsp() {
    PcConfig config;
    config.ultraSound.installed = false;
    pc = assemblePc(config, host);
    host.machine = pc.get();
    sb = dynamic_cast<SoundBlasterPro*>(pc->ports().owner(kWrite));
    dma = &pc->dma();
    for (std::uint32_t i = 0; i < 0x1000; ++i) pc->memory().write8(kRing + i, static_cast<std::uint8_t>(i * 3 + 1));
    pc->setIrqHandler(kIrq, [this] {
      irqTimes.push_back(pc->now());
      if (ackInHandler) pc->in8(kReadStatus);
      pc->out8(0x20, 0x20);
    });
    pc->out8(0x21, pc->in8(0x21) & ~(1 << kIrq));
    pc->sti();
  }

  void write(std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) pc->out8(kWrite, b);
  }
  void resetDsp() {
    pc->out8(kReset, 1);
    pc->out8(kReset, 0);
    pc->advanceTo(pc->now() + 30 * kUs);
    pc->in8(kReadData);
  }
  // Channel 1 over `bytes` bytes of the ring.
  void programDma(std::uint16_t bytes, std::uint8_t mode = 0x59) {
    pc->out8(0x0A, 0x05);
    pc->out8(0x0B, mode);
    pc->out8(0x0C, 0xFF);
    pc->out8(0x02, static_cast<std::uint8_t>(kRing));
    pc->out8(0x02, static_cast<std::uint8_t>(kRing >> 8));
    pc->out8(0x83, static_cast<std::uint8_t>(kRing >> 16));
    pc->out8(0x03, static_cast<std::uint8_t>(bytes - 1));
    pc->out8(0x03, static_cast<std::uint8_t>((bytes - 1) >> 8));
    pc->out8(0x0A, 0x01);
  }
  // Sets the time constant; returns the time the sample timer starts from.
  VirtualTime timeConstant(std::uint8_t tc) {
    pc->out8(kWrite, 0x40);
    const VirtualTime t = pc->now();
    pc->out8(kWrite, tc);
    return t;
  }
  void run(VirtualTime span) { pc->advanceTo(pc->now() + span); }
  // Time passing as a program's own port accesses pass it, 1 us each, at a
  // port nothing answers: the card is never asked to catch up.
  void busAccesses(VirtualTime span) {
    for (const VirtualTime end = pc->now() + span; pc->now() < end;) pc->out8(kUnusedPort, 0);
  }
  // Bytes of a transfer started by a command byte written at `started` that
  // are due by `t`, at tc's rate from `origin`.
  static std::uint64_t bytesDue(VirtualTime origin, VirtualTime started, VirtualTime t, VirtualTime period) {
    return (t - origin) / period - (started - origin) / period;
  }
  std::uint8_t ring(std::uint32_t i) const { return pc->memory().read8(kRing + (i % 0x1000)); }

  // Declared before pc, so it is destroyed after the machine that delivers output to it.
  AudioHost host;
  std::unique_ptr<Machine> pc;
  SoundBlasterPro* sb = nullptr;
  Dma8237* dma = nullptr;
  std::vector<VirtualTime> irqTimes;
  bool ackInHandler = true;
};

TEST_F(Dsp, ResetAnswersAaTwentyMicrosecondsAfterRelease) {
  pc->out8(kReset, 1);
  const VirtualTime released = pc->now();
  pc->out8(kReset, 0);
  std::optional<VirtualTime> ready;
  for (int i = 0; i < 100 && !ready; ++i) {
    // The clock is read before the port, giving the time at which the poll began; the access
    // itself would add to it.
    const VirtualTime t = pc->now();
    if (pc->in8(kReadStatus) & 0x80) ready = t;
  }
  ASSERT_TRUE(ready);
  EXPECT_EQ(*ready - released, 20 * kUs);
  EXPECT_EQ(pc->in8(kReadData), 0xAA);
  EXPECT_EQ(pc->in8(kReadStatus) & 0x80, 0);
  EXPECT_EQ(pc->in8(kReadData), 0xAA);  // nothing new: the last byte again
  EXPECT_FALSE(sb->speakerOn());
  EXPECT_EQ(sb->timeConstant(), 0x9C);
}

// Bit 7 of the write status is up while reset is held and drops on release, before the AAh is due.
// In high-speed mode it is up again, and D1h and E1h have no effect: the speaker stays off and no
// version bytes arrive.
TEST_F(Dsp, WriteStatusIsBusyInResetAndInHighSpeedMode) {
  resetDsp();
  EXPECT_EQ(pc->in8(kWrite) & 0x80, 0);
  pc->out8(kReset, 1);
  EXPECT_NE(pc->in8(kWrite) & 0x80, 0);
  pc->out8(kReset, 0);
  EXPECT_EQ(pc->in8(kWrite) & 0x80, 0);
  pc->advanceTo(pc->now() + 30 * kUs);
  pc->in8(kReadData);

  programDma(0x1000);
  write({0x48, 0xFF, 0x0F, 0x90});
  EXPECT_TRUE(sb->highSpeed());
  EXPECT_NE(pc->in8(kWrite) & 0x80, 0);
  // Commands go unheard until the next reset.
  write({0xD1, 0xE1});
  EXPECT_FALSE(sb->speakerOn());
  EXPECT_EQ(pc->in8(kReadStatus) & 0x80, 0);
  resetDsp();
  EXPECT_FALSE(sb->highSpeed());
  EXPECT_EQ(pc->in8(kWrite) & 0x80, 0);
  EXPECT_EQ(sb->transfer(), SoundBlasterPro::Transfer::kNone);
}

// E1h gives two bytes, 3 and 0. E0h gives the complement of its parameter: 5Ah comes back as A5h.
// D8h reports the speaker, FFh after D1h and 00h after D3h.
TEST_F(Dsp, CommandsWithAnswers) {
  resetDsp();
  struct Row {
    std::vector<std::uint8_t> command;
    std::vector<std::uint8_t> answer;
  };
  const Row rows[] = {
      {{0xE1}, {0x03, 0x00}},
      {{0xE0, 0x5A}, {0xA5}},
      {{0xD1, 0xD8}, {0xFF}},
      {{0xD3, 0xD8}, {0x00}},
  };
  for (const Row& r : rows) {
    for (std::uint8_t b : r.command) pc->out8(kWrite, b);
    for (std::uint8_t want : r.answer) {
      ASSERT_NE(pc->in8(kReadStatus) & 0x80, 0);
      EXPECT_EQ(pc->in8(kReadData), want);
    }
    EXPECT_EQ(pc->in8(kReadStatus) & 0x80, 0);
  }
}

TEST_F(Dsp, SingleCycleBlockPlaysItsBytesAndInterruptsOnTheLastOne) {
  resetDsp();
  const VirtualTime origin = timeConstant(0xD3);  // 45 us a byte
  write({0xD1});
  programDma(0x1000);
  write({0x14, 9});
  // The last length byte starts the block, so it is sent apart from the others to find its time.
  // The length is 9 + 1 = 10 bytes.
  pc->out8(kWrite, 0);
  const VirtualTime started = pc->now() - kUs;  // the last parameter byte
  run(2000 * kUs);
  // The timer runs from the time constant, not from the command, so the first byte falls on the
  // next tick. If the block starts 13 microseconds after origin, 13 / 45 + 1 is tick 1, and the
  // tenth byte with its interrupt comes at tick 10, 450 microseconds after origin.
  const std::uint64_t first = (started - origin) / (45 * kUs) + 1;
  ASSERT_EQ(irqTimes.size(), 1u);
  EXPECT_EQ(irqTimes[0], origin + (first + 9) * 45 * kUs);
  EXPECT_EQ(sb->bytesPlayed(), 10u);
  EXPECT_EQ(sb->transfer(), SoundBlasterPro::Transfer::kNone);
  ASSERT_EQ(host.audio.size(), 10u);
  for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(host.audio[i], ring(i));
  EXPECT_EQ(dma->channel(1).currentAddress, static_cast<std::uint16_t>(kRing + 10));
  ASSERT_EQ(host.formats.size(), 1u);
  EXPECT_TRUE((host.formats[0] == AudioFormat{Rate{1'000'000, 45}, 1, 8}));
}

// Each batch comes with the time its first byte fell due on the sample
// timer: bytes played one tick after the other follow on from batch to
// batch, however the host is handed them (here at odd moments, in stereo
// in the middle of a frame too); bytes after idle ticks (between two
// single-cycle blocks, after a pause) begin a batch at their own tick.
TEST_F(Dsp, EachBatchCarriesTheTimeItsFirstByteFellDue) {
  for (const bool stereo : {false, true}) {
    SCOPED_TRACE(stereo ? "stereo" : "mono");
    pc->out8(kMixerIndex, 0x0E);
    pc->out8(kMixerData, stereo ? 0x22 : 0x20);
    resetDsp();
    sb->flushOutput();
    host.batches.clear();
    const VirtualTime origin = timeConstant(0xD3);  // 45 us a byte
    const VirtualTime tick = 45 * kUs;
    // The tick of the first byte of a transfer started by the port write
    // just made.
    const auto firstTick = [&] { return origin + ((pc->now() - kUs - origin) / tick + 1) * tick; };
    write({0xD1});
    programDma(0x1000);
    std::vector<VirtualTime> starts;  // where a batch must begin after idle ticks
    for (int block = 0; block < 2; ++block) {
      write({0x14, 9, 0});
      starts.push_back(firstTick());
      run(17 * tick + 3 * kUs);
    }
    write({0x48, 0xFF, 0x0F, 0x1C});  // auto-initialise: 4096-byte blocks without a pause
    starts.push_back(firstTick());
    for (int i = 0; i < 20; ++i) {
      run(333 * kUs + 17 * kUs * i);
      sb->flushOutput();
    }
    run(7 * tick);  // bytes the host has not been handed yet when the pause comes
    write({0xD0});
    run(50 * tick);
    write({0xD4});
    starts.push_back(firstTick());
    run(3 * 4096 * tick);
    sb->flushOutput();

    ASSERT_GT(host.batches.size(), 20u);
    std::size_t at = 0;
    for (std::size_t i = 0; i < host.batches.size(); ++i) {
      const AudioHost::Batch& b = host.batches[i];
      if (at < starts.size() && b.first == starts[at]) {
        ++at;
        continue;
      }
      ASSERT_GT(i, 0u);
      const AudioHost::Batch& before = host.batches[i - 1];
      EXPECT_EQ(b.first, before.first + before.bytes * tick) << "batch " << i;
    }
    EXPECT_EQ(at, starts.size()) << "a batch at each start";
  }
}

// The interrupt controller responds to a rising edge. The handler sends its end of interrupt but
// does not read the status port, so the second and third blocks end without a new interrupt; one
// read lowers the line and the next block is heard again.
TEST_F(Dsp, InterruptLineStaysUpUntilAcknowledged) {
  ackInHandler = false;
  resetDsp();
  timeConstant(0xD3);
  programDma(0x1000);
  write({0x48, 99, 0, 0x1C});  // auto-initialise, 100-byte blocks
  run(100 * 45 * kUs * 3);
  EXPECT_EQ(irqTimes.size(), 1u);  // no new edge while the line is up
  pc->in8(kReadStatus);
  run(100 * 45 * kUs);
  EXPECT_EQ(irqTimes.size(), 2u);
}

TEST_F(Dsp, AutoInitRepeatsBlocksUntilExitAutoInit) {
  resetDsp();
  timeConstant(0xD3);
  programDma(0x1000);
  write({0x48, 99, 0, 0x1C});
  // The extra 20 microseconds step past the third interrupt while staying well inside the fourth
  // block, which DAh then lets finish: 4 * 100 = 400 bytes.
  run(100 * 45 * kUs * 3 + 20 * kUs);
  ASSERT_EQ(irqTimes.size(), 3u);
  EXPECT_EQ(irqTimes[1] - irqTimes[0], 100 * 45 * kUs);
  EXPECT_EQ(irqTimes[2] - irqTimes[1], 100 * 45 * kUs);
  write({0xDA});
  run(100 * 45 * kUs * 3);
  EXPECT_EQ(irqTimes.size(), 4u);  // the running block ends with its interrupt, then nothing
  EXPECT_EQ(sb->transfer(), SoundBlasterPro::Transfer::kNone);
  EXPECT_EQ(sb->bytesPlayed(), 400u);
}

TEST_F(Dsp, HighSpeedUsesTheLengthLastGivenBy14h) {
  resetDsp();
  timeConstant(0xD3);
  // The DMA channel is still masked here, so neither block can move bytes before 90h takes over.
  // The interrupts that follow are 32 * 45 = 1440 microseconds apart.
  write({0x48, 0x0F, 0x00});  // 16
  write({0x14, 0x1F, 0x00});  // 32: replaces both the length and the running block
  programDma(0x1000);
  write({0x90});
  EXPECT_EQ(sb->blockLength(), 32u);
  run(32 * 45 * kUs * 4 + 50 * kUs);
  ASSERT_GE(irqTimes.size(), 3u);
  EXPECT_EQ(irqTimes[1] - irqTimes[0], 32 * 45 * kUs);
}

TEST_F(Dsp, ByteRateIsExactOverLongRuns) {
  for (const std::uint8_t tc : {0xD3, 0x9C, 0xE9}) {
    resetDsp();
    // Output still held from the round before is pushed out first and then discarded, so audio
    // begins with this round's first byte. bytesPlayed is not cleared by a reset, hence
    // startBytes.
    sb->flushOutput();
    host.audio.clear();
    const std::uint64_t startBytes = sb->bytesPlayed();
    const VirtualTime origin = timeConstant(tc);
    write({0xD1});
    programDma(0x1000);
    write({0x48, 0xFF, 0x0F, 0x1C});
    pc->advanceTo(origin + 10 * kNsPerSecond);
    const std::uint64_t before = sb->bytesPlayed();
    pc->advanceTo(origin + 20 * kNsPerSecond);
    // One byte on every tick of the (256 - tc) us timer, none lost or added.
    const std::uint64_t period = (256 - tc) * kUs;
    // Each quotient is rounded down by itself, as ticks are counted from origin. For E9h the
    // period is 23 microseconds: 869565 - 434782 = 434783 bytes, which dividing ten seconds alone
    // would miss by one.
    EXPECT_EQ(sb->bytesPlayed() - before, 20 * kNsPerSecond / period - 10 * kNsPerSecond / period) << int(tc);
    sb->flushOutput();
    ASSERT_EQ(host.audio.size(), sb->bytesPlayed() - startBytes);
    // Walks to the first mismatch and compares its index with the size, so a failure tells where
    // the stream went wrong.
    std::size_t i = 0;
    while (i < host.audio.size() && host.audio[i] == ring(static_cast<std::uint32_t>(i))) ++i;
    EXPECT_EQ(i, host.audio.size()) << "first byte that is not the ring's";
  }
}

TEST_F(Dsp, SpeakerOffPlaysSilenceWhileTheDmaRunsOn) {
  resetDsp();
  timeConstant(0xD3);
  programDma(0x1000);
  write({0x14, 19, 0});
  run(25 * 45 * kUs);
  ASSERT_EQ(host.audio.size(), 20u);
  // 80h is the middle of the unsigned 8-bit range, which is silence.
  for (std::uint8_t b : host.audio) EXPECT_EQ(b, 0x80);
  EXPECT_EQ(dma->channel(1).currentAddress, static_cast<std::uint16_t>(kRing + 20));
  write({0xD1, 0x14, 19, 0});
  run(25 * 45 * kUs);
  ASSERT_EQ(host.audio.size(), 40u);
  // The DMA is not programmed again between the two blocks, so the second goes on at byte 20,
  // after the 20 that were fetched in silence.
  EXPECT_EQ(host.audio[20], ring(20));
}

TEST_F(Dsp, MaskedChannelMakesTheDspWaitWithoutLosingBytes) {
  resetDsp();
  timeConstant(0xD3);
  write({0xD1});
  programDma(0x1000);
  write({0x48, 0xFF, 0x0F, 0x1C});
  run(100 * 45 * kUs);
  const std::uint64_t before = sb->bytesPlayed();
  pc->out8(0x0A, 0x05);
  run(200 * 45 * kUs);
  // One byte may still come out after masking, if it was already fetched.
  EXPECT_LE(sb->bytesPlayed() - before, 1u);
  const std::uint64_t stalled = sb->bytesPlayed();
  pc->out8(0x0A, 0x01);
  run(10 * 45 * kUs);
  EXPECT_GE(sb->bytesPlayed(), stalled + 10);
  sb->flushOutput();
  // An unbroken match with the ring across the stall shows that bytes were delayed and not
  // skipped.
  for (std::size_t i = 0; i < host.audio.size(); ++i)
    ASSERT_EQ(host.audio[i], ring(static_cast<std::uint32_t>(i))) << i;
}

TEST_F(Dsp, PauseHoldsTheTransferAndContinueResumesIt) {
  resetDsp();
  timeConstant(0xD3);
  programDma(0x1000);
  write({0x48, 0xFF, 0x0F, 0x1C});
  run(50 * 45 * kUs);
  write({0xD0});
  const std::uint64_t held = sb->bytesPlayed();
  run(100 * 45 * kUs);
  EXPECT_EQ(sb->bytesPlayed(), held);
  write({0xD4});
  run(100 * 45 * kUs);
  // 99 and not 100, because the resumed transfer has to wait for the next sample tick.
  EXPECT_GE(sb->bytesPlayed(), held + 99);
}

// The DSP still takes a byte every 45 microseconds, but two make a frame, so the format is 90
// microseconds a frame with two channels. The 4096 bytes are 2048 frames.
TEST_F(Dsp, StereoBitPairsTheBytesAtHalfTheRate) {
  pc->out8(kMixerIndex, 0x0E);
  pc->out8(kMixerData, 0x22);
  EXPECT_TRUE(sb->stereo());
  EXPECT_EQ(pc->in8(kMixerData), 0x22);
  resetDsp();
  EXPECT_TRUE(sb->stereo());  // a DSP reset leaves the mixer alone
  timeConstant(0xD3);
  write({0xD1});
  programDma(0x1000);
  write({0x14, 0xFF, 0x0F});
  run(4096 * 45 * kUs + kNsPerSecond / 100);
  ASSERT_EQ(host.formats.size(), 1u);
  EXPECT_TRUE((host.formats[0] == AudioFormat{Rate{1'000'000, 90}, 2, 8}));
  ASSERT_EQ(host.audio.size(), 4096u);
  EXPECT_EQ(host.audio[0], ring(0));  // the left byte of frame 0
  EXPECT_EQ(host.audio[1], ring(1));
  // Writing mixer register 0 resets the mixer: mono again.
  pc->out8(kMixerIndex, 0x00);
  pc->out8(kMixerData, 0x00);
  EXPECT_FALSE(sb->stereo());
}

TEST_F(Dsp, ResetInTheMiddleOfAStereoFrameCompletesItWithSilence) {
  pc->out8(kMixerIndex, 0x0E);
  pc->out8(kMixerData, 0x22);
  resetDsp();
  timeConstant(0xD3);
  write({0xD1});
  programDma(0x1000);
  write({0x14, 0xFF, 0x0F});
  run(6 * 45 * kUs);
  // The number of bytes after six periods depends on the timer's phase. An even count means whole
  // frames, so one more period is run to stop between left and right.
  if (sb->bytesPlayed() % 2 == 0) run(45 * kUs);
  const std::uint64_t played = sb->bytesPlayed();
  ASSERT_EQ(played % 2, 1u);
  resetDsp();
  // With 5 bytes played the host would get 6. Without the added byte, left and right would change
  // places in whatever is played next.
  ASSERT_EQ(host.audio.size(), played + 1);
  EXPECT_EQ(host.audio.back(), 0x80);
}

// Between its events the card is not brought to every step; what it plays
// and when the host hears it must be as if it were.

TEST_F(Dsp, AWriteIntoTheRingReachesOnlyTheBytesNotDueYet) {
  // A 100-byte ring: the controller is reached at byte 50, then 55 more
  // bytes' time passes in bus accesses alone, so the bytes due but not yet
  // taken wrap to the ring's start; then the program rewrites the ring's
  // first ten bytes, behind the channel's position at byte 50.
  constexpr std::uint32_t kRingBytes = 100, kRewritten = 10;
  constexpr VirtualTime kPeriod = 45 * kUs;
  resetDsp();
  const VirtualTime origin = timeConstant(0xD3);
  write({0xD1});
  programDma(kRingBytes);
  write({0x48, 0xFF, 0x0F});
  pc->out8(kWrite, 0x1C);
  const VirtualTime started = pc->now() - kUs;
  busAccesses(50 * kPeriod);
  pc->out8(0x0C, 0);  // the program clears the flip-flop and reads the position
  pc->in8(0x02);
  pc->in8(0x02);
  busAccesses(55 * kPeriod + 7 * kUs);
  const VirtualTime rewrite = pc->now();
  const std::uint64_t due = bytesDue(origin, started, rewrite, kPeriod);
  ASSERT_GT(due % kRingBytes, 0u);
  ASSERT_LT(due % kRingBytes, kRewritten);
  std::vector<std::uint8_t> before(kRingBytes);
  for (std::uint32_t i = 0; i < kRingBytes; ++i) before[i] = ring(i);
  auto head = pc->memory().block(kRing, kRewritten);
  for (std::uint32_t i = 0; i < kRewritten; ++i) head[i] = static_cast<std::uint8_t>(0xF0 + i);
  run(3 * kRingBytes * kPeriod);
  sb->flushOutput();
  ASSERT_GE(host.audio.size(), 3 * kRingBytes);
  for (std::size_t i = 0; i < host.audio.size(); ++i) {
    const std::uint32_t at = static_cast<std::uint32_t>(i % kRingBytes);
    const std::uint8_t want = i < due || at >= kRewritten ? before[at] : static_cast<std::uint8_t>(0xF0 + at);
    ASSERT_EQ(host.audio[i], want) << "byte " << i << " of the output, " << due << " due at the write";
  }
}

TEST_F(Dsp, ThePositionReadThroughThePortsFollowsEveryTick) {
  constexpr VirtualTime kPeriod = 45 * kUs;
  resetDsp();
  const VirtualTime origin = timeConstant(0xD3);
  programDma(0x1000);
  write({0x48, 0xFF, 0x0F});
  pc->out8(kWrite, 0x1C);
  const VirtualTime started = pc->now() - kUs;
  for (int k = 0; k < 40; ++k) {
    busAccesses(17 * kUs);
    const VirtualTime t = pc->now();
    const std::uint8_t lo = pc->in8(0x02);
    const std::uint8_t hi = pc->in8(0x02);
    ASSERT_EQ(static_cast<std::uint16_t>(lo | hi << 8),
              static_cast<std::uint16_t>(kRing + bytesDue(origin, started, t, kPeriod)))
        << "reading " << k;
  }
}

TEST_F(Dsp, BatchesReachTheHostAtTheFirstStepAfterTheirLastByte) {
  // The program's steps a third of a microsecond off the byte clock's grid,
  // so that the step after a tick is not the tick's own time, and no timer
  // interrupt to take steps of its own. The machine still stops at the
  // timer's events, where it brings every device to the time: a batch may
  // come there, when one falls between its last byte and the next step.
  constexpr VirtualTime kPeriod = 45 * kUs;
  pc->out8(0x21, pc->in8(0x21) | 1);
  resetDsp();
  const VirtualTime origin = timeConstant(0xD3);
  run(333);
  write({0xD1});
  programDma(0x1000);
  write({0x48, 0xFF, 0x1F});  // 8192-byte blocks: no block ends among the batches
  host.batches.clear();
  pc->out8(kWrite, 0x1C);
  const VirtualTime started = pc->now() - kUs;
  busAccesses(3 * 2048 * kPeriod + 100 * kUs);
  ASSERT_GE(host.batches.size(), 3u);
  const std::uint64_t before = (started - origin) / kPeriod;  // ticks before the transfer
  for (std::size_t b = 0; b < 3; ++b) {
    EXPECT_EQ(host.batches[b].bytes, 2048u) << "batch " << b;
    const VirtualTime lastByte = origin + (before + 2048 * (b + 1)) * kPeriod;
    const VirtualTime step = started + (lastByte - started + kUs - 1) / kUs * kUs;
    ASSERT_NE(lastByte, step);
    EXPECT_GT(host.batches[b].at, lastByte) << "batch " << b;
    EXPECT_LE(host.batches[b].at, step) << "batch " << b;
  }
}

}  // namespace
}  // namespace vorkel::machine
