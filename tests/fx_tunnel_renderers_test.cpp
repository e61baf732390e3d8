// The sine and cosine tables, the rotation, the swirl field and the three
// renderers' texel lookup, wrap and saturation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "fx/tunnel_renderers.h"
#include "machine/loop_width.h"
#include "tests/fx_fixture.h"

namespace vorkel::fx {
namespace {

using testing::FxTest;
using testing::patternByte;

// Locks both tables to 8192 steps a turn and an amplitude of 2047. An error of at most 0.5 leaves
// one possible integer unless the exact value falls halfway: sine entry 1 is 2047 x sin(2 pi /
// 8192) = 1.57, so it must be 2.
TEST(AngleTables, EveryEntryIsTheNearestIntegerTo2047TimesSineAndCosine) {
  for (std::uint32_t i = 0; i < kAngleSteps; ++i) {
    const double angle = 2.0 * std::numbers::pi * i / 8192.0;
    ASSERT_LE(std::abs(SineTable[i] - 2047.0 * std::sin(angle)), 0.5) << "sine " << i;
    ASSERT_LE(std::abs(CosineTable[i] - 2047.0 * std::cos(angle)), 0.5) << "cosine " << i;
  }
  // Fixed anchors a quarter turn, 2048 entries, apart. They don't depend on the formula above, so
  // a mistake in its angle or scale can't hide here.
  EXPECT_EQ(SineTable[0], 0);
  EXPECT_EQ(SineTable[2048], 2047);
  EXPECT_EQ(SineTable[4096], 0);
  EXPECT_EQ(SineTable[6144], -2047);
  EXPECT_EQ(CosineTable[0], 2047);
  EXPECT_EQ(CosineTable[2048], 0);
  EXPECT_EQ(CosineTable[4096], -2047);
}

// The entries peak at 2047 while the result is shifted down by 11 bits, a division by 2048, so
// even angle 0 shrinks a point slightly. Rounding down then treats the signs differently: 30
// becomes 29, but -255 stays -255.
TEST(RotatePoint, TurnsAndScalesBackRoundingDown) {
  struct Case {
    std::int32_t x, y;
    std::uint32_t a;
    Point rotated;
  };
  const Case cases[] = {
      {0, 30, 0, {0, 29}},            // 30 x 2047 >> 11 = 29
      {30, 0, 2048, {0, 29}},         // a quarter turn takes the x axis to the y axis
      {-255, -225, 0, {-255, -225}},  // -254.9 and -224.9 round down
      {1, 0, 0, {0, 0}},
      {-1, 0, 0, {-1, 0}},  // toward minus infinity, not toward zero
      {-255, -225, 2048, {224, -255}},
      {100, 0, 4096, {-100, 0}},  // half a turn
      {0, 0, 1234, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rotatePoint(c.x, c.y, c.a), c.rotated) << c.x << "," << c.y << " by " << c.a;
  }
}

// prepareSwirlField takes its input from the globals zoomPhase and rotationAngle and leaves its
// result in swirlField. The starts are whole texels, the steps 16.16 fixed point.
TEST(PrepareSwirlField, GivesTheStartsAndStepsOfTheDisplacementSquare) {
  struct Case {
    std::uint32_t zoomPhase, rotationAngle;
    SwirlField field;
  };
  // The expected numbers follow from a square with corners at (-s or s, 30 - s or 30 + s), where s
  // is the zoom phase's sine divided by 8 and rounded down: 2047 gives 255, -2047 gives -256. The
  // corners are rotated first, and the steps are the differences between them: 509 x 65536 / 320 =
  // 104243.2 across and 509 x 65536 / 240 = 138990.9 down, both cut toward zero.
  const Case cases[] = {
      // s = 0: the square is a point, every pixel gets (0, 29).
      {0, 0, {0, 29, 0, 0, 0, 0}},
      {4096, 0, {0, 29, 0, 0, 0, 0}},
      // s = 255: TL (-255, -225), TR (254, -225), BR (254, 284).
      {2048, 0, {-255, -225, 104243, 0, 0, 138990}},
      {2048, 2048, {224, -255, 0, 104243, -138990, 0}},
      // s = -256: TL (255, 285), TR (-256, 285), BR (-256, -226); -104652.8 truncates to -104652.
      {6144, 0, {255, 285, -104652, 0, 0, -139537}},
  };
  for (const Case& c : cases) {
    resetFxState();
    zoomPhase = c.zoomPhase;
    rotationAngle = c.rotationAngle;
    prepareSwirlField();
    const SwirlField& f = swirlField;
    SCOPED_TRACE(::testing::Message() << "zoomPhase " << c.zoomPhase << " rotationAngle " << c.rotationAngle);
    EXPECT_EQ(f.startU, c.field.startU);
    EXPECT_EQ(f.startV, c.field.startV);
    EXPECT_EQ(f.stepUx, c.field.stepUx);
    EXPECT_EQ(f.stepVx, c.field.stepVx);
    EXPECT_EQ(f.stepUy, c.field.stepUy);
    EXPECT_EQ(f.stepVy, c.field.stepVy);
  }
  // Whole parts of the first pixel: the low bytes of -255 and -225.
  EXPECT_EQ(static_cast<std::uint8_t>(-255), 1);
  // -225 + 256 = 31. The swirl test with scroll and map relies on this pair, 1 and 31, for its
  // first pixel.
  EXPECT_EQ(static_cast<std::uint8_t>(-225), 31);
}

// The renderers seen through textures that hold their own coordinates: with
// a texture whose texel (u, v) is u, a render into a black frame shows the
// column each pixel read; with texel v, the row.
class RendererTest : public FxTest {
 protected:
  // One byte per screen pixel: the texture column it read in u, the row in v.
  struct Planes {
    std::vector<std::uint8_t> u, v;
  };

  // Renders twice because a texel is one byte and can carry only one coordinate at a time. It
  // overwrites the texture and FrameBuffer, so a caller sets up the map, scroll and zoom
  // beforehand and takes its answers from the returned copies.
  Planes coordinatesRead(void (*render)(), resources::ResourceId texture) {
    auto texels = pixels(texture, 65536);
    Planes planes;
    for (int plane = 0; plane < 2; ++plane) {
      // The texture is 256 texels wide, so index 0x0305 is column 5, row 3.
      for (std::uint32_t t = 0; t < 65536; ++t) texels[t] = static_cast<std::uint8_t>(plane == 0 ? t & 0xFF : t >> 8);
      // The renderers add to what the frame holds. Without clearing it before each of the two
      // renders, the second would show the sum of column and row instead of the row.
      FrameBuffer.fill(0);
      render();
      (plane == 0 ? planes.u : planes.v).assign(FrameBuffer.begin(), FrameBuffer.end());
    }
    return planes;
  }

  void fillMap(resources::ResourceId map, std::uint32_t seed) {
    auto words = wholeResource(map);
    for (std::uint32_t i = 0; i < words.size(); ++i) words[i] = patternByte(i, seed);
  }
  // A map holds two bytes per pixel, the column first and then the row: pixel 3 has its column at
  // byte 6 and its row at byte 7.
  std::uint8_t mapColumn(resources::ResourceId map, std::uint32_t pixel) { return resourceSpan(map, 2 * pixel, 1)[0]; }
  std::uint8_t mapRow(resources::ResourceId map, std::uint32_t pixel) { return resourceSpan(map, 2 * pixel + 1, 1)[0]; }
};

TEST_F(RendererTest, PlainAndDimTunnelsReadTheirMapShiftedByTheScrollOffsets) {
  // Different seeds make the two maps disagree, so a renderer reading the wrong one fails.
  fillMap(resources::MapA, 11);
  fillMap(resources::MapB, 12);
  // A low byte of 250 with scrollU 10 reads column 4; the row wraps alike.
  resourceSpan(resources::MapB, 0, 2)[0] = 250;
  resourceSpan(resources::MapB, 0, 2)[1] = 250;
  struct Renderer {
    const char* name;
    void (*render)();
    resources::ResourceId map;
    // How far the renderer shifts a texel down before adding it. The dim tunnel adds a quarter, so
    // only the upper six bits of a coordinate can be seen through it.
    int texelShift;
  };
  struct Scroll {
    std::uint8_t u, v;
  };
  for (const Renderer& r : {Renderer{"renderTunnel", renderTunnel, resources::MapB, 0},
                            Renderer{"renderDimTunnel", renderDimTunnel, resources::MapA, 2}}) {
    for (const Scroll& s : {Scroll{0, 0}, Scroll{10, 10}, Scroll{255, 1}, Scroll{128, 200}}) {
      scrollU = s.u;
      scrollV = s.v;
      const Planes read = coordinatesRead(r.render, resources::TunnelTexture);
      for (std::uint32_t i = 0; i < kScreenPixels; ++i) {
        // The sum wraps to 8 bits before the shift, as the lookup does. For the dim tunnel, a map
        // column of 250 with scroll 10 reads column 4 and shows 1; shifting the unwrapped 260
        // would give 65.
        const auto u = static_cast<std::uint8_t>(mapColumn(r.map, i) + s.u);
        const auto v = static_cast<std::uint8_t>(mapRow(r.map, i) + s.v);
        ASSERT_EQ(read.u[i], u >> r.texelShift) << r.name << " scroll " << int{s.u} << " pixel " << i;
        ASSERT_EQ(read.v[i], v >> r.texelShift) << r.name << " scroll " << int{s.v} << " pixel " << i;
      }
    }
  }
  // The wrap once more with literal numbers, independent of mapColumn and mapRow: 250 + 10 = 260,
  // which is column 4, not a carry into the row.
  scrollU = 10;
  scrollV = 10;
  const Planes read = coordinatesRead(renderTunnel, resources::TunnelTexture);
  EXPECT_EQ(read.u[0], 4);
  EXPECT_EQ(read.v[0], 4);
}

TEST_F(RendererTest, TexelsAreAddedWithSaturation) {
  struct Case {
    const char* name;
    void (*render)();
    resources::ResourceId texture;
    std::uint8_t before, texel, after;
  };
  // The dim cases quarter the texel first: 255 adds 63, 3 adds nothing and leaves 5 as it was, and
  // 250 + 63 = 313 stops at 255.
  const Case cases[] = {
      {"renderTunnel", renderTunnel, resources::TunnelTexture, 250, 10, 255},
      {"renderTunnel", renderTunnel, resources::TunnelTexture, 100, 20, 120},
      {"renderDimTunnel", renderDimTunnel, resources::TunnelTexture, 0, 255, 63},
      {"renderDimTunnel", renderDimTunnel, resources::TunnelTexture, 5, 3, 5},
      {"renderDimTunnel", renderDimTunnel, resources::TunnelTexture, 250, 255, 255},
      {"renderSwirlTunnel", renderSwirlTunnel, resources::SwirlTexture, 250, 10, 255},
      {"renderSwirlTunnel", renderSwirlTunnel, resources::SwirlTexture, 31, 200, 231},
  };
  for (const Case& c : cases) {
    auto texels = pixels(c.texture, 65536);
    // With every texel equal, the result doesn't depend on which one a pixel looks up, so the maps
    // and scroll offsets need no setup here.
    std::fill(texels.begin(), texels.end(), c.texel);
    FrameBuffer.fill(c.before);
    c.render();
    for (std::uint32_t i = 0; i < kScreenPixels; ++i) {
      ASSERT_EQ(FrameBuffer[i], c.after) << c.name << " " << int{c.before} << " + " << int{c.texel} << " pixel " << i;
    }
  }
}

// The displacement of pixel (x, y) in closed form: bits 16..23 of
// 65536 startU + x stepUx + y stepUy (and likewise for v).
std::uint8_t closedDisplacement(std::int32_t start, std::int32_t stepX, std::int32_t stepY, int x, int y) {
  // The right shift rounds down for negative sums too, and the cast keeps the value modulo 256.
  // With start -255 and stepX 104243, x = 1 gives -16607437, which is -253.4 texels, rounded down
  // to -254 and read as column 2.
  const std::int64_t f = std::int64_t{65536} * start + std::int64_t{x} * stepX + std::int64_t{y} * stepY;
  return static_cast<std::uint8_t>(f >> 16);
}

TEST_F(RendererTest, SwirlDisplacementAgreesWithTheClosedFormOnEveryPixel) {
  // A zero map leaves the displacement alone in the coordinates. The expected values have no
  // scroll term either, so this test needs both scroll offsets to be zero.
  auto map = wholeResource(resources::MapA);
  std::fill(map.begin(), map.end(), std::uint8_t{0});
  // The multiples of 2048 hit the zeros and extremes of the sine, including the square shrunk to a
  // point and turned inside out; the others give steps with fractions that must accumulate
  // correctly over a whole frame.
  const std::uint32_t phases[] = {0, 1, 17, 1000, 2048, 3001, 4096, 5117, 6144, 7777, 8191};
  const std::uint32_t angles[] = {0, 14, 1024, 2048, 3333, 4214, 6144, 6782, 8191};
  for (std::uint32_t phase : phases) {
    for (std::uint32_t angle : angles) {
      zoomPhase = phase;
      rotationAngle = angle;
      const Planes read = coordinatesRead(renderSwirlTunnel, resources::SwirlTexture);
      // Read after the render, which itself derives the field from the zoomPhase and rotationAngle
      // just set.
      const SwirlField f = swirlField;
      for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
          const std::uint32_t i = static_cast<std::uint32_t>(y * kScreenWidth + x);
          ASSERT_EQ(read.u[i], closedDisplacement(f.startU, f.stepUx, f.stepUy, x, y))
              << "zoomPhase " << phase << " rotationAngle " << angle << " at " << x << "," << y;
          ASSERT_EQ(read.v[i], closedDisplacement(f.startV, f.stepVx, f.stepVy, x, y))
              << "zoomPhase " << phase << " rotationAngle " << angle << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST_F(RendererTest, SwirlAddsMapScrollAndDisplacementModulo256) {
  fillMap(resources::MapA, 21);
  // This phase gives the square its full positive size, and without rotation u changes only along
  // x and v only along y.
  zoomPhase = 2048;
  rotationAngle = 0;
  scrollU = 250;
  scrollV = 9;
  const Planes read = coordinatesRead(renderSwirlTunnel, resources::SwirlTexture);
  const SwirlField f = swirlField;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const std::uint32_t i = static_cast<std::uint32_t>(y * kScreenWidth + x);
      // The three terms are added as integers and wrapped once at the end, which equals wrapping
      // after each addition.
      const auto u = static_cast<std::uint8_t>(mapColumn(resources::MapA, i) + 250 +
                                               closedDisplacement(f.startU, f.stepUx, f.stepUy, x, y));
      const auto v = static_cast<std::uint8_t>(mapRow(resources::MapA, i) + 9 +
                                               closedDisplacement(f.startV, f.stepVx, f.stepVy, x, y));
      ASSERT_EQ(read.u[i], u) << x << "," << y;
      ASSERT_EQ(read.v[i], v) << x << "," << y;
    }
  }
  // The first pixel starts from whole parts 1 and 31.
  EXPECT_EQ(read.u[0], static_cast<std::uint8_t>(mapColumn(resources::MapA, 0) + 250 + 1));
  EXPECT_EQ(read.v[0], static_cast<std::uint8_t>(mapRow(resources::MapA, 0) + 9 + 31));
}

// The scene parameters a tunnel pass reads.
struct SceneParameters {
  std::uint8_t u, v;
  std::uint32_t pictureOffset, zoomPhase, rotationAngle;
  void set() const {
    scrollU = u;
    scrollV = v;
    // Inside set() the plain names mean the members, so the fx:: prefix is needed to reach the
    // globals the passes read.
    fx::pictureOffset = pictureOffset;
    fx::zoomPhase = zoomPhase;
    fx::rotationAngle = rotationAngle;
  }
};

// The one-pass frame drawing against the three whole-image passes it
// replaces, on patterned maps, textures, layers and frame buffers, so that
// every pixel saturates or not as the data falls.
TEST_F(RendererTest, OnePassDrawsLeaveWhatFadeRenderAndLayerLeave) {
  fillMap(resources::MapA, 31);
  fillMap(resources::MapB, 32);
  struct Draw {
    const char* name;
    void (*onePass)();
    void (*render)();
    void (*addLayer)();
  };
  const Draw draws[] = {
      {"drawTunnelScroll", drawTunnelScroll, renderTunnel, addScrollPicture},
      {"drawDimTunnelScroll", drawDimTunnelScroll, renderDimTunnel, addScrollPicture},
      {"drawSwirlScroll", drawSwirlScroll, renderSwirlTunnel, addScrollPicture},
      {"drawSwirlOverlay", drawSwirlOverlay, renderSwirlTunnel, addHalfOverlay},
  };
  // In the order u, v, pictureOffset, zoomPhase, rotationAngle. The offset 320 x 17 + 5 = 5445
  // starts the picture partway through a row, so a pass that assumes row-aligned offsets would
  // fail.
  const SceneParameters parameters[] = {{0, 0, 0, 0, 0},
                                        {37, 250, 320 * 17 + 5, 2048, 1000},
                                        {255, 1, kLastPictureOffset, 7000, 8191}};
  for (const Draw& d : draws) {
    for (std::uint32_t seed = 0; seed < 3; ++seed) {
      parameters[seed].set();
      for (std::uint32_t i = 0; i < kScreenPixels; ++i) FrameBuffer[i] = patternByte(i, seed + 50);
      // Both ways must start from the same pixels, and each changes FrameBuffer in place, so the
      // starting frame is kept and put back before the one-pass draw.
      const auto start = FrameBuffer;
      fadeFrame();
      d.render();
      d.addLayer();
      const auto threePasses = FrameBuffer;
      FrameBuffer = start;
      d.onePass();
      for (std::uint32_t i = 0; i < kScreenPixels; ++i) {
        ASSERT_EQ(FrameBuffer[i], threePasses[i]) << d.name << " parameters " << seed << " pixel " << i;
      }
    }
  }
}

// The AVX2 loops against the plain x86-64 ones (the ones a CPU without AVX2
// runs), every pass, on the same patterned data.
TEST_F(RendererTest, WideAndPlainLoopsDrawTheSamePixels) {
  // Without wide loops both runs below would take the plain path, and the comparison would pass
  // without testing anything.
  if (!wideLoopsRun()) GTEST_SKIP() << "no AVX2 loops in this build or on this CPU";
  // Maps, textures and layers alike.
  for (int id = resources::MapA; id < resources::Module; ++id) {
    auto bytes = wholeResource(static_cast<resources::ResourceId>(id));
    // The id is part of the seed, so a pass that reads the wrong map, texture or layer doesn't
    // find the same bytes there.
    for (std::uint32_t i = 0; i < bytes.size(); ++i) bytes[i] = patternByte(i, 40 + static_cast<std::uint32_t>(id));
  }
  struct Pass {
    const char* name;
    void (*run)();
  };
  const Pass passes[] = {
      {"renderTunnel", renderTunnel},
      {"renderDimTunnel", renderDimTunnel},
      {"renderSwirlTunnel", renderSwirlTunnel},
      {"drawTunnelScroll", drawTunnelScroll},
      {"drawDimTunnelScroll", drawDimTunnelScroll},
      {"drawSwirlScroll", drawSwirlScroll},
      {"drawSwirlOverlay", drawSwirlOverlay},
  };
  const SceneParameters parameters[] = {{0, 0, 0, 0, 0},
                                        {201, 9, 320 * 3 + 11, 1500, 4000},
                                        {255, 255, kLastPictureOffset, 8191, 6100}};
  for (const Pass& pass : passes) {
    for (std::uint32_t seed = 0; seed < 3; ++seed) {
      parameters[seed].set();
      for (std::uint32_t i = 0; i < kScreenPixels; ++i) FrameBuffer[i] = patternByte(i, seed + 70);
      const auto start = FrameBuffer;
      pass.run();
      const auto wide = FrameBuffer;
      FrameBuffer = start;
      machine::allowWideLoops(machine::LoopWidth::kPlain);
      pass.run();
      // The wider loops are allowed again before the comparison, because a failed ASSERT_EQ leaves
      // the test at once and would otherwise keep later passes and tests on the plain loops.
      machine::allowWideLoops(machine::LoopWidth::kAvx512);
      for (std::uint32_t i = 0; i < kScreenPixels; ++i) {
        ASSERT_EQ(FrameBuffer[i], wide[i]) << pass.name << " parameters " << seed << " pixel " << i;
      }
    }
  }
}

}  // namespace
}  // namespace vorkel::fx
