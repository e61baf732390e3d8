/*
 * Encodes rows of pixels from memory as a PNG through libpng. writeIndexedPng and writeRgbPng
 * check that the caller's buffer covers the picture, then call writePng with the matching colour
 * type and row length. writePng encodes into an OutputFile and commits it last, so a failed
 * encoding ends before the normal commit.
 */
#include "host/record/png_writer.h"

#include <png.h>

#include <cstdio>
#include <numeric>
#include <vector>

#include "host/io/files.h"

namespace vorkel::host {

namespace {

std::string writePng(const std::filesystem::path& path, int width, int height, int colourType, const std::uint8_t* rows,
                     std::size_t rowBytes, const machine::DacPalette* palette, PixelAspect aspect) {
  // Under a temporary name until the picture is whole.
  OutputFile file;
  if (auto error = file.open(path); !error.empty()) return error;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng's default error handler jumps back here, so this block also handles a failure in the
  // later png_ calls. The null tests come first because png_jmpbuf needs a valid png.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    file.noteStreamError();
    if (file.failed()) return file.commit();  // the write's own error
    return "cannot encode " + path.string();
  }
  png_init_io(png, file.stream());
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colourType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 3);
  if (palette) {
    png_color colours[256];
    // The palette is flat, three components to an entry: colour 2 comes from elements 6, 7 and 8.
    for (int i = 0; i < 256; ++i) {
      colours[i].red = machine::expandDacComponent((*palette)[i * 3]);
      colours[i].green = machine::expandDacComponent((*palette)[i * 3 + 1]);
      colours[i].blue = machine::expandDacComponent((*palette)[i * 3 + 2]);
    }
    png_set_PLTE(png, info, colours, 256);
  }
  // Pixels per unit across and down: a pixel 5 wide and 6 tall is 6
  // across to 5 down.
  if (aspect != PixelAspect{}) png_set_pHYs(png, info, aspect.height, aspect.width, PNG_RESOLUTION_UNKNOWN);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rows + y * rowBytes));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  file.noteStreamError();
  return file.commit(OutputFile::Sync::kNo);
}

}  // namespace

// For 320x200, w is 800 and h is 960; their common divisor 160 leaves 5:6. The sizes must not both
// be zero, as gcd(0, 0) is 0 and is divided by.
PixelAspect fourThreePixels(int width, int height) {
  // Shown 4 wide to 3 tall, a pixel is 4/width wide and 3/height tall.
  const auto w = static_cast<std::uint32_t>(4 * height), h = static_cast<std::uint32_t>(3 * width);
  const std::uint32_t common = std::gcd(w, h);
  return {w / common, h / common};
}

std::string writeIndexedPng(const std::filesystem::path& path, int width, int height,
                            std::span<const std::uint8_t> pixels, const machine::DacPalette& palette,
                            PixelAspect aspect) {
  // The cast makes the product a size_t rather than an int. A 320x200 picture needs 64000 bytes;
  // more are accepted and ignored.
  if (pixels.size() < static_cast<std::size_t>(width) * height) return "picture smaller than its size";
  return writePng(path, width, height, PNG_COLOR_TYPE_PALETTE, pixels.data(), static_cast<std::size_t>(width), &palette,
                  aspect);
}

std::string writeRgbPng(const std::filesystem::path& path, int width, int height, std::span<const std::uint8_t> rgb) {
  if (rgb.size() < static_cast<std::size_t>(width) * height * 3) return "picture smaller than its size";
  // The empty aspect is the square 1:1, for which writePng leaves pHYs out.
  return writePng(path, width, height, PNG_COLOR_TYPE_RGB, rgb.data(), static_cast<std::size_t>(width) * 3, nullptr,
                  {});
}

}  // namespace vorkel::host
