#include "app/console.h"

#include <algorithm>

#include "platform/platform.h"

namespace vorkel::app {

namespace {
constexpr std::uint32_t kTextBufferBytes = 1024;
constexpr char kDosTextEnd = '$';

// The buffer is taken from static data on the first text after program
// start; a program reset forgets it, so a new run takes its own.
struct ConsoleState {
  platform::ProgramAddress textBuffer = 0;
  bool haveTextBuffer = false;
};
constinit ConsoleState consoleState;

platform::ProgramAddress textBuffer() {
  if (!consoleState.haveTextBuffer) {
    consoleState.textBuffer = platform::staticData(kTextBufferBytes);
    consoleState.haveTextBuffer = true;
  }
  return consoleState.textBuffer;
}
}  // namespace

void resetConsoleState() { consoleState = ConsoleState{}; }

void printText(std::string_view text) {
  const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), kTextBufferBytes - 1));
  const platform::ProgramAddress buffer = textBuffer();
  auto bytes = platform::bytes(buffer, length + 1);
  std::copy_n(text.begin(), length, bytes.begin());
  bytes[length] = kDosTextEnd;
  platform::RealModeRegs regs;
  regs.ax = 0x0900;
  platform::pointAt(regs, buffer);
  platform::callRealModeInterrupt(0x21, regs);
}

std::uint8_t readCharacter() {
  platform::RealModeRegs regs;
  regs.ax = 0x0800;
  platform::callRealModeInterrupt(0x21, regs);
  return regs.al();
}

}  // namespace vorkel::app
