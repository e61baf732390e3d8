// The window of the show (SDL2, on the process's main thread), open from
// the program's first instruction: the text screen while the PC is in text
// mode, the frames that the program's thread hands over in mode 13h, both
// shown at 4:3 (or with square pixels), sharp at any size, in step with
// the display's refresh; the window's keys sent to the keyboard controller
// as set-1 codes; the mouse pointer hidden over the show and in full
// screen; F12 saves what is on screen; Alt+Enter toggles full screen;
// the viewer's keys of the show and the on-screen display (osd.h), drawn
// over the picture only, never into a frame or a screenshot;
// closing the window presses Esc, so the program ends through its own
// shut-down. The window carries the desktop entry's id as its class and the
// icon it is given.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/window/frame_exchange.h"
#include "host/window/window_host.h"

namespace vorkel::host {

struct WindowSettings {
  int scale = 3;       // first size: scale times 320x240 (or 320x200)
  bool aspect = true;  // 4:3; false: square pixels
  bool fullscreen = false;
  std::filesystem::path screenshotDir;  // where F12 saves
  // The window's icon: iconSize x iconSize RGB pixels, three bytes each,
  // rows top to bottom; none when empty.
  std::vector<std::uint8_t> icon;
  int iconSize = 0;
};

// The window's class (X11's WM_CLASS, Wayland's app_id): the desktop
// entry's id, so that docks and window switchers know the window for the
// launcher's.
inline constexpr const char* kWindowClass = VORKEL_APP_ID;

// True when this build has a window at all.
bool windowSupported();

class SdlWindow {
 public:
  SdlWindow();
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Opens the video system and makes the (still hidden) window and its
  // renderer. "" on success, else why no display can be had.
  std::string open(const WindowSettings& settings);

  // The event and drawing loop, until `done` is set: shows the window, draws
  // the text screen or the newest frame of `frames` as the host's video
  // mode says, sends the program's keys to the PC's keyboard through
  // `host`, and the viewer's (pause, step, fast-forward, seek, the
  // on-screen display) to `host` as commands once the show runs.
  void run(WindowHost& host, FrameExchange& frames, const std::atomic<bool>& done);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vorkel::host
