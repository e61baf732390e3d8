// The off-screen image every scene draws into, its presentation and the
// palette upload.
#pragma once
#include <array>
#include <cstdint>

#include "platform/platform.h"

namespace vorkel::fx {

using platform::ProgramAddress;

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr std::uint32_t kScreenPixels = 64000;
constexpr std::uint32_t kPaletteBytes = 768;

// 320 x 200 palette indices, rows top first; zero when the show starts.
extern std::array<std::uint8_t, kScreenPixels> FrameBuffer;
// The program-side address of the VGA frame buffer at A0000h.
extern ProgramAddress VideoMemory;

// Copies FrameBuffer to the screen.
void present();
// Writes 0 to 3C8h, then the 768 bytes of the block to 3C9h.
void setPalette(ProgramAddress paletteBlock);

}  // namespace vorkel::fx
