// A bounded view of the module image in memory. The player reads orders,
// patterns and instrument headers straight from the image; every read here
// checks its range, so nothing a module holds can make a read leave it.
#pragma once
#include <cstdint>
#include <span>

namespace vorkel::player {

class ModuleImage {
 public:
  ModuleImage() = default;
  explicit ModuleImage(std::span<std::uint8_t> bytes) : bytes_(bytes) {}

  // The image of the loaded song (song.moduleBase, song.moduleLength).
  static ModuleImage current();

  std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  bool holds(std::uint32_t offset, std::uint32_t length) const { return offset <= size() && length <= size() - offset; }

  // Little-endian reads; a value that does not lie wholly inside the image
  // reads as 0, so callers test holds() where that must be told apart.
  std::uint8_t u8(std::uint32_t offset) const { return holds(offset, 1) ? bytes_[offset] : 0; }
  std::uint16_t u16(std::uint32_t offset) const {
    if (!holds(offset, 2)) return 0;
    return static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
  }
  std::uint32_t u32(std::uint32_t offset) const {
    if (!holds(offset, 4)) return 0;
    return static_cast<std::uint32_t>(u16(offset)) | static_cast<std::uint32_t>(u16(offset + 2)) << 16;
  }
  // Writes that land outside the image are dropped.
  void putU16(std::uint32_t offset, std::uint16_t value) {
    if (!holds(offset, 2)) return;
    bytes_[offset] = static_cast<std::uint8_t>(value);
    bytes_[offset + 1] = static_cast<std::uint8_t>(value >> 8);
  }

 private:
  std::span<std::uint8_t> bytes_;
};

}  // namespace vorkel::player
