// The two 8259A interrupt controllers of an AT: master at 20h/21h, slave at
// A0h/A1h cascaded on the master's IRQ 2. Fully nested priority
// (0, 1, 8-15, 3-7), edge-triggered requests, non-specific and specific EOI.
#pragma once
#include <cstdint>

#include "machine/port_bus.h"

namespace vorkel::machine {

class Pic8259 {
 public:
  std::uint8_t irr = 0;  // request register
  std::uint8_t isr = 0;  // in-service register
  std::uint8_t imr = 0;  // mask register
  std::uint8_t vectorBase = 0;

  // Highest-priority request of `requests` that may interrupt now, or -1: a
  // line in service blocks itself and every line of lower priority.
  int deliverable(std::uint8_t requests) const;
  void writeCommand(std::uint8_t value);  // port 20h / A0h
  void writeData(std::uint8_t value);     // port 21h / A1h
  std::uint8_t readCommand() const { return readIsr_ ? isr : irr; }
  std::uint8_t readData() const { return imr; }
  void nonSpecificEoi();

 private:
  bool readIsr_ = false;
  int initStep_ = 0;  // 0 = operating; 2..4 = expecting ICW2..ICW4
  bool expectIcw4_ = false;
  bool single_ = false;
};

class PicPair final : public PortDevice {
 public:
  PicPair();
  void reset();

  // An edge on IRQ line 0..15: latched in the request register until taken.
  void raiseIrq(int irq);
  // True if some line has a request latched (deliverable or not).
  bool anyRequest() const { return (master.irr | slave.irr) != 0; }
  // True if some IRQ could be taken now (interrupt flag aside).
  bool hasDeliverable() const;
  // Takes the highest-priority deliverable IRQ: marks it in service (both
  // chips for a slave line) and returns its number, or -1 if there is none.
  int acknowledge();

  std::uint8_t readPort(std::uint16_t port) override;
  void writePort(std::uint16_t port, std::uint8_t value) override;

  Pic8259 master;
  Pic8259 slave;

 private:
  int slaveOutput() const { return slave.deliverable(slave.irr); }
};

}  // namespace vorkel::machine
