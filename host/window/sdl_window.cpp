#include "host/window/sdl_window.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <utility>
#include <vector>

#include "host/frame_pixels.h"
#include "host/live/osd.h"
#include "host/live/viewer_keys.h"
#include "host/set1_keys.h"
#include "host/window/display_geometry.h"
#include "host/window/screenshot.h"
#include "host/window/text_exchange.h"
#include "machine/text_mode.h"

#ifdef VORKEL_HAVE_SDL
#include <SDL.h>
#endif

namespace vorkel::host {

#ifndef VORKEL_HAVE_SDL

bool windowSupported() { return false; }
struct SdlWindow::State {};
SdlWindow::SdlWindow() = default;
SdlWindow::~SdlWindow() = default;
std::string SdlWindow::open(const WindowSettings&) { return "this build has no window (SDL2 was not found)"; }
void SdlWindow::run(WindowHost&, FrameExchange&, const std::atomic<bool>&) {}

#else

// SDL's scancodes are the USB HID usages that the set-1 table is keyed by.
static_assert(SDL_SCANCODE_A == usb_key::kA && SDL_SCANCODE_RETURN == usb_key::kEnter &&
              SDL_SCANCODE_ESCAPE == usb_key::kEscape && SDL_SCANCODE_F12 == usb_key::kF12 &&
              SDL_SCANCODE_PRINTSCREEN == usb_key::kPrintScreen && SDL_SCANCODE_PAUSE == usb_key::kPause &&
              SDL_SCANCODE_UP == usb_key::kUp && SDL_SCANCODE_P == usb_key::kP && SDL_SCANCODE_TAB == usb_key::kTab &&
              SDL_SCANCODE_PERIOD == usb_key::kPeriod && SDL_SCANCODE_F1 == usb_key::kF1 &&
              SDL_SCANCODE_HOME == usb_key::kHome && SDL_SCANCODE_LEFT == usb_key::kLeft &&
              SDL_SCANCODE_RIGHT == usb_key::kRight && SDL_SCANCODE_KP_ENTER == usb_key::kKeypadEnter &&
              SDL_SCANCODE_LCTRL == usb_key::kLeftCtrl && SDL_SCANCODE_RGUI == usb_key::kRightGui);

bool windowSupported() { return true; }

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kIdleWaitMs = 2;            // event wait between frames
constexpr int kDefaultRefreshHz = 60;     // when the display does not say
constexpr double kPresentSpacing = 0.75;  // of a refresh: the least time between two presents
constexpr int kFallbackMaxTexture = 8192;
// The VGA's blinking in text mode: the cursor changes every 8 frames of its
// 70 Hz refresh, blinking characters every 16.
constexpr int kVgaRefreshHz = 70;
constexpr int kCursorBlinkFrames = 8;
constexpr int kCharacterBlinkFrames = 16;

// SDL's drivers for the display servers that the environment names, in
// SDL's own order of preference.
std::string displayServers() {
  std::string list;
  for (auto [variable, driver] : {std::pair{"DISPLAY", "x11"}, std::pair{"WAYLAND_DISPLAY", "wayland"}}) {
    const char* v = std::getenv(variable);
    if (!v || !*v) continue;
    if (!list.empty()) list += ",";
    list += driver;
  }
  return list;
}

// A path as the viewer knows it: the home folder as "~".
std::string homeShortened(const std::filesystem::path& path) {
  const char* home = std::getenv("HOME");
  std::string p = path.string();
  if (!home || *home != '/') return p;
  std::string h = home;
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  if (p.size() <= h.size() || p.compare(0, h.size(), h) != 0 || p[h.size()] != '/') return p;
  std::string shortened = "~";
  shortened.append(p, h.size());
  return shortened;
}

}  // namespace

struct SdlWindow::State {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* frame = nullptr;      // 320x200, nearest
  SDL_Texture* text = nullptr;       // 720x400, nearest
  SDL_Texture* prescaled = nullptr;  // whole multiple of the source, linear
  Size prescaledSize;
  bool targets = false;  // render targets available
  int maxTexture = kFallbackMaxTexture;
  WindowSettings settings;
  bool videoOpen = false;
  bool shown = false;
  bool dirty = true;
  bool haveFrame = false;
  bool swallowed[SDL_NUM_SCANCODES] = {};
  Clock::time_point lastPresent{};
  std::vector<std::uint32_t> colours = std::vector<std::uint32_t>(kFramePixels);
  // The text screen: its cells as last taken, its picture in DAC indices
  // and in colours, and the blink phases it was drawn with.
  bool showingText = true;
  TextScreen textScreen;
  std::uint64_t textSeen = 0;
  std::vector<std::uint8_t> textIndices = std::vector<std::uint8_t>(machine::kTextPixels);
  std::vector<std::uint32_t> textColours = std::vector<std::uint32_t>(machine::kTextPixels);
  int blinkPhase = -1;
  Clock::time_point started = Clock::now();
  bool pointerHidden = false;
  // The on-screen display: its texture, its text as last drawn, and the
  // frames drawn per second.
  bool osdShown = false;
  SDL_Texture* osd = nullptr;
  OsdPicture osdPicture;
  std::string osdDrawn;  // empty: nothing shown
  Clock::time_point osdUpdated{};
  std::uint64_t framesDrawn = 0, framesAtSecond = 0;
  Clock::time_point secondStarted = Clock::now();
  double drawnPerSecond = 0;
  // The newest of the viewer's notices, and until when it is shown.
  std::uint64_t noticeSeen = 0;
  std::string notice;
  Clock::time_point noticeUntil{};

  ~State() {
    if (osd) SDL_DestroyTexture(osd);
    if (prescaled) SDL_DestroyTexture(prescaled);
    if (text) SDL_DestroyTexture(text);
    if (frame) SDL_DestroyTexture(frame);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    // Last out: everything SDL started for the window and the sound (its
    // D-Bus connection among them) ends here.
    if (videoOpen) SDL_Quit();
  }

  Clock::duration presentSpacing() const {
    SDL_DisplayMode mode{};
    int hz = kDefaultRefreshHz;
    if (SDL_GetWindowDisplayMode(window, &mode) == 0 && mode.refresh_rate > 0) hz = mode.refresh_rate;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kPresentSpacing / hz));
  }

  Size outputSize() const {
    Size s;
    if (SDL_GetRendererOutputSize(renderer, &s.w, &s.h) != 0) SDL_GetWindowSize(window, &s.w, &s.h);
    return s;
  }

  void uploadFrame(const ShownFrame& f) {
    const PaletteColours lut = paletteColours(f.palette);
    for (std::size_t i = 0; i < kFramePixels; ++i) colours[i] = lut[f.pixels[i]];
    SDL_UpdateTexture(frame, nullptr, colours.data(), kFrameWidth * 4);
    haveFrame = true;
  }

  // The text screen drawn anew when its cells or a blink phase changed.
  void updateText(const TextExchange& exchange) {
    const bool changed = exchange.takeNewer(textSeen, textScreen);
    const auto frames = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count() *
                        kVgaRefreshHz / 1000;
    const int phase = static_cast<int>((frames / kCursorBlinkFrames) % 4);  // cursor: bit 0, characters: bit 1
    if (!changed && phase == blinkPhase) return;
    blinkPhase = phase;
    const bool cursorOn = (frames / kCursorBlinkFrames) % 2 == 0;
    const bool blinkOn = (frames / kCharacterBlinkFrames) % 2 == 0;
    machine::renderTextScreen(textScreen.cells, textScreen.cursor, cursorOn, blinkOn, textIndices);
    const PaletteColours lut = paletteColours(textScreen.palette);
    for (std::size_t i = 0; i < machine::kTextPixels; ++i) textColours[i] = lut[textIndices[i]];
    SDL_UpdateTexture(text, nullptr, textColours.data(), machine::kTextPixelWidth * 4);
    dirty = true;
  }

  // The texture of the whole-number step, remade when the picture's size
  // needs another multiple.
  bool preparePrescaled(Size picture, Size source) {
    if (!targets) return false;
    const Size want = prescaleSize(picture, source, maxTexture);
    if (prescaled && want == prescaledSize) return true;
    if (prescaled) SDL_DestroyTexture(prescaled);
    prescaled = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, want.w, want.h);
    if (!prescaled) {
      targets = false;
      return false;
    }
    SDL_SetTextureScaleMode(prescaled, SDL_ScaleModeLinear);
    prescaledSize = want;
    return true;
  }

  void draw() {
    const Size out = outputSize();
    const Rect r = pictureRect(out, settings.aspect);
    const SDL_Rect dst{r.x, r.y, r.w, r.h};
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_Texture* source = showingText ? text : (haveFrame ? frame : nullptr);
    const Size sourceSize = showingText ? Size{machine::kTextPixelWidth, machine::kTextPixelHeight}
                                        : Size{kFrameWidth, kFrameHeight};
    if (source) {
      if (preparePrescaled({r.w, r.h}, sourceSize)) {
        SDL_SetRenderTarget(renderer, prescaled);
        SDL_RenderCopy(renderer, source, nullptr, nullptr);
        SDL_SetRenderTarget(renderer, nullptr);
        SDL_RenderCopy(renderer, prescaled, nullptr, &dst);
      } else {
        SDL_RenderCopy(renderer, source, nullptr, &dst);  // no render targets: nearest all the way
      }
    }
    if (!osdDrawn.empty() && osd) drawOsd(r);
    SDL_RenderPresent(renderer);  // waits for the refresh where vsync works
    lastPresent = Clock::now();
    dirty = false;
    if (!showingText) ++framesDrawn;
  }

  // Over the picture's top left corner, at a whole multiple of the font
  // that keeps it within a third of the picture's width.
  void drawOsd(const Rect& picture) {
    const int scale = std::max(1, picture.w / (3 * osdPicture.width));
    const SDL_Rect at{picture.x + scale * 4, picture.y + scale * 4, osdPicture.width * scale,
                      osdPicture.height * scale};
    SDL_RenderCopy(renderer, osd, nullptr, &at);
  }

  // The display's text from the host's state and the newest notice,
  // redrawn when it changed, at most ten times a second (at once when a
  // notice comes or goes).
  void updateOsd(const WindowHost& host) {
    const Clock::time_point now = Clock::now();
    if (now - secondStarted >= std::chrono::seconds(1)) {
      drawnPerSecond = static_cast<double>(framesDrawn - framesAtSecond) /
                       std::chrono::duration<double>(now - secondStarted).count();
      framesAtSecond = framesDrawn;
      secondStarted = now;
    }
    if (host.notices().takeNewer(noticeSeen, notice)) {
      noticeUntil = now + kNoticeShown;
      osdUpdated = {};
    }
    if (!notice.empty() && now >= noticeUntil) {
      notice.clear();
      osdUpdated = {};
    }
    if (!osdShown && notice.empty()) {
      if (!osdDrawn.empty()) dirty = true;
      osdDrawn.clear();
      return;
    }
    if (now - osdUpdated < std::chrono::milliseconds(100)) return;
    osdUpdated = now;
    const std::string lines = osdText(osdShown, host.status(), drawnPerSecond, notice);
    if (lines == osdDrawn && osd) return;
    osdDrawn = lines;
    renderOsd(lines, osdPicture);
    if (osd) {
      int w = 0, h = 0;
      SDL_QueryTexture(osd, nullptr, nullptr, &w, &h);
      if (w != osdPicture.width || h != osdPicture.height) {
        SDL_DestroyTexture(osd);
        osd = nullptr;
      }
    }
    if (!osd) {
      osd = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, osdPicture.width,
                              osdPicture.height);
      if (!osd) return;
      SDL_SetTextureBlendMode(osd, SDL_BLENDMODE_BLEND);
      SDL_SetTextureScaleMode(osd, SDL_ScaleModeNearest);
    }
    SDL_UpdateTexture(osd, nullptr, osdPicture.pixels.data(), osdPicture.width * 4);
    dirty = true;
  }

  // The icon the settings hold; a window without one keeps the system's.
  void setIcon() {
    const int n = settings.iconSize;
    if (n <= 0 || settings.icon.size() != static_cast<std::size_t>(n) * static_cast<std::size_t>(n) * 3) return;
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(settings.icon.data(), n, n, 24, n * 3,
                                                           SDL_PIXELFORMAT_RGB24);
    if (!icon) return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
  }

  void toggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    dirty = true;
  }

  // The pointer is out of the way over the show and in full screen; over
  // the text screen in a window it stays.
  void hidePointerWhere(bool picture) {
    const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    const bool hide = picture || full;
    if (hide == pointerHidden) return;
    pointerHidden = hide;
    SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
  }

  // F12: the pictures saved, and the viewer told so on standard error and
  // in the window.
  void saveScreenshot(const FrameExchange& frames, WindowHost& host) {
    const auto tell = [&host](const std::string& line, std::string news) {
      std::fprintf(stderr, "vorkel: %s\n", line.c_str());
      host.notices().post(std::move(news));
    };
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    if (settings.screenshotDir.empty()) {
      tell("screenshot not saved: no folder for it (set HOME or give --screenshot-dir)",
           "screenshot not saved:\nno folder for it");
      return;
    }
    if (showingText) {
      const ScreenshotFiles files = host::saveTextScreenshot(settings.screenshotDir, local, textIndices,
                                                             textScreen.palette);
      if (files.error.empty())
        tell("text screen saved as " + files.exact.string(), "saved " + homeShortened(files.exact));
      else
        tell("screenshot failed: " + files.error, "screenshot failed:\n" + files.error);
      return;
    }
    const ShownFrame& f = frames.current();
    const ScreenshotFiles files = host::saveScreenshot(settings.screenshotDir, local, f.pixels, f.palette);
    if (files.error.empty())
      tell("frame " + std::to_string(f.index) + " saved as " + files.exact.string() + " and " + files.wide.string(),
           "saved " + homeShortened(files.exact) + "\nand its 1600x1200 copy");
    else
      tell("screenshot failed: " + files.error, "screenshot failed:\n" + files.error);
  }

  static void send(WindowHost& host, const Set1Bytes& codes) {
    for (std::uint8_t i = 0; i < codes.length; ++i) host.sendKeyByte(codes.bytes[i]);
  }

  // The viewer's keys of the show; true when `sc` is one of them.
  bool viewerKey(SDL_Scancode sc, bool repeat, WindowHost& host) {
    const std::optional<ViewerKey> k = viewerKeyOf(sc);
    if (!k) return false;
    switch (*k) {
      case ViewerKey::kPause:
        if (!repeat) host.command(ViewerCommand::kTogglePause);
        break;
      case ViewerKey::kStep: host.command(ViewerCommand::kStep); break;  // held, it steps on
      case ViewerKey::kFastForward: host.setFastForward(true); break;
      case ViewerKey::kSeekBack:
        if (!repeat) host.command(ViewerCommand::kSeekBack);
        break;
      case ViewerKey::kSeekForward:
        if (!repeat) host.command(ViewerCommand::kSeekForward);
        break;
      case ViewerKey::kSeekHome:
        if (!repeat) host.command(ViewerCommand::kSeekHome);
        break;
      case ViewerKey::kDisplay:
        if (!repeat) {
          osdShown = !osdShown;
          osdUpdated = {};
          dirty = true;
        }
        break;
    }
    return true;
  }

  void key(const SDL_KeyboardEvent& e, const FrameExchange& frames, WindowHost& host) {
    const SDL_Scancode sc = e.keysym.scancode;
    if (sc < 0 || sc >= SDL_NUM_SCANCODES) return;
    const bool down = e.type == SDL_KEYDOWN;
    // The host's own keys: Alt+Enter and F12 do not reach the program; the
    // viewer's keys neither, once the show runs (during the sound dialog
    // they are the dialog's).
    if (down) {
      const bool enter = sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER;
      if (enter && (e.keysym.mod & KMOD_ALT)) {
        swallowed[sc] = true;
        if (!e.repeat) toggleFullscreen();
        return;
      }
      if (sc == SDL_SCANCODE_F12) {
        swallowed[sc] = true;
        if (!e.repeat && shown) saveScreenshot(frames, host);
        return;
      }
      if (!showingText && host.showRunning() && viewerKey(sc, e.repeat != 0, host)) {
        swallowed[sc] = true;
        return;
      }
    } else if (swallowed[sc]) {
      swallowed[sc] = false;
      if (sc == SDL_SCANCODE_TAB) host.setFastForward(false);
      return;
    }
    // Esc ends the show: a paused one goes on to see it.
    if (down && sc == SDL_SCANCODE_ESCAPE) host.command(ViewerCommand::kResume);
    // A held key repeats its make code, as a PC keyboard does.
    send(host, set1Codes(sc, down));
  }

  void showOrHide(bool wanted) {
    if (wanted == shown) return;
    shown = wanted;
    if (wanted) {
      SDL_ShowWindow(window);
      SDL_RaiseWindow(window);
      dirty = true;
    } else {
      SDL_HideWindow(window);
    }
  }
};

SdlWindow::SdlWindow() : state_(std::make_unique<State>()) {}
SdlWindow::~SdlWindow() = default;

std::string SdlWindow::open(const WindowSettings& settings) {
  State& s = *state_;
  s.settings = settings;
  // Ctrl+C stays the terminal's: SDL turning it into a quit event would
  // leave a program in its sound dialog without a way out.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // SDL falls back on drivers that draw into memory only (offscreen,
  // dummy); for the show they are no display. So only the display servers
  // the environment names are tried, or without one the console's own
  // graphics (KMSDRM). A driver named in SDL_VIDEODRIVER is taken as asked.
  const char* named = std::getenv("SDL_VIDEODRIVER");
  const bool driverNamed = named && *named;
  const std::string servers = displayServers();
  if (!driverNamed) SDL_SetHint(SDL_HINT_VIDEODRIVER, servers.empty() ? "KMSDRM" : servers.c_str());
  // SDL 2 takes the window's class from these variables only, when its
  // video starts (else from the program's file name); one the user set
  // stays.
  ::setenv("SDL_VIDEO_X11_WMCLASS", kWindowClass, 0);
  ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", kWindowClass, 0);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    return driverNamed || !servers.empty() ? SDL_GetError() : "neither DISPLAY nor WAYLAND_DISPLAY is set";
  s.videoOpen = true;
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (!driverNamed && (driver == "offscreen" || driver == "dummy"))
    return "no display server could be reached, only SDL's " + driver + " driver";
  const Size size = initialWindowSize(settings.scale, settings.aspect);
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  s.window = SDL_CreateWindow("vorkel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h, flags);
  if (!s.window) return SDL_GetError();
  s.setIcon();
  s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!s.renderer) s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
  if (!s.renderer) return SDL_GetError();
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(s.renderer, &info) == 0) {
    s.targets = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
    const int limit = std::min(info.max_texture_width > 0 ? info.max_texture_width : kFallbackMaxTexture,
                               info.max_texture_height > 0 ? info.max_texture_height : kFallbackMaxTexture);
    s.maxTexture = limit;
  }
  s.frame = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, kFrameWidth,
                              kFrameHeight);
  if (!s.frame) return SDL_GetError();
  SDL_SetTextureScaleMode(s.frame, SDL_ScaleModeNearest);
  s.text = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, machine::kTextPixelWidth,
                             machine::kTextPixelHeight);
  if (!s.text) return SDL_GetError();
  SDL_SetTextureScaleMode(s.text, SDL_ScaleModeNearest);
  return "";
}

void SdlWindow::run(WindowHost& host, FrameExchange& frames, const std::atomic<bool>& done) {
  State& s = *state_;
  const auto escape = set1Codes(usb_key::kEscape, true);
  const auto escapeUp = set1Codes(usb_key::kEscape, false);
  s.showOrHide(true);
  while (!done.load(std::memory_order_acquire)) {
    SDL_Event e;
    bool got = SDL_WaitEventTimeout(&e, kIdleWaitMs) != 0;
    while (got) {
      switch (e.type) {
        case SDL_QUIT:
          // Closing the window is Esc: the program ends through its own
          // shut-down (a paused show goes on to see it).
          host.command(ViewerCommand::kResume);
          State::send(host, escape);
          State::send(host, escapeUp);
          break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
          if (s.shown) s.key(e.key, frames, host);
          break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            s.dirty = true;
          break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET: s.dirty = true; break;
        default: break;
      }
      got = SDL_PollEvent(&e) != 0;
    }
    const bool picture = host.pictureWanted();
    if (picture == s.showingText) {
      s.showingText = !picture;
      s.dirty = true;
    }
    s.hidePointerWhere(picture);
    if (s.showingText) s.updateText(host.textScreen());
    if (const ShownFrame* f = frames.takeNewest()) {
      // A frame that comes in text mode is kept for mode 13h.
      s.uploadFrame(*f);
      if (!s.showingText) s.dirty = true;
    }
    s.updateOsd(host);
    // Where vsync works the present waits for the refresh; where it does
    // not, presents are kept apart by most of a refresh all the same.
    // A paused show's frozen frame is drawn again as the window needs it.
    if (s.dirty && Clock::now() - s.lastPresent >= s.presentSpacing()) s.draw();
  }
  s.showOrHide(false);
}

#endif

}  // namespace vorkel::host
