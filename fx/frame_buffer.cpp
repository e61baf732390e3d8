#include "fx/frame_buffer.h"

namespace vorkel::fx {

std::array<std::uint8_t, kScreenPixels> FrameBuffer{};
ProgramAddress VideoMemory = 0;

void present() { platform::present(FrameBuffer.data(), VideoMemory, {}); }

void setPalette(ProgramAddress paletteBlock) {
  auto block = platform::bytes(paletteBlock, kPaletteBytes);
  platform::outb(0x3C8, 0);
  for (std::uint8_t component : block) platform::outb(0x3C9, component);
}

}  // namespace vorkel::fx
