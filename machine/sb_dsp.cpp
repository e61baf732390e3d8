#include "machine/sb_dsp.h"

#include <algorithm>

#include "machine/machine.h"
#include "machine/pc.h"

namespace vorkel::machine {

namespace {
constexpr std::uint8_t kStatusBit = 0x80;
constexpr std::uint8_t kStatusIdleBits = 0x7F;  // what the other bits read
constexpr std::uint8_t kDspVersionMajor = 3;
constexpr std::uint8_t kDspVersionMinor = 0;
// Played bytes go to the host in batches of at least this many: in real
// time about 12 ms at 22 kHz, short enough for live output; on the virtual
// clock larger, for fewer calls.
constexpr std::uint32_t kLiveFlushBytes = 256;
constexpr std::uint32_t kRenderFlushBytes = 2048;

namespace command {
constexpr std::uint8_t kDirectOutput = 0x10;
constexpr std::uint8_t kSingleCycleOutput = 0x14;
constexpr std::uint8_t kAdpcm2Output = 0x16;
constexpr std::uint8_t kAdpcm2RefOutput = 0x17;
constexpr std::uint8_t kAutoInitOutput = 0x1C;
constexpr std::uint8_t kSingleCycleInput = 0x24;
constexpr std::uint8_t kTimeConstant = 0x40;
constexpr std::uint8_t kBlockSize = 0x48;
constexpr std::uint8_t kAdpcmFirst = 0x74;
constexpr std::uint8_t kAdpcmLast = 0x77;
constexpr std::uint8_t kHighSpeedAutoInitOutput = 0x90;
constexpr std::uint8_t kHighSpeedSingleCycleOutput = 0x91;
constexpr std::uint8_t kPause = 0xD0;
constexpr std::uint8_t kSpeakerOn = 0xD1;
constexpr std::uint8_t kSpeakerOff = 0xD3;
constexpr std::uint8_t kContinue = 0xD4;
constexpr std::uint8_t kSpeakerStatus = 0xD8;
constexpr std::uint8_t kExitAutoInit = 0xDA;
constexpr std::uint8_t kInvert = 0xE0;
constexpr std::uint8_t kVersion = 0xE1;
constexpr std::uint8_t kWriteTest = 0xE4;
}  // namespace command

// Parameter bytes that follow a command. Commands the model does not carry
// out still take theirs, so that the byte stream stays in step.
int parameterCount(std::uint8_t c) {
  switch (c) {
    case command::kDirectOutput:
    case command::kTimeConstant:
    case command::kInvert:
    case command::kWriteTest: return 1;
    case command::kSingleCycleOutput:
    case command::kAdpcm2Output:
    case command::kAdpcm2RefOutput:
    case command::kSingleCycleInput:
    case command::kBlockSize: return 2;
    default: return c >= command::kAdpcmFirst && c <= command::kAdpcmLast ? 2 : 0;
  }
}
}  // namespace

SoundBlasterPro::SoundBlasterPro(Machine& machine, Dma8237& dma, std::uint16_t basePort, int irq, int dmaChannel)
    : machine_(machine),
      dma_(dma),
      base_(basePort),
      irq_(irq),
      dmaChannel_(dmaChannel & 3),
      flushBytes_(machine.config().clock == ClockMode::kRealTime ? kLiveFlushBytes : kRenderFlushBytes) {
  now_ = machine.now();
  tickOrigin_ = now_;
  dma_.attachUser(dmaChannel_, this);
}

SoundBlasterPro::~SoundBlasterPro() {
  dma_.attachUser(dmaChannel_, nullptr);
  machine_.memory().watchWrites(0, 0, nullptr);
}

void SoundBlasterPro::claimPorts(PortBus& bus) {
  for (std::uint16_t offset : {kMixerIndex, kMixerData, kReset, kReadData, kWriteData, kReadStatus})
    bus.claim(static_cast<std::uint16_t>(base_ + offset), 1, this);
}

AudioFormat SoundBlasterPro::outputFormat() const {
  const std::uint64_t period_us = 256 - timeConstant_;
  // In stereo the bytes go alternately left and right: half as many frames.
  if (stereo()) return AudioFormat{Rate{1'000'000, 2 * period_us}, 2, 8};
  return AudioFormat{Rate{1'000'000, period_us}, 1, 8};
}

// ---- time --------------------------------------------------------------

// Between the card's events and before the step that hands over a batch,
// catching up changes neither its next event nor the time it follows the
// steps from: the schedule stays as it is.
void SoundBlasterPro::catchUp() { advanceTo(machine_.now()); }

void SoundBlasterPro::controllerChanged() {
  // The channel may read elsewhere now, or give a byte the DSP waits for.
  watchDmaMemory();
  machine_.scheduleChanged();
}

void SoundBlasterPro::watchDmaMemory() {
  if (inReset_ || transfer_ == Transfer::kNone) {
    machine_.memory().watchWrites(0, 0, nullptr);
    return;
  }
  const Dma8237::Range range = dma_.readRange(dmaChannel_);
  machine_.memory().watchWrites(range.first, range.end, this);
}

VirtualTime SoundBlasterPro::nextEventTime() const {
  VirtualTime next = resetAnswerAt_;
  // The block's last byte, unless the channel masks itself before it and
  // the DSP waits.
  if (!inReset_ && transfer_ != Transfer::kNone && !paused_ && !waitingForByte_ &&
      dma_.bytesBeforeMask(dmaChannel_) >= bytesLeft_)
    next = std::min(next, tickTime(ticksDone_ + bytesLeft_));
  return next;
}

VirtualTime SoundBlasterPro::followsStepsFrom() const {
  if (inReset_ || transfer_ == Transfer::kNone || paused_) return kNever;
  // A byte that a past tick asked for comes at the first step that finds
  // the channel giving it.
  if (waitingForByte_) return dma_.ready(dmaChannel_) ? 0 : kNever;
  // The batch for the host goes at the first step at or after the tick of
  // its last byte, with the machine's clock as it stands there.
  const std::uint64_t toBatch = flushBytes_ - std::min(pendingCount_, flushBytes_);
  if (dma_.bytesBeforeMask(dmaChannel_) < toBatch) return kNever;  // the DSP waits before that
  return tickTime(ticksDone_ + toBatch);
}

void SoundBlasterPro::advanceTo(VirtualTime t) {
  if (t < now_) return;
  if (resetAnswerAt_ <= t) {
    resetAnswerAt_ = kNever;
    answer(kResetAnswer);
  }
  runTransfer(t);
  now_ = t;
}

void SoundBlasterPro::runTransfer(VirtualTime t) {
  const bool running = !inReset_ && transfer_ != Transfer::kNone && !paused_;
  // No tick falls due (ticksDone_ counts those up to now_) and no waiting
  // byte comes: nothing to do, not even the division.
  if (t < tickTime(ticksDone_ + 1) && !(running && waitingForByte_)) return;
  const std::uint64_t due = t < tickOrigin_ ? 0 : (t - tickOrigin_) / bytePeriod();
  if (running) {
    if (waitingForByte_ && dma_.ready(dmaChannel_)) {
      // The byte a past tick asked for comes now.
      waitingForByte_ = false;
      playFromDma(1, ticksDone_);
      if (bytesLeft_ == 0) blockEnded();
    }
    while (!waitingForByte_ && transfer_ != Transfer::kNone && ticksDone_ < due) {
      const std::uint64_t want = std::min<std::uint64_t>(due - ticksDone_, bytesLeft_);
      const std::uint64_t got = playFromDma(want, ticksDone_ + 1);
      ticksDone_ += got;
      if (got < want) {
        waitingForByte_ = true;  // the channel is masked: the DSP waits for it
        break;
      }
      if (bytesLeft_ == 0) blockEnded();
    }
  }
  ticksDone_ = std::max(ticksDone_, due);
}

std::uint64_t SoundBlasterPro::playFromDma(std::uint64_t count, std::uint64_t firstTick) {
  // Bytes that come after ticks without one go to the host as a batch of
  // their own, stamped with their own time.
  const VirtualTime first = tickTime(firstTick);
  if (pendingCount_ > 0 && first > pendingTime_ + pendingCount_ * bytePeriod()) endStream();
  if (pendingCount_ == 0) pendingTime_ = first;
  std::uint64_t done = 0;
  while (done < count) {
    const std::uint32_t room = static_cast<std::uint32_t>(pending_.size()) - pendingCount_;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(room, count - done));
    std::uint8_t* at = pending_.data() + pendingCount_;
    const std::size_t got = dma_.transferToDevice(dmaChannel_, {at, n});
    if (!speakerOn_) std::fill_n(at, got, kSilence);  // the DAC is muted, the DMA runs on
    pendingCount_ += static_cast<std::uint32_t>(got);
    done += got;
    bytesLeft_ -= static_cast<std::uint32_t>(got);
    bytesPlayed_ += got;
    if (pendingCount_ >= flushBytes_) emitPending();
    if (got < n) break;
  }
  return done;
}

void SoundBlasterPro::blockEnded() {
  if (!irqLatched_) {
    // The line stays up until base+0Eh is read: no new edge before that.
    irqLatched_ = true;
    ++irqsRaised_;
    machine_.raiseIrq(irq_);
  }
  if (transfer_ == Transfer::kAutoInit && !exitAutoInit_) {
    bytesLeft_ = blockLength_;
    return;
  }
  transfer_ = Transfer::kNone;
  highSpeed_ = false;  // a high-speed single-cycle block leaves the mode by itself
  exitAutoInit_ = false;
  watchDmaMemory();
  emitPending();
}

// ---- output stream -----------------------------------------------------

void SoundBlasterPro::emitPending() {
  // Stereo frames are handed over whole; an odd byte waits for its partner.
  const std::uint32_t n = stereo() ? (pendingCount_ & ~1u) : pendingCount_;
  if (n == 0) return;
  machine_.host().audioOutput(outputFormat(), {pending_.data(), n}, pendingTime_);
  std::copy(pending_.begin() + n, pending_.begin() + pendingCount_, pending_.begin());
  pendingCount_ -= n;
  pendingTime_ += n * bytePeriod();
}

void SoundBlasterPro::endStream() {
  if (stereo() && (pendingCount_ & 1)) pending_[pendingCount_++] = kSilence;
  emitPending();
}

void SoundBlasterPro::flushOutput() {
  catchUp();
  emitPending();
  machine_.scheduleChanged();  // the next batch fills later
}

// ---- ports -------------------------------------------------------------

std::uint8_t SoundBlasterPro::readPort(std::uint16_t port) {
  catchUp();
  switch (port - base_) {
    case kMixerIndex: return mixerIndex_;
    case kMixerData: return mixer_[mixerIndex_];
    case kReadData: return readData();
    case kWriteData: return (inReset_ || highSpeed_) ? (kStatusBit | kStatusIdleBits) : kStatusIdleBits;
    case kReadStatus:
      irqLatched_ = false;  // reading here acknowledges the 8-bit interrupt
      return answersCount_ > 0 ? (kStatusBit | kStatusIdleBits) : kStatusIdleBits;
    default: return 0xFF;
  }
}

void SoundBlasterPro::writePort(std::uint16_t port, std::uint8_t value) {
  catchUp();
  switch (port - base_) {
    case kMixerIndex: mixerIndex_ = value; break;
    case kMixerData: writeMixer(value); break;
    case kReset: writeReset(value); break;
    case kWriteData: writeCommandByte(value); break;
    default: break;
  }
}

void SoundBlasterPro::writeMixer(std::uint8_t value) {
  if (mixerIndex_ == 0) {  // any write to register 0 resets the mixer
    endStream();
    mixer_.fill(0);
    return;
  }
  if (mixerIndex_ == kMixerOutputControl && ((value ^ mixer_[mixerIndex_]) & kMixerStereoBit)) endStream();
  mixer_[mixerIndex_] = value;
}

void SoundBlasterPro::writeReset(std::uint8_t value) {
  if (value & 1) {
    if (inReset_) return;
    // The DSP's processor is held in reset: whatever it did stops. The mixer
    // is another chip and keeps its registers.
    endStream();
    inReset_ = true;
    transfer_ = Transfer::kNone;
    highSpeed_ = paused_ = exitAutoInit_ = waitingForByte_ = false;
    argsNeeded_ = argsHave_ = 0;
    answersCount_ = answersHead_ = 0;
    resetAnswerAt_ = kNever;
    watchDmaMemory();
    return;
  }
  if (!inReset_) return;
  inReset_ = false;
  speakerOn_ = false;
  blockLength_ = kResetBlockLength;
  timeConstant_ = kResetTimeConstant;
  tickOrigin_ = now_;
  ticksDone_ = 0;
  resetAnswerAt_ = now_ + kResetAnswerDelay;
}

void SoundBlasterPro::writeCommandByte(std::uint8_t value) {
  if (inReset_ || highSpeed_) return;  // nobody listens
  if (argsNeeded_ > argsHave_) {
    args_[argsHave_++] = value;
    if (argsHave_ == argsNeeded_) execute();
    return;
  }
  command_ = value;
  argsNeeded_ = parameterCount(value);
  argsHave_ = 0;
  if (argsNeeded_ == 0) execute();
}

void SoundBlasterPro::execute() {
  const std::uint32_t length = static_cast<std::uint32_t>(args_[0] | args_[1] << 8) + 1;
  argsNeeded_ = argsHave_ = 0;
  switch (command_) {
    case command::kSingleCycleOutput:
      blockLength_ = length;
      startTransfer(Transfer::kSingleCycle, false);
      break;
    case command::kBlockSize: blockLength_ = length; break;
    case command::kAutoInitOutput: startTransfer(Transfer::kAutoInit, false); break;
    case command::kHighSpeedAutoInitOutput: startTransfer(Transfer::kAutoInit, true); break;
    case command::kHighSpeedSingleCycleOutput: startTransfer(Transfer::kSingleCycle, true); break;
    case command::kTimeConstant: setTimeConstant(args_[0]); break;
    case command::kPause:
      if (transfer_ != Transfer::kNone) paused_ = true;
      break;
    case command::kContinue: paused_ = false; break;
    case command::kSpeakerOn: speakerOn_ = true; break;
    case command::kSpeakerOff: speakerOn_ = false; break;
    case command::kSpeakerStatus: answer(speakerOn_ ? 0xFF : 0x00); break;
    case command::kExitAutoInit:
      if (transfer_ == Transfer::kAutoInit) exitAutoInit_ = true;
      break;
    case command::kVersion:
      answer(kDspVersionMajor);
      answer(kDspVersionMinor);
      break;
    case command::kInvert: answer(static_cast<std::uint8_t>(~args_[0])); break;
    default: break;  // direct output, input and ADPCM are not modelled
  }
}

void SoundBlasterPro::startTransfer(Transfer kind, bool highSpeed) {
  transfer_ = kind;
  highSpeed_ = highSpeed;
  bytesLeft_ = blockLength_;
  paused_ = exitAutoInit_ = waitingForByte_ = false;
  watchDmaMemory();
}

void SoundBlasterPro::setTimeConstant(std::uint8_t tc) {
  endStream();  // the stream's rate changes here
  timeConstant_ = tc;
  tickOrigin_ = now_;
  ticksDone_ = 0;
}

void SoundBlasterPro::answer(std::uint8_t value) {
  if (answersCount_ == static_cast<int>(answers_.size())) return;  // the DSP's buffer is full
  answers_[(answersHead_ + answersCount_) % answers_.size()] = value;
  ++answersCount_;
}

std::uint8_t SoundBlasterPro::readData() {
  if (answersCount_ > 0) {
    lastRead_ = answers_[answersHead_];
    answersHead_ = (answersHead_ + 1) % static_cast<int>(answers_.size());
    --answersCount_;
  }
  return lastRead_;  // with nothing new, the last byte again
}

// ---- wiring ------------------------------------------------------------

void attachSoundBlaster(Machine& machine, const SoundBlasterConfig& config) {
  auto& card = machine.own(
      std::make_unique<SoundBlasterPro>(machine, machine.dma(), config.port, config.irq, config.dma));
  card.claimPorts(machine.ports());
  machine.addTimedDevice(&card);
}

}  // namespace vorkel::machine
