// The rules the show's scenes put on the content: the tunnel palette's
// ramp, the overlay's shared colour range, maps without seams, textures that
// tile and leave headroom, and a font with a glyph for every character.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tools/data/content.h"
#include "tools/data/font.h"

namespace data = vorkel::data;

namespace {

int brightness(const data::Palette& p, int i) { return 30 * p[3 * i] + 59 * p[3 * i + 1] + 11 * p[3 * i + 2]; }

TEST(TunnelPalette, HigherIndexIsNeverDarker) {
  const data::Palette p = data::brightnessRamp();
  for (int i = 1; i < 256; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(brightness(p, i), brightness(p, i - 1));
    for (int c = 0; c < 3; ++c) EXPECT_GE(p[3 * i + c], p[3 * (i - 1) + c]) << "component " << c;
  }
  EXPECT_EQ(brightness(p, 0), 0) << "index 0 is black: the tunnel shows through";
  EXPECT_EQ(brightness(p, 255), 100 * 63);
  // The overlay, halved, lands on 112..127: it must still read as bright.
  EXPECT_GT(brightness(p, 112), 100 * 63 / 4);
}

TEST(Palettes, ComponentsFitTheDacAndTheLogoRangeIsShared) {
  const data::Palette pictures[] = {data::makePictureA(data::kDefaultSeed).palette,
                                    data::makePictureB(data::kDefaultSeed).palette,
                                    data::makePictureC(data::kDefaultSeed).palette};
  const data::Palette others[] = {data::brightnessRamp(), data::makePanorama(data::kDefaultSeed).palette};
  for (const auto* set : {&pictures[0], &pictures[1], &pictures[2], &others[0], &others[1]})
    for (std::uint8_t c : *set) EXPECT_LE(c, 63);
  for (int i = data::kLogoFirst * 3; i < 768; ++i) {
    EXPECT_EQ(pictures[0][i], pictures[1][i]) << "entry " << i / 3;
    EXPECT_EQ(pictures[0][i], pictures[2][i]) << "entry " << i / 3;
  }
}

TEST(Overlay, UsesOnlyTheLogoRangeAndLeavesThePictureVisible) {
  const data::Canvas o = data::makeOverlay();
  ASSERT_EQ(o.pixels.size(), 64000u);
  int opaque = 0;
  for (std::uint8_t v : o.pixels) {
    if (v == 0) continue;
    ++opaque;
    EXPECT_GE(v, data::kLogoFirst);
  }
  EXPECT_GT(opaque, 1000);
  EXPECT_LT(opaque, 64000 / 5);
}

TEST(Pictures, KeepTheLogoRangeForTheOverlay) {
  for (const auto& p : {data::makePictureA(data::kDefaultSeed), data::makePictureB(data::kDefaultSeed),
                        data::makePictureC(data::kDefaultSeed)}) {
    ASSERT_EQ(p.pixels.pixels.size(), 64000u);
    std::set<std::uint8_t> used(p.pixels.pixels.begin(), p.pixels.pixels.end());
    EXPECT_LT(*used.rbegin(), data::kLogoFirst);
    EXPECT_GT(used.size(), 40u) << "a picture, not a flat fill";
  }
}

// The still pictures' own layout, as their makers lay them out: THE END's
// reflection in 160..191 below the horizon, its credit lines in 208..223;
// the chrome ball's floor meets the sky at row 118.
TEST(Pictures, TheEndsCreditLinesStayClearOfTheTitlesReflection) {
  const data::Canvas c = data::makePictureC(data::kDefaultSeed).pixels;
  int lastReflection = -1, firstCredit = 200;
  for (int y = 80; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const int v = c.at(x, y);
      if (v >= 160 && v < 192) lastReflection = std::max(lastReflection, y);
      if (v >= 208 && v < 224) firstCredit = std::min(firstCredit, y);
    }
  ASSERT_GT(lastReflection, 80) << "the title is mirrored";
  ASSERT_LT(firstCredit, 200) << "the credits are there";
  EXPECT_GE(firstCredit - lastReflection, 8) << "a clear gap between the reflection and the credits";
}

TEST(Pictures, TheChromeBallsFloorIsSteadyNearTheHorizon) {
  // Grid lines thinner than a pixel would alternate with the cells from one
  // pixel to the next; averaged, neighbours differ by a few shades at most.
  const data::Canvas b = data::makePictureB(data::kDefaultSeed).pixels;
  for (int y = 118; y < 126; ++y)
    for (int x = 12; x < 308; ++x) {
      SCOPED_TRACE(testing::Message() << "(" << x << ", " << y << ")");
      ASSERT_LE(std::abs(b.at(x, y) - b.at(x - 1, y)), 4);
    }
}

TEST(ScrollPicture, BrightTextOnBlack) {
  const data::Canvas s = data::makeScrollPicture(data::kDefaultSeed);
  ASSERT_EQ(s.width, 320);
  ASSERT_EQ(s.height, 445);
  int black = 0, bright = 0;
  for (std::uint8_t v : s.pixels) {
    black += v == 0;
    bright += v >= 200;
  }
  EXPECT_GT(black, static_cast<int>(s.pixels.size()) * 7 / 10);
  EXPECT_GT(bright, 2000);
  // Every window the scenes show holds some text: no empty 200-row stretch.
  for (int top = 0; top + 200 <= s.height; top += 10) {
    int lit = 0;
    for (int i = top * 320; i < (top + 200) * 320; ++i) lit += s.pixels[static_cast<std::size_t>(i)] != 0;
    EXPECT_GT(lit, 1500) << "window at row " << top;
  }
}

// A step between neighbouring map entries, modulo 256 for the wrapping
// coordinates.
int wrapStep(int a, int b) {
  const int d = std::abs(a - b) & 255;
  return std::min(d, 256 - d);
}

TEST(Maps, ColumnsWrapWithoutASeamAroundTheCentre) {
  for (const auto& [name, map] : {std::pair{"MapA", data::makeMapA()}, std::pair{"MapB", data::makeMapB()}}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(map.size(), 128000u);
    // Away from the vanishing point, horizontal neighbours differ by a few
    // texels only, also where the angle passes its wrap (left of the centre).
    int worst = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 1; x < 320; ++x) {
        const int dx = x - 160, dy = y - 100;
        if (dx * dx + dy * dy < 60 * 60) continue;
        const std::size_t i = 2u * (static_cast<std::size_t>(y) * 320 + x);
        worst = std::max(worst, wrapStep(map[i], map[i - 2]));
      }
    EXPECT_LE(worst, 8);
  }
}

TEST(Maps, RoundTunnelTurnsOnceAndDeepensTowardsTheCentre) {
  const auto map = data::makeMapB();
  auto u = [&](int x, int y) { return map[2u * (static_cast<std::size_t>(y) * 320 + x)]; };
  auto v = [&](int x, int y) { return map[2u * (static_cast<std::size_t>(y) * 320 + x) + 1]; };
  // A quarter turn around the centre is 64 columns.
  EXPECT_NEAR(wrapStep(u(250, 100), u(160, 10)), 64, 2);
  EXPECT_NEAR(wrapStep(u(250, 100), u(70, 100)), 128, 2);
  // The same distance gives the same row whatever the direction: (240, 100)
  // and (79, 99) lie opposite each other about the centre (159.5, 99.5).
  EXPECT_EQ(v(240, 100), v(79, 99));
  EXPECT_NE(v(240, 100), v(300, 100));
}

TEST(Textures, TileBothWaysAndLeaveHeadroom) {
  for (const auto& [name, t] : {std::pair{"TunnelTexture", data::makeTunnelTexture(data::kDefaultSeed)},
                                std::pair{"SwirlTexture", data::makeSwirlTexture(data::kDefaultSeed)}}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(t.width, 256);
    ASSERT_EQ(t.height, 256);
    int inner = 0, top = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        top = std::max<int>(top, t.at(x, y));
        if (x > 0) inner = std::max(inner, std::abs(t.at(x, y) - t.at(x - 1, y)));
        if (y > 0) inner = std::max(inner, std::abs(t.at(x, y) - t.at(x, y - 1)));
      }
    int seam = 0;
    for (int k = 0; k < 256; ++k) {
      seam = std::max(seam, std::abs(t.at(0, k) - t.at(255, k)));
      seam = std::max(seam, std::abs(t.at(k, 0) - t.at(k, 255)));
    }
    EXPECT_LE(seam, inner) << "the wrap is no harder than any step inside";
    EXPECT_LE(top, 210);
    EXPECT_GE(top, 150);
  }
}

TEST(Font, EveryCharacterOfTheTextsHasItsOwnGlyph) {
  const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,!?:-'/()&+*=";
  std::set<std::string> shapes;
  for (char c : chars) {
    std::string shape;
    for (int r = 0; r < 7; ++r)
      for (int col = 0; col < 7; ++col) shape += data::glyphPixel(c, col, r) ? '#' : '.';
    EXPECT_NE(shape.find('#'), std::string::npos) << c;
    EXPECT_TRUE(shapes.insert(shape).second) << "two characters look alike: " << c;
  }
  for (int col = 0; col < 7; ++col) EXPECT_EQ(data::glyphPixel('a', col, 0), data::glyphPixel('A', col, 0));
  EXPECT_FALSE(data::glyphPixel(' ', 3, 3));
  EXPECT_EQ(data::textWidth("AB", 2), 30);  // two cells less the trailing blank column, doubled
}

}  // namespace
