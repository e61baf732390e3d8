#include "machine/pic.h"

namespace vorkel::machine {

namespace {
// Power-on masks as a BIOS leaves them: IRQ 0, 1 and the cascade open.
constexpr std::uint8_t kBiosMasterMask = 0xF8;
constexpr std::uint8_t kBiosSlaveMask = 0xFF;
constexpr std::uint8_t kCascadeLine = 2;
}  // namespace

int Pic8259::deliverable(std::uint8_t requests) const {
  const std::uint8_t open = static_cast<std::uint8_t>(requests & ~imr);
  for (int line = 0; line < 8; ++line) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
    if (isr & bit) return -1;
    if (open & bit) return line;
  }
  return -1;
}

void Pic8259::nonSpecificEoi() {
  for (int line = 0; line < 8; ++line) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
    if (isr & bit) {
      isr = static_cast<std::uint8_t>(isr & ~bit);
      return;
    }
  }
}

void Pic8259::writeCommand(std::uint8_t value) {
  if (value & 0x10) {  // ICW1 starts initialisation
    // Initialisation also clears the mask, so every line is open until a new mask is written after
    // the last ICW.
    irr = isr = imr = 0;
    readIsr_ = false;
    expectIcw4_ = value & 0x01;
    single_ = value & 0x02;
    initStep_ = 2;
    return;
  }
  if ((value & 0x18) == 0x08) {  // OCW3
    if (value & 0x02) readIsr_ = value & 0x01;
    return;
  }
  // OCW2
  const std::uint8_t op = value & 0xE0;
  if (op == 0x20) {
    nonSpecificEoi();
  } else if (op == 0x60) {
    isr = static_cast<std::uint8_t>(isr & ~(1u << (value & 7)));
  }
}

void Pic8259::writeData(std::uint8_t value) {
  switch (initStep_) {
    case 2:
      vectorBase = value & 0xF8;
      // After 0x11 on the command port the chip expects ICW2, ICW3 and ICW4; after 0x13 it skips
      // ICW3. Only then does a data write reach the mask.
      initStep_ = single_ ? (expectIcw4_ ? 4 : 0) : 3;
      return;
    case 3: initStep_ = expectIcw4_ ? 4 : 0; return;
    case 4: initStep_ = 0; return;
    default: imr = value;
  }
}

PicPair::PicPair() { reset(); }

void PicPair::reset() {
  master = Pic8259{};
  slave = Pic8259{};
  master.vectorBase = 0x08;
  slave.vectorBase = 0x70;
  master.imr = kBiosMasterMask;
  slave.imr = kBiosSlaveMask;
}

void PicPair::raiseIrq(int irq) {
  if (irq < 0 || irq > 15) return;
  if (irq < 8) {
    master.irr = static_cast<std::uint8_t>(master.irr | 1u << irq);
  } else {
    slave.irr = static_cast<std::uint8_t>(slave.irr | 1u << (irq - 8));
  }
}

bool PicPair::hasDeliverable() const {
  const std::uint8_t requests = static_cast<std::uint8_t>(master.irr | (slaveOutput() >= 0 ? 1u << kCascadeLine : 0u));
  return master.deliverable(requests) >= 0;
}

int PicPair::acknowledge() {
  const int fromSlave = slaveOutput();
  const std::uint8_t requests = static_cast<std::uint8_t>(master.irr | (fromSlave >= 0 ? 1u << kCascadeLine : 0u));
  const int line = master.deliverable(requests);
  if (line < 0) return -1;
  master.isr = static_cast<std::uint8_t>(master.isr | 1u << line);
  if (line == kCascadeLine && fromSlave >= 0) {
    slave.isr = static_cast<std::uint8_t>(slave.isr | 1u << fromSlave);
    slave.irr = static_cast<std::uint8_t>(slave.irr & ~(1u << fromSlave));
    return 8 + fromSlave;
  }
  master.irr = static_cast<std::uint8_t>(master.irr & ~(1u << line));
  return line;
}

std::uint8_t PicPair::readPort(std::uint16_t port) {
  switch (port) {
    case 0x20: return master.readCommand();
    case 0x21: return master.readData();
    case 0xA0: return slave.readCommand();
    case 0xA1: return slave.readData();
    default: return 0xFF;
  }
}

void PicPair::writePort(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case 0x20: master.writeCommand(value); break;
    case 0x21: master.writeData(value); break;
    case 0xA0: slave.writeCommand(value); break;
    case 0xA1: slave.writeData(value); break;
    default: break;
  }
}

}  // namespace vorkel::machine
