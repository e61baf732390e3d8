// The Sound Blaster and Sound Blaster Pro driver. DMA channel 1 sends the
// 4096-byte ring DmaBuffer to the DSP endlessly; every poll reads how far
// the controller has got and has the mixer refill what was played since the
// last one. The card's interrupt only keeps the plain Sound Blaster's DSP
// going from one single-cycle block to the next.
#include "sound/sb_driver.h"

#include "machine/pc_ports.h"
#include "sound/device.h"
#include "sound/mixer.h"

namespace vorkel::sound {

const std::array<std::uint16_t, RATE_COUNT> MixRateTable = {
    10000, 12048, 14085, 16129, 17857, 20000, 22222, 23809, 26316,
    27778, 30303, 32258, 34482, 35714, 38461, 40000, 41667, 43478,
};
const std::array<std::uint8_t, RATE_COUNT> TimeConstantTable = {
    0x9C, 0xAD, 0xB9, 0xC2, 0xC8, 0xCE, 0xD3, 0xD6, 0xDA, 0xDC, 0xDF, 0xE1, 0xE3, 0xE4, 0xE6, 0xE7, 0xE8, 0xE9,
};

SbDriverState sbDriver;

namespace {

// DSP ports, as offsets from the base port.
constexpr std::uint16_t kMixerIndex = 0x04;
constexpr std::uint16_t kMixerData = 0x05;
constexpr std::uint16_t kDspReset = 0x06;
constexpr std::uint16_t kDspReadData = 0x0A;
constexpr std::uint16_t kDspWrite = 0x0C;
constexpr std::uint16_t kDspReadStatus = 0x0E;
constexpr std::uint8_t kStatusBit = 0x80;
constexpr std::uint8_t kResetAnswer = 0xAA;

// DSP commands.
constexpr std::uint8_t DSP_SPEAKER_ON = 0xD1;
constexpr std::uint8_t DSP_TIME_CONSTANT = 0x40;
constexpr std::uint8_t DSP_SINGLE_CYCLE = 0x14;
constexpr std::uint8_t DSP_HIGH_SPEED_AUTO_INIT = 0x90;

// The SB Pro mixer's output control: bit 1 stereo, bit 5 output filter off.
constexpr std::uint8_t kMixerOutputControl = 0x0E;
constexpr std::uint8_t kOutputStereo = 0x22;
constexpr std::uint8_t kOutputMono = 0x20;

// First DMA controller, channel 1.
constexpr std::uint16_t kDmaAddress1 = 0x02;
constexpr std::uint16_t kDmaCount1 = 0x03;
constexpr std::uint16_t kDmaSingleMask = 0x0A;
constexpr std::uint16_t kDmaMode = 0x0B;
constexpr std::uint16_t kDmaClearFlipFlop = 0x0C;
constexpr std::uint16_t kDmaPage1 = 0x83;
constexpr std::uint8_t kMaskChannel1 = 0x05;
constexpr std::uint8_t kUnmaskChannel1 = 0x01;
// Channel 1, read transfer (memory to card), auto-initialise, increment, single.
constexpr std::uint8_t kModeRingToCard = 0x59;
constexpr std::uint16_t kRingCount = DMA_BUFFER_BYTES - 1;

constexpr std::uint32_t kPositionMask = 0xFFC;  // whole frames and whole output pairs
constexpr int kExtraPositionReads = 3;

std::uint16_t dspPort(std::uint16_t offset) { return static_cast<std::uint16_t>(deviceState.port + offset); }

std::uint8_t lowByte(std::uint32_t v) { return static_cast<std::uint8_t>(v); }
std::uint8_t highByte(std::uint32_t v) { return static_cast<std::uint8_t>(v >> 8); }

// One 4096-byte single-cycle block: 14h with the length - 1, low byte first.
void startRingBlock() {
  dspWrite(DSP_SINGLE_CYCLE);
  dspWrite(lowByte(kRingCount));
  dspWrite(highByte(kRingCount));
}

// Channel 1's current address, read as a low/high pair with interrupts off,
// as an offset into the ring (mod 65536). The flip-flop is not cleared
// first: every access to the channel's registers is a pair, so it stands at
// the low byte.
std::uint32_t readDmaPosition() {
  platform::cli();
  const std::uint8_t lo = platform::inb(kDmaAddress1);
  const std::uint8_t hi = platform::inb(kDmaAddress1);
  platform::sti();
  return static_cast<std::uint16_t>((hi << 8 | lo) - mixer.dmaOffset);
}

}  // namespace

void dspWaitWrite() {
  for (std::uint32_t i = 0; i < DSP_WAIT_LIMIT; ++i)
    if (!(platform::inb(dspPort(kDspWrite)) & kStatusBit)) return;
}

void dspWaitRead() {
  for (std::uint32_t i = 0; i < DSP_WAIT_LIMIT; ++i)
    if (platform::inb(dspPort(kDspReadStatus)) & kStatusBit) return;
}

void dspWrite(std::uint8_t value) {
  dspWaitWrite();
  platform::outb(dspPort(kDspWrite), value);
}

bool dspReset() {
  platform::outb(dspPort(kDspReset), 1);
  // The line is held for a busy loop of 100 counts, which takes no bus
  // time: the DSP sees the 0 one port access after the 1.
  platform::outb(dspPort(kDspReset), 0);
  dspWaitRead();
  for (int i = 0; i < DSP_RESET_READS; ++i)
    if (platform::inb(dspPort(kDspReadData)) == kResetAnswer) return false;
  return true;
}

bool dspInit(std::uint8_t rateIndex) {
  if (dspReset()) return true;
  dspWrite(DSP_SPEAKER_ON);
  dspWrite(DSP_TIME_CONSTANT);
  dspWrite(TimeConstantTable[rateIndex]);
  return false;
}

void programDma() {
  platform::outb(kDmaSingleMask, kMaskChannel1);
  platform::outb(kDmaMode, kModeRingToCard);
  platform::outb(kDmaClearFlipFlop, 0xFF);
  platform::outb(kDmaAddress1, lowByte(mixer.dmaOffset));
  platform::outb(kDmaAddress1, highByte(mixer.dmaOffset));
  platform::outb(kDmaPage1, mixer.dmaPage);
  platform::outb(kDmaCount1, lowByte(kRingCount));
  platform::outb(kDmaCount1, highByte(kRingCount));
  platform::outb(kDmaSingleMask, kUnmaskChannel1);
}

// Quirk: both controllers get the end of interrupt, whatever the IRQ line.
void sbProInterrupt() {
  platform::outb(pc::PIC_MASTER_COMMAND, pc::PIC_NON_SPECIFIC_EOI);
  platform::outb(pc::PIC_SLAVE_COMMAND, pc::PIC_NON_SPECIFIC_EOI);
}

// The plain Sound Blaster plays single-cycle blocks: each interrupt starts
// the next.
void sbInterrupt() {
  platform::inb(dspPort(kDspReadStatus));  // acknowledges the DSP
  startRingBlock();                        // the DMA controller has already wrapped to the ring's start
  sbProInterrupt();
}

bool sbInitDevice(std::uint8_t rateIndex) {
  // In stereo the DSP takes a left and a right byte per frame.
  deviceState.mixRate = deviceState.stereo ? MixRateTable[rateIndex] >> 1 : MixRateTable[rateIndex];
  if (allocateSoundBuffers()) return true;
  return dspInit(rateIndex);
}

bool sbProInitDevice(std::uint8_t rateIndex) {
  platform::outb(dspPort(kMixerIndex), kMixerOutputControl);
  platform::outb(dspPort(kMixerData), deviceState.stereo ? kOutputStereo : kOutputMono);
  return sbInitDevice(rateIndex);
}

namespace {

// The ring mixed ahead, with the ticks due in it, and the card's interrupt
// taken; the DSP is not started yet.
void prepareStart(TickRate rate, const platform::IrqHandler& interrupt) {
  mixer.samplesToTick = rate.samplesPerTick;
  mixBlock(0, DMA_BUFFER_BYTES);

  const int irq = deviceState.irq;
  if (!sbDriver.stubTaken) {
    sbDriver.stubArea = platform::staticData(platform::PASS_UP_STUB_BYTES);
    sbDriver.stubTaken = true;
  }
  sbDriver.savedHandler = platform::getIrqHandler(irq);
  platform::setIrqHandler(irq, interrupt);
  sbDriver.savedVector = platform::installIrqPassUp(irq, interrupt, sbDriver.stubArea);
  platform::setIrqMask(irq, false);
}

}  // namespace

void sbStart(TickRate rate) {
  prepareStart(rate, sbInterrupt);
  programDma();
  startRingBlock();
}

void sbProStart(TickRate rate) {
  prepareStart(rate, sbProInterrupt);
  // A one-byte transfer first, before the channel is programmed; then the
  // ring's length through 14h and the high-speed auto-initialise output,
  // which plays the ring without further commands.
  dspWrite(DSP_SINGLE_CYCLE);
  dspWrite(0);
  dspWrite(0);
  programDma();
  startRingBlock();
  dspWrite(DSP_HIGH_SPEED_AUTO_INIT);
}

void sbPoll() {
  // A reading taken while the low byte wrapped under the high one comes out
  // too large: the first smaller one of up to three more readings wins.
  const std::uint32_t p0 = readDmaPosition();
  std::uint32_t reading = p0;
  for (int i = 0; i < kExtraPositionReads; ++i) {
    const std::uint32_t r = readDmaPosition();
    if (r < p0) {
      reading = r;
      break;
    }
  }
  const std::uint32_t p = reading & kPositionMask;
  if (p == sbDriver.lastDmaPosition) return;
  const std::uint32_t old = sbDriver.lastDmaPosition;
  sbDriver.lastDmaPosition = p;
  if (p > old) {
    mixBlock(old, p - old);
  } else {
    mixBlock(old, DMA_BUFFER_BYTES - old);
    if (p != 0) mixBlock(0, p);
  }
}

void sbStop() {
  platform::outb(kDmaSingleMask, kMaskChannel1);
  platform::outb(kDmaClearFlipFlop, 0x00);
  platform::outb(kDmaSingleMask, kUnmaskChannel1);
  // The reset ends the DSP's DMA requests; speaker-on and the time constant
  // of index 0 follow as after every reset. Its result is not looked at.
  dspInit(0);
  // The IRQ stays unmasked; exitProgram puts the masks back.
  platform::restoreIrqVector(deviceState.irq, sbDriver.savedVector);
  platform::setIrqHandler(deviceState.irq, sbDriver.savedHandler);
}

void sbSetAmplification() { buildMixTables(); }

namespace {

// The mixer reads the voices and channels by itself between ticks, so the
// card is told nothing of its voices. The Pro differs in its init (the
// mixer's output control) and its start (high-speed auto-initialise output,
// so its interrupt only ends itself).
constexpr DeviceOps soundBlasterFamily(bool (*init)(std::uint8_t), void (*start)(TickRate)) {
  DeviceOps ops = steppedVoices();
  ops.init = init;
  ops.start = start;
  ops.stop = sbStop;
  ops.poll = sbPoll;
  ops.setAmplification = sbSetAmplification;
  return ops;
}

}  // namespace

constinit const DeviceOps SoundBlasterDevice = soundBlasterFamily(sbInitDevice, sbStart);
constinit const DeviceOps SoundBlasterProDevice = soundBlasterFamily(sbProInitDevice, sbProStart);

void resetSbState() {
  sbDriver = SbDriverState{};
  resetMixerState();
}

}  // namespace vorkel::sound
