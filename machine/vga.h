// The VGA as the program uses it: the DAC (write index 3C8h, read index
// 3C7h, data 3C9h, 6-bit components with auto-increment), mode 13h memory
// at A0000h and text mode 3.
#pragma once
#include <array>
#include <cstdint>

#include "machine/port_bus.h"

namespace vorkel::machine {

namespace video_mode {
constexpr std::uint8_t kText80x25 = 0x03;
constexpr std::uint8_t kGraphics320x200 = 0x13;
}  // namespace video_mode

using DacPalette = std::array<std::uint8_t, 768>;  // 256 x (R, G, B), 0..63

// 6-bit DAC component to 8 bits: the nearest 8-bit level, so 0 -> 0 and
// 63 -> 255 with even steps between.
constexpr std::uint8_t expandDacComponent(std::uint8_t v) {
  const unsigned c = v & 0x3F;
  return static_cast<std::uint8_t>((c * 255 + 31) / 63);
}
// 8-bit component to the nearest 6-bit DAC level; undoes expandDacComponent.
constexpr std::uint8_t narrowToDacComponent(std::uint8_t v) { return static_cast<std::uint8_t>((v * 63 + 127) / 255); }

class Vga final : public PortDevice {
 public:
  Vga() { reset(); }
  void reset();

  std::uint8_t mode() const { return mode_; }
  void setMode(std::uint8_t mode);  // BIOS mode set: DAC back to its defaults
  const DacPalette& palette() const { return palette_; }

  std::uint8_t readPort(std::uint16_t port) override;
  void writePort(std::uint16_t port, std::uint8_t value) override;

 private:
  void loadDefaultPalette();
  DacPalette palette_{};
  std::uint8_t mode_ = video_mode::kText80x25;
  std::uint8_t writeIndex_ = 0;
  std::uint8_t writeComponent_ = 0;
  std::uint8_t readIndex_ = 0;
  std::uint8_t readComponent_ = 0;
  std::uint8_t statusToggle_ = 0;
};

}  // namespace vorkel::machine
