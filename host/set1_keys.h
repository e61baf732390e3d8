// Keys of the host keyboard as the PC's keyboard controller sends them:
// scan code set 1, break code = make code + 80h, E0h before the grey keys.
// Host keys are named by their USB HID usage (the numbers SDL's scancodes
// use), so this table needs no window library.
#pragma once
#include <array>
#include <cstdint>

namespace vorkel::host {

struct Set1Bytes {
  std::array<std::uint8_t, 6> bytes{};
  std::uint8_t length = 0;  // 0: the key sends nothing
};

// The bytes a key sends when pressed (make) or released (break).
Set1Bytes set1Codes(int usbUsage, bool pressed);

// USB HID usages of a few keys that the host itself looks at.
namespace usb_key {
constexpr int kA = 4;
constexpr int kP = 19;
constexpr int kEnter = 40;
constexpr int kEscape = 41;
constexpr int kTab = 43;
constexpr int kPeriod = 55;
constexpr int kF1 = 58;
constexpr int kF12 = 69;
constexpr int kPrintScreen = 70;
constexpr int kPause = 72;
constexpr int kHome = 74;
constexpr int kRight = 79;
constexpr int kLeft = 80;
constexpr int kUp = 82;
constexpr int kKeypadEnter = 88;
constexpr int kLeftCtrl = 224;
constexpr int kRightGui = 231;
}  // namespace usb_key

}  // namespace vorkel::host
