#include "machine/gf1.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <type_traits>

#include "machine/gf1_ports.h"
#include "machine/loop_width.h"
#include "machine/machine.h"

namespace vorkel::machine {

namespace {

namespace port = gf1::port;
namespace reg = gf1::reg;

namespace reset_bits {
constexpr std::uint8_t kRun = 0x01;
[[maybe_unused]] constexpr std::uint8_t kDac = 0x02;
constexpr std::uint8_t kMasterIrq = 0x04;  // gates the voices' interrupts only
}  // namespace reset_bits

constexpr std::uint8_t kMixLatchesEnabled = 0x08;
constexpr std::uint8_t kAdlibTimerCommand = 0x04;
constexpr std::uint8_t kTimerControlAdlibEmulation = 0x01;

constexpr std::array<std::uint64_t, 2> kTimerTickNs = {80'000, 320'000};
constexpr std::array<std::uint8_t, 2> kTimerEnable = {0x04, 0x08};  // 45h bits
constexpr std::array<std::uint8_t, 2> kTimerStatus = {gf1_status::kTimer1, gf1_status::kTimer2};
constexpr std::array<std::uint8_t, 2> kTimerMask = {0x40, 0x20};     // timer command bits
constexpr std::array<std::uint8_t, 2> kTimerExpired = {0x40, 0x20};  // base+8 bits
constexpr std::uint8_t kAnyTimerExpired = 0x80;

constexpr std::uint32_t kStartEndLowMask = 0xFFE0;  // 4 fraction bits kept
constexpr std::uint16_t kHighUnusedBits = 0xE000;
constexpr std::uint32_t kAddressMask = kGf1AddressSpace - 1;
constexpr std::uint32_t kRight = kGf1BatchFrames;  // the mix holds the left sums, then the right ones
constexpr std::uint32_t kBankMask = 0xC0000;       // 16-bit voices stay inside a 256 KB bank

// Pan attenuation in 12-bit volume steps, side index 0..14 (15 mutes):
// about a linear pan law, gain ~ (15 - index) / 15, as the chip's own
// volume path subtracts it before the exponent and mantissa are taken.
constexpr std::array<std::int32_t, 16> kPanAttenuation = {0,   32,  64,  96,  128, 144, 192,  224,
                                                          256, 336, 400, 480, 608, 736, 1024, 0};
constexpr std::uint8_t kMutedSide = 15;

// Gain of the 12-bit volume V = EEEEMMMMMMMM: out = s x (256 + M) x 2^E / 2^24,
// the chip's ((s x (256 + M)) >> 9) >> (15 - E) folded into one shift.
constexpr std::array<std::int32_t, 4096> makeGainTable() {
  std::array<std::int32_t, 4096> t{};
  for (std::uint32_t v = 0; v < 4096; ++v) t[v] = static_cast<std::int32_t>((256 + (v & 0xFF)) << (v >> 8));
  return t;
}
constexpr std::array<std::int32_t, 4096> kGain = makeGainTable();
constexpr int kGainShift = 24;

std::uint8_t withPendingRule(std::uint8_t value) {
  // The pending bit survives a write only when it is written as 1 together
  // with the IRQ enable; either written as 0 clears it.
  const std::uint8_t kBoth = gf1_control::kIrqEnable | gf1_control::kIrqPending;
  return static_cast<std::uint8_t>((value & 0x7F) | ((value & kBoth) == kBoth ? gf1_control::kIrqPending : 0));
}

std::uint8_t highByte(std::uint16_t value) { return static_cast<std::uint8_t>(value >> 8); }
std::uint16_t asHighByte(std::uint8_t value) { return static_cast<std::uint16_t>(value << 8 | 0xFF); }

VORKEL_AVX2_CLONES void addConstant(std::int32_t value, std::uint32_t count, std::int32_t* mix) {
  if (value == 0) return;
  for (std::uint32_t f = 0; f < count; ++f) mix[f] += value;
}

}  // namespace

Gf1::Gf1(Machine& machine, const UltraSoundConfig& config)
    : machine_(machine),
      base_(config.port),
      irq_(config.irq),
      dramInstalled_(std::min(config.dramBytes, kGf1AddressSpace)),
      dram_(kGf1AddressSpace) {
  scheduleNextFrame();
}

std::uint32_t Gf1::activeVoices() const { return std::clamp<std::uint32_t>((activeVoicesReg_ & 0x1F) + 1u, 14u, 32u); }

// ---- Ports ----------------------------------------------------------------

void Gf1::writePort(std::uint16_t p, std::uint8_t value) {
  renderTo(machine_.now());
  switch (static_cast<std::uint16_t>(p - base_)) {
    case port::kMixControl:
      mixControl_ = value;
      updateIrqLine();
      return;
    case port::kAdlibIndex: adlibIndex_ = value; return;
    case port::kAdlibData:
      if (adlibIndex_ == kAdlibTimerCommand && !(timerControl_ & kTimerControlAdlibEmulation)) writeTimerCommand(value);
      return;
    case port::kLatch: return;  // the IRQ line is the card's configured one
    case port::kVoiceSelect:
      voiceSelect_ = value & 31;
      busLatch_ = value;
      return;
    case port::kRegisterSelect:
      registerSelect_ = value;
      busLatch_ = value;
      return;
    case port::kDataLow:  // a byte here alone only waits for the high byte
      dataLow_ = value;
      busLatch_ = value;
      return;
    case port::kDataHigh:
      busLatch_ = value;
      writeRegister(static_cast<std::uint16_t>(dataLow_ | value << 8));
      return;
    case port::kDram:
      if (running() && dramAddress_ < dramInstalled_) {
        if (readByOwingVoice(dramAddress_)) catchUpAll();  // the frames owed read the DRAM as it was
        dram_[dramAddress_] = value;
      }
      return;
    default: return;
  }
}

void Gf1::writePortWord(std::uint16_t p, std::uint16_t value) {
  if (static_cast<std::uint16_t>(p - base_) != port::kDataLow) {
    PortDevice::writePortWord(p, value);  // two byte writes, as on the ISA bus
    return;
  }
  renderTo(machine_.now());
  dataLow_ = static_cast<std::uint8_t>(value);
  busLatch_ = highByte(value);
  writeRegister(value);
}

std::uint8_t Gf1::readPort(std::uint16_t p) {
  renderTo(machine_.now());
  switch (static_cast<std::uint16_t>(p - base_)) {
    case port::kIrqStatus: return irqStatus();
    case port::kAdlibIndex:
      return static_cast<std::uint8_t>(expiryFlags_ | (timerStatus_ & gf1_status::kTimer1 ? 0x04 : 0) |
                                       (timerStatus_ & gf1_status::kTimer2 ? 0x02 : 0));
    case port::kAdlibIndexReadBack: return adlibIndex_;
    case port::kVoiceSelect:
    case port::kRegisterSelect: return busLatch_;  // no read path: the last byte on the bus
    case port::kDataLow: return busLatch_ = static_cast<std::uint8_t>(readRegister(false));
    case port::kDataHigh: return busLatch_ = highByte(readRegister(true));
    case port::kDram: return running() ? dram_[dramAddress_] : 0xFF;
    default: return 0xFF;
  }
}

std::uint16_t Gf1::readPortWord(std::uint16_t p) {
  if (static_cast<std::uint16_t>(p - base_) != port::kDataLow) return PortDevice::readPortWord(p);
  renderTo(machine_.now());
  const std::uint16_t value = readRegister(true);
  busLatch_ = highByte(value);
  return value;
}

// ---- Registers ------------------------------------------------------------

void Gf1::writeRegister(std::uint16_t value) {
  const std::uint8_t r = registerSelect_;
  if (r < 0x10) {
    writeVoiceRegister(voices_[voiceSelect_], r, value);
  } else if ((r & 0x7F) >= 0x40) {  // global registers decode bits 6..0 only
    writeGlobalRegister(r & 0x7F, value);
  }
}

void Gf1::writeVoiceRegister(Gf1Voice& v, std::uint8_t r, std::uint16_t value) {
  const std::uint8_t hb = highByte(value);
  // The voice renders the frames it owes before a write changes it; a
  // write of the value it holds changes nothing it plays.
  auto set = [this](auto& field, auto next) {
    const auto wanted = static_cast<std::remove_reference_t<decltype(field)>>(next);
    if (field == wanted) return;
    catchUp(voiceSelect_);
    field = wanted;
    stillVoicesKnown_ = false;
  };
  switch (r) {
    case reg::kVoiceControl:
      set(v.control, withPendingRule(hb));
      noteInterruptEnable(voiceSelect_);
      updateVoiceIrqs();
      return;
    case reg::kFrequency: set(v.frequency, value); return;
    case reg::kStartHigh: set(v.start, (v.start & 0xFFFF) | (static_cast<std::uint32_t>(value & 0x1FFF) << 16)); return;
    case reg::kStartLow: set(v.start, (v.start & ~0xFFFFu) | (value & kStartEndLowMask)); return;
    case reg::kEndHigh: set(v.end, (v.end & 0xFFFF) | (static_cast<std::uint32_t>(value & 0x1FFF) << 16)); return;
    case reg::kEndLow: set(v.end, (v.end & ~0xFFFFu) | (value & kStartEndLowMask)); return;
    case reg::kRampRate: set(v.rampRate, hb); return;
    case reg::kRampStart: set(v.rampStart, hb); return;
    case reg::kRampEnd: set(v.rampEnd, hb); return;
    case reg::kVolume: set(v.volume, value >> 4); return;
    case reg::kPositionHigh:
      set(v.position, (v.position & 0xFFFF) | (static_cast<std::uint32_t>(value & 0x1FFF) << 16));
      return;
    case reg::kPositionLow: set(v.position, (v.position & ~0xFFFFu) | value); return;
    case reg::kPan: set(v.pan, hb & 0x0F); return;
    case reg::kRampControl:
      set(v.rampControl, withPendingRule(hb));
      noteInterruptEnable(voiceSelect_);
      updateVoiceIrqs();
      return;
    case reg::kActiveVoices: {
      const std::uint32_t before = activeVoices();
      catchUpAll();
      activeVoicesReg_ = hb & 0x1F;
      if (activeVoices() != before) restartFrameClock();
      return;
    }
    default: return;
  }
}

void Gf1::writeGlobalRegister(std::uint8_t r, std::uint16_t value) {
  const std::uint8_t hb = highByte(value);
  switch (r) {
    case reg::kDmaControl: dmaControl_ = hb; return;
    case reg::kDmaAddress: dmaAddress_ = value; return;
    case reg::kDramLow: dramAddress_ = (dramAddress_ & 0xF0000) | value; return;
    case reg::kDramHigh: dramAddress_ = (dramAddress_ & 0xFFFF) | (static_cast<std::uint32_t>(hb & 0x0F) << 16); return;
    case reg::kTimerControl:
      timerControl_ = hb;
      // The status bit of a timer stays set until its enable bit is cleared.
      for (int i = 0; i < 2; ++i) {
        if (!(hb & kTimerEnable[i])) timerStatus_ = static_cast<std::uint8_t>(timerStatus_ & ~kTimerStatus[i]);
      }
      updateIrqLine();
      return;
    case reg::kTimer1Count: timers_[0].count = hb; return;
    case reg::kTimer2Count: timers_[1].count = hb; return;
    case reg::kSamplingFrequency: samplingFrequency_ = hb; return;
    case reg::kSamplingControl: samplingControl_ = hb; return;
    case reg::kReset: writeReset(hb); return;
    default: return;
  }
}

void Gf1::writeReset(std::uint8_t value) {
  finishWindow();  // the frames so far as the chip was
  const bool wasAudible = dacEnabled();
  // The DAC and IRQ enables cannot be set while the chip is held in reset,
  // and the write that releases it clears them: 00h then 07h reads back 01h.
  reset_ = running() ? (value & 0x07) : (value & reset_bits::kRun);
  if (!running()) {
    reset_ = 0;
    timerControl_ = 0;
    timerMasks_ = 0;
    expiryFlags_ = 0;
    timerStatus_ = 0;
    dmaControl_ = 0;
    for (Timer& t : timers_) t.running = false;
  }
  if (wasAudible && !dacEnabled()) handOverBatch();
  updateIrqLine();
  machine_.scheduleChanged();  // the timers and the served voices may have stopped or started
}

void Gf1::writeTimerCommand(std::uint8_t value) {
  if (!running()) return;
  if (value & 0x80) {  // clears the expiry flags; the other bits are ignored
    expiryFlags_ = 0;
    return;
  }
  timerMasks_ = value & 0x60;
  for (int i = 0; i < 2; ++i) {
    const bool run = value & (1u << i);
    if (run && !timers_[i].running) startTimer(timers_[i], kTimerTickNs[i]);
    if (!run) timers_[i].running = false;
  }
  machine_.scheduleChanged();
}

std::uint16_t Gf1::readRegister(bool acknowledge) {
  const std::uint8_t r = registerSelect_;
  if (r >= reg::kRead && r < reg::kRead + 0x10) {
    const std::uint8_t voiceReg = r & 0x0F;
    // A voice raises its interrupts only while one may interrupt, and then
    // every voice renders in step: the pending bits are as they stand.
    if (voiceReg == reg::kIrqSource) return asHighByte(acknowledge ? readIrqSource() : 0xFF);
    catchUp(voiceSelect_);
    return readVoiceRegister(voices_[voiceSelect_], voiceReg);
  }
  switch (r & 0x7F) {
    case reg::kDmaControl: return asHighByte(dmaControl_);
    case reg::kDmaAddress: return dmaAddress_;
    case reg::kDramLow: return static_cast<std::uint16_t>(dramAddress_);
    case reg::kDramHigh: return asHighByte(static_cast<std::uint8_t>(dramAddress_ >> 16));
    case reg::kTimerControl: return asHighByte(timerControl_);
    case reg::kTimer1Count: return asHighByte(timers_[0].count);
    case reg::kTimer2Count: return asHighByte(timers_[1].count);
    case reg::kSamplingFrequency: return asHighByte(samplingFrequency_);
    case reg::kSamplingControl: return asHighByte(samplingControl_);
    case reg::kReset: return static_cast<std::uint16_t>(reset_ << 8 | reset_);
    default: return 0xFFFF;  // voice registers without 80h and unused numbers: an undriven bus
  }
}

std::uint16_t Gf1::readVoiceRegister(const Gf1Voice& v, std::uint8_t r) const {
  // Bits that the chip does not drive read as 1.
  switch (r) {
    case reg::kVoiceControl: return asHighByte(v.control);
    case reg::kFrequency: return static_cast<std::uint16_t>(v.frequency | 1);
    case reg::kStartHigh: return static_cast<std::uint16_t>(v.start >> 16 | kHighUnusedBits);
    case reg::kStartLow: return static_cast<std::uint16_t>((v.start & kStartEndLowMask) | 0x1F);
    case reg::kEndHigh: return static_cast<std::uint16_t>(v.end >> 16 | kHighUnusedBits);
    case reg::kEndLow: return static_cast<std::uint16_t>((v.end & kStartEndLowMask) | 0x1F);
    case reg::kRampRate: return asHighByte(v.rampRate);
    case reg::kRampStart: return asHighByte(v.rampStart);
    case reg::kRampEnd: return asHighByte(v.rampEnd);
    case reg::kVolume: return static_cast<std::uint16_t>(v.volume << 4 | 0x0F);
    case reg::kPositionHigh: return static_cast<std::uint16_t>(v.position >> 16 | kHighUnusedBits);
    case reg::kPositionLow: return static_cast<std::uint16_t>(v.position);
    case reg::kPan: return asHighByte(static_cast<std::uint8_t>(0xF0 | v.pan));
    case reg::kRampControl: return asHighByte(v.rampControl);
    case reg::kActiveVoices: return asHighByte(static_cast<std::uint8_t>(0xE0 | activeVoicesReg_));
    default: return 0xFFFF;
  }
}

std::uint8_t Gf1::readIrqSource() {
  // The lowest voice with an interrupt pending; bit 7 clear = wave, bit 6
  // clear = ramp. Reading acknowledges both of that voice.
  for (std::uint8_t v = 0; v < kGf1VoiceCount; ++v) {
    Gf1Voice& voice = voices_[v];
    const bool wave = voice.control & gf1_control::kIrqPending;
    const bool ramp = voice.rampControl & gf1_control::kIrqPending;
    if (!wave && !ramp) continue;
    voice.control = static_cast<std::uint8_t>(voice.control & ~gf1_control::kIrqPending);
    voice.rampControl = static_cast<std::uint8_t>(voice.rampControl & ~gf1_control::kIrqPending);
    lastIrqVoice_ = v;
    updateVoiceIrqs();
    return static_cast<std::uint8_t>(0x20 | v | (wave ? 0 : 0x80) | (ramp ? 0 : 0x40));
  }
  return static_cast<std::uint8_t>(0xE0 | lastIrqVoice_);
}

// ---- Interrupts and timers ------------------------------------------------

std::uint8_t Gf1::irqStatus() const {
  return static_cast<std::uint8_t>(timerStatus_ | (reset_ & reset_bits::kMasterIrq ? voiceStatus_ : 0));
}

void Gf1::updateIrqLine() {
  // The 8259 sees an edge only when the level-OR of the sources rises, and
  // the line reaches the bus only while the latches are enabled.
  const bool level = (mixControl_ & kMixLatchesEnabled) && irqStatus() != 0;
  if (level && !irqLine_) machine_.raiseIrq(irq_);
  irqLine_ = level;
}

void Gf1::updateVoiceIrqs() {
  std::uint8_t status = 0;
  for (const Gf1Voice& v : voices_) {
    if (v.control & gf1_control::kIrqPending) status |= gf1_status::kWave;
    if (v.rampControl & gf1_control::kIrqPending) status |= gf1_status::kRamp;
  }
  voiceStatus_ = status;
  updateIrqLine();
}

void Gf1::startTimer(Timer& timer, std::uint64_t tickNs) {
  // The tick clock runs freely; a started counter overflows on its
  // (256 - count)th tick.
  timer.running = true;
  timer.nextOverflow = machine_.now() / tickNs + (256u - timer.count);
}

void Gf1::timerOverflow(int i) {
  if (!(timerMasks_ & kTimerMask[i])) expiryFlags_ |= static_cast<std::uint8_t>(kAnyTimerExpired | kTimerExpired[i]);
  if (timerControl_ & kTimerEnable[i]) timerStatus_ |= kTimerStatus[i];
  updateIrqLine();
}

void Gf1::runTimers(VirtualTime t) {
  for (int i = 0; i < 2; ++i) {
    Timer& timer = timers_[i];
    while (timer.running && timer.nextOverflow * kTimerTickNs[i] <= t) {
      timer.nextOverflow += 256u - timer.count;  // reloads with the count as it stands now
      timerOverflow(i);
    }
  }
}

VirtualTime Gf1::nextEventTime() const {
  VirtualTime next = kNever;
  for (int i = 0; i < 2; ++i) {
    if (timers_[i].running) next = std::min(next, timers_[i].nextOverflow * kTimerTickNs[i]);
  }
  return next;
}

bool Gf1::followsEveryStep() const {
  const std::uint32_t served = clockVoices_ >= 32 ? ~0u : (1u << clockVoices_) - 1;
  return running() && (interruptingVoices_ & served) != 0;
}

void Gf1::noteInterruptEnable(std::uint32_t v) {
  // Only the processor writes the enable bits; the chip's own changes to
  // the two controls leave them alone.
  const bool enabled = (voices_[v].control | voices_[v].rampControl) & gf1_control::kIrqEnable;
  const std::uint32_t before = interruptingVoices_;
  interruptingVoices_ = enabled ? interruptingVoices_ | 1u << v : interruptingVoices_ & ~(1u << v);
  if (interruptingVoices_ != before) {
    catchUpAll();  // all voices go in step while one may interrupt
    machine_.scheduleChanged();
  }
}

void Gf1::advanceTo(VirtualTime t) {
  renderTo(t);
  runTimers(t);
}

// ---- Sound ----------------------------------------------------------------

void Gf1::restartFrameClock() {
  // Frames already served stay where they were; the new rate counts from
  // the last of them.
  finishWindow();
  handOverBatch();
  frameOrigin_ += timeOfCount(framesSinceOrigin_, Rate{kGf1VoiceServiceRate, clockVoices_});
  framesSinceOrigin_ = 0;
  clockVoices_ = activeVoices();
  stillVoicesKnown_ = false;
  scheduleNextFrame();
  machine_.scheduleChanged();  // other voices are served
}

void Gf1::scheduleNextFrame() {
  nextFrameAt_ = frameOrigin_ + timeOfCount(framesSinceOrigin_ + 1, Rate{kGf1VoiceServiceRate, clockVoices_});
}

void Gf1::serveFramesTo(VirtualTime t) {
  if (t <= renderedTo_) return;
  renderedTo_ = t;
  if (t < nextFrameAt_) return;  // no frame falls due yet: spares the division
  const std::uint64_t due = countAt(t - frameOrigin_, Rate{kGf1VoiceServiceRate, clockVoices_});
  if (!running()) {  // a chip held in reset serves no voice
    framesSinceOrigin_ = due;
  }
  // The frames are served here and each voice renders the ones it owes
  // when something it plays with changes (its registers, the DRAM, the
  // chip's mode) or the window of the batch is full. While a served voice
  // may interrupt, every voice renders at once, so that the interrupt is
  // raised at the frame it falls due.
  const bool inStep = followsEveryStep();
  while (framesSinceOrigin_ < due) {
    const std::uint64_t room = windowStart_ + (kGf1BatchFrames - batchFrames_) - framesProduced_;
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(due - framesSinceOrigin_, room));
    framesProduced_ += count;
    framesSinceOrigin_ += count;
    if (count == room) {
      finishWindow();
    } else if (inStep) {
      catchUpAll();
    }
    if (inStep) updateVoiceIrqs();
  }
  scheduleNextFrame();
}

void Gf1::catchUp(std::uint32_t v) {
  const std::uint64_t from = voiceAt_[v];
  if (from == framesProduced_) return;
  voiceAt_[v] = framesProduced_;
  if (v >= clockVoices_) return;  // not served
  renderOwed(v, from);
}

void Gf1::renderOwed(std::uint32_t v, std::uint64_t from) {
  const auto count = static_cast<std::uint32_t>(framesProduced_ - from);
  const auto offset = static_cast<std::uint32_t>(from - windowStart_);
  const bool audible = dacEnabled();
  if (standsStill(voices_[v])) {
    // Nothing of the voice changes: its constant output for each frame it
    // owes, in one vector loop per side.
    if (!audible) return;
    const StereoSample out = standingOutput(voices_[v]);
    addConstant(out.left, count, mix_.data() + offset);
    addConstant(out.right, count, mix_.data() + kRight + offset);
    return;
  }
  renderVoice(v, from, count, audible, mix_.data() + offset);
}

bool Gf1::readByOwingVoice(std::uint32_t address) {
  if (allAt_ == framesProduced_) return false;  // no voice owes a frame
  if (!stillVoicesKnown_) {
    // Served voices that may move count as reading everywhere; the others
    // read the two bytes at their position.
    allStill_ = true;
    stillLow_ = kAddressMask;
    stillHigh_ = 0;
    for (std::uint32_t v = 0; v < clockVoices_ && allStill_; ++v) {
      const Gf1Voice& voice = voices_[v];
      const std::uint32_t a = voice.position >> 9;
      allStill_ = standsStill(voice) && !(voice.control & gf1_control::kSixteenBit) && a < kAddressMask;
      stillLow_ = std::min(stillLow_, a);
      stillHigh_ = std::max(stillHigh_, a + 1);
    }
    stillVoicesKnown_ = true;
  }
  return !allStill_ || (address >= stillLow_ && address <= stillHigh_);
}

void Gf1::catchUpAll() {
  if (allAt_ == framesProduced_) return;
  for (std::uint32_t v = 0; v < kGf1VoiceCount; ++v) catchUp(v);
  allAt_ = framesProduced_;
}

void Gf1::finishWindow() {
  const auto count = static_cast<std::uint32_t>(framesProduced_ - windowStart_);
  if (count == 0) return;
  const bool audible = dacEnabled();
  // A voice that owes the whole window and stands still for it adds its
  // constant once for all such voices.
  std::int32_t standingLeft = 0, standingRight = 0;
  for (std::uint32_t v = 0; v < kGf1VoiceCount; ++v) {
    const std::uint64_t from = voiceAt_[v];
    if (from == framesProduced_) continue;
    voiceAt_[v] = framesProduced_;
    if (v >= clockVoices_) continue;
    if (from == windowStart_ && standsStill(voices_[v])) {
      if (audible) {
        const StereoSample out = standingOutput(voices_[v]);
        standingLeft += out.left;
        standingRight += out.right;
      }
      continue;
    }
    renderOwed(v, from);
  }
  allAt_ = framesProduced_;
  windowStart_ = framesProduced_;
  if (!audible) return;
  emit(mix_.data(), count, standingLeft, standingRight);
}

namespace {

// What one voice needs per frame, taken out of its registers for a run of
// frames (nothing in it changes between two port accesses but by the voice).
struct VoiceRun {
  std::uint8_t control;
  std::uint8_t rampControl;
  std::uint32_t position;
  std::uint32_t volume;
  std::uint32_t start, end, increment;
  std::uint32_t rampStep, rampLow, rampHigh, rampPeriodMask;
};

// The sample at the position: linear interpolation between the byte or
// word there and the next one, with the top 8 of the 9 fraction bits.
inline std::int32_t sampleAt(const std::uint8_t* dram, std::uint32_t position, bool sixteenBit) {
  const std::uint32_t address = position >> 9;
  const auto fraction = static_cast<std::int32_t>((position >> 1) & 0xFF);
  if (sixteenBit) {
    auto word = [dram](std::uint32_t a) {
      const std::uint32_t b = (a & kBankMask) | ((a << 1) & (~kBankMask & kAddressMask));
      return static_cast<std::int32_t>(static_cast<std::int16_t>(dram[b] | dram[b + 1] << 8));
    };
    const std::int32_t s0 = word(address);
    const std::int32_t s1 = word((address + 1) & kAddressMask);
    return s0 + (((s1 - s0) * fraction) >> 8);
  }
  const std::int32_t b0 = static_cast<std::int8_t>(dram[address]);
  const std::int32_t b1 = static_cast<std::int8_t>(dram[(address + 1) & kAddressMask]);
  return b0 * 256 + (b1 - b0) * fraction;  // (b0 << 8) + ((b1 - b0) << 8) x f / 256
}

inline std::int32_t weigh(std::int32_t sample, std::uint32_t volume, std::int32_t attenuation) {
  const std::int32_t side = std::max<std::int32_t>(0, static_cast<std::int32_t>(volume) - attenuation);
  return static_cast<std::int32_t>((static_cast<std::int64_t>(sample) * kGain[side]) >> kGainShift);
}

// One frame's move of the position: on by the increment, and at the end
// (strictly past it going up, before the start going down) round the loop
// by the overshoot, on with rollover, or stopped.
inline void advancePosition(VoiceRun& r) {
  using namespace gf1_control;
  const bool halted = r.control & (kStopped | kStop);
  if (halted && !(r.control & kIrqEnable)) return;
  const bool down = r.control & kDown;
  const std::uint32_t next = (down ? r.position - r.increment : r.position + r.increment) & kGf1PositionMask;
  const bool reached = down ? next < r.start : next > r.end;
  if (halted) {
    if (reached) r.control |= kIrqPending;  // a halted voice past its end keeps raising it
    return;
  }
  if (!reached) {
    r.position = next;
    return;
  }
  if (r.control & kIrqEnable) r.control |= kIrqPending;
  if (r.control & kLoop) {
    if (r.control & kBidirectional) {
      r.position = (down ? r.start + (r.start - next) : r.end - (next - r.end)) & kGf1PositionMask;
      r.control ^= kDown;
    } else {
      r.position = (down ? r.end - (r.start - next) : r.start + (next - r.end)) & kGf1PositionMask;
    }
  } else if (r.rampControl & kRollover) {
    r.position = next;
  } else {
    r.control |= kStopped;  // the position stays at its last value inside the sample
  }
}

// One update frame's move of the volume, with the same end rules.
inline void advanceRamp(VoiceRun& r) {
  using namespace gf1_control;
  const bool down = r.rampControl & kDown;
  const std::uint32_t next = (down ? r.volume - r.rampStep : r.volume + r.rampStep) & 0xFFF;
  const bool reached = down ? next < r.rampLow : next > r.rampHigh;
  if (!reached) {
    r.volume = next;
    return;
  }
  if (r.rampControl & kIrqEnable) r.rampControl |= kIrqPending;
  if (r.rampControl & kLoop) {
    if (r.rampControl & kBidirectional) {
      r.volume = (down ? r.rampLow + (r.rampLow - next) : r.rampHigh - (next - r.rampHigh)) & 0xFFF;
      r.rampControl ^= kDown;
    } else {
      r.volume = (down ? r.rampHigh - (r.rampLow - next) : r.rampLow + (next - r.rampHigh)) & 0xFFF;
    }
    return;
  }
  // The ramp ends on its limit, so that a volume ramped to a level reads
  // back as that level. (A reverse-engineered chip model suggests the
  // silicon may stop up to one increment short; the emulators and the
  // drivers that compare the volume with their target afterwards take it
  // as landing on the limit.)
  r.volume = down ? r.rampLow : r.rampHigh;
  r.rampControl |= kStopped;
}

}  // namespace

namespace {

constexpr std::uint32_t kAlways = 0xFFFFFFFF;  // no turn in sight

// The position's move per frame within a run: a step down is the
// increment's two's complement.
inline std::uint32_t signedStep(const VoiceRun& r) {
  return r.control & gf1_control::kDown ? 0u - r.increment : r.increment;
}

// Ramp updates from now that only step the volume on: not yet at the limit.
// The limits lie inside the 12 bits, so such a step never wraps.
inline std::uint32_t rampSteps(const VoiceRun& r) {
  using namespace gf1_control;
  const bool down = r.rampControl & kDown;
  if (r.rampStep == 0) return (down ? r.volume >= r.rampLow : r.volume <= r.rampHigh) ? kAlways : 0;
  if (down) return r.volume >= r.rampLow ? (r.volume - r.rampLow) / r.rampStep : 0;
  return r.volume <= r.rampHigh ? (r.rampHigh - r.volume) / r.rampStep : 0;
}

// Frames from now in which the position only steps on (or stands still):
// not halted and not yet at the end, or halted with nothing to raise.
inline std::uint32_t plainSteps(const VoiceRun& r) {
  using namespace gf1_control;
  if (r.control & (kStopped | kStop)) return r.control & kIrqEnable ? 0 : kAlways;
  if (r.increment == 0) {
    const bool reached = r.control & kDown ? r.position < r.start : r.position > r.end;
    return reached ? 0 : kAlways;
  }
  if (r.control & kDown) return r.position < r.start ? 0 : (r.position - r.start) / r.increment;
  return r.position > r.end ? 0 : (r.end - r.position) / r.increment;
}

// A side's gain as the two halves of the 12-bit volume V = EEEEMMMMMMMM:
// s x (256 + M) x 2^E / 2^24 is (s x (256 + M)) >> (24 - E), a product that
// fits in 32 bits for every sample, so the run's loop needs no wide multiply.
struct SideGain {
  std::int32_t mantissa;  // 0 for a muted side
  int shift;
};

inline SideGain gainOf(std::uint32_t volume, std::int32_t attenuation, bool muted) {
  const auto side = static_cast<std::uint32_t>(
      std::max<std::int32_t>(0, static_cast<std::int32_t>(volume) - attenuation));
  return {muted ? 0 : static_cast<std::int32_t>(256 + (side & 0xFF)), kGainShift - static_cast<int>(side >> 8)};
}

inline std::int32_t scaled(std::int32_t sample, SideGain gain) { return (sample * gain.mantissa) >> gain.shift; }

#if defined(__x86_64__)

// The 8-bit interpolation of sampleAt, eight frames at a time: each lane
// takes the four bytes from its address (the caller keeps them inside the
// DRAM) and uses the first two. Gives the number of frames done, a multiple
// of eight; the rest is left to the plain loop.
__attribute__((target("avx2"))) std::uint32_t eightBitSamplesAvx2(const std::uint8_t* dram, std::uint32_t position,
                                                                  std::uint32_t step, std::uint32_t count,
                                                                  std::int16_t* out) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i p = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(position)),
                               _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(step))));
  const __m256i stride = _mm256_set1_epi32(static_cast<int>(8 * step));
  const __m256i byteMask = _mm256_set1_epi32(0xFF);
  std::uint32_t f = 0;
  for (; f + 8 <= count; f += 8) {
    const __m256i address = _mm256_srli_epi32(p, 9);
    const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(dram), address, 1);
    const __m256i b0 = _mm256_srai_epi32(_mm256_slli_epi32(words, 24), 24);
    const __m256i b1 = _mm256_srai_epi32(_mm256_slli_epi32(words, 16), 24);
    const __m256i fraction = _mm256_and_si256(_mm256_srli_epi32(p, 1), byteMask);
    const __m256i value = _mm256_add_epi32(_mm256_slli_epi32(b0, 8),
                                           _mm256_mullo_epi32(_mm256_sub_epi32(b1, b0), fraction));
    // Every value fits in 16 bits; the pack works within 128-bit halves.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(value, value), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + f), _mm256_castsi256_si128(packed));
    p = _mm256_add_epi32(p, stride);
  }
  return f;
}

// The largest step (in 1/512 sample) with which eight frames' addresses lie
// within 15 bytes of the first, so that both bytes of every frame come out
// of one 16-byte load.
constexpr std::uint32_t kWindowStep = 1024;
constexpr std::uint32_t kWindowBytes = 16;

// A run of 8-bit frames whose step is at most kWindowStep, mixed in one
// pass: eight frames at a time the two bytes of each are picked out of a
// 16-byte window at the group's lowest address, interpolated as
// b0 x (256 - f) + b1 x f (= b0 x 256 + (b1 - b0) x f) and added to both
// sides as (s x (256 + M)) >> (24 - E). The caller keeps the windows inside
// the DRAM. Gives the position after the run.
__attribute__((target("avx2"))) std::uint32_t mixEightBitAvx2(const std::uint8_t* dram, std::uint32_t position,
                                                              std::uint32_t step, SideGain left, SideGain right,
                                                              std::uint32_t count, std::int32_t* mixLeft,
                                                              std::int32_t* mixRight) {
  // Going down the lowest address is the eighth frame's.
  const std::uint32_t lowest = static_cast<std::int32_t>(step) < 0 ? 7 * step : 0;
  __m256i p = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(position)),
                               _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                                  _mm256_set1_epi32(static_cast<int>(step))));
  const __m256i stride = _mm256_set1_epi32(static_cast<int>(8 * step));
  // Per frame the bytes 80h, i, 80h, i + 1: the window's bytes i and i + 1
  // in the high halves of two 16-bit lanes, zero below.
  const __m256i pickBase = _mm256_set1_epi32(0x01800080);
  const __m256i fractionMask = _mm256_set1_epi32(0xFF);
  const __m256i whole = _mm256_set1_epi32(256);
  const __m256i leftMantissa = _mm256_set1_epi32(left.mantissa);
  const __m256i rightMantissa = _mm256_set1_epi32(right.mantissa);
  const __m128i leftShift = _mm_cvtsi32_si128(left.shift);
  const __m128i rightShift = _mm_cvtsi32_si128(right.shift);
  std::uint32_t f = 0;
  for (; f + 8 <= count; f += 8) {
    const std::uint32_t base = (position + lowest) >> 9;
    const __m256i window = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dram + base)));
    const __m256i index = _mm256_sub_epi32(_mm256_srli_epi32(p, 9), _mm256_set1_epi32(static_cast<int>(base)));
    const __m256i pick = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(index, 8), _mm256_slli_epi32(index, 24)),
                                          pickBase);
    const __m256i bytes = _mm256_srai_epi16(_mm256_shuffle_epi8(window, pick), 8);  // b0 low, b1 high
    const __m256i fraction = _mm256_and_si256(_mm256_srli_epi32(p, 1), fractionMask);
    const __m256i weights =  // 256 - f low, f high
        _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(fraction, 16), fraction), whole);
    // The sample fits in 16 bits and the mantissas' high halves are zero,
    // so each multiply-add is the plain 32-bit product.
    const __m256i sample = _mm256_madd_epi16(bytes, weights);
    auto* l = reinterpret_cast<__m256i*>(mixLeft + f);
    auto* r = reinterpret_cast<__m256i*>(mixRight + f);
    _mm256_storeu_si256(l, _mm256_add_epi32(_mm256_loadu_si256(l),
                                            _mm256_sra_epi32(_mm256_madd_epi16(sample, leftMantissa), leftShift)));
    _mm256_storeu_si256(r, _mm256_add_epi32(_mm256_loadu_si256(r),
                                            _mm256_sra_epi32(_mm256_madd_epi16(sample, rightMantissa), rightShift)));
    p = _mm256_add_epi32(p, stride);
    position += 8 * step;
  }
  for (; f < count; ++f) {
    const std::int32_t sample = sampleAt(dram, position, false);
    mixLeft[f] += scaled(sample, left);
    mixRight[f] += scaled(sample, right);
    position += step;
  }
  return position;
}

constexpr std::uint32_t kWideWindowBytes = 64;

// mixEightBitAvx2 sixteen frames at a time: their bytes are picked out of a
// 64-byte window with a byte permute, the bytes between zeroed by its mask;
// the last frames of the run go the same way with the lanes past its end
// masked off. The caller keeps the windows inside the DRAM.
// GCC 12's AVX-512 shift intrinsics start from an undefined vector, which
// its uninitialised-use warning takes for a fault.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::uint32_t mixEightBitAvx512(
    const std::uint8_t* dram, std::uint32_t position, std::uint32_t step, SideGain left, SideGain right,
    std::uint32_t count, std::int32_t* mixLeft, std::int32_t* mixRight) {
  const bool down = static_cast<std::int32_t>(step) < 0;
  __m512i p = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(position)),
                               _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                                                    15),
                                                  _mm512_set1_epi32(static_cast<int>(step))));
  const __m512i stride = _mm512_set1_epi32(static_cast<int>(16 * step));
  const __m512i pickBase = _mm512_set1_epi32(0x01000000);  // bytes i and i + 1 as bytes 1 and 3
  const __mmask64 highBytes = 0xAAAAAAAAAAAAAAAAull;
  const __m512i fractionMask = _mm512_set1_epi32(0xFF);
  const __m512i whole = _mm512_set1_epi32(256);
  const __m512i leftMantissa = _mm512_set1_epi32(left.mantissa);
  const __m512i rightMantissa = _mm512_set1_epi32(right.mantissa);
  const __m128i leftShift = _mm_cvtsi32_si128(left.shift);
  const __m128i rightShift = _mm_cvtsi32_si128(right.shift);
  for (std::uint32_t f = 0; f < count; f += 16) {
    const std::uint32_t lanes = std::min(count - f, 16u);
    const __mmask16 used = static_cast<__mmask16>((1u << lanes) - 1);
    // The lowest address of the frames in use: the first's, or going down the last's.
    const std::uint32_t base = (position + (down ? (lanes - 1) * step : 0)) >> 9;
    const __m512i window = _mm512_loadu_si512(dram + base);
    const __m512i index = _mm512_sub_epi32(_mm512_srli_epi32(p, 9), _mm512_set1_epi32(static_cast<int>(base)));
    const __m512i pick = _mm512_add_epi32(_mm512_add_epi32(_mm512_slli_epi32(index, 8), _mm512_slli_epi32(index, 24)),
                                          pickBase);
    const __m512i bytes = _mm512_srai_epi16(_mm512_maskz_permutexvar_epi8(highBytes, pick, window), 8);
    const __m512i fraction = _mm512_and_si512(_mm512_srli_epi32(p, 1), fractionMask);
    const __m512i weights = _mm512_add_epi32(_mm512_sub_epi32(_mm512_slli_epi32(fraction, 16), fraction), whole);
    const __m512i sample = _mm512_madd_epi16(bytes, weights);
    const __m512i l = _mm512_maskz_loadu_epi32(used, mixLeft + f);
    const __m512i r = _mm512_maskz_loadu_epi32(used, mixRight + f);
    _mm512_mask_storeu_epi32(mixLeft + f, used,
                             _mm512_add_epi32(l, _mm512_sra_epi32(_mm512_madd_epi16(sample, leftMantissa), leftShift)));
    _mm512_mask_storeu_epi32(mixRight + f, used,
                             _mm512_add_epi32(r,
                                              _mm512_sra_epi32(_mm512_madd_epi16(sample, rightMantissa), rightShift)));
    p = _mm512_add_epi32(p, stride);
    position += lanes * step;
  }
  return position;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif  // __x86_64__

VORKEL_AVX2_CLONES void addScaled(const std::int16_t* samples, std::uint32_t count, SideGain gain, std::int32_t* mix) {
  if (gain.mantissa == 0) return;
  const auto mantissa = static_cast<std::int16_t>(gain.mantissa);
  for (std::uint32_t f = 0; f < count; ++f) mix[f] += (static_cast<std::int32_t>(samples[f]) * mantissa) >> gain.shift;
}

// `count` frames of a voice whose position steps on by `step` with no turn
// and whose volume stays, in two passes: the interpolated samples (each
// within the range of its two neighbours, so 16 bits hold it), then their
// sum into both sides, a loop the compiler turns into vector code. A muted
// side adds nothing.
template <bool kSixteenBit>
std::uint32_t mixSteps(const std::uint8_t* dram, std::uint32_t position, std::uint32_t step, SideGain left,
                       SideGain right, std::uint32_t count, std::int32_t* mixLeft, std::int32_t* mixRight) {
  std::array<std::int16_t, kGf1BatchFrames> samples;
  std::uint32_t f = 0;
  if constexpr (!kSixteenBit) {
    // The run's highest address: its first or its last position's.
    const std::uint32_t last = position + (count - 1) * step;
    const std::uint32_t highest = std::max(position, last) >> 9;
#if defined(__x86_64__)
    const std::uint32_t increment = std::min(step, 0u - step);
    const LoopWidth loops = wideLoopsRun();
    if (increment <= kWindowStep && highest + kWideWindowBytes <= kGf1AddressSpace && loops == LoopWidth::kAvx512) {
      return mixEightBitAvx512(dram, position, step, left, right, count, mixLeft, mixRight);
    }
    if (increment <= kWindowStep && highest + kWindowBytes <= kGf1AddressSpace && loops >= LoopWidth::kAvx2) {
      return mixEightBitAvx2(dram, position, step, left, right, count, mixLeft, mixRight);
    }
    if (highest + 4 <= kGf1AddressSpace && loops >= LoopWidth::kAvx2) {
      f = eightBitSamplesAvx2(dram, position, step, count, samples.data());
      position += f * step;
    }
#else
    (void)highest;
#endif
  }
  for (; f < count; ++f) {
    samples[f] = static_cast<std::int16_t>(sampleAt(dram, position, kSixteenBit));
    position += step;
  }
  addScaled(samples.data(), count, left, mixLeft);
  addScaled(samples.data(), count, right, mixRight);
  return position;
}

// `count` frames of a voice whose position and volume both step on every
// frame with no turn: each frame weighed by its own volume. A null side is
// muted.
void mixRampSteps(const std::uint8_t* dram, VoiceRun& r, std::uint32_t step, std::uint32_t rampStep, bool sixteenBit,
                  std::int32_t* mixLeft, std::int32_t leftAttenuation, std::int32_t* mixRight,
                  std::int32_t rightAttenuation, std::uint32_t count) {
  std::uint32_t position = r.position, volume = r.volume;
  for (std::uint32_t f = 0; f < count; ++f) {
    const std::int32_t sample = sampleAt(dram, position, sixteenBit);
    if (mixLeft) mixLeft[f] += weigh(sample, volume, leftAttenuation);
    if (mixRight) mixRight[f] += weigh(sample, volume, rightAttenuation);
    position += step;
    volume += rampStep;
  }
  r.position = position;
  r.volume = volume;
}

// A loop the position goes round within this many frames is mixed frame by
// frame with its turns inline: a run between two turns is too short for the
// vector loops to pay for setting it up.
constexpr std::uint32_t kShortLoopFrames = 16;

inline bool loopsShort(const VoiceRun& r) {
  using namespace gf1_control;
  return (r.control & kLoop) && !(r.control & (kStopped | kStop | kIrqEnable)) && r.increment != 0 &&
         r.end >= r.start && (r.end - r.start) / r.increment < kShortLoopFrames;
}

// `count` frames of such a voice, none of them a ramp update: each frame's
// output, then the position's move, as the frames at the turns go one by one.
template <bool kSixteenBit>
void mixShortLoop(const std::uint8_t* dram, VoiceRun& r, SideGain left, SideGain right, std::uint32_t count,
                  std::int32_t* mixLeft, std::int32_t* mixRight) {
  for (std::uint32_t f = 0; f < count; ++f) {
    const std::int32_t sample = sampleAt(dram, r.position, kSixteenBit);
    mixLeft[f] += scaled(sample, left);
    mixRight[f] += scaled(sample, right);
    advancePosition(r);
  }
}

}  // namespace

bool Gf1::standsStill(const Gf1Voice& voice) {
  // Halted with no interrupt to raise and no ramp running: neither the
  // position nor the volume moves.
  using namespace gf1_control;
  return (voice.control & (kStopped | kStop)) && !(voice.control & kIrqEnable) &&
         (voice.rampControl & (kStopped | kStop));
}

Gf1::StereoSample Gf1::standingOutput(const Gf1Voice& voice) const {
  const std::int32_t sample = sampleAt(dram_.data(), voice.position, voice.control & gf1_control::kSixteenBit);
  return {scaled(sample, gainOf(voice.volume, kPanAttenuation[voice.pan], voice.pan == kMutedSide)),
          scaled(sample, gainOf(voice.volume, kPanAttenuation[15 - voice.pan], voice.pan == 0))};
}

void Gf1::renderVoice(std::uint32_t v, std::uint64_t first, std::uint32_t count, bool audible, std::int32_t* mix) {
  using namespace gf1_control;
  Gf1Voice& voice = voices_[v];
  VoiceRun r{voice.control,
             voice.rampControl,
             voice.position,
             voice.volume,
             voice.start,
             voice.end,
             static_cast<std::uint32_t>(voice.frequency >> 1),  // in 1/512 sample
             voice.rampRate & 0x3Fu,
             static_cast<std::uint32_t>(voice.rampStart) << 4,
             static_cast<std::uint32_t>(voice.rampEnd) << 4,
             (1u << (3 * (voice.rampRate >> 6))) - 1};  // updates every 1, 8, 64 or 512 frames
  const std::int32_t leftAttenuation = kPanAttenuation[voice.pan];
  const std::int32_t rightAttenuation = kPanAttenuation[15 - voice.pan];
  const bool leftMuted = voice.pan == kMutedSide;
  const bool rightMuted = voice.pan == 0;
  const bool sixteenBit = r.control & kSixteenBit;
  const std::uint8_t* dram = dram_.data();

  std::uint32_t f = 0;
  while (f < count) {
    // Runs of frames with neither a turn of the position nor a ramp update
    // go at once; the frame that ends a run goes the long way below.
    const bool rampRuns = !(r.rampControl & (kStopped | kStop));
    if (rampRuns && r.rampPeriodMask == 0) {
      // A ramp that updates every frame: frame by frame while it lasts, in
      // a loop of plain steps of both while neither turns.
      for (; f < count && !(r.rampControl & (kStopped | kStop)); ++f) {
        const std::uint32_t n = std::min({count - f, rampSteps(r), plainSteps(r)});
        if (n > 1) {
          const bool moving = !(r.control & (kStopped | kStop));
          const std::uint32_t step = moving ? signedStep(r) : 0;
          const std::uint32_t rampStep = r.rampControl & kDown ? 0u - r.rampStep : r.rampStep;
          if (audible) {
            mixRampSteps(dram, r, step, rampStep, sixteenBit, leftMuted ? nullptr : mix + f, leftAttenuation,
                         rightMuted ? nullptr : mix + kRight + f, rightAttenuation, n);
          } else {
            r.position += n * step;
            r.volume += n * rampStep;
          }
          f += n - 1;  // the loop's step adds the last
          continue;
        }
        if (audible) {
          const std::int32_t sample = sampleAt(dram, r.position, sixteenBit);
          if (!leftMuted) mix[f] += weigh(sample, r.volume, leftAttenuation);
          if (!rightMuted) mix[kRight + f] += weigh(sample, r.volume, rightAttenuation);
        }
        advancePosition(r);
        advanceRamp(r);
      }
      continue;
    }
    const std::uint32_t beforeRamp = rampRuns ? (v - static_cast<std::uint32_t>(first + f)) & r.rampPeriodMask
                                              : kAlways;
    std::uint32_t n = std::min(count - f, beforeRamp);
    if (n > 0 && audible && loopsShort(r)) {
      // A muted side's gain is zero, which adds nothing.
      const SideGain leftGain = gainOf(r.volume, leftAttenuation, leftMuted);
      const SideGain rightGain = gainOf(r.volume, rightAttenuation, rightMuted);
      if (sixteenBit) {
        mixShortLoop<true>(dram, r, leftGain, rightGain, n, mix + f, mix + kRight + f);
      } else {
        mixShortLoop<false>(dram, r, leftGain, rightGain, n, mix + f, mix + kRight + f);
      }
      f += n;
      if (f == count) break;
      n = 0;  // the frame of the ramp's update goes the long way below
    }
    if (n > 0) n = std::min(n, plainSteps(r));
    if (n > 0) {
      const bool moving = !(r.control & (kStopped | kStop));
      // Within the run the position stays inside [start, end].
      const std::uint32_t step = signedStep(r);
      if (audible) {
        const SideGain leftGain = gainOf(r.volume, leftAttenuation, leftMuted);
        const SideGain rightGain = gainOf(r.volume, rightAttenuation, rightMuted);
        if (moving && r.increment != 0) {
          r.position = sixteenBit
                           ? mixSteps<true>(dram, r.position, step, leftGain, rightGain, n, mix + f, mix + kRight + f)
                           : mixSteps<false>(dram, r.position, step, leftGain, rightGain, n, mix + f, mix + kRight + f);
        } else {
          // The position stands: the same output every frame.
          const std::int32_t sample = sampleAt(dram, r.position, sixteenBit);
          const std::int32_t left = scaled(sample, leftGain), right = scaled(sample, rightGain);
          addConstant(left, n, mix + f);
          addConstant(right, n, mix + kRight + f);
        }
      } else if (moving) {
        r.position += n * step;
      }
      f += n;
      if (f == count) break;
    }
    if (audible) {
      const std::int32_t sample = sampleAt(dram, r.position, sixteenBit);
      if (!leftMuted) mix[f] += weigh(sample, r.volume, leftAttenuation);
      if (!rightMuted) mix[kRight + f] += weigh(sample, r.volume, rightAttenuation);
    }
    // Position and volume move after the output has used them.
    advancePosition(r);
    if (rampRuns && ((first + f) & r.rampPeriodMask) == (v & r.rampPeriodMask)) advanceRamp(r);
    ++f;
  }

  voice.control = r.control;
  voice.rampControl = r.rampControl;
  voice.position = r.position;
  voice.volume = static_cast<std::uint16_t>(r.volume);
}

namespace {

// The sums of the voices and of the voices standing still, clipped once
// after the last voice, as 16-bit little-endian stereo frames; the sums are
// left at zero for the next window.
#if defined(__x86_64__)
// The same eight frames at a time: the packs and the interleave work within
// each 128-bit half, so the low half holds frames 0-3 and the high half 4-7.
__attribute__((target("avx2"))) std::uint32_t packFramesAvx2(std::int32_t* left, std::int32_t* right,
                                                             std::uint32_t count, std::int32_t standingLeft,
                                                             std::int32_t standingRight, std::uint8_t* out) {
  const __m256i addLeft = _mm256_set1_epi32(standingLeft), addRight = _mm256_set1_epi32(standingRight);
  const __m256i zero = _mm256_setzero_si256();
  std::uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    auto* lp = reinterpret_cast<__m256i*>(left + i);
    auto* rp = reinterpret_cast<__m256i*>(right + i);
    const __m256i l = _mm256_add_epi32(_mm256_loadu_si256(lp), addLeft);
    const __m256i r = _mm256_add_epi32(_mm256_loadu_si256(rp), addRight);
    _mm256_storeu_si256(lp, zero);
    _mm256_storeu_si256(rp, zero);
    const __m256i frames = _mm256_unpacklo_epi16(_mm256_packs_epi32(l, l), _mm256_packs_epi32(r, r));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), frames);
  }
  return i;
}

// Sixteen frames at a time: each side narrowed with saturation to sixteen
// words in order, then interleaved within 128-bit halves and the halves put
// back in order. (GCC 12 warns of its own intrinsics as for the mixing loop.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f,avx512bw"))) std::uint32_t packFramesAvx512(std::int32_t* left, std::int32_t* right,
                                                                           std::uint32_t count,
                                                                           std::int32_t standingLeft,
                                                                           std::int32_t standingRight,
                                                                           std::uint8_t* out) {
  const __m512i addLeft = _mm512_set1_epi32(standingLeft), addRight = _mm512_set1_epi32(standingRight);
  const __m512i zero = _mm512_setzero_si512();
  std::uint32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m512i l = _mm512_add_epi32(_mm512_loadu_si512(left + i), addLeft);
    const __m512i r = _mm512_add_epi32(_mm512_loadu_si512(right + i), addRight);
    _mm512_storeu_si512(left + i, zero);
    _mm512_storeu_si512(right + i, zero);
    const __m256i l16 = _mm512_cvtsepi32_epi16(l), r16 = _mm512_cvtsepi32_epi16(r);
    const __m256i low = _mm256_unpacklo_epi16(l16, r16);   // frames 0-3 | 8-11
    const __m256i high = _mm256_unpackhi_epi16(l16, r16);  // frames 4-7 | 12-15
    auto* o = reinterpret_cast<__m256i*>(out + 4 * i);
    _mm256_storeu_si256(o, _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(low, high, 0x31));
  }
  return i;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

void packFrames(std::int32_t* left, std::int32_t* right, std::uint32_t count, std::int32_t standingLeft,
                std::int32_t standingRight, std::uint8_t* out) {
  std::uint32_t i = 0;
#if defined(__x86_64__)
  const LoopWidth loops = wideLoopsRun();
  if (loops == LoopWidth::kAvx512) i = packFramesAvx512(left, right, count, standingLeft, standingRight, out);
  if (loops >= LoopWidth::kAvx2) {
    i += packFramesAvx2(left + i, right + i, count - i, standingLeft, standingRight, out + 4 * i);
  }
#endif
#if defined(__SSE2__)
  // A saturating pack is the clip; interleaving the two sides' words gives
  // the frames, little-endian as x86 stores them.
  const __m128i addLeft = _mm_set1_epi32(standingLeft), addRight = _mm_set1_epi32(standingRight);
  const __m128i zero = _mm_setzero_si128();
  for (; i + 4 <= count; i += 4) {
    auto* lp = reinterpret_cast<__m128i*>(left + i);
    auto* rp = reinterpret_cast<__m128i*>(right + i);
    const __m128i l = _mm_add_epi32(_mm_loadu_si128(lp), addLeft);
    const __m128i r = _mm_add_epi32(_mm_loadu_si128(rp), addRight);
    _mm_storeu_si128(lp, zero);
    _mm_storeu_si128(rp, zero);
    const __m128i frames = _mm_unpacklo_epi16(_mm_packs_epi32(l, l), _mm_packs_epi32(r, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), frames);
  }
#endif
  for (; i < count; ++i) {
    const auto l = static_cast<std::uint16_t>(std::clamp<std::int32_t>(left[i] + standingLeft, -32768, 32767));
    const auto r = static_cast<std::uint16_t>(std::clamp<std::int32_t>(right[i] + standingRight, -32768, 32767));
    left[i] = right[i] = 0;
    const std::uint8_t frame[4] = {static_cast<std::uint8_t>(l), static_cast<std::uint8_t>(l >> 8),
                                   static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(r >> 8)};
    std::memcpy(out + 4 * i, frame, 4);
  }
}

}  // namespace

void Gf1::emit(std::int32_t* mix, std::uint32_t count, std::int32_t standingLeft, std::int32_t standingRight) {
  // The window's frames are the last `count` the chip served.
  const std::uint64_t first = framesProduced_ - count;
  std::uint32_t f = 0;
  while (f < count) {
    if (batchFrames_ == 0) {
      batchFormat_ = AudioFormat{frameRate(), 2, 16};
      batchTime_ = frameDue(first + f);
    }
    const std::uint32_t n = std::min(count - f, kGf1BatchFrames - batchFrames_);
    std::uint8_t* out = batch_.data() + 4 * batchFrames_;
    packFrames(mix + f, mix + kRight + f, n, standingLeft, standingRight, out);
    batchFrames_ += n;
    f += n;
    if (batchFrames_ == kGf1BatchFrames) handOverBatch();
  }
}

void Gf1::flushAudio() {
  renderTo(machine_.now());
  finishWindow();
  handOverBatch();
}

VirtualTime Gf1::frameDue(std::uint64_t frame) const {
  // The frames served since the clock's origin end with the last one served.
  const std::uint64_t sinceOrigin = framesSinceOrigin_ - (framesProduced_ - frame);
  return frameOrigin_ + timeOfCount(sinceOrigin + 1, Rate{kGf1VoiceServiceRate, clockVoices_});
}

void Gf1::handOverBatch() {
  if (batchFrames_ == 0) return;
  machine_.host().audioOutput(batchFormat_, std::span<const std::uint8_t>(batch_.data(), 4 * batchFrames_), batchTime_);
  batchFrames_ = 0;
}

// ---- Wiring ---------------------------------------------------------------

Gf1* ultraSoundAt(Machine& machine, std::uint16_t base) {
  return dynamic_cast<Gf1*>(machine.ports().owner(static_cast<std::uint16_t>(base + port::kVoiceSelect)));
}

void attachUltraSound(Machine& machine, const UltraSoundConfig& config) {
  Gf1& gf1 = machine.own(std::make_unique<Gf1>(machine, config));
  PortBus& bus = machine.ports();
  const std::uint16_t b = config.port;
  bus.claim(static_cast<std::uint16_t>(b + port::kMixControl), 1, &gf1);
  bus.claim(static_cast<std::uint16_t>(b + port::kIrqStatus), 1, &gf1);
  bus.claim(static_cast<std::uint16_t>(b + port::kAdlibIndex), 4, &gf1);
  bus.claim(static_cast<std::uint16_t>(b + port::kVoiceSelect), 4, &gf1);
  bus.claim(static_cast<std::uint16_t>(b + port::kDram), 1, &gf1);
  machine.addTimedDevice(&gf1);
  machine.addAudioFlush([&gf1] { gf1.flushAudio(); });
}

}  // namespace vorkel::machine
