/*
 * Plays the DOS extender on top of the emulated machine. One file-wide record holds the attached
 * machine, the program host, three allocation marks that only move upward during a run, and the
 * interrupt state saved by attach. Program addresses count from kCodeBase, so memory accesses add
 * that base, modulo 2^32, before they reach the machine. attach has to come first, since whatever
 * touches the machine goes through pc(), which throws without one; exitProgram puts back what
 * attach saved.
 */
#include "platform/platform.h"

#include <array>
#include <cstring>
#include <stdexcept>

namespace vorkel::platform {

namespace {

// Where the extender puts the program: its image follows the program
// segment prefix, with room for its static data; low blocks come after it,
// up to the start of video memory; high blocks from 1 MB to the top.
constexpr std::uint32_t kCodeBase = machine::kPspLinear + 0x100;
constexpr std::uint32_t kStaticDataStart = kCodeBase + 0x1000;
constexpr std::uint32_t kStaticDataEnd = 0x30000;
constexpr std::uint32_t kLowRegionStart = 0x30000;
constexpr std::uint32_t kLowRegionEnd = 0x9F000;
constexpr std::uint32_t kHighRegionStart = machine::kLowMemoryEnd;

struct Extender {
  machine::Machine* machine = nullptr;
  ProgramHost* host = nullptr;
  std::uint32_t staticNext = kStaticDataStart;
  std::uint32_t lowNext = kLowRegionStart;
  std::uint32_t highNext = kHighRegionStart;
  std::uint8_t savedMasterMask = 0;
  std::uint8_t savedSlaveMask = 0;
  std::array<std::uint32_t, 16> savedVectors{};
};

Extender state;

// IRQs 0 to 7 use vectors 08h to 0Fh and IRQs 8 to 15 use 70h to 77h. Callers multiply by 4 to
// find the table entry: IRQ 10 gives vector 72h, stored at 1C8h.
std::uint32_t vectorNumber(int irq) { return irq < 8 ? 0x08 + irq : 0x70 + (irq - 8); }

// Moves the mark only on success, so a smaller request can still fit after a failed one. Comparing
// size with end - start, once start > end is ruled out, avoids the overflow that start + size
// could have. With next at 30005h and a size of 20h, the block starts at 30010h and next becomes
// 30030h.
std::optional<std::uint32_t> take(std::uint32_t& next, std::uint32_t end, std::uint32_t size) {
  const std::uint32_t start = (next + 15) & ~15u;  // paragraph-aligned, as DOS hands out
  if (start > end || size > end - start) return std::nullopt;
  next = start + size;
  return start;
}

}  // namespace

void attach(machine::Machine& m, ProgramHost* host) {
  // Starting from a fresh record also rewinds the three allocation marks, so blocks from an
  // earlier run are handed out again.
  state = Extender{};
  state.machine = &m;
  detail::attached = &m;
  state.host = host;
  state.savedMasterMask = m.pic().master.imr;
  state.savedSlaveMask = m.pic().slave.imr;
  // Each vector is kept as one 32-bit value, offset in the low half and segment in the high half,
  // so it can be written back unchanged.
  for (int irq = 0; irq < 16; ++irq) state.savedVectors[irq] = m.memory().read32(vectorNumber(irq) * 4);
}

void detach() {
  state = Extender{};
  detail::attached = nullptr;
}

namespace detail {
machine::Machine* attached = nullptr;
void noMachineAttached() { throw std::logic_error("no machine attached to the platform"); }
}  // namespace detail

bool interruptsEnabled() { return pc().interruptFlag(); }

std::optional<ProgramAddress> allocLow(std::uint32_t size) {
  auto linearAddress = take(state.lowNext, kLowRegionEnd, size);
  if (!linearAddress) return std::nullopt;
  return fromLinear(*linearAddress);
}

std::optional<ProgramAddress> allocHigh(std::uint32_t size) {
  // The limit is the memory the machine has installed, so a smaller machine returns nullopt
  // sooner.
  auto linearAddress = take(state.highNext, pc().memory().size(), size);
  if (!linearAddress) return std::nullopt;
  return fromLinear(*linearAddress);
}

ProgramAddress staticData(std::uint32_t size) {
  auto linearAddress = take(state.staticNext, kStaticDataEnd, size);
  if (!linearAddress) throw std::length_error("the program's static data does not fit its image");
  return fromLinear(*linearAddress);
}

std::uint32_t codeBase() { return kCodeBase; }
std::uint32_t pspLinear() { return machine::kPspLinear; }
// Addresses below the code base wrap round: the prefix at kPspLinear becomes FFFFFF00h, and adding
// kCodeBase again brings it back.
ProgramAddress fromLinear(std::uint32_t linearAddress) { return linearAddress - kCodeBase; }

std::span<std::uint8_t> bytes(ProgramAddress address, std::uint32_t length) {
  return pc().memory().block(address + kCodeBase, length);
}
std::uint8_t peek8(ProgramAddress a) { return pc().memory().read8(a + kCodeBase); }
std::uint16_t peek16(ProgramAddress a) { return pc().memory().read16(a + kCodeBase); }
std::uint32_t peek32(ProgramAddress a) { return pc().memory().read32(a + kCodeBase); }
void poke8(ProgramAddress a, std::uint8_t v) { pc().memory().write8(a + kCodeBase, v); }
void poke16(ProgramAddress a, std::uint16_t v) { pc().memory().write16(a + kCodeBase, v); }
void poke32(ProgramAddress a, std::uint32_t v) { pc().memory().write32(a + kCodeBase, v); }
bool readable(ProgramAddress a, std::uint32_t length) { return pc().memory().contains(a + kCodeBase, length); }
std::uint8_t linearPeek8(std::uint32_t linearAddress) { return pc().memory().read8(linearAddress); }
std::uint16_t linearPeek16(std::uint32_t linearAddress) { return pc().memory().read16(linearAddress); }

bool callRealModeInterrupt(std::uint8_t n, RealModeRegs& regs) {
  pc().callInterrupt(n, regs);
  return regs.carry;
}

// Splits the address into a paragraph and a remainder of 0 to 15: linear 12345h becomes DS 1234h,
// DX 0005h. From 1 MB upward the paragraph number no longer fits the 16 bits of DS.
void pointAt(RealModeRegs& regs, ProgramAddress buffer) {
  const std::uint32_t linearAddress = buffer + kCodeBase;
  regs.ds = static_cast<std::uint16_t>(linearAddress >> 4);
  regs.dx = static_cast<std::uint16_t>(linearAddress & 0x0F);
}

IrqHandler getIrqHandler(int irq) { return pc().irqHandler(irq); }
void setIrqHandler(int irq, IrqHandler handler) { pc().setIrqHandler(irq, std::move(handler)); }

std::uint32_t installIrqPassUp(int irq, IrqHandler handler, ProgramAddress area) {
  auto& memory = pc().memory();
  const std::uint32_t at = area + kCodeBase;
  // The stub: push registers, call the extender's reflection entry with the
  // IRQ number, pop and iret. Its bytes matter only to real mode; the
  // machine reflects an IRQ taken during a DOS call to the same handler.
  static constexpr std::array<std::uint8_t, PASS_UP_STUB_BYTES> kStub = {0x60, 0x1E, 0x06, 0xB8, 0x00, 0x00, 0xCD,
                                                                         0x31, 0x07, 0x1F, 0x61, 0xCF, 0x90, 0x90,
                                                                         0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90};
  auto stub = memory.block(at, PASS_UP_STUB_BYTES);
  std::memcpy(stub.data(), kStub.data(), PASS_UP_STUB_BYTES);
  // The number goes into the copy in program memory; the shared kStub stays as it is for the next
  // IRQ.
  stub[4] = static_cast<std::uint8_t>(irq);
  // Must be read before the two writes below replace it.
  const std::uint32_t previous = memory.read32(vectorNumber(irq) * 4);
  // The offset goes in the low word and the segment in the high word, so a stub at linear 31230h
  // is entered as 3123h:0000h.
  memory.write16(vectorNumber(irq) * 4, static_cast<std::uint16_t>(at & 0x0F));
  memory.write16(vectorNumber(irq) * 4 + 2, static_cast<std::uint16_t>(at >> 4));
  pc().setIrqHandler(irq, std::move(handler));
  return previous;
}

void restoreIrqVector(int irq, std::uint32_t vector) { pc().memory().write32(vectorNumber(irq) * 4, vector); }
std::uint32_t realModeVector(int irq) { return pc().memory().read32(vectorNumber(irq) * 4); }

void setIrqMask(int irq, bool masked) {
  const std::uint16_t port = irq < 8 ? 0x21 : 0xA1;
  // Both controllers number their lines from 0 to 7, so IRQ 10 is bit 2 at port A1h. The current
  // mask is read first to keep the other seven lines as they are.
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << (irq & 7));
  const std::uint8_t mask = inb(port);
  outb(port, static_cast<std::uint8_t>(masked ? (mask | bit) : (mask & ~bit)));
}

void present(const std::uint8_t* frame, ProgramAddress videoMemory, const FrameNotes& notes) {
  auto screen = bytes(videoMemory, 64000);
  std::memcpy(screen.data(), frame, 64000);
  // The notes go out before presentFrame because the host expects them ahead of that frame's
  // frameComplete.
  if (state.host) state.host->frameNotes(notes);
  pc().presentFrame();
}

void markShowStart() {
  if (state.host) state.host->showStarted(pc(), pc().now());
}

void exitProgram(int status) {
  machine::Machine& m = pc();
  // Interrupts go off first, so that no IRQ is delivered while the vectors and masks are only
  // partly restored.
  m.cli();
  for (int irq = 0; irq < 16; ++irq) m.memory().write32(vectorNumber(irq) * 4, state.savedVectors[irq]);
  m.out8(0x21, state.savedMasterMask);
  m.out8(0xA1, state.savedSlaveMask);
  RealModeRegs regs;
  // DOS function 4Ch takes an exit code of one byte in AL, so a status of 300 (12Ch) gives AX =
  // 4C2Ch.
  regs.ax = static_cast<std::uint16_t>(0x4C00 | (status & 0xFF));
  m.callInterrupt(0x21, regs);
  throw machine::ProgramExit{status, ""};  // not reached: DOS ends the program
}

}  // namespace vorkel::platform
