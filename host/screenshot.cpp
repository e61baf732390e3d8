/*
 * Saves one frame as two PNG files that share a stem made from the local time: an indexed one at
 * the frame's own size and an enlarged RGB one. saveScreenshot first picks a stem that is free for
 * both names, then writes the indexed file, then the wide one. The first error ends the work and
 * is returned beside both names, whether or not the files were made.
 */
#include "host/screenshot.h"

#include <cstdio>
#include <vector>

#include "host/frame_pixels.h"
#include "host/png_writer.h"

namespace vorkel::host {

namespace {

std::filesystem::path exactName(const std::filesystem::path& dir, const std::string& stem) {
  return dir / (stem + ".png");
}
std::filesystem::path wideName(const std::filesystem::path& dir, const std::string& stem) {
  return dir / (stem + "-1600x1200.png");
}

}  // namespace

std::string screenshotStem(const std::filesystem::path& dir, const std::tm& local) {
  char base[80];
  std::snprintf(base, sizeof base, "vorkel-%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string stem = base;
  std::error_code ec;
  // Either file makes a stem taken, so a second shot within the same second gets "-2" and a third
  // "-3".
  for (int n = 2; std::filesystem::exists(exactName(dir, stem), ec) || std::filesystem::exists(wideName(dir, stem), ec);
       ++n)
    stem = std::string(base) + "-" + std::to_string(n);
  return stem;
}

ScreenshotFiles saveScreenshot(const std::filesystem::path& dir, const std::tm& local,
                               std::span<const std::uint8_t> pixels, const machine::DacPalette& palette) {
  const std::string stem = screenshotStem(dir, local);
  ScreenshotFiles files{exactName(dir, stem), wideName(dir, stem), ""};
  if (pixels.size() < kFramePixels) {
    files.error = "no frame to save";
    return files;
  }
  files.error = writeIndexedPng(files.exact, kFrameWidth, kFrameHeight, pixels, palette);
  if (!files.error.empty()) return files;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWideWidth) * kWideHeight * 3);
  toRgb(pixels, kFrameWidth, kFrameHeight, paletteColours(palette), kWideScaleX, kWideScaleY, rgb);
  files.error = writeRgbPng(files.wide, kWideWidth, kWideHeight, rgb);
  return files;
}

}  // namespace vorkel::host
