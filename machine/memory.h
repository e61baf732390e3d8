// The PC's physical memory: one flat, bounds-checked array of bytes.
#pragma once
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

#include "machine/zeroed_bytes.h"

namespace vorkel::machine {

constexpr std::uint32_t kLowMemoryEnd = 0x100000;  // 1 MB
// The window ends just before 0xB0000, so it lies wholly below kLowMemoryEnd.
constexpr std::uint32_t kVgaMemory = 0xA0000;
constexpr std::uint32_t kVgaMemorySize = 0x10000;

// A device that reads memory in its own time (a DMA transfer, which takes
// its bytes as they play) watches the range it will read: before anything
// may change a byte there, the watcher brings itself up to date.
class MemoryWatcher {
 public:
  virtual ~MemoryWatcher() = default;
  virtual void beforeMemoryWrite() = 0;
};

class Memory {
 public:
  explicit Memory(std::uint32_t size_bytes) : bytes_(size_bytes) {}

  std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }

  // True if [address, address + length) lies inside memory.
  bool contains(std::uint32_t address, std::uint32_t length) const {
    // Subtracting instead of adding keeps the test from wrapping: 0xFFFFFFFF plus 2 would come out
    // as 1. The first half keeps the subtraction from going below zero, and an empty range right
    // at the end of memory is accepted.
    return address <= bytes_.size() && length <= bytes_.size() - address;
  }

  // A view of a block, checked once; throws std::out_of_range outside memory.
  // A writable view counts as a write: whoever takes one writes into it
  // before the machine's clock moves on (before its next port access).
  std::span<std::uint8_t> block(std::uint32_t address, std::uint32_t length) {
    check(address, length);
    aboutToWrite(address, length);
    return {bytes_.data() + address, length};
  }
  std::span<const std::uint8_t> block(std::uint32_t address, std::uint32_t length) const {
    check(address, length);
    return {bytes_.data() + address, length};
  }

  std::uint8_t read8(std::uint32_t a) const {
    check(a, 1);
    return bytes_[a];
  }
  std::uint16_t read16(std::uint32_t a) const {
    check(a, 2);
    return static_cast<std::uint16_t>(bytes_[a] | bytes_[a + 1] << 8);
  }
  std::uint32_t read32(std::uint32_t a) const {
    check(a, 4);
    return static_cast<std::uint32_t>(bytes_[a]) | static_cast<std::uint32_t>(bytes_[a + 1]) << 8 |
           static_cast<std::uint32_t>(bytes_[a + 2]) << 16 | static_cast<std::uint32_t>(bytes_[a + 3]) << 24;
  }
  void write8(std::uint32_t a, std::uint8_t v) {
    check(a, 1);
    aboutToWrite(a, 1);
    bytes_[a] = v;
  }
  void write16(std::uint32_t a, std::uint16_t v) {
    check(a, 2);
    aboutToWrite(a, 2);
    bytes_[a] = static_cast<std::uint8_t>(v);
    bytes_[a + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  void write32(std::uint32_t a, std::uint32_t v) {
    check(a, 4);
    aboutToWrite(a, 4);
    for (int i = 0; i < 4; ++i) bytes_[a + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }

  // One watcher at a time: [first, end) of physical memory; an empty range
  // or a null watcher ends the watch.
  void watchWrites(std::uint32_t first, std::uint32_t end, MemoryWatcher* watcher) {
    watchFirst_ = first;
    watchEnd_ = watcher ? end : 0;
    watcher_ = watcher;
  }

 private:
  // Inside memory, so address + length does not wrap.
  void aboutToWrite(std::uint32_t address, std::uint32_t length) {
    if (address < watchEnd_ && address + length > watchFirst_) watcher_->beforeMemoryWrite();
  }
  void check(std::uint32_t address, std::uint32_t length) const {
    if (!contains(address, length)) throw std::out_of_range("physical memory access outside the installed memory");
  }
  ZeroedBytes bytes_;
  std::uint32_t watchFirst_ = 0;
  std::uint32_t watchEnd_ = 0;  // 0: nothing watched
  MemoryWatcher* watcher_ = nullptr;
};

}  // namespace vorkel::machine
