// Text output and key input through DOS, as the program's dialog and its
// messages use them.
#pragma once
#include <cstdint>
#include <string_view>

namespace vorkel::app {

// DOS function 09h: the text, stored in the program's static data with a
// "$" behind it.
void printText(std::string_view text);
// Puts the console's state back to program start (part of the program's
// reset).
void resetConsoleState();
// DOS function 08h (character input without echo); the character code.
std::uint8_t readCharacter();

}  // namespace vorkel::app
