// The Gravis UltraSound driver. The card plays the samples from its own
// memory: loading copies them there, and from then on the player only
// writes voice registers. Its timer 1 interrupt drives the sequencer.
#include "sound/gus_driver.h"

#include <algorithm>
#include <array>

#include "machine/gf1_ports.h"
#include "machine/pc_ports.h"
#include "platform/platform.h"
#include "sound/device.h"

namespace vorkel::sound {

namespace {

using platform::ProgramAddress;

namespace port = gf1::port;
namespace reg = gf1::reg;

constexpr std::uint8_t VOICE_STOPPED = gf1::control::kStopped | gf1::control::kStop;  // both stop bits
constexpr std::uint8_t RAMP_UP = 0x00;
constexpr std::uint8_t RAMP_DOWN = gf1::control::kDown;
constexpr std::uint8_t RAMP_RATE_FASTEST = 0x3F;  // increment 63 on every frame
constexpr std::uint8_t ACTIVE_16_VOICES = 0xC0 | (16 - 1);
constexpr std::uint8_t RESET_RUN_DAC_IRQ = 0x07;
constexpr std::uint8_t TIMER1_IRQ_ENABLE = 0x04;
constexpr std::uint8_t TIMER1_STATUS = gf1::status::kTimer1;
constexpr std::uint8_t ADLIB_TIMER_COMMAND = 0x04;
constexpr std::uint8_t TIMER1_START = 0x01;
constexpr std::uint8_t MIX_LINE_IN_OFF = 0x01;
constexpr std::uint8_t MIX_LATCHES_ON = 0x09;  // line in off, IRQ and DMA latches enabled
constexpr std::uint16_t LOOP_ENABLED = 8;

constexpr int kVoices = 32;
constexpr int kResetVoices = 16;  // voices given the ramp rate and start volume
constexpr int kDelayReads = 9;
constexpr std::uint32_t kTrailingBytes = 512;  // uploaded behind each sample
constexpr std::uint32_t kSampleAlignment = 32;
// 14317456 / 38.5. Quirk: this is 1024 x 14317456 / 39424, a frame rate of
// 39424 Hz, while 16 voices run at 617400 / 16 = 38587.5 Hz, so every note
// sounds about 2 % (a third of a semitone) below the Sound Blaster's.
constexpr std::uint32_t kFrequencyClock = 371882;
constexpr std::uint32_t kTimerTicksPerSecond = 12500;  // 80 us steps
constexpr std::uint32_t kTimerMaxSteps = 256;
constexpr std::uint16_t kIoDelayPort = 0x80;  // the POST port: a write there is a bus cycle and nothing else
constexpr std::uint8_t kUnsignedToSigned = 0x80;
constexpr std::uint8_t kSilence = 0x80;  // an unsigned sample byte at rest
constexpr int kIrqLines = 16;

struct GusSampleEntry {
  std::uint32_t dramStart = 0;
  std::uint32_t dramLoopStart = 0;
  std::uint32_t dramEnd = 0;
  std::uint16_t loopMode = 0;
};

struct GusDriverState {
  std::array<GusSampleEntry, kInstrumentSlots> GusSampleTable{};
  std::uint8_t tickToggle = 0;
  // For tick rates below 25 the timer's 8-bit count cannot hold the
  // interval between two interrupts, so each half tick is split into this
  // many interrupts; tickToggle flips once per group. Above that it is 1,
  // and every interrupt flips it.
  std::uint32_t interruptsPerToggle = 1;
  std::uint32_t interruptsToToggle = 1;
  bool tickRunning = false;
  std::uint32_t droppedTicks = 0;
  platform::IrqHandler savedHandler;
  std::uint32_t savedVector = 0;
  bool stubAreaTaken = false;
  ProgramAddress stubArea = 0;
};

GusDriverState gus;

std::uint16_t cardPort(std::uint16_t offset) { return static_cast<std::uint16_t>(deviceState.port + offset); }
bool irqIsALine() { return deviceState.irq < kIrqLines; }

// The I/O recovery pause after a port write.
void ioPause() { platform::outb(kIoDelayPort, 0); }

void cardOut(std::uint16_t offset, std::uint8_t value) {
  platform::outb(cardPort(offset), value);
  ioPause();
}

void endOfInterrupt() {
  platform::outb(pc::PIC_MASTER_COMMAND, pc::PIC_NON_SPECIFIC_EOI);
  platform::outb(pc::PIC_SLAVE_COMMAND, pc::PIC_NON_SPECIFIC_EOI);
}

// A card address as a high/low register pair: high = a >> 7, low = a << 9.
void gusWriteAddress(std::uint8_t highRegister, std::uint32_t a) {
  gusWriteWord(highRegister, static_cast<std::uint16_t>(a >> 7));
  gusWriteWord(static_cast<std::uint8_t>(highRegister + 1), static_cast<std::uint16_t>(a << 9));
}

void gusReset() {
  gusWriteByte(reg::kReset, 0);
  gusDelay();
  gusWriteByte(reg::kReset, 1);
  gusDelay();
  gusWriteByte(reg::kDmaControl, 0);
  gusWriteByte(reg::kTimerControl, 0);
  gusWriteByte(reg::kSamplingControl, 0);
  gusWriteByte(reg::kActiveVoices, ACTIVE_16_VOICES);
  // Reading these clears what may be pending.
  platform::inb(cardPort(port::kIrqStatus));
  gusReadByte(reg::kDmaControl);
  gusReadByte(reg::kSamplingControl);
  gusReadByte((reg::kIrqSource | reg::kRead));
  for (int v = kVoices - 1; v >= 0; --v) {
    gusSelectVoice(static_cast<std::uint8_t>(v));
    gusWriteByte(reg::kVoiceControl, VOICE_STOPPED);
    gusWriteByte(reg::kRampControl, VOICE_STOPPED);
  }
  gusReadByte(reg::kDmaControl);
  gusReadByte(reg::kSamplingControl);
  gusReadByte((reg::kIrqSource | reg::kRead));
  gusWriteByte(reg::kReset, RESET_RUN_DAC_IRQ);
  for (int v = 0; v < kResetVoices; ++v) {
    gusSelectVoice(static_cast<std::uint8_t>(v));
    gusWriteByte(reg::kRampRate, RAMP_RATE_FASTEST);
    gusWriteWord(reg::kVolume, GusVolumeTable[0]);
  }
  cardOut(port::kMixControl, MIX_LINE_IN_OFF);
}

// Copies `count` bytes of the module image from `offset` into card memory
// at `a`, turning the unsigned samples into the signed ones the card plays.
// Bytes beyond the image's end are silence.
void gusUploadBytes(std::span<const std::uint8_t> image, std::uint32_t offset, std::uint32_t a, std::uint32_t count) {
  gusWriteByte(reg::kDramHigh, static_cast<std::uint8_t>(a >> 16));
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t at = offset + i;
    const std::uint8_t source = at < image.size() ? image[at] : kSilence;
    // The card has no auto-increment: the address goes with every byte.
    gusWriteWord(reg::kDramLow, static_cast<std::uint16_t>(a));
    cardOut(port::kDram, static_cast<std::uint8_t>(source + kUnsignedToSigned));
    ++a;
    if ((a & 0xFFFF) == 0) gusWriteByte(reg::kDramHigh, static_cast<std::uint8_t>(a >> 16));
  }
}

// Places every instrument's sample in card memory, one after the other from
// address 0, each followed by the 512 bytes behind it in the image and
// moved on to the next 32-byte boundary, and records where each lies.
void gusUploadSamples(const LoadedModule& module) {
  std::uint32_t a = 0;
  const std::size_t count = std::min<std::size_t>(module.instruments.size(), kInstrumentSlots);
  for (std::size_t i = 0; i < count; ++i) {
    GusSampleEntry& entry = gus.GusSampleTable[i];
    // An instrument without a usable header has no sample.
    const InstrumentSample& sample = module.instruments[i];
    const std::uint16_t length = sample.usable ? sample.length : 0;
    const std::uint16_t loopBegin = sample.usable ? sample.loopBegin : 0;
    const std::uint16_t loopEnd = sample.usable ? sample.loopEnd : 0;
    if (loopEnd != loopBegin) {
      entry.dramEnd = loopEnd;
      entry.loopMode = LOOP_ENABLED;
    } else {
      // Quirk: a loop whose begin equals its end (not both 0) plays once.
      entry.dramEnd = length;
      entry.loopMode = 0;
    }
    entry.dramLoopStart = loopBegin;
    if (length == 0) {
      entry.dramStart = 0;  // loop start and end stay unrelocated
    } else {
      entry.dramStart = a;
      entry.dramLoopStart += a;
      entry.dramEnd += a;
      gusUploadBytes(module.image, sample.sampleOffset, a, length + kTrailingBytes);
      a += length + kTrailingBytes;
    }
    // Quirk: 1 to 32 bytes on, so a sample ending on a boundary leaves a
    // 32-byte gap, and an empty instrument still moves the address.
    a = (a + kSampleAlignment) & ~(kSampleAlignment - 1);
  }
}

// Interrupts to the next flip of tickToggle and the timer count that give
// two flips per tick at `ticksPerSecond` (not 0).
struct TimerSetting {
  std::uint8_t count;
  std::uint32_t interruptsPerToggle;
};
TimerSetting timerSettingFor(std::uint32_t ticksPerSecond) {
  // Wide enough that no rate can make the divisor wrap to 0.
  const auto q = static_cast<std::uint32_t>(kTimerTicksPerSecond / (2 * static_cast<std::uint64_t>(ticksPerSecond)));
  if (q < kTimerMaxSteps) {
    // Timer 1 counts from count up to 256: an interrupt every q + 1 steps.
    return {static_cast<std::uint8_t>(255 - (q & 0xFF)), 1};
  }
  // Below 25 ticks per second q + 1 steps do not fit the count: split them
  // into n equal intervals of about (q + 1) / n steps, so that the tick
  // keeps its length to within half a step per interrupt.
  const std::uint32_t steps = q + 1;
  const std::uint32_t n = (steps + kTimerMaxSteps - 1) / kTimerMaxSteps;
  const std::uint32_t each = (steps + n / 2) / n;
  return {static_cast<std::uint8_t>(kTimerMaxSteps - each), n};
}

void runTick() {
  // A tick that comes while the previous one still runs is counted and
  // dropped, never nested.
  if (gus.tickRunning) {
    ++gus.droppedTicks;
    return;
  }
  gus.tickRunning = true;
  runPlayerTick();
  gus.tickRunning = false;
}

std::uint8_t gusAcknowledge() {
  if (platform::inb(cardPort(port::kIrqStatus)) & TIMER1_STATUS) {
    // Clears and re-arms the timer's interrupt, the register still selected.
    platform::cli();
    cardOut(port::kRegisterSelect, reg::kTimerControl);
    cardOut(port::kDataHigh, 0);
    cardOut(port::kDataHigh, TIMER1_IRQ_ENABLE);
    platform::sti();
  }
  return gusReadByte((reg::kIrqSource | reg::kRead));
}

void gusInterrupt() {
  gusAcknowledge();
  // Whatever the IRQ line, both controllers get their end of interrupt
  // before the tick, so other interrupts come in while it runs.
  endOfInterrupt();
  if (--gus.interruptsToToggle != 0) return;
  gus.interruptsToToggle = gus.interruptsPerToggle;
  // The first interrupt after start runs a tick, the second not, and so on.
  gus.tickToggle ^= 1;
  if (gus.tickToggle == 1) runTick();
}

}  // namespace

// ---- Register access: each keeps interrupts off from the selection
// through the data transfer.

void gusSelectVoice(std::uint8_t voice) {
  platform::cli();
  cardOut(port::kVoiceSelect, voice);
  platform::sti();
}

void gusWriteByte(std::uint8_t reg, std::uint8_t value) {
  platform::cli();
  cardOut(port::kRegisterSelect, reg);
  cardOut(port::kDataHigh, value);
  platform::sti();
}

// For the registers that the chip itself rewrites (voice and ramp control):
// the second write lands after the chip's own update.
void gusWriteByteTwice(std::uint8_t reg, std::uint8_t value) {
  gusWriteByte(reg, value);
  gusDelay();
  gusWriteByte(reg, value);
}

void gusWriteWord(std::uint8_t reg, std::uint16_t value) {
  platform::cli();
  cardOut(port::kRegisterSelect, reg);
  platform::outw(cardPort(port::kDataLow), value);
  ioPause();
  platform::sti();
}

std::uint8_t gusReadByte(std::uint8_t reg) {
  platform::cli();
  cardOut(port::kRegisterSelect, reg);
  const std::uint8_t value = platform::inb(cardPort(port::kDataHigh));
  platform::sti();
  return value;
}

std::uint16_t gusReadWord(std::uint8_t reg) {
  platform::cli();
  cardOut(port::kRegisterSelect, reg);
  const std::uint16_t value = platform::inw(cardPort(port::kDataLow));
  platform::sti();
  return value;
}

void gusDelay() {
  for (int i = 0; i < kDelayReads; ++i) platform::inb(cardPort(port::kDram));
}

// ---- Voice routines.

void gusSetFrequency(std::uint8_t voice, std::uint32_t period) {
  gusSelectVoice(voice);
  if (period == 0) return;  // the voice keeps its frequency
  gusWriteWord(reg::kFrequency, static_cast<std::uint16_t>(kFrequencyClock / period));
}

void gusSetPan(std::uint8_t voice, std::uint8_t pan) {
  gusSelectVoice(voice);
  gusWriteByte(reg::kPan, pan);
}

// Lets the card move the current volume to the high byte of `target` by a
// ramp; the low byte is not used.
void gusRampVolume(std::uint8_t voice, std::uint16_t target) {
  gusSelectVoice(voice);
  gusWriteByteTwice(reg::kRampControl, VOICE_STOPPED);
  const auto current = static_cast<std::uint8_t>(gusReadWord((reg::kVolume | reg::kRead)) >> 8);
  const auto wanted = static_cast<std::uint8_t>(target >> 8);
  if (current == wanted) return;
  const bool up = current < wanted;
  gusWriteByte(reg::kRampStart, up ? current : wanted);
  gusWriteByte(reg::kRampEnd, up ? wanted : current);
  gusWriteByte(reg::kRampRate, RAMP_RATE_FASTEST);
  gusWriteByteTwice(reg::kRampControl, up ? RAMP_UP : RAMP_DOWN);
}

// Starts the instrument's sample at samplePosition: 8-bit, forward, looping
// when its mode says so, no voice interrupt. Frequency and volume stay.
void gusStartVoice(std::uint8_t voice, std::uint8_t instrument) {
  gusSelectVoice(voice);
  if (instrument >= kInstrumentSlots) return;
  const GusSampleEntry& entry = gus.GusSampleTable[instrument];
  gusWriteAddress(reg::kPositionHigh, voices.samplePosition[voice % kVoices] + entry.dramStart);
  gusWriteAddress(reg::kStartHigh, entry.dramLoopStart);
  gusWriteAddress(reg::kEndHigh, entry.dramEnd);
  gusWriteByteTwice(reg::kVoiceControl, static_cast<std::uint8_t>(entry.loopMode));
}

void gusStopVoice(std::uint8_t voice) {
  gusSelectVoice(voice);
  const std::uint8_t control = gusReadByte((reg::kVoiceControl | reg::kRead));
  gusWriteByteTwice(reg::kVoiceControl, static_cast<std::uint8_t>(control | VOICE_STOPPED));
}

// ---- Timer.

void gusSetTimer(std::uint32_t ticksPerSecond) {
  if (ticksPerSecond == 0) {  // no ticks at all
    gusStopTimer();
    return;
  }
  const TimerSetting setting = timerSettingFor(ticksPerSecond);
  gus.interruptsPerToggle = setting.interruptsPerToggle;
  gus.interruptsToToggle = std::min(gus.interruptsToToggle, setting.interruptsPerToggle);
  platform::cli();
  cardOut(port::kMixControl, MIX_LATCHES_ON);
  cardOut(port::kRegisterSelect, reg::kTimer1Count);
  cardOut(port::kDataHigh, setting.count);
  cardOut(port::kRegisterSelect, reg::kTimerControl);
  cardOut(port::kDataHigh, TIMER1_IRQ_ENABLE);
  cardOut(port::kAdlibIndex, ADLIB_TIMER_COMMAND);
  cardOut(port::kAdlibData, TIMER1_START);
  if (irqIsALine()) platform::setIrqMask(deviceState.irq, false);
  platform::sti();
}

void gusStopTimer() { gusWriteByte(reg::kTimerControl, 0); }

// ---- The device parts of the player functions.

void gusInitDevice() {
  gusReset();
  // Quirk: this unmasks the card's IRQ while the system's handler is still
  // in place; the timer is stopped again long before it could fire.
  gusSetTimer(50);
  gusStopTimer();
  gusReset();
  endOfInterrupt();
  gusAcknowledge();
  endOfInterrupt();
}

void gusLoadModule(const LoadedModule& module) {
  gusUploadSamples(module);
  for (int v = 0; v < kVoices; ++v) {
    gusSetPan(static_cast<std::uint8_t>(v), deviceState.channels[v].rightSide ? 12 : 3);
  }
  // Quirk: voice 6 goes to pan 7, whatever its channel's side; kept as the
  // program does it (the show centres voices 0 to 15 afterwards anyway).
  gusSetPan(6, 7);
}

void gusStart(TickRate rate) {
  if (irqIsALine()) {
    const int irq = deviceState.irq;
    gus.savedHandler = platform::getIrqHandler(irq);
    platform::setIrqHandler(irq, gusInterrupt);
    if (!gus.stubAreaTaken) {
      gus.stubArea = platform::staticData(platform::PASS_UP_STUB_BYTES);
      gus.stubAreaTaken = true;
    }
    gus.savedVector = platform::installIrqPassUp(irq, gusInterrupt, gus.stubArea);
    platform::setIrqMask(irq, false);
  }
  gusSetTimer(rate.ticksPerSecond);
}

void gusStop() {
  gusStopTimer();
  gusReset();
  if (!irqIsALine()) return;
  // The IRQ stays unmasked; program exit puts the masks back.
  platform::restoreIrqVector(deviceState.irq, gus.savedVector);
  platform::setIrqHandler(deviceState.irq, gus.savedHandler);
}

void resetGusState() { gus = GusDriverState{}; }

// ---- A decoded row's changes, in four passes over the song's channels:
// fade, stop, start, volume.

namespace {

// A fade gets this many looks at the ramp before the voice is stopped
// regardless, so that the interrupt stays short.
constexpr int kFadeWaitReads = 20;
constexpr std::uint8_t RAMP_STOPPED = gf1::control::kStopped;

bool restartsOrCuts(std::uint8_t pending) { return (pending & (PENDING_NOTE | PENDING_CUT)) != 0; }

// Every voice that is restarted or cut in this row fades at once, so they
// all have had the time of this pass to get quiet before the next stops them.
void fadePass(std::span<const RowVoice> rows) {
  for (std::size_t ch = 0; ch < rows.size(); ++ch) {
    // Channels that are not enabled are faded at every row.
    if (!rows[ch].enabled || restartsOrCuts(rows[ch].pendingFlags)) {
      gusRampVolume(static_cast<std::uint8_t>(ch), GusVolumeTable[0]);
    }
  }
}

void stopPass(std::span<RowVoice> rows) {
  for (std::size_t ch = 0; ch < rows.size(); ++ch) {
    RowVoice& row = rows[ch];
    if (!row.enabled || !restartsOrCuts(row.pendingFlags)) continue;
    row.pendingFlags &= ~PENDING_CUT;
    gusSelectVoice(static_cast<std::uint8_t>(ch));
    for (int read = 0; read < kFadeWaitReads; ++read) {
      if (gusReadByte(reg::kRampControl | reg::kRead) & RAMP_STOPPED) break;
    }
    gusWriteByteTwice(reg::kRampControl, VOICE_STOPPED);
    gusStopVoice(static_cast<std::uint8_t>(ch));
  }
}

void startPass(std::span<RowVoice> rows) {
  for (std::size_t ch = 0; ch < rows.size(); ++ch) {
    RowVoice& row = rows[ch];
    if (!row.enabled || !(row.pendingFlags & PENDING_NOTE)) continue;
    row.pendingFlags &= ~PENDING_NOTE;
    gusSetFrequency(static_cast<std::uint8_t>(ch), row.period);
    gusStartVoice(static_cast<std::uint8_t>(ch), row.instrument);
  }
}

void volumePass(std::span<RowVoice> rows) {
  for (std::size_t ch = 0; ch < rows.size(); ++ch) {
    RowVoice& row = rows[ch];
    if (!row.enabled || !(row.pendingFlags & PENDING_VOLUME)) continue;
    row.pendingFlags &= ~PENDING_VOLUME;
    gusRampVolume(static_cast<std::uint8_t>(ch), GusVolumeTable[row.level]);
  }
}

bool initDevice(std::uint8_t) {
  // There is no presence test: the UltraSound always succeeds.
  gusInitDevice();
  return false;
}

void setPeriod(int voice, std::uint32_t period) { gusSetFrequency(static_cast<std::uint8_t>(voice), period); }

void setVolume(int voice, std::uint8_t level) {
  gusRampVolume(static_cast<std::uint8_t>(voice), GusVolumeTable[level]);
}

// The voice runs on at the lowest level.
void silenceVoice(int voice) { gusRampVolume(static_cast<std::uint8_t>(voice), GusVolumeTable[0]); }

// The voice is not stopped (the quirk of the note cut): it runs on at a
// near-silent level.
void cutVoice(int voice) { gusRampVolume(static_cast<std::uint8_t>(voice), GUS_CUT_VOLUME); }

// The frequency register is not written: the voice keeps its pitch.
void retriggerVoice(int voice, std::uint8_t instrument, std::uint8_t level) {
  gusStopVoice(static_cast<std::uint8_t>(voice));
  gusStartVoice(static_cast<std::uint8_t>(voice), instrument);
  setVolume(voice, level);
}

void startDelayedNote(int voice, std::uint32_t period, std::uint8_t instrument, std::uint8_t level) {
  const auto v = static_cast<std::uint8_t>(voice);
  gusStopVoice(v);
  gusSetFrequency(v, period);
  gusStartVoice(v, instrument);
  setVolume(voice, level);
}

}  // namespace

void gusApplyRow(std::span<RowVoice> rows) {
  fadePass(rows);
  stopPass(rows);
  startPass(rows);
  volumePass(rows);
}

// The card plays from its own memory and ticks from its own timer: it is
// told every change of a voice, and the poll has nothing to do.
const DeviceOps UltraSoundDevice = {
    .init = initDevice,
    .loadModule = gusLoadModule,
    .start = gusStart,
    .stop = gusStop,
    .poll = doNothing,
    .setAmplification = doNothing,
    .setTempo = gusSetTimer,
    .setPeriod = setPeriod,
    .setVolume = setVolume,
    .applyRow = gusApplyRow,
    .silenceVoice = silenceVoice,
    .cutVoice = cutVoice,
    .retriggerVoice = retriggerVoice,
    .startDelayedNote = startDelayedNote,
};

}  // namespace vorkel::sound
