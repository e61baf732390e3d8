// The on-screen display of a window: a few lines on the show's state (F1),
// and the viewer's notices below them for a few seconds, drawn by the host
// with the PC's own 8x16 font (machine/vga_font.h) as a picture of its own
// that goes over the shown picture only, never into a frame, a screenshot
// or a recording.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "host/live/show_status.h"

namespace vorkel::host {

// Light text on a half-dark box, so it reads over any picture.
struct OsdPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // ARGB8888, width * height
};

constexpr std::uint32_t kOsdInk = 0xFFFFFF60;         // yellow-white text
constexpr std::uint32_t kOsdBackground = 0xA0000000;  // black, 5/8 opaque
constexpr int kOsdMargin = 4;                         // pixels round the text

// The display's lines: show time, tick and the frame routine (the show's
// segment), frames drawn per second, the card and its rate, the sound
// queue and its underruns, paused or the speed.
std::string osdLines(const ShowStatus& status, double drawnPerSecond);

// How long a notice (ViewerNotices) stays on the display.
inline constexpr std::chrono::milliseconds kNoticeShown{4000};

// The display's text: the show's lines when the display is on, then the
// notice while it is shown; empty when there is neither.
std::string osdText(bool displayOn, const ShowStatus& status, double drawnPerSecond, const std::string& notice);

// The lines (split at '\n') as a picture: one 8x16 cell per character.
void renderOsd(const std::string& text, OsdPicture& out);

}  // namespace vorkel::host
