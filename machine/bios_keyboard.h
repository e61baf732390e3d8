// The BIOS's keyboard handler (IRQ 1) and its type-ahead buffer: set-1
// codes from port 60h turned into (character, scan code) words in the
// BIOS data area, with the shift, Ctrl and Caps Lock states kept there too.
// DOS takes its keys from this buffer.
#pragma once
#include <cstdint>
#include <optional>

#include "machine/memory.h"

namespace vorkel::machine {

struct BiosKey {
  std::uint8_t character;  // 0 for keys without one (function and cursor keys)
  std::uint8_t scanCode;
};

class BiosKeyboard {
 public:
  explicit BiosKeyboard(Memory& memory) : memory_(memory) {}

  // Sets up the buffer's pointers and the key states as at power-on.
  void reset();
  // One byte the handler read from port 60h.
  void scanCode(std::uint8_t code);
  // The oldest key in the buffer, taken out.
  std::optional<BiosKey> take();

 private:
  void store(BiosKey key);
  Memory& memory_;
};

}  // namespace vorkel::machine
