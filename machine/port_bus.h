// The ISA port bus. Each device claims its ports; an unclaimed port reads FFh
// and ignores writes.
#pragma once
#include <array>
#include <cstdint>

namespace vorkel::machine {

class TimedDevice;

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  // The same device's timed side, when it has one (set by the machine).
  TimedDevice* timedSide() const { return timedSide_; }
  void setTimedSide(TimedDevice* timed) { timedSide_ = timed; }
  virtual std::uint8_t readPort(std::uint16_t port) = 0;
  virtual void writePort(std::uint16_t port, std::uint8_t value) = 0;
  // 16-bit accesses; devices with a real 16-bit port override these.
  virtual std::uint16_t readPortWord(std::uint16_t port) {
    const std::uint8_t lo = readPort(port);
    return static_cast<std::uint16_t>(lo | readPort(static_cast<std::uint16_t>(port + 1)) << 8);
  }
  virtual void writePortWord(std::uint16_t port, std::uint16_t value) {
    writePort(port, static_cast<std::uint8_t>(value));
    writePort(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
  }

 private:
  TimedDevice* timedSide_ = nullptr;
};

class PortBus {
 public:
  PortBus() { owners_.fill(nullptr); }

  void claim(std::uint16_t first, std::uint16_t count, PortDevice* device) {
    for (std::uint32_t p = first; p < static_cast<std::uint32_t>(first) + count && p < 0x10000; ++p)
      owners_[p] = device;
  }
  void release(std::uint16_t first, std::uint16_t count) { claim(first, count, nullptr); }
  PortDevice* owner(std::uint16_t port) const { return owners_[port]; }

  std::uint8_t read8(std::uint16_t port) { return owners_[port] ? owners_[port]->readPort(port) : 0xFF; }
  void write8(std::uint16_t port, std::uint8_t value) {
    if (owners_[port]) owners_[port]->writePort(port, value);
  }
  std::uint16_t read16(std::uint16_t port) {
    if (owners_[port]) return owners_[port]->readPortWord(port);
    return 0xFFFF;
  }
  void write16(std::uint16_t port, std::uint16_t value) {
    if (owners_[port]) owners_[port]->writePortWord(port, value);
  }

 private:
  std::array<PortDevice*, 0x10000> owners_;
};

}  // namespace vorkel::machine
