#include "app/console.h"

#include <algorithm>

#include "platform/platform.h"

namespace vorkel::app {

namespace {
constexpr std::uint32_t kTextBufferBytes = 1024;
constexpr char kDosTextEnd = '$';

platform::ProgramAddress textBuffer() {
  static platform::ProgramAddress buffer = 0;
  static const machine::Machine* owner = nullptr;
  // One buffer per machine the program runs on (tests run several).
  if (owner != &platform::pc()) {
    buffer = platform::staticData(kTextBufferBytes);
    owner = &platform::pc();
  }
  return buffer;
}
}  // namespace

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
