/*
 * Saves the screen as PNG files and finds the folder and the names for them. Both save functions
 * check the pixel count, make the folder, pick a free stem and then write. Failures come back as
 * text in the result's error field, which is empty on success.
 */
#include "host/window/screenshot.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

#include "host/frame_pixels.h"
#include "host/record/png_writer.h"
#include "machine/text_mode.h"

namespace vorkel::host {

namespace {

std::filesystem::path exactName(const std::filesystem::path& dir, const std::string& stem) {
  return dir / (stem + ".png");
}
std::filesystem::path wideName(const std::filesystem::path& dir, const std::string& stem) {
  return dir / (stem + "-1600x1200.png");
}

constexpr const char* kFolderName = "vorkel";

// Returns the error text, or "" on success; a folder that already exists counts as success.
std::string makeFolder(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return "cannot create " + dir.string() + ": " + ec.message();
  return "";
}

}  // namespace

// XDG_PICTURES_DIR as xdg-user-dirs keeps it in user-dirs.dirs: a line
// XDG_PICTURES_DIR="$HOME/Pictures" (or an absolute path), "" if none.
std::string picturesFromUserDirs(const std::string& home) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // Only an absolute XDG_CONFIG_HOME counts; unset, empty or relative falls back to .config under
  // the home folder.
  const std::filesystem::path base = config && *config == '/' ? std::filesystem::path(config)
                                                              : std::filesystem::path(home) / ".config";
  std::ifstream in(base / "user-dirs.dirs");
  const std::string key = "XDG_PICTURES_DIR=\"";
  std::string line, found;
  while (std::getline(in, line)) {
    // The key must start the line, so commented-out entries don't match. The length check rejects
    // a line that is only the key, whose last character is its own opening quote, and keeps the
    // subtraction below from wrapping.
    if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    // With home /home/user, $HOME/Pictures becomes /home/user/Pictures; the 5 is the length of
    // "$HOME".
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    // Relative and empty values are ignored, and the last valid line wins.
    if (!value.empty() && value.front() == '/') found = value;
  }
  return found;
}

std::filesystem::path defaultScreenshotDir() {
  const char* pictures = std::getenv("XDG_PICTURES_DIR");
  if (pictures && *pictures == '/') return std::filesystem::path(pictures) / kFolderName;
  const char* home = std::getenv("HOME");
  // The empty path tells the window to report that there is no folder instead of saving.
  if (!home || *home != '/') return {};
  if (const std::string fromFile = picturesFromUserDirs(home); !fromFile.empty())
    return std::filesystem::path(fromFile) / kFolderName;
  return std::filesystem::path(home) / "Pictures" / kFolderName;
}

ScreenshotFiles saveTextScreenshot(const std::filesystem::path& dir, const std::tm& local,
                                   std::span<const std::uint8_t> pixels, const machine::DacPalette& palette) {
  ScreenshotFiles files;
  // Checked before makeFolder, so a failed call leaves no new folder behind.
  if (pixels.size() < machine::kTextPixels) {
    files.error = "no text screen to save";
    return files;
  }
  if (files.error = makeFolder(dir); !files.error.empty()) return files;
  // Only exact is set here; wide stays empty because the text screen has no enlarged copy.
  files.exact = exactName(dir, screenshotStem(dir, local));
  files.error = writeIndexedPng(files.exact, machine::kTextPixelWidth, machine::kTextPixelHeight, pixels, palette,
                                fourThreePixels(machine::kTextPixelWidth, machine::kTextPixelHeight));
  return files;
}

std::string screenshotStem(const std::filesystem::path& dir, const std::tm& local) {
  char base[80];
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
  std::snprintf(base, sizeof base, "vorkel-%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string stem = base;
  std::error_code ec;
  // A stem is free only when neither name exists, so both pictures of one frame share it. A second
  // shot within the same second gets "-2". If exists() fails it returns false, which ends the
  // loop.
  for (int n = 2; std::filesystem::exists(exactName(dir, stem), ec) || std::filesystem::exists(wideName(dir, stem), ec);
       ++n)
    stem = std::string(base) + "-" + std::to_string(n);
  return stem;
}

ScreenshotFiles saveScreenshot(const std::filesystem::path& dir, const std::tm& local,
                               std::span<const std::uint8_t> pixels, const machine::DacPalette& palette) {
  ScreenshotFiles files;
  if (pixels.size() < kFramePixels) {
    files.error = "no frame to save";
    return files;
  }
  if (files.error = makeFolder(dir); !files.error.empty()) return files;
  const std::string stem = screenshotStem(dir, local);
  files.exact = exactName(dir, stem);
  // Both paths are set before anything is written, so a filled path does not prove that its file
  // exists; error decides.
  files.wide = wideName(dir, stem);
  files.error = writeIndexedPng(files.exact, kFrameWidth, kFrameHeight, pixels, palette,
                                fourThreePixels(kFrameWidth, kFrameHeight));
  if (!files.error.empty()) return files;
  // Three bytes per pixel, 5,760,000 for 1600x1200; the cast makes the product size_t from the
  // start.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWideWidth) * kWideHeight * 3);
  toRgb(pixels, kFrameWidth, kFrameHeight, paletteColours(palette), kWideScaleX, kWideScaleY, rgb);
  files.error = writeRgbPng(files.wide, kWideWidth, kWideHeight, rgb);
  return files;
}

}  // namespace vorkel::host
