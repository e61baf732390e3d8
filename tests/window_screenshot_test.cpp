// Frames as colours: the palette's expansion, indexed pixels to RGB with
// whole-pixel enlargement, and the two F12 files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "host/frame_pixels.h"
#include "host/record/png_writer.h"
#include "host/window/screenshot.h"
#include "machine/text_mode.h"
#include "tests/show_fixture.h"

namespace vorkel::host {
namespace {

namespace fs = std::filesystem;

// A frame that tells its pixels apart: index from the position, and a
// palette whose entries all differ.
struct TestFrame {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kFramePixels);
  // Three components per entry in the order red, green, blue, each in the DAC's range of 0 to 63.
  machine::DacPalette palette{};
  TestFrame() {
    // One step right adds 3 and one step down adds 7, modulo 256, so a picture shifted by a pixel
    // either way does not match. Pixel (100, 0) gets 300 - 256 = 44.
    for (std::size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<std::uint8_t>((i % 320) * 3 + (i / 320) * 7);
    // Red holds the low six bits of the entry number and green the high six, so together they tell
    // all 256 entries apart. Entry 200 becomes 8, 50, 55.
    for (int e = 0; e < 256; ++e) {
      palette[e * 3] = static_cast<std::uint8_t>(e % 64);
      palette[e * 3 + 1] = static_cast<std::uint8_t>((e / 4) % 64);
      palette[e * 3 + 2] = static_cast<std::uint8_t>(63 - e % 64);
    }
  }
  // The expected colour as 0xRRGGBB, looked up straight from the index and the palette without
  // paletteColours or toRgb, so that it can check both.
  std::uint32_t colourAt(int x, int y) const {
    const std::uint8_t e = pixels[static_cast<std::size_t>(y) * 320 + x];
    return (std::uint32_t{machine::expandDacComponent(palette[e * 3])} << 16) |
           (std::uint32_t{machine::expandDacComponent(palette[e * 3 + 1])} << 8) |
           machine::expandDacComponent(palette[e * 3 + 2]);
  }
};

// Reads tightly packed rows, three bytes per pixel with red first. The width is that of the
// enlarged picture, and the result is packed as in colourAt so the two compare directly.
std::uint32_t rgbAt(const std::vector<std::uint8_t>& rgb, int width, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
  return (std::uint32_t{rgb[at]} << 16) | (std::uint32_t{rgb[at + 1]} << 8) | rgb[at + 2];
}

TEST(FramePixels, PaletteColoursExpandEachComponentOnItsOwn) {
  machine::DacPalette palette{};
  // Green runs against red, so swapped channels would show. Entries from 64 up stay black and are
  // not looked at.
  for (int e = 0; e < 64; ++e) {
    palette[e * 3] = static_cast<std::uint8_t>(e);
    palette[e * 3 + 1] = static_cast<std::uint8_t>(63 - e);
    // The two top bits are set on purpose: for entry 5 the byte is 0xC5, and the blue expected
    // below is still that of 5.
    palette[e * 3 + 2] = static_cast<std::uint8_t>(e | 0xC0);  // the DAC keeps 6 bits
  }
  const PaletteColours colours = paletteColours(palette);
  for (int e = 0; e < 64; ++e) {
    const std::uint32_t c = colours[e];
    // Shifted but not masked, so this also fails if anything stands in the top byte.
    EXPECT_EQ(c >> 16, machine::expandDacComponent(static_cast<std::uint8_t>(e)));
    EXPECT_EQ((c >> 8) & 0xFF, machine::expandDacComponent(static_cast<std::uint8_t>(63 - e)));
    EXPECT_EQ(c & 0xFF, machine::expandDacComponent(static_cast<std::uint8_t>(e)));
  }
  // The loop compares against expandDacComponent itself; these two lines pin the ends of its range
  // to fixed numbers, 0 to 0 and 63 to 255.
  EXPECT_EQ(colours[0] >> 16, 0u);
  EXPECT_EQ(colours[63] >> 16, 255u);
}

TEST(FramePixels, EnlargementRepeatsEveryPixelAsAWholeBlock) {
  const TestFrame f;
  const PaletteColours colours = paletteColours(f.palette);
  // Two of the scales differ across and down, so exchanging sx and sy cannot pass. 5 by 6 is the
  // enlargement of the 1600x1200 copy.
  for (auto [sx, sy] : {std::pair{1, 1}, std::pair{5, 6}, std::pair{2, 3}}) {
    const int w = 320 * sx, h = 200 * sy;
    // The filler makes pixels left unwritten visible: it has equal red and blue, whereas in the
    // test palette the two components add up to 63 and so are never equal.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3, 0xAA);
    ASSERT_TRUE(toRgb(f.pixels, 320, 200, colours, sx, sy, rgb));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(rgbAt(rgb, w, x, y), f.colourAt(x / sx, y / sy)) << sx << "x" << sy << " at " << x << "," << y;
  }
}

TEST(FramePixels, RefusesSpansTooSmall) {
  const TestFrame f;
  const PaletteColours colours = paletteColours(f.palette);
  // One byte short of the 192000 that the picture needs at scale 1.
  std::vector<std::uint8_t> rgb(320 * 200 * 3 - 1);
  EXPECT_FALSE(toRgb(f.pixels, 320, 200, colours, 1, 1, rgb));
  std::vector<std::uint8_t> enough(320 * 200 * 3);
  // Here the output is large enough and the source lacks one pixel of 64000, so only the check of
  // the source can refuse.
  EXPECT_FALSE(toRgb(std::span(f.pixels).first(63999), 320, 200, colours, 1, 1, enough));
}

class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test programs running at the same time out of each other's folders.
    // Tests within one process share the name, so each starts by emptying it.
    dir_ = fs::temp_directory_path() / ("vorkel-shot-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // A fixed time makes the file names predictable. tm counts years from 1900 and months from 0.
  static std::tm when() {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;  // March
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 3;
    return t;
  }
  fs::path dir_;
};

TEST_F(ScreenshotTest, NamesCarryDateAndTimeAndNeverOverwrite) {
  // The stem comes without an extension, and the number for a taken name starts at 2.
  EXPECT_EQ(screenshotStem(dir_, when()), "vorkel-20240307-090503");
  std::ofstream(dir_ / "vorkel-20240307-090503.png") << "x";
  EXPECT_EQ(screenshotStem(dir_, when()), "vorkel-20240307-090503-2");
  std::ofstream(dir_ / "vorkel-20240307-090503-2-1600x1200.png") << "x";  // either file of a pair counts
  EXPECT_EQ(screenshotStem(dir_, when()), "vorkel-20240307-090503-3");
}

TEST_F(ScreenshotTest, SavesTheExactFrameAndItsWideCopy) {
  const TestFrame f;
  const ScreenshotFiles files = saveScreenshot(dir_, when(), f.pixels, f.palette);
  ASSERT_EQ(files.error, "");
  EXPECT_EQ(files.exact, dir_ / "vorkel-20240307-090503.png");
  EXPECT_EQ(files.wide, dir_ / "vorkel-20240307-090503-1600x1200.png");

  const auto exact = testing::readPng(files.exact);
  ASSERT_TRUE(exact);
  ASSERT_TRUE(exact->indexed);
  ASSERT_EQ(exact->width, 320);
  ASSERT_EQ(exact->height, 200);
  EXPECT_EQ(exact->pixels, f.pixels);
  ASSERT_EQ(exact->palette.size(), 768u);
  // The file's palette holds the expanded 8-bit components, not the DAC's 6-bit ones, while the
  // pixels above are the untouched indexes.
  for (int i = 0; i < 768; ++i) EXPECT_EQ(exact->palette[i], machine::expandDacComponent(f.palette[i])) << i;

  const auto wide = testing::readPng(files.wide);
  ASSERT_TRUE(wide);
  ASSERT_FALSE(wide->indexed);
  ASSERT_EQ(wide->width, 1600);
  ASSERT_EQ(wide->height, 1200);
  // 1600 / 320 = 5 and 1200 / 200 = 6, so pixel (7, 13) of the copy must show pixel (1, 2) of the
  // frame.
  for (int y = 0; y < 1200; ++y)
    for (int x = 0; x < 1600; ++x)
      ASSERT_EQ(rgbAt(wide->pixels, 1600, x, y), f.colourAt(x / 5, y / 6)) << x << "," << y;
}

// The pixels of a picture shown at 4:3, as a pixel's width to its height.
TEST(PngPixelAspect, FourThreeGivesEachPictureSizeItsPixels) {
  struct Case {
    int width, height;
    PixelAspect pixels;
  };
  // At 4:3 a pixel's width is to its height as 4 * height to 3 * width, in lowest terms: 320x200
  // gives 800 to 960, or 5 to 6, and 720x400 gives 1600 to 2160, or 20 to 27.
  for (const Case& c : {Case{320, 200, {5, 6}}, Case{720, 400, {20, 27}}, Case{640, 480, {1, 1}},
                        Case{1600, 1200, {1, 1}}, Case{320, 240, {1, 1}}, Case{256, 256, {4, 3}}}) {
    EXPECT_EQ(fourThreePixels(c.width, c.height), c.pixels) << c.width << "x" << c.height;
  }
}

// Viewers that read pHYs show the exact pictures at 4:3 as the window does;
// the 1600x1200 copy has square pixels, and what else writes indexed PNGs
// (a recording's frames) has no such chunk.
TEST_F(ScreenshotTest, TheExactPicturesSayTheyAreShownAtFourThree) {
  const TestFrame f;
  const ScreenshotFiles frame = saveScreenshot(dir_, when(), f.pixels, f.palette);
  ASSERT_EQ(frame.error, "");
  const std::vector<std::uint8_t> text(machine::kTextPixels, 7);
  // Same folder and same time as the frame before it. The two must still end up in different
  // files, because the frame's is read back only afterwards.
  const ScreenshotFiles screen = saveTextScreenshot(dir_, when(), text, f.palette);
  ASSERT_EQ(screen.error, "");
  ASSERT_EQ(writeIndexedPng(dir_ / "plain.png", 320, 200, f.pixels, f.palette), "");
  struct Case {
    fs::path file;
    // pHYs counts pixels per unit, the inverse of a pixel's size, so the numbers stand the other
    // way round from PixelAspect. The last one, 0, means no real unit, only a ratio; nullopt means
    // that the file must have no such chunk.
    std::optional<testing::PngPhys> phys;
  };
  const Case cases[] = {
      {frame.exact, testing::PngPhys{6, 5, 0}},     // a pixel 5 wide, 6 tall
      {screen.exact, testing::PngPhys{27, 20, 0}},  // 720x400 at 4:3: 20 wide, 27 tall
      {frame.wide, std::nullopt},
      {dir_ / "plain.png", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    EXPECT_EQ(testing::readPngPhys(c.file), c.phys);
    EXPECT_TRUE(testing::readPng(c.file)) << "libpng reads it";
  }
}

TEST_F(ScreenshotTest, MakesItsFolderWhenFirstNeededAndReportsOneItCannotMake) {
  const TestFrame f;
  // Neither of the two levels exists yet, so the whole path has to be made.
  const ScreenshotFiles made = saveScreenshot(dir_ / "new" / "vorkel", when(), f.pixels, f.palette);
  EXPECT_EQ(made.error, "");
  EXPECT_TRUE(fs::exists(made.exact));
  EXPECT_TRUE(fs::exists(made.wide));
  // A plain file where a parent folder is needed makes creation fail whatever rights the test runs
  // with.
  std::ofstream(dir_ / "a-file") << "x";
  const ScreenshotFiles blocked = saveScreenshot(dir_ / "a-file" / "vorkel", when(), f.pixels, f.palette);
  EXPECT_NE(blocked.error, "");
}

// F12's folder: the environment's XDG_PICTURES_DIR, else the one that
// xdg-user-dirs wrote down, else ~/Pictures; vorkel inside it.
TEST_F(ScreenshotTest, TheDefaultFolderIsInTheUsersPictures) {
  struct Case {
    const char* name;
    const char* pictures;  // XDG_PICTURES_DIR, nullptr: unset
    const char* userDirs;  // the line in user-dirs.dirs, nullptr: no file
    bool home;
    fs::path want;  // relative to the home folder unless absolute
  };
  const Case cases[] = {
      {"from the environment", "/srv/shots", "XDG_PICTURES_DIR=\"$HOME/Bilder\"", true, "/srv/shots/vorkel"},
      {"from user-dirs.dirs", nullptr, "XDG_PICTURES_DIR=\"$HOME/Bilder\"", true, "Bilder/vorkel"},
      {"a relative variable is no folder", "shots", nullptr, true, "Pictures/vorkel"},
      {"neither", nullptr, nullptr, true, "Pictures/vorkel"},
      {"no home", nullptr, nullptr, false, ""},
  };
  const char* const homeVariable = std::getenv("HOME");
  // Copied at once, since the pointer from getenv need not stay valid after the setenv calls
  // below.
  const std::string savedHome = homeVariable ? homeVariable : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A home folder of its own for each case keeps one case's user-dirs.dirs from being found by
    // the next.
    const fs::path home = dir_ / c.name;
    fs::create_directories(home / "config");
    // $HOME is written to the file literally; the code under test has to replace it with the home
    // folder.
    if (c.userDirs)
      std::ofstream(home / "config" / "user-dirs.dirs") << "# written by xdg-user-dirs\n" << c.userDirs << "\n";
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    // Cases without the variable must remove it, or the value set by an earlier case would still
    // decide.
    if (c.pictures)
      ::setenv("XDG_PICTURES_DIR", c.pictures, 1);
    else
      ::unsetenv("XDG_PICTURES_DIR");
    if (c.home)
      ::setenv("HOME", home.c_str(), 1);
    else
      ::unsetenv("HOME");
    // An empty path stays empty, meaning that no folder is expected; joined to home it would name
    // the home folder instead.
    const fs::path want = c.want.empty() || c.want.is_absolute() ? c.want : home / c.want;
    EXPECT_EQ(defaultScreenshotDir(), want);
  }
  ::setenv("HOME", savedHome.c_str(), 1);
  ::unsetenv("XDG_PICTURES_DIR");
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace vorkel::host
