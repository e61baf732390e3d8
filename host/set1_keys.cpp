#include "host/set1_keys.h"

namespace vorkel::host {

namespace {

constexpr std::uint8_t kExtendedPrefix = 0xE0;
constexpr std::uint8_t kBreakBit = 0x80;

struct KeyEntry {
  std::uint8_t make = 0;  // 0: no key
  bool extended = false;  // E0h first
};

struct Named {
  int usage;
  std::uint8_t make;
  bool extended;
};

// USB HID usage -> set-1 make code.
// clang-format off
constexpr Named kKeys[] = {
    // Letters (usages 4..29 are A..Z); set 1 numbers them by keyboard row.
    {4, 0x1E, false}, {5, 0x30, false}, {6, 0x2E, false}, {7, 0x20, false}, {8, 0x12, false},   // A B C D E
    {9, 0x21, false}, {10, 0x22, false}, {11, 0x23, false}, {12, 0x17, false}, {13, 0x24, false},  // F G H I J
    {14, 0x25, false}, {15, 0x26, false}, {16, 0x32, false}, {17, 0x31, false}, {18, 0x18, false},  // K L M N O
    {19, 0x19, false}, {20, 0x10, false}, {21, 0x13, false}, {22, 0x1F, false}, {23, 0x14, false},  // P Q R S T
    {24, 0x16, false}, {25, 0x2F, false}, {26, 0x11, false}, {27, 0x2D, false}, {28, 0x15, false},  // U V W X Y
    {29, 0x2C, false},                                                                              // Z
    // Digits 1..9, 0 (usages 30..39) are 02h..0Bh in the same order.
    {30, 0x02, false}, {31, 0x03, false}, {32, 0x04, false}, {33, 0x05, false}, {34, 0x06, false},
    {35, 0x07, false}, {36, 0x08, false}, {37, 0x09, false}, {38, 0x0A, false}, {39, 0x0B, false},
    {40, 0x1C, false},  // Enter
    {41, 0x01, false},  // Esc
    {42, 0x0E, false},  // Backspace
    {43, 0x0F, false},  // Tab
    {44, 0x39, false},  // Space
    {45, 0x0C, false},  // -
    {46, 0x0D, false},  // =
    {47, 0x1A, false},  // [
    {48, 0x1B, false},  // ]
    {49, 0x2B, false},  // backslash
    {51, 0x27, false},  // ;
    {52, 0x28, false},  // '
    {53, 0x29, false},  // `
    {54, 0x33, false},  // ,
    {55, 0x34, false},  // .
    {56, 0x35, false},  // /
    {57, 0x3A, false},  // Caps Lock
    // F1..F10 (usages 58..67) are 3Bh..44h; F11 and F12 came later: 57h, 58h.
    {58, 0x3B, false}, {59, 0x3C, false}, {60, 0x3D, false}, {61, 0x3E, false}, {62, 0x3F, false},
    {63, 0x40, false}, {64, 0x41, false}, {65, 0x42, false}, {66, 0x43, false}, {67, 0x44, false},
    {68, 0x57, false}, {69, 0x58, false},
    {71, 0x46, false},  // Scroll Lock
    // The grey cursor block: the keypad's codes behind E0h.
    {73, 0x52, true},  // Insert
    {74, 0x47, true},  // Home
    {75, 0x49, true},  // Page Up
    {76, 0x53, true},  // Delete
    {77, 0x4F, true},  // End
    {78, 0x51, true},  // Page Down
    {79, 0x4D, true},  // Right
    {80, 0x4B, true},  // Left
    {81, 0x50, true},  // Down
    {82, 0x48, true},  // Up
    {83, 0x45, false},  // Num Lock
    {84, 0x35, true},   // keypad /
    {85, 0x37, false},  // keypad *
    {86, 0x4A, false},  // keypad -
    {87, 0x4E, false},  // keypad +
    {88, 0x1C, true},   // keypad Enter
    {89, 0x4F, false}, {90, 0x50, false}, {91, 0x51, false},  // keypad 1 2 3
    {92, 0x4B, false}, {93, 0x4C, false}, {94, 0x4D, false},  // keypad 4 5 6
    {95, 0x47, false}, {96, 0x48, false}, {97, 0x49, false},  // keypad 7 8 9
    {98, 0x52, false},  // keypad 0
    {99, 0x53, false},  // keypad .
    {100, 0x56, false},  // the 102nd key, beside the left Shift
    {101, 0x5D, true},   // Menu
    {224, 0x1D, false},  // left Ctrl
    {225, 0x2A, false},  // left Shift
    {226, 0x38, false},  // left Alt
    {227, 0x5B, true},   // left Windows
    {228, 0x1D, true},   // right Ctrl
    {229, 0x36, false},  // right Shift
    {230, 0x38, true},   // right Alt
    {231, 0x5C, true},   // right Windows
};
// clang-format on

constexpr int kUsages = 256;

constexpr std::array<KeyEntry, kUsages> buildTable() {
  std::array<KeyEntry, kUsages> table{};
  for (const Named& k : kKeys) table[static_cast<std::size_t>(k.usage)] = {k.make, k.extended};
  return table;
}

constexpr std::array<KeyEntry, kUsages> kTable = buildTable();

// Two keys send more than one code: Print Screen (as with Shift held on
// the old keyboards, E0 2A E0 37) and Pause (a make sequence and no break).
constexpr int kPrintScreenUsage = 70;
constexpr int kPauseUsage = 72;

Set1Bytes sequence(std::initializer_list<std::uint8_t> bytes) {
  Set1Bytes s;
  for (std::uint8_t b : bytes) s.bytes[s.length++] = b;
  return s;
}

}  // namespace

Set1Bytes set1Codes(int usbUsage, bool pressed) {
  if (usbUsage == kPrintScreenUsage)
    return pressed ? sequence({0xE0, 0x2A, 0xE0, 0x37}) : sequence({0xE0, 0xB7, 0xE0, 0xAA});
  if (usbUsage == kPauseUsage) return pressed ? sequence({0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}) : Set1Bytes{};
  if (usbUsage < 0 || usbUsage >= kUsages) return {};
  const KeyEntry& key = kTable[static_cast<std::size_t>(usbUsage)];
  if (key.make == 0) return {};
  const auto code = static_cast<std::uint8_t>(pressed ? key.make : key.make | kBreakBit);
  return key.extended ? sequence({kExtendedPrefix, code}) : sequence({code});
}

}  // namespace vorkel::host
