// F12 in the window: the frame on screen saved twice in a folder, as the
// exact 320x200 indexed picture with its palette and as a 1600x1200 copy at
// 4:3, both named after the local date and time; the text screen once, as
// its exact 720x400 picture. The exact pictures say in their pHYs chunk
// that they are shown at 4:3. The folder is made when the first picture
// goes into it.
#pragma once
#include <ctime>
#include <filesystem>
#include <span>
#include <string>

#include "machine/vga.h"

namespace vorkel::host {

struct ScreenshotFiles {
  std::filesystem::path exact;  // 320x200, indexed
  std::filesystem::path wide;   // 1600x1200, RGB
  std::string error;            // empty when both were written
};

// "vorkel-YYYYMMDD-HHMMSS" for the given local time; "-2", "-3" ... behind
// it when a file of that name is already in the folder.
std::string screenshotStem(const std::filesystem::path& dir, const std::tm& local);

// The user's folder for screenshots: $XDG_PICTURES_DIR/vorkel (from the
// environment, else from xdg-user-dirs' user-dirs.dirs), else
// ~/Pictures/vorkel; empty when there is no HOME to go by.
std::filesystem::path defaultScreenshotDir();

// The text screen's picture (DAC indices, 720x400) as one indexed PNG.
ScreenshotFiles saveTextScreenshot(const std::filesystem::path& dir, const std::tm& local,
                                   std::span<const std::uint8_t> pixels, const machine::DacPalette& palette);

ScreenshotFiles saveScreenshot(const std::filesystem::path& dir, const std::tm& local,
                               std::span<const std::uint8_t> pixels, const machine::DacPalette& palette);

}  // namespace vorkel::host
