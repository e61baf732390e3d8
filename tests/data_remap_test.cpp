// `vorkel-data remap`: an edited picture back onto the palette of the one it
// was made from, index by index as the rules say, from every kind of PNG an
// editor may save; and the remix recipe as the documentation gives it, with
// ImageMagick's real output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "resources/resources.h"
#include "tests/show_fixture.h"
#include "tools/data/remap.h"

namespace vorkel::data {
namespace {

namespace fs = std::filesystem;
using Colour = std::array<std::uint8_t, 3>;

// Covers each way a pixel can be judged, one case to a pixel: colour unchanged, changed to one in
// the palette, or changed to one that has to be approximated.
TEST(Remap, EachPixelTakesTheIndexTheRulesGiveIt) {
  // Entries 1 and 2 share a colour; no entry is (110, 100, 95) or (10, 10, 0).
  const std::vector<Colour> palette = {{0, 0, 0},       {255, 0, 0},  {255, 0, 0}, {0, 255, 0},
                                       {100, 100, 100}, {20, 0, 200}, {0, 20, 200}};
  // was is the pixel's index in the original, now its colour after the edit, want the index it
  // should get. changed and nearest say which of the two totals the pixel adds to.
  struct Case {
    const char* name;
    std::uint8_t was;
    Colour now;
    std::uint8_t want;
    bool changed, nearest;
  };
  // The nearest cases by squared distance: (110, 100, 95) is 100 + 0 + 25 = 125 from entry 4. (10,
  // 10, 200) is 100 + 100 = 200 from both entry 5 and entry 6, so the lower index wins. Index 9 is
  // past the 7 entries and has no colour to compare with, so its pixel counts as changed though
  // its new colour is in the palette.
  const Case cases[] = {
      {"untouched keeps its index, a shared colour too", 2, {255, 0, 0}, 2, false, false},
      {"untouched, the first of the pair", 1, {255, 0, 0}, 1, false, false},
      {"painted in a palette colour: its lowest index", 0, {255, 0, 0}, 1, true, false},
      {"painted over with black", 3, {0, 0, 0}, 0, true, false},
      {"a colour the palette lacks: the nearest", 3, {110, 100, 95}, 4, true, true},
      {"as near to two: the lower index", 0, {10, 10, 200}, 5, true, true},
      {"an original index beyond the palette counts as changed", 9, {0, 255, 0}, 3, true, false},
  };
  // All cases go through one call as a row of pixels, so result i belongs to case i.
  std::vector<std::uint8_t> rgb, original;
  for (const Case& c : cases) {
    rgb.insert(rgb.end(), c.now.begin(), c.now.end());
    original.push_back(c.was);
  }
  const Remapped r = remapColours(rgb, original, palette);
  ASSERT_EQ(r.indices.size(), std::size(cases));
  std::size_t changed = 0, nearest = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(r.indices[i], cases[i].want) << cases[i].name;
    // The flags add up as 0 or 1, giving 5 changed and 2 nearest. A pixel approximated is also a
    // changed one.
    changed += cases[i].changed;
    nearest += cases[i].nearest;
  }
  EXPECT_EQ(r.changed, changed);
  EXPECT_EQ(r.nearest, nearest);
}

TEST(Remap, EveryKindOfPictureAnEditorSavesGivesItsColours) {
  struct Case {
    const char* name;
    host::PngKind kind;
    int bitDepth;
    std::vector<std::uint8_t> samples;
    std::vector<Colour> palette;
    std::vector<std::uint8_t> want;  // two pixels' RGB; empty: refused
  };
  // A 16-bit sample takes two bytes, high byte first, and the low one is dropped without rounding:
  // 200, 255 gives 200. In the refused indexed case, index 2 is one past a palette of two.
  const Case cases[] = {
      {"indexed in its own order", host::PngKind::kIndexed, 8, {1, 0}, {{9, 8, 7}, {1, 2, 3}}, {1, 2, 3, 9, 8, 7}},
      {"grey", host::PngKind::kGrey, 8, {50, 200}, {}, {50, 50, 50, 200, 200, 200}},
      {"16-bit grey by its high byte", host::PngKind::kGrey, 16, {50, 9, 200, 255}, {}, {50, 50, 50, 200, 200, 200}},
      {"RGB", host::PngKind::kRgb, 8, {1, 2, 3, 4, 5, 6}, {}, {1, 2, 3, 4, 5, 6}},
      {"16-bit RGB by its high bytes",
       host::PngKind::kRgb,
       16,
       {1, 0, 2, 0, 3, 0, 4, 99, 5, 99, 6, 99},
       {},
       {1, 2, 3, 4, 5, 6}},
      {"an index beyond the palette", host::PngKind::kIndexed, 8, {0, 2}, {{9, 8, 7}, {1, 2, 3}}, {}},
      {"another kind", host::PngKind::kOther, 8, {0, 0}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::PngImage png;
    png.width = 2;
    png.height = 1;
    png.kind = c.kind;
    png.bitDepth = c.bitDepth;
    png.samples = c.samples;
    png.palette = c.palette;
    std::string error;
    EXPECT_EQ(pictureColours(png, error), c.want);
    // An error text must come with a refusal and only then, so callers can tell the two apart by
    // either result.
    EXPECT_EQ(error.empty(), !c.want.empty()) << error;
  }
}

// ---- the command with ImageMagick's edits ----

class RemapCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp before dir_ is set, but TearDown still runs; that is why it looks for
    // an empty path first.
    if (!testing::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    dir_ = fs::temp_directory_path() / ("data_remap_test_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ASSERT_EQ(tool("unpack " + path(VORKEL_BUILD_DIR "/vorkel.dll") + " " + path(dir_ / "mine")).status, 0);
    // The original is kept outside "mine", because the test overwrites PictureA.png there and
    // remap still needs the old palette and indices.
    fs::copy_file(dir_ / "mine" / "PictureA.png", dir_ / "original.png");
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  static std::string path(const fs::path& p) { return testing::shellQuote(p.string()); }
  // args goes to the shell as it is, so every path in it has to pass through path() first.
  static testing::CommandResult tool(const std::string& args) {
    return testing::runCommand(VORKEL_BUILD_DIR "/vorkel-data " + args + " 2>&1");
  }
  fs::path dir_;
};

// The documented recipe: a circle in one of PictureA's own colours, drawn
// by ImageMagick, which saves the picture indexed in an order of its own
// (or as RGB, asked for PNG24). Pack refuses either; after remap, pack takes
// it, and the data file's PictureA is the original with the circle's pixels
// at that colour's index.
TEST_F(RemapCommand, AnImageMagickEditPacksAfterRemapAsTheDocumentSays) {
  // The circle has its centre at (60, 60) and passes through (70, 70), so its radius is the root
  // of 200, about 14.1. Without +antialias the edge would get mixed colours, and the count of 0
  // colours lacking in the palette could not hold.
  const std::string circle = "+antialias -fill '#1C0C39' -draw 'circle 60,60 70,70'";
  struct Case {
    const char* name;
    const char* format;
    const char* refusal;
  };
  // The format goes straight in front of the output path, as ImageMagick takes it; empty leaves
  // the choice to the .png ending.
  for (const Case& c : {Case{"as ImageMagick saves it", "", "indices that PictureB.png colours differently"},
                        Case{"as RGB", "PNG24:", "is a 8-bit RGB image; it must be an indexed image"}}) {
    SCOPED_TRACE(c.name);
    const fs::path edited = dir_ / "edited.png", drive = dir_ / "mydrive";
    ASSERT_EQ(testing::runCommand("convert " + path(dir_ / "original.png") + " " + circle + " " + c.format +
                                  path(edited))
                  .status,
              0);
    // The edited picture is first packed as it is, to show that the remap step is needed.
    fs::copy_file(edited, dir_ / "mine" / "PictureA.png", fs::copy_options::overwrite_existing);
    const testing::CommandResult refused = tool("pack " + path(dir_ / "mine") + " " + path(drive / "vorkel.dll"));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find(c.refusal), std::string::npos) << refused.out;

    // remap reads the edit and the original from dir_ and writes over the refused picture in
    // "mine", which the next pack then takes.
    const testing::CommandResult remapped = tool("remap " + path(edited) + " " + path(dir_ / "original.png") + " " +
                                                 path(dir_ / "mine" / "PictureA.png"));
    ASSERT_EQ(remapped.status, 0) << remapped.out;
    EXPECT_NE(remapped.out.find(", 0 of them in colours its palette lacks"), std::string::npos) << remapped.out;
    const testing::CommandResult packed = tool("pack " + path(dir_ / "mine") + " " + path(drive / "vorkel.dll"));
    ASSERT_EQ(packed.status, 0) << packed.out;

    const auto original = testing::readPng(dir_ / "original.png");
    ASSERT_TRUE(original);
    const std::string file = testing::readFile(drive / "vorkel.dll");
    const std::size_t pixels = resources::kResourceOffsets[resources::PictureA] + resources::kPicturePixelsOffset;
    // The palette is a flat list, three bytes an entry, in the PNG's 0 to 255 range.
    auto isInk = [&](std::uint8_t i) {
      return original->palette[3 * i] == 0x1C && original->palette[3 * i + 1] == 0x0C &&
             original->palette[3 * i + 2] == 0x39;
    };
    std::uint8_t ink = 0;  // the lowest index of 1C0C39h
    while (!isInk(ink)) ++ink;
    int inside = 0, kept = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const auto got = static_cast<std::uint8_t>(file[pixels + static_cast<std::size_t>(y * 320 + x)]);
        const std::uint8_t was = original->pixels[static_cast<std::size_t>(y * 320 + x)];
        const int dx = x - 60, dy = y - 60;
        // Pixels between radius 13 and 16 are not checked, since which of them the circle covers
        // is up to ImageMagick's drawing.
        if (dx * dx + dy * dy < 13 * 13) {  // well inside the circle of radius 14.1
          // That colour's lowest index, or the index it had where it was there already.
          ASSERT_EQ(got, isInk(was) ? was : ink) << x << "," << y;
          ++inside;
          // Pixels that had the colour at its second index. Painting them changes nothing to be
          // seen, so remap must leave that index alone; mapping by colour alone would move them to
          // the lowest.
          kept += isInk(was) && was != ink;
        } else if (dx * dx + dy * dy > 16 * 16) {
          ASSERT_EQ(got, was) << x << "," << y;
        }
      }
    // 517 whole-number points lie strictly within radius 13, so this only guards against a loop
    // that checked next to nothing.
    EXPECT_GT(inside, 500);
    EXPECT_GT(kept, 0) << "the picture has that colour twice in its palette, and pixels of the second";
    // The next form must make the folder and file anew, so a file left from this one cannot pass
    // for its result.
    fs::remove_all(drive);
  }
}

TEST_F(RemapCommand, RefusesWhatCannotBeMapped) {
  ASSERT_EQ(testing::runCommand("convert " + path(dir_ / "original.png") + " PNG24:" + path(dir_ / "rgb.png")).status,
            0);
  // The exclamation mark makes ImageMagick take the size exactly as given.
  ASSERT_EQ(testing::runCommand("convert " + path(dir_ / "original.png") + " -resize 640x400! " +
                                path(dir_ / "large.png"))
                .status,
            0);
  // says holds the part of the message that names the file at fault: the original in the first
  // case, the edited picture in the others.
  struct Case {
    const char* name;
    fs::path edited, original;
    std::string says;
  };
  const Case cases[] = {
      {"an original without a palette", dir_ / "original.png", dir_ / "rgb.png",
       "rgb.png: is not an indexed picture, so it has no palette to map onto"},
      {"another size", dir_ / "large.png", dir_ / "original.png", "large.png: is 640x400, "},
      {"no such file", dir_ / "none.png", dir_ / "original.png", "none.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir_ / "out.png";
    const testing::CommandResult r = tool("remap " + path(c.edited) + " " + path(c.original) + " " + path(out));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    // The cases share one output name, so a file left by any of them would show.
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
}  // namespace vorkel::data
