// The show's content, made by code: coordinate maps, textures, pictures,
// the overlay and the music. Each maker depends only on its arguments, so the
// same seed gives the same bytes.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/data/canvas.h"
#include "tools/s3m/s3m_writer.h"

namespace vorkel::data {

constexpr std::uint64_t kDefaultSeed = 1994;

constexpr int kScreenWidth = 320, kScreenHeight = 200;
constexpr int kTextureSize = 256;
constexpr int kScrollPictureHeight = 445;
constexpr int kPanoramaWidth = 1280;

// The overlay's colours: one range, the same in the three pictures'
// palettes. Its values are also added halved over the tunnels, where they
// land on 112..127 of the brightness ramp.
constexpr int kLogoFirst = 224, kLogoCount = 32;
constexpr std::uint8_t kLogoDark = kLogoFirst;  // outline
constexpr std::uint8_t kLogoBright = kLogoFirst + kLogoCount - 1;

struct Picture {
  Palette palette{};
  Canvas pixels;
};

// The palette of every tunnel scene: index = brightness, black to white
// through deep blue and cyan, no component ever falling.
Palette brightnessRamp();
// Writes the overlay's gold gradient into entries 224..255.
void applyLogoColours(Palette& p);

// 320x200 maps of (row << 8 | column) texel indices, little-endian words.
std::vector<std::uint8_t> makeMapA();  // a five-petalled, twisting tunnel
std::vector<std::uint8_t> makeMapB();  // a round tunnel

// 256x256 brightness textures (0..~200) that tile both ways.
Canvas makeTunnelTexture(std::uint64_t seed);
Canvas makeSwirlTexture(std::uint64_t seed);

// 320x445 credits and greetings, bright text on 0, in the ramp's palette.
Canvas makeScrollPicture(std::uint64_t seed);
// 1280x200 sunset landscape with its own palette.
Picture makePanorama(std::uint64_t seed);
// 320x200 frame and logo in the logo range, 0 = transparent.
Canvas makeOverlay();
// The three still pictures, palettes with the logo range.
Picture makePictureA(std::uint64_t seed);  // ringed planet
Picture makePictureB(std::uint64_t seed);  // copper bars over a chrome ball
Picture makePictureC(std::uint64_t seed);  // the end

// The soundtrack.
s3m::Module makeModule(std::uint64_t seed);

}  // namespace vorkel::data
