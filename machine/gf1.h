// The Gravis UltraSound's GF1 synthesiser with its sample DRAM, as the
// processor sees it through the card's ports:
//   base+0    mix control (write)         base+102h voice select
//   base+6    IRQ status (read)           base+103h register select
//   base+8    AdLib index / timer status  base+104h data, low byte or whole word
//   base+9    AdLib data (timer command)  base+105h data, high byte (executes a write)
//   base+0Ah  last AdLib index (read)     base+107h DRAM byte at the address in 43h/44h
//   base+0Bh  IRQ/DMA latch (write; the card's IRQ line comes from its configuration)
//
// The chip serves N of its 32 voices (register 0Eh) and makes one stereo
// frame per service round, 617400/N frames per second. Frame k after the
// last rate change lies at timeOfCount(k, Rate{617400, N}) on the machine
// clock; every port access first serves the frames due up to now, and a
// voice renders the frames it owes before anything it plays with changes,
// so a register write takes effect between the frames before and after it.
// Output goes to the host as 16-bit signed little-endian stereo in batches.
//
// The chip powers on held in reset (register 4Ch = 0): it serves no voice
// and its DRAM port is closed until a driver lets it run. Frames reach the
// host only while 4Ch has both its run and DAC bits set; with the DAC off
// the voices move on in silence. Timer overflows are events on the machine
// clock; a voice's wave or ramp interrupt is raised when the frames up to
// the next port access or event are rendered.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "machine/clock.h"
#include "machine/gf1_ports.h"
#include "machine/host_interface.h"
#include "machine/pc.h"
#include "machine/port_bus.h"
#include "machine/zeroed_bytes.h"

namespace vorkel::machine {

// The control and status bits, under the names the card's code uses.
namespace gf1_control = gf1::control;
namespace gf1_status = gf1::status;

constexpr std::uint32_t kGf1VoiceCount = 32;
constexpr std::uint64_t kGf1VoiceServiceRate = 617'400;     // voice services per second
constexpr std::uint32_t kGf1AddressSpace = 1u << 20;        // 20-bit DRAM addresses
constexpr std::uint32_t kGf1PositionMask = (1u << 29) - 1;  // 20.9 fixed point
constexpr std::uint32_t kGf1BatchFrames = 512;              // frames per audioOutput call

struct Gf1Voice {
  std::uint8_t control = gf1_control::kStopped | gf1_control::kStop;
  std::uint16_t frequency = 0;  // 6.9 fixed point in bits 15..1
  std::uint32_t start = 0;      // 20.9 positions, only 4 fraction bits stored
  std::uint32_t end = 0;
  std::uint32_t position = 0;  // 20.9
  std::uint8_t rampRate = 0;   // bits 7..6 range, 5..0 increment
  std::uint8_t rampStart = 0;  // top 8 bits of the 12-bit volume
  std::uint8_t rampEnd = 0;
  std::uint16_t volume = 0;  // 12-bit logarithmic volume
  std::uint8_t rampControl = gf1_control::kStopped | gf1_control::kStop;
  std::uint8_t pan = 7;  // 0 left .. 15 right
};

// The mixing loops take AVX-512 or AVX2 where this build has them (x86-64)
// and the CPU has them, the plain ones elsewhere, as machine/loop_width.h
// caps them: the same integer steps, the same bytes.

class Machine;

class Gf1 final : public PortDevice, public TimedDevice {
 public:
  Gf1(Machine& machine, const UltraSoundConfig& config);

  std::uint8_t readPort(std::uint16_t port) override;
  void writePort(std::uint16_t port, std::uint8_t value) override;
  std::uint16_t readPortWord(std::uint16_t port) override;
  void writePortWord(std::uint16_t port, std::uint16_t value) override;

  VirtualTime nextEventTime() const override;
  void advanceTo(VirtualTime t) override;
  // A voice that may raise its wave or ramp interrupt does so at the frame
  // it reaches its end, so the frames are rendered at every step then.
  bool followsEveryStep() const;
  VirtualTime followsStepsFrom() const override { return followsEveryStep() ? 0 : kNever; }
  bool reportsScheduleChanges() const override { return true; }

  // Renders the frames due up to now and hands them to the host (a run that
  // ends calls it so that the last partial batch is not lost).
  void flushAudio();

  // The chip's state as it stands, for tests and tools.
  const Gf1Voice& voice(std::uint32_t v) {
    catchUp(v & 31);
    return voices_[v & 31];
  }
  std::uint8_t dramByte(std::uint32_t address) const { return dram_[address & (kGf1AddressSpace - 1)]; }
  std::uint32_t activeVoices() const;
  Rate frameRate() const { return Rate{kGf1VoiceServiceRate, activeVoices()}; }
  std::uint64_t framesProduced() const { return framesProduced_; }
  std::uint8_t resetRegister() const { return reset_; }

 private:
  struct Timer {
    std::uint8_t count = 0;  // 46h / 47h
    bool running = false;
    std::uint64_t nextOverflow = 0;  // tick index on the timer's grid
  };

  // Inline: every port access comes here first, and most find no frame due.
  void renderTo(VirtualTime t) {
    if (t < nextFrameAt_) {
      if (t > renderedTo_) renderedTo_ = t;
      return;
    }
    serveFramesTo(t);
  }
  void serveFramesTo(VirtualTime t);
  void scheduleNextFrame();
  void catchUp(std::uint32_t v);
  void catchUpAll();
  bool readByOwingVoice(std::uint32_t address);
  void finishWindow();
  void renderOwed(std::uint32_t v, std::uint64_t from);
  void renderVoice(std::uint32_t v, std::uint64_t first, std::uint32_t count, bool audible, std::int32_t* mix);
  struct StereoSample {
    std::int32_t left, right;
  };
  static bool standsStill(const Gf1Voice& voice);
  StereoSample standingOutput(const Gf1Voice& voice) const;
  // Packs the window's frames into the batch and clears them.
  void emit(std::int32_t* mix, std::uint32_t count, std::int32_t standingLeft, std::int32_t standingRight);
  void handOverBatch();
  // When frame `frame` (counted as framesProduced_ counts) fell due; for
  // the frames since the frame clock's last change of rate.
  VirtualTime frameDue(std::uint64_t frame) const;
  void restartFrameClock();

  void writeRegister(std::uint16_t value);
  std::uint16_t readRegister(bool acknowledge);
  void writeVoiceRegister(Gf1Voice& voice, std::uint8_t reg, std::uint16_t value);
  std::uint16_t readVoiceRegister(const Gf1Voice& voice, std::uint8_t reg) const;
  void writeGlobalRegister(std::uint8_t reg, std::uint16_t value);
  void writeReset(std::uint8_t value);
  void writeTimerCommand(std::uint8_t value);
  std::uint8_t readIrqSource();

  void runTimers(VirtualTime t);
  void startTimer(Timer& timer, std::uint64_t tickNs);
  void timerOverflow(int which);
  std::uint8_t irqStatus() const;
  void updateIrqLine();
  void updateVoiceIrqs();
  void noteInterruptEnable(std::uint32_t v);

  bool running() const { return reset_ & 0x01; }
  bool dacEnabled() const { return (reset_ & 0x03) == 0x03; }

  Machine& machine_;
  std::uint16_t base_;
  int irq_;
  std::uint32_t dramInstalled_;
  ZeroedBytes dram_;

  std::array<Gf1Voice, kGf1VoiceCount> voices_{};
  std::uint8_t voiceSelect_ = 0;
  std::uint8_t registerSelect_ = 0;
  std::uint8_t dataLow_ = 0;
  std::uint8_t busLatch_ = 0;          // what reads of 3X2/3X3 give back
  std::uint8_t activeVoicesReg_ = 13;  // 14 voices
  std::uint8_t reset_ = 0;             // 4Ch: power-on holds the chip in reset
  std::uint8_t mixControl_ = 0x0B;
  std::uint8_t dmaControl_ = 0;
  std::uint8_t samplingControl_ = 0;
  std::uint8_t samplingFrequency_ = 0;
  std::uint16_t dmaAddress_ = 0;
  std::uint32_t dramAddress_ = 0;  // 43h/44h
  std::uint8_t lastIrqVoice_ = 0;
  std::uint32_t interruptingVoices_ = 0;  // bit v: voice v has a wave or ramp interrupt enabled

  // Timers: 45h, the AdLib-compatible index and command, expiry flags and
  // the sticky IRQ status bits.
  std::uint8_t timerControl_ = 0;
  std::uint8_t adlibIndex_ = 0;
  std::uint8_t timerMasks_ = 0;   // bit 6 T1, bit 5 T2
  std::uint8_t expiryFlags_ = 0;  // bits 7, 6, 5 of base+8
  std::uint8_t timerStatus_ = 0;  // bits 2, 3 of base+6
  std::uint8_t voiceStatus_ = 0;  // bits 5, 6 of base+6
  std::array<Timer, 2> timers_{};
  bool irqLine_ = false;

  // The frame clock: frames since the last change of rate, and that
  // change's time.
  VirtualTime frameOrigin_ = 0;
  std::uint64_t framesSinceOrigin_ = 0;
  std::uint32_t clockVoices_ = 14;    // the N the frame clock counts with
  std::uint64_t framesProduced_ = 0;  // all frames the chip served, for the ramps' update frames
  // Each voice renders the frames it owes when it is needed: voiceAt_[v]
  // frames of framesProduced_ are in the mix. The mix holds the window of
  // frames from windowStart_, which ends where the batch is full.
  std::array<std::uint64_t, kGf1VoiceCount> voiceAt_{};
  std::uint64_t allAt_ = 0;  // every voice has rendered this far
  std::uint64_t windowStart_ = 0;
  VirtualTime renderedTo_ = 0;
  VirtualTime nextFrameAt_ = 0;  // when frame framesSinceOrigin_ + 1 falls due

  std::array<std::uint8_t, kGf1BatchFrames * 4> batch_{};
  std::uint32_t batchFrames_ = 0;
  VirtualTime batchTime_ = 0;  // when the batch's first frame fell due
  AudioFormat batchFormat_{Rate{kGf1VoiceServiceRate, 14}, 2, 16};
  std::array<std::int32_t, kGf1BatchFrames * 2> mix_{};
  // Whether every served voice stands still (then it reads only the two
  // bytes at its position, all of them within stillLow_..stillHigh_); the
  // voices' register writes make it unknown. A voice that stops by itself
  // leaves it false until it is looked at again.
  bool stillVoicesKnown_ = false;
  bool allStill_ = false;
  std::uint32_t stillLow_ = 0, stillHigh_ = 0;
};

// The UltraSound whose voice-select port is base+102h, or nullptr.
Gf1* ultraSoundAt(Machine& machine, std::uint16_t base);

}  // namespace vorkel::machine
