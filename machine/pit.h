// The 8254 interval timer, channel 0 (ports 40h and 43h), driving IRQ 0.
// The count runs at 105/88 MHz; a divisor of 0 means 65536. A new divisor
// takes effect when its last byte is written, and the count restarts there.
#pragma once
#include <cstdint>
#include <functional>

#include "machine/clock.h"
#include "machine/port_bus.h"

namespace vorkel::machine {

class Pit final : public PortDevice, public TimedDevice {
 public:
  explicit Pit(std::function<void()> raiseIrq0) : raiseIrq0_(std::move(raiseIrq0)) {}

  // Power-on state: mode 3, divisor 65536, counting from time t.
  void reset(VirtualTime t);

  std::uint32_t divisor() const { return divisor_; }
  std::uint8_t mode() const { return mode_; }
  std::uint64_t interruptsRaised() const { return raised_; }

  std::uint8_t readPort(std::uint16_t port) override;
  void writePort(std::uint16_t port, std::uint8_t value) override;

  VirtualTime nextEventTime() const override;
  void advanceTo(VirtualTime t) override;

 private:
  VirtualTime periodTime(std::uint64_t k) const;
  std::uint32_t currentCount() const;
  void load(std::uint32_t value);
  void scheduleNext() { nextEvent_ = periodTime(periodsDone_ + 1); }

  std::function<void()> raiseIrq0_;
  VirtualTime now_ = 0;
  VirtualTime origin_ = 0;         // when the running divisor was loaded
  std::uint64_t periodsDone_ = 0;  // whole periods since origin_
  VirtualTime nextEvent_ = 0;      // periodTime(periodsDone_ + 1), kept to spare its division
  std::uint32_t divisor_ = 65536;
  std::uint8_t mode_ = 3;
  std::uint8_t access_ = 3;  // 1 low, 2 high, 3 low then high
  bool highNext_ = false;
  std::uint8_t lowByte_ = 0;
  bool latched_ = false;
  std::uint16_t latch_ = 0;
  bool latchHighNext_ = false;
  std::uint64_t raised_ = 0;
};

}  // namespace vorkel::machine
