// The Sound Blaster driver's port traffic on both cards, its interrupt, its
// bounded waits and its polling of the DMA position.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <vector>

#include "machine/dma8237.h"
#include "machine/sb_dsp.h"
#include "player/device_link.h"
#include "player/player_state.h"
#include "sb_test_pc.h"
#include "sound/mixer.h"
#include "sound/sb_driver.h"

namespace vorkel::sound {
namespace {

using machine::SoundBlasterPro;
using player::sequencer;

// Drives the Sound Blaster driver against an assembled PC and checks the port traffic it produces.
// The fixture builds the machine, chooses a device and fills in the global deviceState; init,
// start, stop and poll then run on that state and on the global mixer. A recorder can be laid over
// the ports after setup, passing accesses on to the real devices while logging them, so a test
// compares exact sequences. Time moves as the virtual clock is advanced, which makes block ends
// and interrupt counts repeatable. Scripted port devices replace the hardware where a test needs
// torn DMA readings or a DSP that answers late.
constexpr std::uint16_t kBase = 0x220;
constexpr int kIrq = 7;
// 256 - 211 = 45: one byte every 45 microseconds, so a block of 4096 bytes lasts 184.32 ms.
constexpr machine::VirtualTime kBytePeriod = 45 * machine::kNsPerMicrosecond;  // time constant D3h

struct Access {
  bool write;
  std::uint16_t port;
  std::uint8_t value;
  bool operator==(const Access&) const = default;
};
Access out(std::uint16_t port, std::uint8_t value) { return {true, port, value}; }
// GoogleTest finds this by argument-dependent lookup and uses it when a comparison fails. The
// value is cast to int so that it prints as a number and not as a character.
void PrintTo(const Access& a, std::ostream* os) {
  *os << (a.write ? "out " : "in ") << std::hex << a.port << "h=" << int(a.value) << "h";
}

// Sits in front of the devices on some ports and writes down every access.
struct PortRecorder : machine::PortDevice {
  std::map<std::uint16_t, machine::PortDevice*> inner;
  std::vector<Access> log;
  // The owner has to be looked up before the claim: afterwards the bus would name the recorder
  // itself, and forwarding would recurse without end. Wrapping a port a second time would do the
  // same.
  void wrap(machine::PortBus& bus, std::initializer_list<std::uint16_t> ports) {
    for (std::uint16_t p : ports) {
      inner[p] = bus.owner(p);
      bus.claim(p, 1, this);
    }
  }
  // Logged after forwarding, since the value is known only then. A port that had no owner reads as
  // FFh.
  std::uint8_t readPort(std::uint16_t port) override {
    const std::uint8_t v = inner[port] ? inner[port]->readPort(port) : 0xFF;
    log.push_back({false, port, v});
    return v;
  }
  // Logged before forwarding, so accesses that the write itself sets off come after it in the log.
  void writePort(std::uint16_t port, std::uint8_t value) override {
    log.push_back({true, port, value});
    if (inner[port]) inner[port]->writePort(port, value);
  }
  std::vector<Access> writes() const {
    std::vector<Access> w;
    for (const Access& a : log)
      if (a.write) w.push_back(a);
    return w;
  }
};

class SbDriver : public ::testing::Test {
 protected:
  // The card is found through the owner of its command port, so this must run before a recorder is
  // laid over that port; the cast would then give null.
  explicit SbDriver(const machine::PcConfig& config = testing::soundBlasterOnly()) : pc(config) {
    sb = dynamic_cast<SoundBlasterPro*>(pc.pc->ports().owner(kBase + 0x0C));
    dma = &pc.pc->dma();
    // The sequencer as PLAYER_START leaves it, with no row due for long.
    sequencer.samplesPerTick = mixer.samplesToTick = 444;
    sequencer.tickCountdown = 1u << 30;
    // The BIOS timer's interrupts would mix their end of interrupt in.
    pc.pc->out8(0x21, pc.pc->in8(0x21) | 1);
  }
  // Call this before init, which works from deviceState. A test that wants another port changes it
  // after this call, because 220h is put back here.
  void choose(std::uint8_t kind, bool stereo = false) {
    player::chooseDevice(kind);
    deviceState.port = kBase;
    deviceState.irq = kIrq;
    deviceState.stereo = stereo;
  }
  // Called once in a test, after the steps whose traffic is not of interest. Besides the DMA and
  // DSP ports it covers 20h and A0h, where the end of interrupt goes.
  void record() {
    recorder.wrap(pc.pc->ports(), {0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x83, 0x20, 0xA0, kBase + 0x04, kBase + 0x05,
                                   kBase + 0x06, kBase + 0x0A, kBase + 0x0C, kBase + 0x0E});
  }
  // The ring's programming as the driver does it.
  std::vector<Access> programDmaWrites() const {
    return {out(0x0A, 0x05),
            out(0x0B, 0x59),
            out(0x0C, 0xFF),
            out(0x02, static_cast<std::uint8_t>(mixer.dmaOffset)),
            out(0x02, static_cast<std::uint8_t>(mixer.dmaOffset >> 8)),
            out(0x83, mixer.dmaPage),
            out(0x03, 0xFF),
            out(0x03, 0x0F),
            out(0x0A, 0x01)};
  }
  // Leaves out the interrupt controllers, the mixer and the DSP's reset port, keeping the order
  // between DMA programming and DSP commands.
  std::vector<Access> dspAndDmaWrites() const {
    std::vector<Access> w;
    for (const Access& a : recorder.writes())
      if (a.port == kBase + 0x0C || a.port < 0x10 || a.port == 0x83) w.push_back(a);
    return w;
  }
  void run(machine::VirtualTime span) { pc.pc->advanceTo(pc.pc->now() + span); }

  testing::SoundPc pc;
  SoundBlasterPro* sb = nullptr;
  machine::Dma8237* dma = nullptr;
  PortRecorder recorder;
};

// The mix rate is 1,000,000 / (256 - time constant), halved for stereo because a frame takes two
// bytes. For E9h that is 1,000,000 / 23 = 43478, and 21739 in stereo; for D3h it is 22222 and
// 11111.
TEST_F(SbDriver, InitDeviceSetsOutputModeRateAndTimeConstant) {
  struct Row {
    std::uint8_t kind;
    bool stereo;
    std::uint8_t rateIndex;
    std::uint8_t mixerOutput;  // register 0Eh; 0 = not written
    std::uint16_t mixRate;
    std::uint8_t timeConstant;
    std::uint32_t slotStride;
  };
  const Row rows[] = {
      {player::DEVICE_SOUND_BLASTER, false, 6, 0x00, 22222, 0xD3, 1},
      {player::DEVICE_SOUND_BLASTER, true, 6, 0x00, 11111, 0xD3, 2},  // both bytes of a frame played in mono
      {player::DEVICE_SOUND_BLASTER_PRO, false, 6, 0x20, 22222, 0xD3, 1},
      {player::DEVICE_SOUND_BLASTER_PRO, true, 6, 0x22, 11111, 0xD3, 2},
      {player::DEVICE_SOUND_BLASTER_PRO, true, 17, 0x22, 21739, 0xE9, 2},
      {player::DEVICE_SOUND_BLASTER, false, 0, 0x00, 10000, 0x9C, 1},
  };
  for (const Row& r : rows) {
    // A new machine for each row, so that no mixer register, speaker state or time constant is
    // left over from the row before.
    testing::SoundPc fresh;
    auto* card = dynamic_cast<SoundBlasterPro*>(fresh.pc->ports().owner(kBase + 0x0C));
    choose(r.kind, r.stereo);
    // init returns true for failure, hence the EXPECT_FALSE on success throughout these tests.
    EXPECT_FALSE(player::device().init(r.rateIndex));
    EXPECT_EQ(card->mixerRegister(0x0E), r.mixerOutput);
    EXPECT_EQ(deviceState.mixRate, r.mixRate);
    EXPECT_EQ(card->timeConstant(), r.timeConstant);
    EXPECT_TRUE(card->speakerOn());
    EXPECT_EQ(mixer.slotStride, r.slotStride);
  }
}

TEST_F(SbDriver, InitDeviceFailsWithoutACardAtThePort) {
  choose(player::DEVICE_SOUND_BLASTER);
  deviceState.port = 0x280;
  EXPECT_TRUE(player::device().init(6));
}

// With soundBlasterOnly given 1 MB, init has to fail. The recorder covers the reset port 226h and
// the command port 22Ch, so a list with just the two mixer writes proves that neither was written.
TEST(SbDriverMemory, InitDeviceFailsOnBuffersBeforeTheDspIsTouched) {
  testing::SoundPc pc(testing::soundBlasterOnly(1u << 20));
  PortRecorder recorder;
  recorder.wrap(pc.pc->ports(), {kBase + 0x04, kBase + 0x05, kBase + 0x06, kBase + 0x0C});
  deviceState.port = kBase;
  EXPECT_TRUE(SoundBlasterProDevice.init(6));
  // The mixer register was written; the DSP was not.
  const std::vector<Access> want = {out(kBase + 0x04, 0x0E), out(kBase + 0x05, 0x20)};
  EXPECT_EQ(recorder.writes(), want);
}

TEST_F(SbDriver, StartOnThePlainCardProgramsTheRingThenOneBlock) {
  choose(player::DEVICE_SOUND_BLASTER);
  ASSERT_FALSE(player::device().init(6));
  // Taken after init and before start, so the later comparison shows that it is start that hooks
  // the interrupt.
  const std::uint32_t vectorBefore = platform::realModeVector(kIrq);
  record();
  player::device().start({.samplesPerTick = 444});
  std::vector<Access> want = programDmaWrites();
  // 14h with FFh, 0Fh asks for 0FFFh + 1 = 4096 bytes, the same length as the DMA ring. The DMA
  // writes come first, so the channel is ready when the block begins.
  for (std::uint8_t b : {0x14, 0xFF, 0x0F}) want.push_back(out(kBase + 0x0C, b));
  EXPECT_EQ(dspAndDmaWrites(), want);
  EXPECT_EQ(sb->transfer(), SoundBlasterPro::Transfer::kSingleCycle);
  EXPECT_EQ(sb->blockLength(), 4096u);
  EXPECT_NE(platform::realModeVector(kIrq), vectorBefore);
  EXPECT_EQ(pc.pc->pic().master.imr & (1 << kIrq), 0);
  // The whole ring was mixed ahead.
  for (std::uint8_t b : platform::bytes(mixer.dmaBuffer, DMA_BUFFER_BYTES)) ASSERT_EQ(b, mixer.OutputTable[1024]);
}

// The one-byte block is 14h with a count of 0, sent before the DMA is programmed. The second 14h
// then sets the length to 4096, which 90h takes over for high-speed auto-initialise; 90h has no
// length bytes of its own, so it must come last.
TEST_F(SbDriver, StartOnTheProGivesAOneByteTransferFirstThenHighSpeed) {
  choose(player::DEVICE_SOUND_BLASTER_PRO, true);
  ASSERT_FALSE(player::device().init(6));
  record();
  player::device().start({.samplesPerTick = 444});
  std::vector<Access> want;
  for (std::uint8_t b : {0x14, 0x00, 0x00}) want.push_back(out(kBase + 0x0C, b));
  for (const Access& a : programDmaWrites()) want.push_back(a);
  for (std::uint8_t b : {0x14, 0xFF, 0x0F, 0x90}) want.push_back(out(kBase + 0x0C, b));
  EXPECT_EQ(dspAndDmaWrites(), want);
  EXPECT_TRUE(sb->highSpeed());
  EXPECT_EQ(sb->transfer(), SoundBlasterPro::Transfer::kAutoInit);
  EXPECT_EQ(sb->blockLength(), 4096u);
}

TEST_F(SbDriver, PlainCardInterruptRestartsTheBlockWithoutAGap) {
  choose(player::DEVICE_SOUND_BLASTER);
  ASSERT_FALSE(player::device().init(6));
  player::device().start({.samplesPerTick = 444});
  pc.pc->sti();
  const machine::VirtualTime started = pc.pc->now();
  record();
  // The half period puts the clock past the block's last byte but far from the end of the next
  // block, so one interrupt is expected whatever the phase of the sample timer.
  run(4096 * kBytePeriod + kBytePeriod / 2);
  // Acknowledge, the next block, then the end of interrupt to both controllers.
  std::vector<Access> handler;
  // Reads of 22Ch are the driver waiting for the DSP to accept a byte. Their number is not under
  // test, so they are dropped; the writes to that port stay.
  for (const Access& a : recorder.log)
    if (a.port != kBase + 0x0C || a.write) handler.push_back(a);
  ASSERT_GE(handler.size(), 6u);
  EXPECT_EQ(handler[0].port, kBase + 0x0E);
  EXPECT_FALSE(handler[0].write);
  const std::vector<Access> rest(handler.begin() + 1, handler.end());
  const std::vector<Access> want = {out(kBase + 0x0C, 0x14), out(kBase + 0x0C, 0xFF), out(kBase + 0x0C, 0x0F),
                                    out(0x20, 0x20), out(0xA0, 0x20)};
  EXPECT_EQ(rest, want);
  EXPECT_EQ(sb->interruptsRaised(), 1u);
  // Five blocks on, every byte period has had its byte.
  pc.pc->advanceTo(started + 5 * 4096 * kBytePeriod + kBytePeriod / 2);
  EXPECT_EQ(sb->interruptsRaised(), 5u);
  // Five blocks are 20480 bytes. The tolerance of one byte allows for the phase between the start
  // time and the sample timer.
  EXPECT_NEAR(static_cast<double>(sb->bytesPlayed()), 5.0 * 4096, 1.0);
}

TEST_F(SbDriver, ProInterruptOnlySendsTheEndOfInterrupt) {
  choose(player::DEVICE_SOUND_BLASTER_PRO);
  ASSERT_FALSE(player::device().init(6));
  player::device().start({.samplesPerTick = 444});
  record();
  pc.pc->sti();
  run(3 * 4096 * kBytePeriod);
  const std::vector<Access> want = {out(0x20, 0x20), out(0xA0, 0x20)};
  // The whole log is compared, reads included, so an acknowledging read of 22Eh would show up
  // here. Playback goes on without it because the transfer is auto-initialised: about 3 * 4096
  // bytes are still played.
  EXPECT_EQ(recorder.log, want);  // the DSP is never acknowledged, so it interrupts once
  EXPECT_NEAR(static_cast<double>(sb->bytesPlayed()), 3.0 * 4096, 2.0);
}

// Port 02h answering readings from a script, as (position + DMA offset).
struct ScriptedAddress : machine::PortDevice {
  std::deque<std::uint8_t> bytes;
  int reads = 0;
  void say(std::uint32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
  }
  std::uint8_t readPort(std::uint16_t) override {
    ++reads;
    if (bytes.empty()) return 0;
    const std::uint8_t b = bytes.front();
    bytes.pop_front();
    return b;
  }
  void writePort(std::uint16_t, std::uint8_t) override {}
};

// In these rows lastAfter is the lowest reading taken, rounded down to a multiple of four. 802h
// gives 800h; in the torn case 805h beats 8FFh and gives 804h after two readings, which is 4 port
// reads. A position behind the last one means a wrap: from C00h to 404h is mixed as C00h-1000h and
// then 0-404h.
TEST_F(SbDriver, PollMixesWhatTheDmaHasPlayedSinceTheLastPoll) {
  struct Row {
    const char* what;
    std::uint32_t last;
    std::vector<std::uint32_t> readings;  // positions in the ring
    std::uint32_t lastAfter;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> mixed;  // [from, to)
    int portReads;
  };
  const Row rows[] = {
      {"no progress", 0x400, {0x400, 0x401, 0x402, 0x403}, 0x400, {}, 8},
      {"progress", 0x400, {0x802, 0x803, 0x803, 0x804}, 0x800, {{0x400, 0x800}}, 8},
      {"a wrap", 0xC00, {0x404, 0x404, 0x404, 0x404}, 0x404, {{0xC00, 0x1000}, {0, 0x404}}, 8},
      {"exactly at 0", 0xC00, {0x000, 0x001, 0x002, 0x003}, 0x000, {{0xC00, 0x1000}}, 8},
      {"a torn reading", 0x000, {0x8FF, 0x805, 0x806, 0x807}, 0x804, {{0, 0x804}}, 4},
  };
  choose(player::DEVICE_SOUND_BLASTER);
  ASSERT_FALSE(player::device().init(6));
  ScriptedAddress address;
  pc.pc->ports().claim(0x02, 1, &address);
  for (const Row& r : rows) {
    auto ring = platform::bytes(mixer.dmaBuffer, DMA_BUFFER_BYTES);
    // 11h marks bytes the poll has not touched. The check after it needs OutputTable[1024] to be a
    // different value to tell mixed from unmixed.
    std::fill(ring.begin(), ring.end(), std::uint8_t{0x11});
    sbDriver.lastDmaPosition = r.last;
    address.bytes.clear();
    address.reads = 0;
    // The port delivers the low 16 bits of the physical address, so the ring's offset is added
    // here for the driver to take off again.
    for (std::uint32_t p : r.readings) address.say(p + mixer.dmaOffset);
    sbPoll();
    EXPECT_EQ(sbDriver.lastDmaPosition, r.lastAfter) << r.what;
    EXPECT_EQ(address.reads, r.portReads) << r.what;
    for (std::uint32_t i = 0; i < DMA_BUFFER_BYTES; ++i) {
      bool inside = false;
      for (auto [from, to] : r.mixed) inside = inside || (i >= from && i < to);
      ASSERT_EQ(ring[i], inside ? mixer.OutputTable[1024] : 0x11) << r.what << " at " << i;
    }
  }
}

TEST_F(SbDriver, StopResetsTheDspAndGivesTheInterruptBack) {
  choose(player::DEVICE_SOUND_BLASTER);
  ASSERT_FALSE(player::device().init(6));
  int ownHandlerRuns = 0;
  // Installed before vectorBefore is taken, so stop must bring back this very handler and not just
  // some earlier default.
  platform::setIrqHandler(kIrq, [&] {
    ++ownHandlerRuns;
    platform::outb(0x20, 0x20);
  });
  const std::uint32_t vectorBefore = platform::realModeVector(kIrq);
  player::device().start({.samplesPerTick = 444});
  pc.pc->sti();
  // 100 bytes into a block of 4096: stop has to end a transfer that is still running, and no block
  // interrupt has come yet.
  run(100 * kBytePeriod);
  record();
  sbStop();
  std::vector<Access> dspWrites;
  // What stays in dspWrites is everything except the DSP's reset and command ports. The match
  // therefore also rules out mixer writes and a stray end of interrupt.
  for (const Access& a : recorder.writes())
    if (a.port != kBase + 0x06 && a.port != kBase + 0x0C) dspWrites.push_back(a);
  const std::vector<Access> wantDma = {out(0x0A, 0x05), out(0x0C, 0x00), out(0x0A, 0x01)};
  EXPECT_EQ(dspWrites, wantDma);
  EXPECT_EQ(sb->transfer(), SoundBlasterPro::Transfer::kNone);
  // 9Ch is the time constant a reset leaves. A reset also turns the speaker off, so finding it on
  // shows that the driver switched it on again afterwards.
  EXPECT_EQ(sb->timeConstant(), 0x9C);
  EXPECT_TRUE(sb->speakerOn());
  EXPECT_EQ(platform::realModeVector(kIrq), vectorBefore);
  // Exactly one run proves that the interrupt is still unmasked and goes to the old handler, and
  // that the handler did not run during playback.
  pc.pc->raiseIrq(kIrq);
  run(machine::kNsPerMicrosecond);
  EXPECT_EQ(ownHandlerRuns, 1);
}

// A DSP of our own making: answers its reset after `readsToAnswer` status
// reads (never if negative); its write status is busy for ever if told so.
struct SlowDsp : machine::PortDevice {
  int readsToAnswer = 0;
  bool alwaysBusy = false;
  int statusReads = 0, dataReads = 0, writeStatusReads = 0;
  std::vector<std::uint8_t> written;
  std::uint8_t readPort(std::uint16_t port) override {
    switch (port & 0x0F) {
      case 0x0E: ++statusReads; return readsToAnswer >= 0 && statusReads >= readsToAnswer ? 0xFF : 0x7F;
      case 0x0A: ++dataReads; return readsToAnswer >= 0 && statusReads >= readsToAnswer ? 0xAA : 0x00;
      case 0x0C: ++writeStatusReads; return alwaysBusy ? 0xFF : 0x7F;
      default: return 0xFF;
    }
  }
  void writePort(std::uint16_t port, std::uint8_t value) override {
    if ((port & 0x0F) == 0x0C) written.push_back(value);
  }
};

// dspReset returns true for failure. Its status wait ends after 65536 reads and its data reads
// after 100.
TEST_F(SbDriver, BoundedWaitsGiveUpButGoOn) {
  struct Row {
    int readsToAnswer;
    bool failed;
    int statusReads, dataReads;
  };
  const Row rows[] = {
      {500, false, 500, 1},    // later than 100 data reads would allow: the status wait finds it
      {-1, true, 65536, 100},  // never: the wait and the data reads give up
  };
  for (const Row& r : rows) {
    SlowDsp dsp;
    dsp.readsToAnswer = r.readsToAnswer;
    pc.pc->ports().claim(0x280, 16, &dsp);
    deviceState.port = 0x280;
    EXPECT_EQ(dspReset(), r.failed);
    EXPECT_EQ(dsp.statusReads, r.statusReads);
    EXPECT_EQ(dsp.dataReads, r.dataReads);
    // The device lives on the stack of this loop, so the bus must let go of it before the
    // iteration ends.
    pc.pc->ports().release(0x280, 16);
  }
  SlowDsp busy;
  busy.alwaysBusy = true;
  pc.pc->ports().claim(0x280, 16, &busy);
  // With the busy bit stuck, the wait runs out after 65536 reads and the byte is sent all the
  // same.
  dspWrite(0xD1);
  EXPECT_EQ(busy.writeStatusReads, 65536);
  EXPECT_EQ(busy.written, std::vector<std::uint8_t>{0xD1});
  pc.pc->ports().release(0x280, 16);
}

}  // namespace
}  // namespace vorkel::sound
