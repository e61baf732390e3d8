#include "tools/data/icon.h"

#include "host/record/png_writer.h"
#include "machine/vga.h"
#include "resources/resources.h"

namespace vorkel::data {

namespace {

namespace res = resources;

// The part of PictureA that holds the planet, its rings and the moon's
// side: 240 columns by 200 rows is a square on a 4:3 screen, where a pixel
// is 1.2 times as tall as it is wide.
constexpr int kPictureWidth = 320;
constexpr int kCropLeft = 0, kCropTop = 0, kCropWidth = 240, kCropHeight = 200;
// Samples per icon pixel and axis: enough that every source pixel under a
// 16x16 icon's pixel counts (240 / 16 = 15 columns).
constexpr int kSamples = 16;

}  // namespace

std::vector<std::uint8_t> iconPixels(std::span<const std::uint8_t> file, int size) {
  const auto picture = file.subspan(res::kResourceOffsets[res::PictureA]);
  const auto palette = picture.subspan(res::kPicturePaletteOffset, 768);
  const auto pixels = picture.subspan(res::kPicturePixelsOffset);
  std::vector<std::uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 3);
  // Each icon pixel is the mean colour of an even grid of samples over its
  // share of the crop: a box filter, so the downscaled planet keeps its light.
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int sum[3] = {0, 0, 0};
      for (int sy = 0; sy < kSamples; ++sy) {
        const int row = kCropTop + ((y * kSamples + sy) * kCropHeight) / (size * kSamples);
        for (int sx = 0; sx < kSamples; ++sx) {
          const int column = kCropLeft + ((x * kSamples + sx) * kCropWidth) / (size * kSamples);
          const std::size_t index = pixels[static_cast<std::size_t>(row * kPictureWidth + column)];
          for (int c = 0; c < 3; ++c)
            sum[c] += machine::expandDacComponent(palette[index * 3 + static_cast<std::size_t>(c)]);
        }
      }
      constexpr int kCount = kSamples * kSamples;
      for (const int s : sum) rgb.push_back(static_cast<std::uint8_t>((s + kCount / 2) / kCount));
    }
  }
  return rgb;
}

std::string writeIcon(std::span<const std::uint8_t> file, int size, const std::filesystem::path& out) {
  // The writer makes the file under a fresh temporary name and puts it in
  // place only whole, never over something that is not a regular file.
  return host::writeRgbPng(out, size, size, iconPixels(file, size));
}

}  // namespace vorkel::data
