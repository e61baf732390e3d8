// The ISA port bus. Each device claims its ports; an unclaimed port reads FFh
// and ignores writes.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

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
  PortBus() {
    empty_.fill(nullptr);
    pages_.fill(&empty_);
  }
  PortBus(const PortBus&) = delete;
  PortBus& operator=(const PortBus&) = delete;

  void claim(std::uint16_t first, std::uint16_t count, PortDevice* device) {
    for (std::uint32_t p = first; p < static_cast<std::uint32_t>(first) + count && p < 0x10000; ++p)
      page(p >> kPageShift)[p & kPageMask] = device;
  }
  void release(std::uint16_t first, std::uint16_t count) { claim(first, count, nullptr); }
  PortDevice* owner(std::uint16_t port) const { return (*pages_[port >> kPageShift])[port & kPageMask]; }

  std::uint8_t read8(std::uint16_t port) {
    PortDevice* d = owner(port);
    return d ? d->readPort(port) : 0xFF;
  }
  void write8(std::uint16_t port, std::uint8_t value) {
    if (PortDevice* d = owner(port)) d->writePort(port, value);
  }
  std::uint16_t read16(std::uint16_t port) {
    PortDevice* d = owner(port);
    return d ? d->readPortWord(port) : 0xFFFF;
  }
  void write16(std::uint16_t port, std::uint16_t value) {
    if (PortDevice* d = owner(port)) d->writePortWord(port, value);
  }

 private:
  // The owners in pages of 256 ports, made when a port of theirs is first
  // claimed: a PC's devices sit in a few of them, and a table of all 65536
  // would be half a megabyte to clear at every power-on. Pages nobody
  // claimed share one page of nobody.
  static constexpr int kPageShift = 8;
  static constexpr std::uint32_t kPageMask = 0xFF;
  using Page = std::array<PortDevice*, 256>;
  Page& page(std::uint32_t n) {
    if (pages_[n] == &empty_) {
      owned_[n] = std::make_unique<Page>();
      owned_[n]->fill(nullptr);
      pages_[n] = owned_[n].get();
    }
    return *pages_[n];
  }

  Page empty_;
  std::array<Page*, 256> pages_;
  std::array<std::unique_ptr<Page>, 256> owned_;
};

}  // namespace vorkel::machine
