// The services that the DOS extender gives the program: port I/O and the
// interrupt flag, memory blocks below and above 1 MB, addresses, real-mode
// interrupt calls, IRQ handlers with their real-mode pass-up, IRQ masks,
// frame presentation and program exit. The program reaches the hardware
// only through these.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "machine/machine.h"
#include "platform/program_host.h"

namespace vorkel::platform {

// A 32-bit address in the program's flat address space. Linear address =
// program address + codeBase (mod 2^32); below 1 MB linear is physical.
using ProgramAddress = std::uint32_t;

// Registers of a real-mode interrupt call.
using RealModeRegs = machine::CpuRegisters;

// A protected-mode IRQ handler: a routine of the program. It sends its own
// end of interrupt.
using IrqHandler = machine::Machine::IrqHandler;

// Puts the extender in charge of a machine for one run of the program:
// saves the interrupt-controller masks and the real-mode vectors that exit
// restores, and lays out the program's memory. `host`, when given, hears
// the frames' notes and the show's start.
void attach(machine::Machine& machine, ProgramHost* host = nullptr);
void detach();

namespace detail {
extern machine::Machine* attached;  // set by attach, cleared by detach
[[noreturn]] void noMachineAttached();
}  // namespace detail

inline machine::Machine& pc() {
  if (!detail::attached) detail::noMachineAttached();
  return *detail::attached;
}

// Port I/O: each access is an interrupt point. Inline: a driver's tick and
// its sample upload make these calls many times over.
inline std::uint8_t inb(std::uint16_t port) { return pc().in8(port); }
inline void outb(std::uint16_t port, std::uint8_t value) { pc().out8(port, value); }
inline std::uint16_t inw(std::uint16_t port) { return pc().in16(port); }
inline void outw(std::uint16_t port, std::uint16_t value) { pc().out16(port, value); }
inline void cli() { pc().cli(); }
inline void sti() { pc().sti(); }  // an interrupt point
bool interruptsEnabled();

// Memory blocks, handed out upward and never freed. nullopt = failure.
std::optional<ProgramAddress> allocLow(std::uint32_t size);
std::optional<ProgramAddress> allocHigh(std::uint32_t size);
// Room in the program's own static data, below 1 MB (texts, file names and
// buffers that DOS must reach). Fixed when the program is built, so taking
// it cannot fail.
ProgramAddress staticData(std::uint32_t size);

std::uint32_t codeBase();
std::uint32_t pspLinear();
constexpr std::uint32_t toLinear(ProgramAddress a, std::uint32_t base) { return a + base; }
ProgramAddress fromLinear(std::uint32_t linearAddress);

// Memory access by program address, checked once per block.
std::span<std::uint8_t> bytes(ProgramAddress address, std::uint32_t length);
std::uint8_t peek8(ProgramAddress address);
std::uint16_t peek16(ProgramAddress address);
std::uint32_t peek32(ProgramAddress address);
void poke8(ProgramAddress address, std::uint8_t value);
void poke16(ProgramAddress address, std::uint16_t value);
void poke32(ProgramAddress address, std::uint32_t value);
// True if [address, address + length) is installed memory.
bool readable(ProgramAddress address, std::uint32_t length);
std::uint8_t linearPeek8(std::uint32_t linearAddress);
std::uint16_t linearPeek16(std::uint32_t linearAddress);

// Runs real-mode interrupt n; returns the carry flag as the failure flag.
bool callRealModeInterrupt(std::uint8_t n, RealModeRegs& regs);
// DS:DX for a buffer below 1 MB.
void pointAt(RealModeRegs& regs, ProgramAddress buffer);

IrqHandler getIrqHandler(int irq);
void setIrqHandler(int irq, IrqHandler handler);
// The size of the pass-up stub: the `area` given to installIrqPassUp.
constexpr std::uint32_t PASS_UP_STUB_BYTES = 21;
// Writes the pass-up stub into `area` (below 1 MB) and points the IRQ's
// real-mode vector at it; gives the previous real-mode vector.
std::uint32_t installIrqPassUp(int irq, IrqHandler handler, ProgramAddress area);
void restoreIrqVector(int irq, std::uint32_t vector);
std::uint32_t realModeVector(int irq);
void setIrqMask(int irq, bool masked);

// Copies the 64000-byte frame to VGA memory at `videoMemory` as 16000 words,
// hands the program host the frame's notes and presents the frame: the
// machine's host sees it, and time moves on to the next frame slot.
void present(const std::uint8_t* frame, ProgramAddress videoMemory, const FrameNotes& notes);
// The show's timer is hooked: the program host measures show time from here.
void markShowStart();

// Restores the real-mode vectors the extender took over and both mask
// registers as saved at start, then ends the program with this status.
[[noreturn]] void exitProgram(int status = 0);

}  // namespace vorkel::platform
