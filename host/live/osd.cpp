/*
 * Turns a status snapshot into text and text into pixels, as two separate steps with no state kept
 * between calls. osdText joins the lines of osdLines and the notice with '\n'; renderOsd splits at
 * that same character, sizes the picture to the longest line and draws the glyphs over a filled
 * background.
 */
#include "host/live/osd.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "machine/vga_font.h"

namespace vorkel::host {

namespace {

// The card as its output tells it: the UltraSound plays 16-bit stereo,
// the Sound Blaster 8-bit mono and the Pro 8-bit stereo.
std::string cardLine(const machine::AudioFormat& f) {
  if (f.frameRate.numerator == 0) return "no sound";
  // Sixteen bits decide first, whatever the channels; the channel count only tells the two 8-bit
  // cards apart.
  const char* card = f.bitsPerSample == 16 ? "UltraSound" : f.channels == 2 ? "Sound Blaster Pro" : "Sound Blaster";
  const double hz = static_cast<double>(f.frameRate.numerator) / static_cast<double>(f.frameRate.denominator);
  char line[96];
  std::snprintf(line, sizeof line, "%s %.0f Hz %u-bit %s", card, hz, static_cast<unsigned>(f.bitsPerSample),
                f.channels == 2 ? "stereo" : "mono");
  return line;
}

}  // namespace

std::string osdLines(const ShowStatus& s, double drawnPerSecond) {
  char line[128];
  std::string text;
  // Truncated, so the remainder goes into the seconds: 75.5 s gives 1 and 15.5, printed as
  // 1:15.50.
  const int minutes = static_cast<int>(s.showSeconds / 60);
  std::snprintf(line, sizeof line, "%d:%05.2f  tick %lld\n", minutes, s.showSeconds - minutes * 60.0,
                static_cast<long long>(s.tick));
  text += line;
  text += s.routine && *s.routine ? s.routine : "(no frame yet)";
  text += "\n";
  std::snprintf(line, sizeof line, "%.1f frames/s drawn\n", drawnPerSecond);
  text += line;
  text += cardLine(s.audio) + "\n";
  std::snprintf(line, sizeof line, "queue %zu/%zu, %llu underruns\n", s.audioQueued, s.audioTarget,
                static_cast<unsigned long long>(s.underruns));
  text += line;
  // The last line carries no '\n': osdText adds one before a notice, and renderOsd would turn a
  // trailing one into an empty row.
  if (s.paused)
    text += "paused";
  else
    std::snprintf(line, sizeof line, "speed %gx", s.speed), text += line;
  return text;
}

std::string osdText(bool displayOn, const ShowStatus& status, double drawnPerSecond, const std::string& notice) {
  std::string text = displayOn ? osdLines(status, drawnPerSecond) : "";
  if (!notice.empty()) text += (text.empty() ? "" : "\n") + notice;
  return text;
}

void renderOsd(const std::string& text, OsdPicture& out) {
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  for (;;) {
    // With no further '\n', substr takes all that is left, so even empty text gives one empty line
    // and a picture one row high.
    const std::size_t nl = rest.find('\n');
    lines.push_back(rest.substr(0, nl));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  std::size_t columns = 0;
  for (std::string_view l : lines) columns = std::max(columns, l.size());
  // With 8x16 cells and a margin of 4, "paused" alone gives 6 * 8 + 8 = 56 by 16 + 8 = 24 pixels.
  out.width = static_cast<int>(columns) * machine::kGlyphWidth + 2 * kOsdMargin;
  out.height = static_cast<int>(lines.size()) * machine::kGlyphHeight + 2 * kOsdMargin;
  out.pixels.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height), kOsdBackground);
  for (std::size_t row = 0; row < lines.size(); ++row) {
    for (std::size_t col = 0; col < lines[row].size(); ++col) {
      const auto c = static_cast<std::uint8_t>(lines[row][col]);
      for (int y = 0; y < machine::kGlyphHeight; ++y) {
        const std::uint8_t bits = machine::glyphRow(c, y);
        for (int x = 0; x < machine::kGlyphWidth; ++x) {
          // The highest bit is the leftmost pixel; clear bits keep the background.
          if (!(bits & (0x80 >> x))) continue;
          const int px = kOsdMargin + static_cast<int>(col) * machine::kGlyphWidth + x;
          const int py = kOsdMargin + static_cast<int>(row) * machine::kGlyphHeight + y;
          out.pixels[static_cast<std::size_t>(py) * static_cast<std::size_t>(out.width) +
                     static_cast<std::size_t>(px)] = kOsdInk;
        }
      }
    }
  }
}

}  // namespace vorkel::host
