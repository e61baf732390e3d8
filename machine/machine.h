// The virtual PC: memory, port bus, interrupt controllers, timer, keyboard,
// VGA, the DMA controller, firmware, and the one clock that runs them all.
// The program runs on the same thread; interrupts are taken at interrupt
// points (every port access, every sti, every frame presentation and every
// wait inside a firmware call), nested as the interrupt controllers allow.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "machine/bios_keyboard.h"
#include "machine/clock.h"
#include "machine/dma8237.h"
#include "machine/host_interface.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/pic.h"
#include "machine/pit.h"
#include "machine/port_bus.h"
#include "machine/text_mode.h"
#include "machine/vga.h"

namespace vorkel::machine {

class Dos;

// The program ended: DOS function 4Ch, or the machine could not go on.
struct ProgramExit {
  int status;
  std::string message;  // empty for a normal end through DOS
};

// Registers handed to and returned from a firmware interrupt.
struct CpuRegisters {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
  bool carry = false;
  std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  void setAl(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
};

enum class ClockMode {
  kVirtual,   // headless: time moves only by port accesses and frame slots
  kRealTime,  // window: time follows the host clock
};

struct MachineConfig {
  std::uint32_t memoryBytes = 16u << 20;
  ClockMode clock = ClockMode::kVirtual;
  Rate frameRate{70, 1};                                       // frame slots of the emulated machine
  bool unpacedFrames = false;                                  // real time only: no frame slots (--fps max)
  VirtualTime portAccessCost = kNsPerMicrosecond;              // headless cost of one port access
  std::filesystem::path drive = ".";                           // the DOS current directory
  std::map<std::string, std::filesystem::path> fallbackFiles;  // upper-case DOS name -> host file
  std::map<std::string, std::filesystem::path> chosenFiles;    // the same, in place of the drive folder's
  std::vector<std::string> environment;                        // NAME=value entries of the DOS environment
  std::string programPath;  // the DOS path of the program run, after the environment (DOS 3+)
};

// Firmware layout below 1 MB.
constexpr std::uint16_t kEnvironmentSegment = 0x0F00;
constexpr std::uint32_t kEnvironmentSize = 0x0F00;
constexpr std::uint16_t kPspSegment = 0x1000;
constexpr std::uint32_t kPspLinear = static_cast<std::uint32_t>(kPspSegment) << 4;
constexpr std::uint32_t kBiosTickCount = 0x046C;
constexpr std::uint16_t kBiosRomSegment = 0xF000;

class Machine {
 public:
  using IrqHandler = std::function<void()>;

  Machine(const MachineConfig& config, MachineHost& host);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const MachineConfig& config() const { return config_; }
  MachineHost& host() { return host_; }
  Memory& memory() { return memory_; }
  PortBus& ports() { return ports_; }
  PicPair& pic() { return pic_; }
  Pit& pit() { return pit_; }
  Keyboard& keyboard() { return keyboard_; }
  Vga& vga() { return vga_; }
  Dma8237& dma() { return dma_; }
  Dos& dos() { return *dos_; }
  TextConsole& textConsole() { return text_; }
  BiosKeyboard& biosKeyboard() { return biosKeys_; }

  VirtualTime now() const { return now_; }

  // The processor's side: port I/O and the interrupt flag.
  // Inline: a driver's upload goes through them several times a byte, and
  // an access with nothing due only moves the clock.
  std::uint8_t in8(std::uint16_t port) {
    PortDevice* device = ports_.owner(port);
    beforeAccess(device);
    const std::uint8_t v = device ? device->readPort(port) : 0xFF;
    portAccessed(device);
    return v;
  }
  void out8(std::uint16_t port, std::uint8_t value) {
    PortDevice* device = ports_.owner(port);
    beforeAccess(device);
    if (device) device->writePort(port, value);
    portAccessed(device);
  }
  std::uint16_t in16(std::uint16_t port) {
    PortDevice* device = ports_.owner(port);
    beforeAccess(device);
    const std::uint16_t v = ports_.read16(port);
    portAccessed(device);
    return v;
  }
  void out16(std::uint16_t port, std::uint16_t value) {
    PortDevice* device = ports_.owner(port);
    beforeAccess(device);
    ports_.write16(port, value);
    portAccessed(device);
  }
  void cli() { interruptFlag_ = false; }
  void sti() {
    interruptFlag_ = true;
    if (config_.clock != ClockMode::kVirtual) catchUpWithHost();
    takeInterrupts();
  }
  bool interruptFlag() const { return interruptFlag_; }
  int interruptDepth() const { return interruptDepth_; }

  // An interrupt point without a port access: catch up with the host clock
  // in real time, then take what is pending.
  void interruptPoint();
  // Runs every device event up to t in time order, taking interrupts as
  // they come; afterwards the machine stands at t (or later, if handlers
  // spent time on port accesses). The schedule it goes by is the one the
  // devices told it of: through their ports, scheduleChanged, and the
  // keyboard's queue, which is asked at every step.
  void advanceTo(VirtualTime t);
  // The time of the earliest device event still to come (kNever if none):
  // how long a real-time host may sleep without delaying an interrupt.
  VirtualTime nextEventTime() const { return earliestEvent(); }

  // An edge on an IRQ line (IRQ 2 of the bus arrives as IRQ 9).
  void raiseIrq(int irq);
  const IrqHandler& irqHandler(int irq) const { return handlers_.at(irq); }
  void setIrqHandler(int irq, IrqHandler handler) { handlers_.at(irq) = std::move(handler); }

  // Software interrupt into the firmware (int 10h, int 21h).
  void callInterrupt(std::uint8_t number, CpuRegisters& regs);

  // A finished frame stands in VGA memory: the host sees it, and time
  // moves on to the next frame slot.
  void presentFrame();
  std::uint64_t framesPresented() const { return frames_; }

  void addTimedDevice(TimedDevice* device);
  // A device that reports its own schedule changes calls this when its next
  // event or followsStepsFrom may have changed.
  void scheduleChanged() { scheduleStale_ = true; }
  // A sound device's way to hand over output it still holds back in a batch.
  void addAudioFlush(std::function<void()> flush) { audioFlushes_.push_back(std::move(flush)); }
  // Every sound device hands over what it holds: the program is ending.
  void flushAudio() {
    bringDevicesToNow();
    for (auto& flush : audioFlushes_) flush();
  }
  // Keeps a device alive as long as the machine.
  template <typename T>
  T& own(std::unique_ptr<T> device) {
    T& ref = *device;
    owned_.push_back(std::shared_ptr<void>(std::move(device)));
    return ref;
  }

 private:
  bool followsHostClock() const;
  void catchUpWithHost();
  void portAccessed(const PortDevice* device) {
    if (device && device->timedSide()) scheduleStale_ = true;
    if (config_.clock != ClockMode::kVirtual && followsHostClock() && host_.realTimeNow()) {
      interruptPoint();
    } else {
      step(now_ + config_.portAccessCost);
    }
  }
  void beforeAccess(const PortDevice* device) {
    if (config_.clock != ClockMode::kVirtual) catchUpWithHost();
    // The timer's count is read from its own clock, and a new divisor counts
    // from the moment it is written.
    if (device == &pit_) pit_.advanceTo(now_);
  }
  // Before the earliest event and before any device follows the steps, a
  // step only moves the clock (and takes what a device has just requested).
  void step(VirtualTime t) {
    if (scheduleStale_ || t >= wake_ || keyboard_.sendsBy(t)) return stepThroughEvents(t);
    if (t > now_) now_ = t;
    takeInterrupts();
  }
  void stepThroughEvents(VirtualTime t);
  void runEventsTo(VirtualTime t);
  void refreshSchedule();
  void bringDevicesToNow();
  // quiet: before every device's next event and before any follows the
  // steps, where catching up changes no device's schedule, and a device
  // that catches up by itself is left alone.
  void advanceDevices(bool quiet = false);
  void takeInterrupts() {
    // Nothing requested: nothing to acknowledge (the common case at an sti).
    if (interruptFlag_ && pic_.anyRequest()) takeRequestedInterrupts();
  }
  void takeRequestedInterrupts();
  void runDefaultHandler(int irq);
  void boot();
  void videoService(CpuRegisters& regs);
  void setVideoMode(std::uint8_t al);
  VirtualTime earliestEvent() const;

  MachineConfig config_;
  MachineHost& host_;
  Memory memory_;
  PortBus ports_;
  PicPair pic_;
  Pit pit_;
  Keyboard keyboard_;
  Vga vga_;
  Dma8237 dma_{memory_};
  TextConsole text_{memory_};
  BiosKeyboard biosKeys_{memory_};
  std::unique_ptr<Dos> dos_;
  std::vector<TimedDevice*> timed_;
  std::vector<TimedDevice*> broughtEvenQuiet_;  // those of timed_ that do not catch up by themselves
  // The schedule as of the last look: the earliest event of every device
  // (the keyboard's host-fed queue aside, which is asked each step), and
  // the earliest time from which some device follows the steps; wake_ is
  // the sooner of the two. A port access that reaches a timed device makes
  // it stale; a step before wake_ only moves the clock.
  VirtualTime earliest_ = 0;
  VirtualTime wake_ = 0;
  bool scheduleStale_ = true;
  VirtualTime devicesAt_ = 0;  // every device has been brought to this time
  std::vector<std::function<void()>> audioFlushes_;
  std::vector<std::shared_ptr<void>> owned_;
  std::array<IrqHandler, 16> handlers_;
  VirtualTime now_ = 0;
  bool interruptFlag_ = false;
  int interruptDepth_ = 0;
  std::uint64_t frames_ = 0;
};

}  // namespace vorkel::machine
