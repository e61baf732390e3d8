// The window's on-screen display: its lines from the show's state, and
// their picture drawn with the PC's own font.
#include <gtest/gtest.h>

#include "host/osd.h"
#include "machine/vga_font.h"

namespace vorkel::host {
namespace {

TEST(OnScreenDisplay, LinesTellTheShowsState) {
  ShowStatus s;
  // 72.5 seconds is one minute and 12.50 seconds, so the first line must carry the minute over and
  // keep two decimals.
  s.showSeconds = 72.5;
  s.tick = 2175;
  s.routine = "framePictureB";
  s.audio = machine::AudioFormat{{22222, 1}, 1, 8};
  s.audioQueued = 3000;
  s.audioTarget = 3968;
  s.underruns = 2;
  s.speed = 4;
  EXPECT_EQ(osdLines(s, 59.94),
            "1:12.50  tick 2175\nframePictureB\n59.9 frames/s drawn\nSound Blaster 22222 Hz 8-bit mono\n"
            "queue 3000/3968, 2 underruns\nspeed 4x");
  // The pause is told by the last line, with no newline after it.
  s.paused = true;
  s.audio = machine::AudioFormat{{38588, 1}, 2, 16};
  const std::string paused = osdLines(s, 60);
  EXPECT_NE(paused.find("UltraSound 38588 Hz 16-bit stereo\n"), std::string::npos) << paused;
  EXPECT_TRUE(paused.ends_with("\npaused")) << paused;
  // Zero rate, channels and bits together stand for a show without sound.
  s.audio = machine::AudioFormat{{0, 1}, 0, 0};
  EXPECT_NE(osdLines(s, 60).find("\nno sound\n"), std::string::npos);
}

TEST(OnScreenDisplay, PictureIsTheFontsGlyphsOnAHalfDarkBox) {
  OsdPicture p;
  renderOsd("Ab\nt", p);
  // The longer line, "Ab", sets the width at two cells; the two lines set the height.
  ASSERT_EQ(p.width, 2 * machine::kGlyphWidth + 2 * kOsdMargin);
  ASSERT_EQ(p.height, 2 * machine::kGlyphHeight + 2 * kOsdMargin);
  // The second line is one cell short, so a blank fills its place in the expected picture.
  const char cells[2][2] = {{'A', 'b'}, {'t', ' '}};
  int ink = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const int cx = x - kOsdMargin, cy = y - kOsdMargin;
      bool set = false;
      if (cx >= 0 && cy >= 0 && cx < 2 * machine::kGlyphWidth && cy < 2 * machine::kGlyphHeight) {
        const char c = cells[cy / machine::kGlyphHeight][cx / machine::kGlyphWidth];
        // Bit 0x80 is a glyph's leftmost column, so column 3 is tested with 0x10.
        set = (machine::glyphRow(static_cast<std::uint8_t>(c), cy % machine::kGlyphHeight) &
               (0x80 >> (cx % machine::kGlyphWidth))) != 0;
      }
      ASSERT_EQ(p.pixels[static_cast<std::size_t>(y * p.width + x)], set ? kOsdInk : kOsdBackground) << x << "," << y;
      ink += set;
    }
  // Without this floor, a font of blank glyphs would match an empty box and pass.
  EXPECT_GT(ink, 40);
}

}  // namespace
}  // namespace vorkel::host
