#include "machine/machine.h"

#include <algorithm>

#include "machine/dos.h"
#include "machine/pc_ports.h"

namespace vorkel::machine {

namespace {
constexpr int kCascadeIrq = 2;
constexpr int kRedirectedIrq = 9;  // IRQ 2 of the ISA bus on an AT

// The BIOS data area's video mode and screen width.
constexpr std::uint32_t kBiosVideoMode = 0x0449;
constexpr std::uint32_t kBiosColumns = 0x044A;
constexpr std::uint8_t kKeepMemory = 0x80;  // mode number bit 7: the screen is not cleared

// Functions of the BIOS video service, int 10h.
namespace video {
constexpr std::uint8_t kSetMode = 0x00;
constexpr std::uint8_t kSetCursorShape = 0x01;
constexpr std::uint8_t kSetCursor = 0x02;
constexpr std::uint8_t kGetCursor = 0x03;
constexpr std::uint8_t kScrollUp = 0x06;
constexpr std::uint8_t kReadCell = 0x08;
constexpr std::uint8_t kWriteCells = 0x09;
constexpr std::uint8_t kWriteCharacters = 0x0A;
constexpr std::uint8_t kTeletype = 0x0E;
constexpr std::uint8_t kGetMode = 0x0F;
}  // namespace video
}  // namespace

Machine::Machine(const MachineConfig& config, MachineHost& host)
    : config_(config),
      host_(host),
      memory_(std::max<std::uint32_t>(config.memoryBytes, kLowMemoryEnd)),
      pit_([this] { raiseIrq(0); }),
      keyboard_([this] { raiseIrq(1); }),
      dos_(std::make_unique<Dos>(*this)) {
  ports_.claim(0x20, 2, &pic_);
  ports_.claim(0xA0, 2, &pic_);
  ports_.claim(0x40, 4, &pit_);
  ports_.claim(0x60, 1, &keyboard_);
  ports_.claim(0x64, 1, &keyboard_);
  ports_.claim(0x3C7, 3, &vga_);
  ports_.claim(0x3DA, 1, &vga_);
  dma_.claimPorts(ports_);
  for (TimedDevice* d : {static_cast<TimedDevice*>(&pit_), static_cast<TimedDevice*>(&keyboard_)}) {
    timed_.push_back(d);
    broughtEvenQuiet_.push_back(d);
  }
  pit_.setTimedSide(&pit_);  // a new divisor moves the timer's next event (the keyboard is asked every step)
  boot();
}

Machine::~Machine() = default;

void Machine::boot() {
  // Real-mode vectors point into the BIOS ROM, one entry point per vector.
  for (std::uint32_t v = 0; v < 256; ++v) {
    memory_.write16(v * 4, static_cast<std::uint16_t>(0xE000 + v * 4));
    memory_.write16(v * 4 + 2, kBiosRomSegment);
  }
  memory_.write32(kBiosTickCount, 0);
  pit_.reset(0);
  biosKeys_.reset();
  // A PC starts in text mode 3.
  memory_.write8(kBiosVideoMode, video_mode::kText80x25);
  memory_.write16(kBiosColumns, kTextColumns);
  text_.clear();
  for (int irq = 0; irq < 16; ++irq) handlers_[irq] = [this, irq] { runDefaultHandler(irq); };

  // Program segment prefix: int 20h at 0, the environment's segment at 2Ch.
  memory_.write8(kPspLinear, 0xCD);
  memory_.write8(kPspLinear + 1, 0x20);
  memory_.write16(kPspLinear + 0x2C, kEnvironmentSegment);
  const std::uint32_t start = static_cast<std::uint32_t>(kEnvironmentSegment) << 4;
  std::uint32_t e = start;
  const std::uint32_t end = e + kEnvironmentSize - 16;
  for (const std::string& entry : config_.environment) {
    if (e + entry.size() + 1 >= end) break;
    for (char c : entry) memory_.write8(e++, static_cast<std::uint8_t>(c));
    memory_.write8(e++, 0);
  }
  memory_.write8(e++, 0);  // the empty entry that ends the block
  // DOS 3+: a count of 1 and the path of the program it runs follow, cut
  // short where the block ends.
  memory_.write16(e, 1);
  e += 2;
  const std::uint32_t pathEnd = start + kEnvironmentSize - 1;
  for (char c : config_.programPath) {
    if (e >= pathEnd) break;
    memory_.write8(e++, static_cast<std::uint8_t>(c));
  }
  memory_.write8(e, 0);
}

void Machine::runDefaultHandler(int irq) {
  // What the BIOS does with an interrupt the program has not taken over.
  if (irq == 0) memory_.write32(kBiosTickCount, memory_.read32(kBiosTickCount) + 1);
  if (irq == 1) biosKeys_.scanCode(in8(0x60));
  if (irq == kRedirectedIrq) {
    out8(pc::PIC_SLAVE_COMMAND, pc::PIC_NON_SPECIFIC_EOI);
    handlers_[kCascadeIrq]();  // int 0Ah: the vector of IRQ 2 sends its own end of interrupt
    return;
  }
  if (irq >= 8) out8(pc::PIC_SLAVE_COMMAND, pc::PIC_NON_SPECIFIC_EOI);
  out8(pc::PIC_MASTER_COMMAND, pc::PIC_NON_SPECIFIC_EOI);
}

VirtualTime Machine::earliestEvent() const {
  VirtualTime next = kNever;
  for (const TimedDevice* d : timed_) next = std::min(next, d->nextEventTime());
  return next;
}

void Machine::addTimedDevice(TimedDevice* device) {
  timed_.push_back(device);
  if (!device->catchesUpByItself()) broughtEvenQuiet_.push_back(device);
  auto* ports = dynamic_cast<PortDevice*>(device);
  if (ports && !device->reportsScheduleChanges()) ports->setTimedSide(device);
  scheduleStale_ = true;
}

void Machine::refreshSchedule() {
  VirtualTime next = kNever;
  VirtualTime follow = kNever;
  for (const TimedDevice* d : timed_) {
    next = std::min(next, d->nextEventTime());
    follow = std::min(follow, d->followsStepsFrom());
  }
  earliest_ = next;
  wake_ = std::min(next, follow);
  scheduleStale_ = false;
}

void Machine::advanceDevices(bool quiet) {
  // A device that reports its own changes may mark the schedule stale on
  // the way; a quiet advance leaves that as it is.
  if (!quiet) scheduleStale_ = true;
  for (TimedDevice* d : quiet ? broughtEvenQuiet_ : timed_) d->advanceTo(now_);
  devicesAt_ = now_;
}

void Machine::runEventsTo(VirtualTime t) {
  for (;;) {
    if (scheduleStale_) refreshSchedule();
    if (earliest_ > t) break;
    if (earliest_ > now_) now_ = earliest_;
    advanceDevices();
    takeInterrupts();
  }
  if (t > now_) now_ = t;
  advanceDevices();
  takeInterrupts();
}

void Machine::bringDevicesToNow() {
  // Every event up to now has run; what is left is each device's own
  // catching up (frames a synthesiser has not rendered yet). Before any
  // device's next event and before any follows the steps, that changes
  // no device's schedule, so the machine need not look at it again.
  if (devicesAt_ != now_) advanceDevices(!scheduleStale_ && now_ < wake_);
}

void Machine::stepThroughEvents(VirtualTime t) {
  if (scheduleStale_) refreshSchedule();
  if (t < wake_ && !keyboard_.sendsBy(t)) {
    if (t > now_) now_ = t;
    takeInterrupts();
    return;
  }
  runEventsTo(t);
}

void Machine::advanceTo(VirtualTime t) {
  step(t);
  bringDevicesToNow();
}

void Machine::takeRequestedInterrupts() {
  while (interruptFlag_ && pic_.anyRequest()) {
    const int irq = pic_.acknowledge();
    if (irq < 0) return;
    interruptFlag_ = false;
    ++interruptDepth_;
    // Copy: the handler may replace itself.
    IrqHandler handler = handlers_[irq];
    handler();
    --interruptDepth_;
    interruptFlag_ = true;  // iret restores the flag as it was when taken
  }
}

bool Machine::followsHostClock() const {
  // Only the program's own code with interrupts on catches up with the host.
  // Inside a handler, or with interrupts off, time moves as on the virtual
  // clock: catching up there would fold every period that fell due into one
  // latched request, and ticks would be lost whenever the host is late.
  return config_.clock == ClockMode::kRealTime && interruptFlag_ && interruptDepth_ == 0;
}

void Machine::catchUpWithHost() {
  if (!followsHostClock()) return;
  const auto t = host_.realTimeNow();
  if (!t || *t <= now_) return;
  // A request latched while interrupts were off is taken before the next
  // period can fall due on top of it.
  takeInterrupts();
  advanceTo(*t);
}

void Machine::interruptPoint() {
  catchUpWithHost();
  takeInterrupts();
}

void Machine::raiseIrq(int irq) { pic_.raiseIrq(irq == kCascadeIrq ? kRedirectedIrq : irq); }

void Machine::callInterrupt(std::uint8_t number, CpuRegisters& regs) {
  switch (number) {
    case 0x10:
      videoService(regs);
      interruptPoint();
      return;
    case 0x21:
      dos_->call(regs);
      interruptPoint();
      return;
    default: regs.carry = true; return;
  }
}

void Machine::setVideoMode(std::uint8_t al) {
  const std::uint8_t mode = al & 0x7F;
  vga_.setMode(mode);
  memory_.write8(kBiosVideoMode, mode);
  const bool clear = !(al & kKeepMemory);
  if (mode == video_mode::kGraphics320x200 && clear) {
    auto screen = memory_.block(kVgaMemory, kVgaMemorySize);
    std::fill(screen.begin(), screen.end(), std::uint8_t{0});
  }
  if (mode == video_mode::kText80x25) {
    memory_.write16(kBiosColumns, kTextColumns);
    if (clear) text_.clear();
  }
  host_.videoModeSet(mode);
  if (mode == video_mode::kText80x25) host_.textScreenChanged(*this);
}

void Machine::videoService(CpuRegisters& regs) {
  const std::uint8_t bh = static_cast<std::uint8_t>(regs.bx >> 8);
  const std::uint8_t bl = static_cast<std::uint8_t>(regs.bx);
  const std::uint8_t ch = static_cast<std::uint8_t>(regs.cx >> 8), cl = static_cast<std::uint8_t>(regs.cx);
  const std::uint8_t dh = static_cast<std::uint8_t>(regs.dx >> 8), dl = static_cast<std::uint8_t>(regs.dx);
  const bool text = vga_.mode() == video_mode::kText80x25;
  switch (regs.ah()) {
    case video::kSetMode: return setVideoMode(regs.al());
    case video::kSetCursorShape: return;
    case video::kSetCursor: text_.setCursor({dl, dh}); break;
    case video::kGetCursor: {
      const TextCursor c = text_.cursor();
      regs.dx = static_cast<std::uint16_t>(c.row << 8 | c.column);
      regs.cx = 0x0E0F;  // the underline cursor of a colour text mode
      return;
    }
    case video::kScrollUp:
      if (!text) return;
      text_.scrollUp(regs.al(), bh, ch, cl, dh, dl);
      break;
    case video::kReadCell: {
      const TextCursor c = text_.cursor();
      regs.ax = static_cast<std::uint16_t>(text_.attribute(c.column, c.row) << 8 | text_.character(c.column, c.row));
      return;
    }
    case video::kWriteCells:
    case video::kWriteCharacters: {
      if (!text) return;
      const TextCursor c = text_.cursor();
      const std::uint8_t attribute = regs.ah() == video::kWriteCells ? bl : text_.attribute(c.column, c.row);
      text_.writeCells(regs.al(), attribute, regs.cx);
      break;
    }
    case video::kTeletype:
      if (!text) return;
      text_.teletype(regs.al());
      break;
    case video::kGetMode:
      regs.ax = static_cast<std::uint16_t>(kTextColumns << 8 | vga_.mode());
      regs.bx = static_cast<std::uint16_t>(regs.bx & 0x00FF);  // page 0
      return;
    default: return;
  }
  if (text) host_.textScreenChanged(*this);
}

void Machine::presentFrame() {
  const FrameEvent event{frames_, now_, memory_.block(kVgaMemory, 64000), &vga_.palette()};
  ++frames_;
  host_.frameComplete(*this, event);
  if (config_.clock == ClockMode::kVirtual) {
    // On to the next frame slot of the emulated machine.
    const std::uint64_t slot = countAt(now_, config_.frameRate) + 1;
    advanceTo(timeOfCount(slot, config_.frameRate));
  } else {
    interruptPoint();
  }
}

}  // namespace vorkel::machine
