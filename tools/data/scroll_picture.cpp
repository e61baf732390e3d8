// The tall picture that scrolls through the tunnels: the title, credits and
// greetings, bright on black. It is added with saturation over the tunnel,
// so 0 lets the tunnel through and the text's high values read as white
// whatever lies under them.
#include <string_view>

#include "tools/data/content.h"
#include "tools/data/font.h"

namespace vorkel::data {
namespace {

constexpr std::uint8_t kText = 255;
constexpr std::uint8_t kHeading = 236;
constexpr std::uint8_t kDim = 150;

// Chrome: bright top, a dark band a little below the middle, bright again.
std::uint8_t chromeBody(double t) {
  const double band = t < 0.55 ? 1.0 - t * 0.9 : 0.45 + (t - 0.55) * 1.1;
  return static_cast<std::uint8_t>(std::clamp(std::lround(140 + 115 * band), 0L, 255L));
}

struct Line {
  int y;
  int scale;
  std::uint8_t value;
  std::string_view text;
};

// Lines of a block share one length (padded with spaces), so that centring
// keeps their columns aligned. The window shows 200 rows; its last stop shows rows 245..444, where the
// closing lines stand still while the tunnel runs on.
constexpr Line kLines[] = {
    {70, 1, kDim, "A DEMO IN 320 X 200 AND 256 COLOURS"},
    {88, 2, kHeading, "- CREDITS -"},
    {110, 1, kText, "CODE ........ NIBBLE    "},
    {122, 1, kText, "GRAPHICS .... QUARK     "},
    {134, 1, kText, "MUSIC ....... SIDEWINDER"},
    {150, 1, kDim, "EVERY PIXEL AND EVERY NOTE"},
    {160, 1, kDim, "IS COMPUTED - NO DATA WAS DRAWN"},
    {184, 2, kHeading, "- GREETINGS -"},
    {206, 1, kText, "ASTRAL FOUNDRY   BYTE RIDERS  "},
    {218, 1, kText, "CHROME OWLS      DELTA SQUAD  "},
    {230, 1, kText, "ECHO PARK        FRACTAL MONKS"},
    {242, 1, kText, "GLOW WORMS       HEX CULT     "},
    {254, 1, kText, "IRON TRACKERS    JADE RASTER  "},
    {266, 1, kText, "KILOBYTE KIDS    LUNAR MODEM  "},
    {278, 1, kText, "MAGNETIC NORTH   NULL POINTER "},
    {296, 1, kDim, "AND EVERYONE WHO STILL CODES"},
    {306, 1, kDim, "FOR THE LOVE OF IT"},
    {338, 2, kHeading, "SEE YOU AT"},
    {358, 2, kHeading, "THE NEXT PARTY!"},
};

// A row of small diamonds as a divider.
void drawDivider(Canvas& c, int y) {
  for (int x = 24; x < c.width - 24; x += 12)
    for (int k = -2; k <= 2; ++k) {
      const int w = 2 - std::abs(k);
      for (int d = -w; d <= w; ++d) c.set(x + d, y + k, static_cast<std::uint8_t>(kDim + 40 * (w - std::abs(d))));
    }
}

void drawTitle(Canvas& c, int y) {
  const BevelStyle style{255, 112, 48, chromeBody};
  constexpr int kScale = 6;
  drawBevelText(c, "VORKEL", (c.width - textWidth("VORKEL", kScale)) / 2, y, kScale, style);
}

}  // namespace

Canvas makeScrollPicture(std::uint64_t /*seed*/) {
  Canvas c(kScreenWidth, kScrollPictureHeight);
  drawTitle(c, 14);
  drawDivider(c, 62);
  for (const Line& l : kLines) drawTextCentred(c, l.text, l.y, l.scale, l.value);
  drawDivider(c, 324);
  drawTitle(c, 388);
  drawDivider(c, 436);
  return c;
}

}  // namespace vorkel::data
