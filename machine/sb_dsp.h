// The Sound Blaster Pro (DSP 3.00) at its base port: the DSP with its reset,
// command, data and status ports, 8-bit DMA output on one channel of the
// 8237, and the mixer chip's register file (register 0Eh bit 1 selects
// stereo). The DSP's sample timer ticks every (256 - time constant) us;
// each tick of a running transfer takes one byte from the DMA channel and
// plays it. A block ends on the tick of its last byte, with an IRQ. The
// bytes played go to the host as the card's output stream.
//
// Where real DSPs differ, the model does this: a new output command
// replaces the running transfer and starts its count afresh; 1Ch and 90h
// play blocks of the length last given by 14h or 48h; high-speed mode
// ignores commands (and reads busy) until a DSP reset; a masked DMA channel
// leaves the DSP waiting for its byte, which it plays as soon as the
// channel gives it.
//
// A running transfer does not follow the machine's every step: the card
// catches up by itself when the program reaches its ports or the DMA
// controller's, or is about to write into the memory the channel reads
// (it watches that range), and the machine brings it to the time of its
// block's end and to the first step at or after the tick that fills a
// batch for the host. So every byte is read from memory as it stood at
// the byte's tick, and the host gets the same batches at the same moments
// as if the card were brought to every step.
#pragma once
#include <array>
#include <cstdint>

#include "machine/clock.h"
#include "machine/dma8237.h"
#include "machine/host_interface.h"
#include "machine/port_bus.h"

namespace vorkel::machine {

class Machine;
struct SoundBlasterConfig;

class SoundBlasterPro final : public PortDevice, public TimedDevice, DmaChannelUser, MemoryWatcher {
 public:
  // Port offsets from the base.
  static constexpr std::uint16_t kMixerIndex = 0x04;
  static constexpr std::uint16_t kMixerData = 0x05;
  static constexpr std::uint16_t kReset = 0x06;
  static constexpr std::uint16_t kReadData = 0x0A;
  static constexpr std::uint16_t kWriteData = 0x0C;
  static constexpr std::uint16_t kReadStatus = 0x0E;

  static constexpr std::uint8_t kResetAnswer = 0xAA;
  static constexpr VirtualTime kResetAnswerDelay = 20 * kNsPerMicrosecond;
  static constexpr std::uint8_t kResetTimeConstant = 0x9C;  // 10000 bytes a second
  static constexpr std::uint32_t kResetBlockLength = 0x800;
  static constexpr std::uint8_t kMixerOutputControl = 0x0E;
  static constexpr std::uint8_t kMixerStereoBit = 0x02;
  static constexpr std::uint8_t kSilence = 0x80;

  enum class Transfer { kNone, kSingleCycle, kAutoInit };

  SoundBlasterPro(Machine& machine, Dma8237& dma, std::uint16_t basePort, int irq, int dmaChannel);
  ~SoundBlasterPro() override;
  SoundBlasterPro(const SoundBlasterPro&) = delete;
  SoundBlasterPro& operator=(const SoundBlasterPro&) = delete;

  void claimPorts(PortBus& bus);

  std::uint8_t readPort(std::uint16_t port) override;
  void writePort(std::uint16_t port, std::uint8_t value) override;
  VirtualTime nextEventTime() const override;
  void advanceTo(VirtualTime t) override;
  VirtualTime followsStepsFrom() const override;
  bool catchesUpByItself() const override { return true; }

  // What the card stands at, for tests and tools.
  bool inReset() const { return inReset_; }
  bool speakerOn() const { return speakerOn_; }
  bool highSpeed() const { return highSpeed_; }
  bool stereo() const { return (mixer_[kMixerOutputControl] & kMixerStereoBit) != 0; }
  std::uint8_t timeConstant() const { return timeConstant_; }
  std::uint8_t mixerRegister(std::uint8_t index) const { return mixer_[index]; }
  Transfer transfer() const { return transfer_; }
  bool paused() const { return paused_; }
  std::uint32_t blockLength() const { return blockLength_; }
  // These two first bring the card to the machine's time.
  std::uint32_t bytesLeftInBlock() {
    catchUp();
    return bytesLeft_;
  }
  std::uint64_t bytesPlayed() {
    catchUp();
    return bytesPlayed_;
  }
  std::uint64_t interruptsRaised() const { return irqsRaised_; }
  bool interruptLatched() const { return irqLatched_; }
  // The format of the output stream as the card is set now.
  AudioFormat outputFormat() const;
  // Hands every byte played so far to the host.
  void flushOutput();

 private:
  VirtualTime bytePeriod() const { return static_cast<VirtualTime>(256 - timeConstant_) * kNsPerMicrosecond; }
  VirtualTime tickTime(std::uint64_t k) const { return tickOrigin_ + k * bytePeriod(); }
  void catchUp();
  void beforeControllerAccess() override { catchUp(); }
  void controllerChanged() override;
  void beforeMemoryWrite() override { catchUp(); }
  void watchDmaMemory();
  void runTransfer(VirtualTime t);
  // Plays up to `count` bytes from the channel, the first at tick
  // `firstTick`; returns how many came.
  std::uint64_t playFromDma(std::uint64_t count, std::uint64_t firstTick);
  void blockEnded();
  void writeReset(std::uint8_t value);
  void writeCommandByte(std::uint8_t value);
  void execute();
  void startTransfer(Transfer kind, bool highSpeed);
  void setTimeConstant(std::uint8_t tc);
  void answer(std::uint8_t value);
  std::uint8_t readData();
  void writeMixer(std::uint8_t value);
  void endStream();
  void emitPending();

  Machine& machine_;
  Dma8237& dma_;
  std::uint16_t base_;
  int irq_;
  int dmaChannel_;
  std::uint32_t flushBytes_;
  VirtualTime now_ = 0;

  // Reset and the command interface.
  bool inReset_ = false;
  VirtualTime resetAnswerAt_ = kNever;
  std::uint8_t command_ = 0;
  int argsNeeded_ = 0;
  int argsHave_ = 0;
  std::array<std::uint8_t, 2> args_{};
  std::array<std::uint8_t, 4> answers_{};  // bytes waiting at the read-data port
  int answersHead_ = 0;
  int answersCount_ = 0;
  std::uint8_t lastRead_ = 0xFF;

  // Playing.
  std::uint8_t timeConstant_ = kResetTimeConstant;
  VirtualTime tickOrigin_ = 0;   // the sample timer was (re)started here
  std::uint64_t ticksDone_ = 0;  // ticks since tickOrigin_ already run
  bool speakerOn_ = false;
  Transfer transfer_ = Transfer::kNone;
  bool highSpeed_ = false;
  bool paused_ = false;
  bool exitAutoInit_ = false;
  bool waitingForByte_ = false;  // a tick asked for a byte the channel did not give
  std::uint32_t blockLength_ = kResetBlockLength;
  std::uint32_t bytesLeft_ = 0;
  bool irqLatched_ = false;  // raised and not yet acknowledged at base+0Eh
  std::uint64_t irqsRaised_ = 0;
  std::uint64_t bytesPlayed_ = 0;

  // The mixer chip.
  std::array<std::uint8_t, 256> mixer_{};
  std::uint8_t mixerIndex_ = 0;

  // Played bytes not yet handed to the host.
  std::array<std::uint8_t, 4096> pending_{};
  std::uint32_t pendingCount_ = 0;
  VirtualTime pendingTime_ = 0;  // when the first of them fell due
};

}  // namespace vorkel::machine
