#include "machine/dma8237.h"

#include <algorithm>
#include <cstring>

namespace vorkel::machine {

namespace {
constexpr std::uint16_t kStatusCommand = 0x08;
constexpr std::uint16_t kRequest = 0x09;
constexpr std::uint16_t kSingleMask = 0x0A;
constexpr std::uint16_t kMode = 0x0B;
constexpr std::uint16_t kClearFlipFlop = 0x0C;
constexpr std::uint16_t kMasterClear = 0x0D;
constexpr std::uint16_t kClearMasks = 0x0E;
constexpr std::uint16_t kWriteMasks = 0x0F;
// Page register port of channels 0..3: the AT's odd order.
constexpr std::array<std::uint16_t, Dma8237::kChannels> kPagePorts = {0x87, 0x83, 0x81, 0x82};
constexpr std::uint32_t kPageBytes = 0x10000;

int pageChannel(std::uint16_t port) {
  for (int n = 0; n < Dma8237::kChannels; ++n)
    if (kPagePorts[n] == port) return n;
  return -1;
}
}  // namespace

void Dma8237::claimPorts(PortBus& bus) {
  bus.claim(0x00, 0x10, this);
  for (std::uint16_t p : kPagePorts) bus.claim(p, 1, this);
}

void Dma8237::masterClear() {
  for (Channel& c : channels_) c.masked = true;
  flipFlopHigh_ = false;
  status_ = 0;
}

// One byte of a 16-bit register through the flip-flop, which every access
// toggles. A write goes to both the base and the current register.
std::uint8_t Dma8237::accessByte(std::uint16_t& reg, bool write, std::uint8_t value, std::uint16_t* alsoWrite) {
  const int shift = flipFlopHigh_ ? 8 : 0;
  flipFlopHigh_ = !flipFlopHigh_;
  if (!write) return static_cast<std::uint8_t>(reg >> shift);
  const std::uint16_t keep = static_cast<std::uint16_t>(0xFF00u >> shift);
  reg = static_cast<std::uint16_t>((reg & keep) | (value << shift));
  if (alsoWrite) *alsoWrite = static_cast<std::uint16_t>((*alsoWrite & keep) | (value << shift));
  return 0;
}

std::uint8_t Dma8237::readPort(std::uint16_t port) {
  beforeAccess();
  if (port < 0x08) {
    Channel& c = channels_[port >> 1];
    return (port & 1) ? accessByte(c.currentCount, false, 0, nullptr) : accessByte(c.currentAddress, false, 0, nullptr);
  }
  if (port == kStatusCommand) {
    const std::uint8_t s = status_;
    status_ = 0;
    return s;
  }
  if (const int n = pageChannel(port); n >= 0) return channels_[n].page;
  return 0xFF;
}

void Dma8237::writePort(std::uint16_t port, std::uint8_t value) {
  beforeAccess();
  writeRegister(port, value);
  for (DmaChannelUser* u : users_)
    if (u) u->controllerChanged();
}

void Dma8237::writeRegister(std::uint16_t port, std::uint8_t value) {
  if (port < 0x08) {
    Channel& c = channels_[port >> 1];
    if (port & 1) {
      accessByte(c.baseCount, true, value, &c.currentCount);
    } else {
      accessByte(c.baseAddress, true, value, &c.currentAddress);
    }
    return;
  }
  if (const int n = pageChannel(port); n >= 0) {
    channels_[n].page = value;
    return;
  }
  switch (port) {
    case kSingleMask: channels_[value & 3].masked = (value & 0x04) != 0; break;
    case kMode: channels_[value & 3].mode = value; break;
    case kClearFlipFlop: flipFlopHigh_ = false; break;
    case kMasterClear: masterClear(); break;
    case kClearMasks:
      for (Channel& c : channels_) c.masked = false;
      break;
    case kWriteMasks:
      for (int n = 0; n < kChannels; ++n) channels_[n].masked = (value >> n) & 1;
      break;
    case kStatusCommand:  // command register: the PC's default is all we model
    case kRequest:        // software requests: no device here uses them
    default: break;
  }
}

std::uint64_t Dma8237::bytesBeforeMask(int n) const {
  const Channel& c = channels_.at(n);
  if (c.masked) return 0;
  if (c.mode & kModeAutoInit) return ~std::uint64_t{0};
  return static_cast<std::uint64_t>(c.currentCount) + 1;
}

namespace {
// The addresses of `count` bytes from `address` on, upward or downward,
// inside the 64 KB page at `page`; the whole page when they wrap in it.
Dma8237::Range runRange(std::uint32_t page, std::uint16_t address, std::uint32_t count, bool down) {
  const std::uint32_t last = count - 1;
  if (down) {
    if (last > address) return {page, page + kPageBytes};
    return {page + address - last, page + address + 1};
  }
  if (last > 0xFFFFu - address) return {page, page + kPageBytes};
  return {page + address, page + address + count};
}
}  // namespace

Dma8237::Range Dma8237::readRange(int n) const {
  const Channel& c = channels_.at(n);
  const std::uint32_t page = static_cast<std::uint32_t>(c.page) << 16;
  const bool down = (c.mode & kModeDecrement) != 0;
  Range r = runRange(page, c.currentAddress, static_cast<std::uint32_t>(c.currentCount) + 1, down);
  if (c.mode & kModeAutoInit) {
    const Range again = runRange(page, c.baseAddress, static_cast<std::uint32_t>(c.baseCount) + 1, down);
    r = {std::min(r.first, again.first), std::max(r.end, again.end)};
  }
  return r;
}

void Dma8237::reachTerminalCount(int n) {
  Channel& c = channels_[n];
  status_ = static_cast<std::uint8_t>(status_ | (1u << n));
  if (c.mode & kModeAutoInit) {
    c.currentAddress = c.baseAddress;
    c.currentCount = c.baseCount;
  } else {
    c.masked = true;  // the count stays at FFFFh, the address past the end
  }
}

// Copies bytes up to the next terminal count or page end, whichever is
// first; returns how many.
std::size_t Dma8237::copyRun(Channel& c, std::span<std::uint8_t> out) {
  const bool down = (c.mode & kModeDecrement) != 0;
  const std::uint32_t toTerminal = static_cast<std::uint32_t>(c.currentCount) + 1;
  const std::uint32_t toPageEnd = down ? static_cast<std::uint32_t>(c.currentAddress) + 1
                                       : kPageBytes - c.currentAddress;
  const std::size_t n = std::min<std::size_t>({out.size(), toTerminal, toPageEnd});
  const std::uint32_t page = static_cast<std::uint32_t>(c.page) << 16;
  const bool fromMemory = (c.mode & kModeTransferMask) == kModeReadTransfer;
  if (!fromMemory) {
    // Verify or write transfers put nothing on the bus for an output device.
    std::fill_n(out.begin(), n, std::uint8_t{0xFF});
  } else if (!down && memory_.contains(page + c.currentAddress, static_cast<std::uint32_t>(n))) {
    std::memcpy(out.data(), memory_.block(page + c.currentAddress, static_cast<std::uint32_t>(n)).data(), n);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t a = page + static_cast<std::uint16_t>(down ? c.currentAddress - i : c.currentAddress + i);
      out[i] = memory_.contains(a, 1) ? memory_.read8(a) : std::uint8_t{0xFF};  // open bus
    }
  }
  c.currentAddress = static_cast<std::uint16_t>(down ? c.currentAddress - n : c.currentAddress + n);
  c.currentCount = static_cast<std::uint16_t>(c.currentCount - n);
  return n;
}

std::size_t Dma8237::transferToDevice(int n, std::span<std::uint8_t> out) {
  Channel& c = channels_.at(n);
  std::size_t done = 0;
  while (done < out.size() && !c.masked) {
    const std::uint32_t toTerminal = static_cast<std::uint32_t>(c.currentCount) + 1;
    const std::size_t got = copyRun(c, out.subspan(done));
    done += got;
    if (got == toTerminal) reachTerminalCount(n);  // the count wrapped from 0 to FFFFh
  }
  return done;
}

}  // namespace vorkel::machine
