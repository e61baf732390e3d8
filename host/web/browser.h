// The page around the web host: the functions of browser.js (the canvas,
// the page's keys, the sound worklet, what the page shows of the run).
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/live/sound_queue.h"

extern "C" {
void vorkel_draw_picture(const std::uint8_t* rgba, int width, int height);
int vorkel_take_key();
std::uint32_t vorkel_sound_rate();
std::uint32_t vorkel_sound_frames_wanted();
void vorkel_play_sound(const std::int16_t* stereo, std::uint32_t frames);
void vorkel_report_show_started();
void vorkel_report_key_wait();
void vorkel_report_video_mode(int mode);
void vorkel_report_live(double frames, double ticks, double queueUnderruns, double showTick, double showSeconds,
                        int paused);
void vorkel_report_landed(double frame, double tick, double seconds, std::uint32_t frameCrc, std::uint32_t paletteCrc);
void vorkel_show_display(int shown);
void vorkel_draw_display(const std::uint32_t* argb, int width, int height);
void vorkel_report_stop(double frame, double tick, double seconds, std::uint32_t frameCrc, std::uint32_t paletteCrc);
void vorkel_report_end(int status);
}

namespace vorkel::host::web {

// A key of the page: its USB HID usage, whether it went down or up, and
// whether it is a held key's repeat.
struct PageKey {
  int usbUsage = 0;
  bool pressed = false;
  bool repeat = false;
};

inline void drawPicture(const std::uint8_t* rgba, int width, int height) { vorkel_draw_picture(rgba, width, height); }

// The next key the page queued; false when there is none.
inline bool takeKey(PageKey& key) {
  const int packed = vorkel_take_key();
  if (packed < 0) return false;
  key = {packed & 0xFFFF, ((packed >> 16) & 1) != 0, ((packed >> 17) & 1) != 0};
  return true;
}

// The AudioContext's rate once it plays, else 0.
inline std::uint32_t soundRate() { return vorkel_sound_rate(); }
// How many frames the worklet needs now to stay at its level.
inline std::size_t soundFramesWanted() { return vorkel_sound_frames_wanted(); }
inline void playSound(const StereoFrame* frames, std::size_t count) {
  static_assert(sizeof(StereoFrame) == 4);
  vorkel_play_sound(reinterpret_cast<const std::int16_t*>(frames), static_cast<std::uint32_t>(count));
}

inline void reportShowStarted() { vorkel_report_show_started(); }
// DOS waits for a key that only the page's keyboard can give.
inline void reportKeyWait() { vorkel_report_key_wait(); }
inline void reportVideoMode(int mode) { vorkel_report_video_mode(mode); }
// The live counts, with the show's tick and time of the frame shown last.
inline void reportLive(std::uint64_t frames, std::uint64_t ticks, std::uint64_t queueUnderruns, std::int64_t showTick,
                       double showSeconds, bool paused) {
  vorkel_report_live(static_cast<double>(frames), static_cast<double>(ticks), static_cast<double>(queueUnderruns),
                     static_cast<double>(showTick), showSeconds, paused ? 1 : 0);
}
// The frame a seek landed on.
inline void reportLanded(std::uint64_t frame, std::int64_t tick, double seconds, std::uint32_t frameCrc,
                         std::uint32_t paletteCrc) {
  vorkel_report_landed(static_cast<double>(frame), static_cast<double>(tick), seconds, frameCrc, paletteCrc);
}
// The on-screen display: shown or hidden, and its picture (ARGB8888).
inline void showDisplay(bool shown) { vorkel_show_display(shown ? 1 : 0); }
inline void drawDisplay(const std::uint32_t* argb, int width, int height) { vorkel_draw_display(argb, width, height); }

}  // namespace vorkel::host::web
