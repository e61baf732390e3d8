// The tall picture that scrolls through the tunnels: the title, credits and
// greetings, bright on black. It is added with saturation over the tunnel,
// so 0 lets the tunnel through and the text's high values read as white
// whatever lies under them.
//
// Where each row is seen follows from the scenes' fixed window path: rows
// 0..113 pass once, in segment 2; rows 221..313 stay on screen through
// segments 3 to 7, as the window swings between tops 114 and 221; rows
// 114..220 come back at the top of the screen each time the window climbs,
// rows 314..420 at its foot each time it sinks; the last stop shows rows
// 245..444 to the end. So the credits go first, the two groups of greetings
// above and below a motto that may be seen over and over, and the farewell
// last: each climb and each descent brings other names.
#include <string_view>

#include "tools/data/content.h"
#include "tools/data/font.h"

namespace vorkel::data {
namespace {

constexpr std::uint8_t kText = 255;
constexpr std::uint8_t kHeading = 246;
constexpr std::uint8_t kSoft = 236;  // still white over most of the tunnel, a touch quieter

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
// keeps their columns aligned.
constexpr Line kLines[] = {
    // Seen once, as segment 2 starts: under the title, who made it.
    {64, 2, kHeading, "- CREDITS -"},
    {84, 1, kText, "CODE ........ NIBBLE    "},
    {94, 1, kText, "GRAPHICS .... QUARK     "},
    {104, 1, kText, "MUSIC ....... SIDEWINDER"},
    // Back at the top of the screen whenever the window climbs.
    {122, 2, kHeading, "- GREETINGS -"},
    {144, 1, kText, "ASTRAL FOUNDRY    BYTE RIDERS   "},
    {155, 1, kText, "CHROME OWLS       DELTA SQUAD   "},
    {166, 1, kText, "ECHO PARK         FRACTAL MONKS "},
    {177, 1, kText, "GLOW WORMS        HEX CULT      "},
    {188, 1, kText, "IRON TRACKERS     JADE RASTER   "},
    {199, 1, kText, "KILOBYTE KIDS     LUNAR MODEM   "},
    // On screen all through segments 3 to 7: large and short.
    {234, 2, kSoft, "EVERY PIXEL"},
    {254, 2, kSoft, "AND EVERY NOTE"},
    {274, 2, kSoft, "MADE BY CODE"},
    // Back at the foot of the screen whenever the window sinks.
    {318, 2, kHeading, "- AND TO -"},
    {340, 1, kText, "MAGNETIC NORTH    NULL POINTER  "},
    {351, 1, kText, "OCTAL ORCHARD     PIXEL PILOTS  "},
    {362, 1, kText, "QUANTUM QUILLS    RASTER REBELS "},
    {373, 1, kText, "TRACKER TRIBE     VECTOR VANDALS"},
    {386, 1, kSoft, "AND EVERYONE WHO CODES FOR FUN"},
    // The last stop.
    {404, 2, kHeading, "SEE YOU AT"},
    {424, 2, kHeading, "THE NEXT PARTY!"},
};

// A row of small diamonds as a divider.
void drawDivider(Canvas& c, int y) {
  for (int x = 24; x < c.width - 24; x += 12)
    for (int k = -2; k <= 2; ++k) {
      const int w = 2 - std::abs(k);
      for (int d = -w; d <= w; ++d) c.set(x + d, y + k, static_cast<std::uint8_t>(kSoft + 20 * (w - std::abs(d))));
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
  drawTitle(c, 8);
  drawDivider(c, 58);
  for (const Line& l : kLines) drawTextCentred(c, l.text, l.y, l.scale, l.value);
  drawDivider(c, 224);
  drawDivider(c, 298);
  drawDivider(c, 440);
  return c;
}

}  // namespace vorkel::data
