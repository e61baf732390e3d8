#include "machine/bios_keyboard.h"

namespace vorkel::machine {

namespace {
// The BIOS data area: shift states, the buffer's head and tail (offsets
// from 400h) and the buffer itself, sixteen words from 41Eh to 43Dh; and
// the flag of the E0h prefix that came last.
constexpr std::uint32_t kShiftFlags = 0x0417;
constexpr std::uint32_t kBufferHead = 0x041A;
constexpr std::uint32_t kBufferTail = 0x041C;
constexpr std::uint16_t kBufferStart = 0x001E;
constexpr std::uint16_t kBufferEnd = 0x003E;
constexpr std::uint32_t kKeyboardFlags3 = 0x0496;
constexpr std::uint32_t kDataArea = 0x0400;

constexpr std::uint8_t kRightShift = 0x01, kLeftShift = 0x02, kCtrl = 0x04, kAlt = 0x08, kCapsLock = 0x40;
constexpr std::uint8_t kExtendedPrefixSeen = 0x02;

constexpr std::uint8_t kPrefix = 0xE0;
constexpr std::uint8_t kBreak = 0x80;
constexpr std::uint8_t kLeftShiftKey = 0x2A, kRightShiftKey = 0x36, kCtrlKey = 0x1D, kAltKey = 0x38,
                       kCapsLockKey = 0x3A;
constexpr std::uint8_t kEnterKey = 0x1C, kSlashKey = 0x35;

// Characters of the main keys by make code, unshifted and shifted; 0 for a
// key without a character.
// clang-format off
constexpr char kPlain[0x3A] = {
    0,   27,  '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', 8,   9,
    'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', 13,  0,   'a', 's',
    'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', '`', 0,  '\\', 'z', 'x', 'c', 'v',
    'b', 'n', 'm', ',', '.', '/', 0,   '*', 0,   ' '};
constexpr char kShifted[0x3A] = {
    0,   27,  '!', '@', '#', '$', '%', '^', '&', '*', '(', ')', '_', '+', 8,   0,
    'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '{', '}', 13,  0,   'A', 'S',
    'D', 'F', 'G', 'H', 'J', 'K', 'L', ':', '"', '~', 0,   '|', 'Z', 'X', 'C', 'V',
    'B', 'N', 'M', '<', '>', '?', 0,   '*', 0,   ' '};
// clang-format on
// The keypad's minus and plus have characters; its other keys, the
// function keys and the cursor keys give 0 and their scan code.
constexpr std::uint8_t kKeypadMinus = 0x4A, kKeypadPlus = 0x4E;
constexpr std::uint8_t kLastKey = 0x58;  // F12

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
}  // namespace

void BiosKeyboard::reset() {
  memory_.write8(kShiftFlags, 0);
  memory_.write8(kKeyboardFlags3, 0);
  memory_.write16(kBufferHead, kBufferStart);
  memory_.write16(kBufferTail, kBufferStart);
}

void BiosKeyboard::store(BiosKey key) {
  const std::uint16_t tail = memory_.read16(kBufferTail);
  std::uint16_t next = static_cast<std::uint16_t>(tail + 2);
  if (next == kBufferEnd) next = kBufferStart;
  if (next == memory_.read16(kBufferHead)) return;  // full: the key is lost, as the BIOS beeps
  memory_.write16(kDataArea + tail, static_cast<std::uint16_t>(key.scanCode << 8 | key.character));
  memory_.write16(kBufferTail, next);
}

std::optional<BiosKey> BiosKeyboard::take() {
  const std::uint16_t head = memory_.read16(kBufferHead);
  if (head == memory_.read16(kBufferTail)) return std::nullopt;
  const std::uint16_t word = memory_.read16(kDataArea + head);
  std::uint16_t next = static_cast<std::uint16_t>(head + 2);
  if (next == kBufferEnd) next = kBufferStart;
  memory_.write16(kBufferHead, next);
  return BiosKey{static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8)};
}

void BiosKeyboard::scanCode(std::uint8_t code) {
  std::uint8_t flags3 = memory_.read8(kKeyboardFlags3);
  if (code == kPrefix) {
    memory_.write8(kKeyboardFlags3, flags3 | kExtendedPrefixSeen);
    return;
  }
  const bool extended = (flags3 & kExtendedPrefixSeen) != 0;
  memory_.write8(kKeyboardFlags3, flags3 & ~kExtendedPrefixSeen);
  const bool released = (code & kBreak) != 0;
  const std::uint8_t make = code & ~kBreak;
  std::uint8_t shifts = memory_.read8(kShiftFlags);
  auto setShift = [&](std::uint8_t bit) {
    shifts = released ? (shifts & ~bit) : (shifts | bit);
    memory_.write8(kShiftFlags, shifts);
  };
  // Grey keys behind E0h: the second copies of Ctrl and Alt, the fake
  // shifts some keyboards send around them, and the cursor block.
  if (make == kLeftShiftKey || make == kRightShiftKey) {
    if (!extended) setShift(make == kLeftShiftKey ? kLeftShift : kRightShift);
    return;
  }
  if (make == kCtrlKey) return setShift(kCtrl);
  if (make == kAltKey) return setShift(kAlt);
  if (released) return;
  if (make == kCapsLockKey) {
    memory_.write8(kShiftFlags, shifts ^ kCapsLock);
    return;
  }
  if (extended) {
    if (make == kEnterKey) return store({13, make});
    if (make == kSlashKey) return store({'/', make});
    return store({0, make});
  }
  if (make >= sizeof kPlain) {
    if (make == kKeypadMinus) return store({'-', make});
    if (make == kKeypadPlus) return store({'+', make});
    if (make <= kLastKey) store({0, make});
    return;
  }
  const bool shifted = (shifts & (kLeftShift | kRightShift)) != 0;
  char c = shifted ? kShifted[make] : kPlain[make];
  if (c == 0) return;
  if ((shifts & kCapsLock) && isLetter(c)) c = shifted ? kPlain[make] : kShifted[make];
  if ((shifts & kCtrl) && isLetter(c)) c = static_cast<char>((c & 0x1F));
  if (shifts & kAlt) c = 0;  // Alt with a key gives its scan code alone
  store({static_cast<std::uint8_t>(c), make});
}

}  // namespace vorkel::machine
