// The whole-image operations on FrameBuffer, presentation with its frame
// notes, and the palette upload with its guard against the timer's upload.
#include <gtest/gtest.h>

#include <algorithm>

#include "fx/frame_buffer.h"
#include "tests/fx_fixture.h"

namespace vorkel::fx {
namespace {

using testing::FxTest;
using testing::patternByte;

// The eight named cases sit around the limit: 128 + 127 = 255 just fits, while 128 + 128 = 256 is
// the first sum that must be cut. They give a readable message, and the loop below settles the
// rest.
TEST(SaturatingAdd, LimitsEverySumTo255) {
  struct Case {
    int a, b, sum;
  };
  for (const Case& c : {Case{200, 100, 255}, Case{255, 0, 255}, Case{250, 10, 255}, Case{128, 127, 255},
                        Case{128, 128, 255}, Case{0, 0, 0}, Case{100, 100, 200}, Case{1, 254, 255}}) {
    EXPECT_EQ(saturatingAdd(static_cast<std::uint8_t>(c.a), static_cast<std::uint8_t>(c.b)), c.sum)
        << c.a << " + " << c.b;
  }
  // Goes through all 65536 pairs of bytes. The counters are ints because a byte counter would wrap
  // at 256 and never end the loop.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      ASSERT_EQ(saturatingAdd(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)), std::min(a + b, 255));
    }
  }
}

// The inherited set-up leaves the resources unfilled, so a test here writes what it reads or calls
// fillAllResources itself.
class FrameBufferTest : public FxTest {};

// The ramp repeats every 256 pixels, so the 64000 pixels hold each byte value 250 times and the
// division is checked for all of them.
TEST_F(FrameBufferTest, FadeKeepsAnEighthOfEveryPixel) {
  for (std::uint32_t i = 0; i < kScreenPixels; ++i) FrameBuffer[i] = static_cast<std::uint8_t>(i);
  fadeFrame();
  for (std::uint32_t i = 0; i < kScreenPixels; ++i) ASSERT_EQ(FrameBuffer[i], (i & 0xFF) / 8) << "pixel " << i;
  // The named cases, at the two ends of the frame.
  struct Case {
    std::uint8_t before, after;
  };
  // Both ends are written again before each fade, because the fade before it has already shrunk
  // them. Division rounds down, so 7 goes straight to 0.
  for (const Case& c : {Case{255, 31}, Case{8, 1}, Case{7, 0}}) {
    FrameBuffer.front() = c.before;
    FrameBuffer.back() = c.before;
    fadeFrame();
    EXPECT_EQ(FrameBuffer.front(), c.after);
    EXPECT_EQ(FrameBuffer.back(), c.after);
  }
}

TEST_F(FrameBufferTest, HalfOverlayAddsHalfOfEachOverlayByteWithSaturation) {
  auto overlay = wholeResource(resources::Overlay);
  struct Case {
    std::uint32_t pixel;
    std::uint8_t before, overlay, after;
  };
  // The overlay byte is halved, rounding down, before it is added: 1 becomes 0 and leaves 10 as it
  // was, and 9 becomes 4, so 3 turns into 7. Pixels 5 and 6 stand at the limit, with 128 + 127 =
  // 255 and 127 + 127 = 254.
  const Case cases[] = {
      {0, 0, 255, 127},   {1, 10, 1, 10},     {2, 10, 2, 11},     {3, 200, 255, 255},
      {4, 128, 255, 255}, {5, 128, 254, 255}, {6, 127, 254, 254}, {kScreenPixels - 1, 3, 9, 7},
  };
  std::fill(overlay.begin(), overlay.end(), std::uint8_t{0});
  for (const Case& c : cases) {
    FrameBuffer[c.pixel] = c.before;
    overlay[c.pixel] = c.overlay;
  }
  // No case touches this pixel, so its overlay byte is still the 0 written by the fill.
  FrameBuffer[1000] = 77;
  addHalfOverlay();
  for (const Case& c : cases) EXPECT_EQ(FrameBuffer[c.pixel], c.after) << "pixel " << c.pixel;
  EXPECT_EQ(FrameBuffer[1000], 77) << "an Overlay byte of 0 adds nothing";
}

TEST_F(FrameBufferTest, StampMaskReplacesPixelsOnlyWhereTheOverlayIsSet) {
  auto overlay = wholeResource(resources::Overlay);
  for (std::uint32_t i = 0; i < kScreenPixels; ++i) {
    overlay[i] = (i % 3 == 0) ? 0 : patternByte(i, 1);
    FrameBuffer[i] = patternByte(i, 2);
  }
  // The smallest non-zero byte must count as set just as 255 does.
  overlay[1] = 1;
  overlay.back() = 255;
  stampMask();
  for (std::uint32_t i = 0; i < kScreenPixels; ++i) {
    // The old pixel is computed again from its seed, since stampMask has written over the frame.
    // The test on the overlay byte also covers places where the pattern itself came out as 0.
    const std::uint8_t expected = overlay[i] != 0 ? overlay[i] : patternByte(i, 2);
    ASSERT_EQ(FrameBuffer[i], expected) << "pixel " << i;
  }
  EXPECT_EQ(FrameBuffer[1], 1);
}

TEST_F(FrameBufferTest, ScrollPictureWindowShowsTwoHundredRowsFromTheOffset) {
  auto picture = pixels(resources::ScrollPicture, kScrollPicturePixels);
  for (std::uint32_t i = 0; i < picture.size(); ++i) picture[i] = patternByte(i, 3);
  struct Case {
    std::uint32_t offset, firstRow;
  };
  // Offsets count pixels, and a row has 320 of them: 640 / 320 gives row 2, and row 245 is offset
  // 78400.
  for (const Case& c : {Case{0, 0}, Case{640, 2}, Case{kLastPictureOffset, 245}}) {
    // The picture is added to what the frame holds, so only a cleared frame makes the sum equal to
    // the picture byte.
    std::fill(FrameBuffer.begin(), FrameBuffer.end(), std::uint8_t{0});
    pictureOffset = c.offset;
    addScrollPicture();
    for (std::uint32_t i = 0; i < kScreenPixels; ++i) {
      ASSERT_EQ(FrameBuffer[i], picture[c.firstRow * 320 + i]) << "offset " << c.offset << " pixel " << i;
    }
  }
  // The last window ends with the picture's last row.
  EXPECT_EQ(FrameBuffer.back(), picture.back());
  // Added, not copied, and limited to 255.
  std::fill(FrameBuffer.begin(), FrameBuffer.end(), std::uint8_t{20});
  // Over a frame of 20, 250 gives 270 and is limited to 255, while 100 gives 120.
  picture[0] = 250;
  picture[1] = 100;
  pictureOffset = 0;
  addScrollPicture();
  EXPECT_EQ(FrameBuffer[0], 255);
  EXPECT_EQ(FrameBuffer[1], 120);
}

TEST_F(FrameBufferTest, SetPaletteWritesAllEntriesFromEntryZero) {
  fillAllResources();
  // Leave the DAC's write index in the middle of an entry elsewhere.
  platform::outb(0x3C8, 77);
  // Two of the three components of entry 77 are written, so the DAC now waits for the third. An
  // upload that did not select entry 0 first would put its bytes in the wrong entries.
  platform::outb(0x3C9, 1);
  platform::outb(0x3C9, 2);
  setPalette(picturePalette(resources::PictureB));
  EXPECT_EQ(dac(), asDac(palette(resources::PictureB)));
}

TEST_F(FrameBufferTest, SetPaletteLeavesTheInterruptFlagAsItFoundIt) {
  fillAllResources();
  // Both states are needed: code that simply ended with sti would pass the enabled case and fail
  // only the disabled one.
  for (bool enabled : {false, true}) {
    enabled ? platform::sti() : platform::cli();
    setPalette(picturePalette(resources::PictureA));
    EXPECT_EQ(platform::interruptsEnabled(), enabled);
  }
}

// A tick whose handler uploads the ScrollPicture palette comes in while the
// main loop uploads another palette. The main loop's upload must finish
// first; the tick is taken right after it and uploads its palette whole.
TEST_F(FrameBufferTest, TimerUploadNeverSplitsAMainLoopUpload) {
  fillAllResources();
  timeline::hookTimer();
  const machine::VirtualTime tick = pc().pit().nextEventTime();
  pc().advanceTo(tick - 300 * machine::kNsPerMicrosecond);  // the upload takes 769 port accesses
  timeline::tickCount = 1194;                               // the next tick begins segment 2
  // If interrupts were off here, setPalette would leave them off and the pending tick would not be
  // taken by the time of the checks.
  ASSERT_TRUE(platform::interruptsEnabled());
  setPalette(picturePalette(resources::PictureA));
  EXPECT_EQ(timeline::tickCount, 1195u) << "the tick must be delayed, not lost";
  // If the tick had cut in, the rest of the PictureA upload would have followed it and left a
  // mixture. A whole ScrollPicture palette shows that the tick's upload came last.
  EXPECT_EQ(dac(), asDac(palette(resources::ScrollPicture)));
  timeline::unhookTimer();
}

TEST_F(FrameBufferTest, PresentCopiesTheFrameAndNotesTheTickAndParameters) {
  for (std::uint32_t i = 0; i < kScreenPixels; ++i) FrameBuffer[i] = patternByte(i, 4);
  // Every value is different, so a note that carried the wrong variable would show up.
  timeline::tickCount = 1234;
  panoramaOffset = 894;
  scrollU = 201;
  scrollV = 7;
  pictureOffset = 36480;
  zoomPhase = 5117;
  rotationAngle = 4214;
  present("frameSomething");
  ASSERT_EQ(host_.frames.size(), 1u);
  const testing::PresentedFrame& f = host_.frames.front();
  EXPECT_EQ(f.routine, "frameSomething");
  // The order is checked on this list because the values map sorts its keys by name.
  EXPECT_EQ(f.valueNames, (std::vector<std::string>{"tick", "panoramaOffset", "scrollU", "scrollV", "pictureOffset",
                                                    "zoomPhase", "rotationAngle"}));
  EXPECT_EQ(f.values.at("tick"), 1234);
  EXPECT_EQ(f.values.at("panoramaOffset"), 894);
  EXPECT_EQ(f.values.at("scrollU"), 201);
  EXPECT_EQ(f.values.at("scrollV"), 7);
  EXPECT_EQ(f.values.at("pictureOffset"), 36480);
  EXPECT_EQ(f.values.at("zoomPhase"), 5117);
  EXPECT_EQ(f.values.at("rotationAngle"), 4214);
  // This compares only as many bytes as f.pixels holds, and an empty vector would pass, so the
  // size check after it is needed too.
  EXPECT_TRUE(std::equal(f.pixels.begin(), f.pixels.end(), FrameBuffer.begin()));
  EXPECT_EQ(f.pixels.size(), kScreenPixels);
}

}  // namespace
}  // namespace vorkel::fx
