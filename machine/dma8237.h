// The first 8237 DMA controller of an AT: the four 8-bit channels 0..3 at
// ports 00h..0Fh with their page registers (87h, 83h, 81h, 82h). A device on
// a channel pulls bytes with transferToDevice(); the controller walks the
// current address and count as it hands them out, reloads them at terminal
// count when the channel auto-initialises and masks the channel otherwise.
// The page register is a separate latch that is never incremented: an
// address past FFFFh wraps inside its 64 KB page.
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "machine/memory.h"
#include "machine/port_bus.h"

namespace vorkel::machine {

// A device on a channel that takes its bytes in its own time, not at every
// moment: the controller brings it up to date before the program reads or
// changes the controller's registers, and tells it when they have changed.
class DmaChannelUser {
 public:
  virtual ~DmaChannelUser() = default;
  virtual void beforeControllerAccess() = 0;
  virtual void controllerChanged() = 0;
};

class Dma8237 final : public PortDevice {
 public:
  static constexpr int kChannels = 4;
  // Mode register fields.
  static constexpr std::uint8_t kModeTransferMask = 0x0C;
  static constexpr std::uint8_t kModeReadTransfer = 0x08;  // memory to device
  static constexpr std::uint8_t kModeAutoInit = 0x10;
  static constexpr std::uint8_t kModeDecrement = 0x20;

  struct Channel {
    std::uint16_t baseAddress = 0;
    std::uint16_t baseCount = 0;
    std::uint16_t currentAddress = 0;
    std::uint16_t currentCount = 0;  // bytes still to transfer, minus 1
    std::uint8_t page = 0;
    std::uint8_t mode = 0;
    bool masked = true;
  };

  // The controller only reads memory (memory-to-device transfers).
  explicit Dma8237(const Memory& memory) : memory_(memory) {}

  // Claims ports 00h..0Fh and the four page registers.
  void claimPorts(PortBus& bus);
  // Power-on / master clear: every channel masked, flip-flop low.
  void masterClear();

  std::uint8_t readPort(std::uint16_t port) override;
  void writePort(std::uint16_t port, std::uint8_t value) override;

  // The one device on a channel that catches up by itself (null: none).
  void attachUser(int channel, DmaChannelUser* user) { users_.at(channel) = user; }

  // True if the channel would hand out a byte now.
  bool ready(int channel) const { return !channels_.at(channel).masked; }
  // How many bytes the channel hands out before it masks itself, as it is
  // programmed now: none while masked, without end when it auto-initialises.
  std::uint64_t bytesBeforeMask(int channel) const;
  // The physical addresses [first, end) the channel may read before it is
  // programmed again: what is left of its run and, when it auto-initialises,
  // the whole run it starts over with.
  struct Range {
    std::uint32_t first;
    std::uint32_t end;
  };
  Range readRange(int channel) const;
  // Memory-to-device transfer of up to out.size() bytes on the channel, in
  // order; stops early when the channel is masked (also by its own terminal
  // count without auto-initialise). Returns the number of bytes given.
  std::size_t transferToDevice(int channel, std::span<std::uint8_t> out);

  // The registers as they stand; a user of the channel may still owe it
  // the bytes due since it last caught up (the ports bring it up first).
  const Channel& channel(int n) const { return channels_.at(n); }
  bool flipFlopHigh() const { return flipFlopHigh_; }
  std::uint8_t status() const { return status_; }

 private:
  void writeRegister(std::uint16_t port, std::uint8_t value);
  std::uint8_t accessByte(std::uint16_t& reg, bool write, std::uint8_t value, std::uint16_t* alsoWrite);
  void reachTerminalCount(int n);
  std::size_t copyRun(Channel& c, std::span<std::uint8_t> out);

  void beforeAccess() {
    for (DmaChannelUser* u : users_)
      if (u) u->beforeControllerAccess();
  }

  const Memory& memory_;
  std::array<Channel, kChannels> channels_{};
  std::array<DmaChannelUser*, kChannels> users_{};
  bool flipFlopHigh_ = false;  // false: the next address/count access is the low byte
  std::uint8_t status_ = 0;    // bits 0..3: terminal count reached, cleared by a read
};

}  // namespace vorkel::machine
