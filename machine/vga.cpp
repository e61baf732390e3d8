/*
 * Holds the current mode number and the DAC palette, and serves the DAC's ports. Reading and
 * writing keep separate positions in one shared palette, each an entry index and a colour
 * component; the third data access moves on to the next entry. A reset or mode set reloads the
 * palette.
 */
#include "machine/vga.h"

namespace vorkel::machine {

namespace {
constexpr std::uint16_t kDacReadIndex = 0x3C7;
constexpr std::uint16_t kDacWriteIndex = 0x3C8;
constexpr std::uint16_t kDacData = 0x3C9;
constexpr std::uint16_t kInputStatus1 = 0x3DA;

// The sixteen colours the BIOS puts in the first DAC entries.
constexpr std::uint8_t kBiosColours[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                              {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                              {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                              {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
}  // namespace

void Vga::reset() {
  mode_ = video_mode::kText80x25;
  writeIndex_ = writeComponent_ = readIndex_ = readComponent_ = 0;
  loadDefaultPalette();
}

void Vga::loadDefaultPalette() {
  // Entries from 32 up stay black.
  palette_.fill(0);
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) palette_[i * 3 + c] = kBiosColours[i][c];
  // A grey ramp in the next sixteen entries, as the BIOS sets for mode 13h.
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) palette_[(16 + i) * 3 + c] = static_cast<std::uint8_t>(i * 63 / 15);
}

void Vga::setMode(std::uint8_t mode) {
  mode_ = mode;
  // A half-finished colour is dropped, but both indices keep their values.
  writeComponent_ = readComponent_ = 0;
  loadDefaultPalette();
}

std::uint8_t Vga::readPort(std::uint16_t port) {
  switch (port) {
    case kDacWriteIndex: return writeIndex_;
    case kDacData: {
      // At most 255 * 3 + 2 = 767, the last byte of the palette.
      const std::uint8_t v = palette_[readIndex_ * 3 + readComponent_];
      if (++readComponent_ == 3) {
        readComponent_ = 0;
        ++readIndex_;
      }
      return v;
    }
    case kInputStatus1:
      statusToggle_ ^= 0x09;  // retrace bits toggle; nothing waits on them here
      return statusToggle_;
    // Port 3C7h ends up here as well: the read index can be set but not read back.
    default: return 0xFF;
  }
}

void Vga::writePort(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case kDacWriteIndex:
      writeIndex_ = value;
      // The next data byte is red again; components already sent stay in the palette.
      writeComponent_ = 0;
      break;
    case kDacReadIndex:
      readIndex_ = value;
      readComponent_ = 0;
      break;
    case kDacData:
      // Keeps components within 0 to 63, so 7Fh is stored as 3Fh.
      palette_[writeIndex_ * 3 + writeComponent_] = value & 0x3F;
      if (++writeComponent_ == 3) {
        writeComponent_ = 0;
        ++writeIndex_;  // wraps from 255 to 0
      }
      break;
    default: break;
  }
}

}  // namespace vorkel::machine
