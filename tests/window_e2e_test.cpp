// `vorkel` in a window, under Xvfb: the real program with scripted dialog
// keys, its window grabbed from the X server and compared with the frame
// buffer's colours through the palette; F12's files against the frame that
// the data file's panorama gives; the show ended by closing the window or
// by Esc; the viewer's keys (pause, step, seek, fast-forward, the
// on-screen display) against the window's trace and an uninterrupted
// headless run. Skipped where Xvfb, xdotool or ImageMagick's import is
// missing.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "host/live/osd.h"
#include "host/window/sdl_window.h"
#include "machine/vga.h"
#include "resources/resources.h"
#include "tests/data_fixture.h"
#include "tests/show_fixture.h"
#include "tools/data/icon.h"

// Last: Xlib's macros (None, Bool, Status) would spoil the headers above.
#include <X11/Xlib.h>

namespace vorkel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::readFile;
using testing::runCommand;

constexpr int kPanoramaWidth = 1280;
const std::string kProgress = " Initializing player...\r\n";
constexpr int kPanoramaRowStep = 7;  // the test panorama: pixel (x, y) = x + 7y

// The fixture's data file with a panorama whose rows differ, so a frame
// shows where each of its rows came from.
void writeDataFile(const fs::path& path) {
  std::vector<std::uint8_t> file = vorkel::testing::fixtureDataFile();
  const std::size_t pixels = resources::kResourceOffsets[resources::Panorama] + 768;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < kPanoramaWidth; ++x)
      file[pixels + static_cast<std::size_t>(y) * kPanoramaWidth + x] = static_cast<std::uint8_t>(x +
                                                                                                  kPanoramaRowStep * y);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

// The fixture panorama's palette: component byte i is i mod 64.
std::uint8_t panoramaPaletteByte(int i) { return machine::expandDacComponent(static_cast<std::uint8_t>(i % 64)); }

pid_t spawn(const std::vector<std::string>& args, const fs::path& cwd, const std::vector<std::string>& env,
            const fs::path& out, const fs::path& err, int keepFd = -1) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(97);
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, STDIN_FILENO);
  ::dup2(out.empty() ? null : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
  ::dup2(err.empty() ? null : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
  for (int fd = 3; fd < 256; ++fd)
    if (fd != keepFd) ::close(fd);
  for (const std::string& e : env) {
    const std::size_t eq = e.find('=');
    if (eq == std::string::npos)
      ::unsetenv(e.c_str());
    else
      ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(98);
}

// Waits up to `seconds` for the child; its exit status, or -1.
int waitFor(pid_t pid, double seconds) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < until) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

// Asks the window to close as a window manager does (WM_DELETE_WINDOW).
// libX11 is opened at run time, so the test needs no link flags of its own.
bool closeWindow(const std::string& display, unsigned long window) {
  void* x11 = ::dlopen("libX11.so.6", RTLD_NOW);
  if (!x11) return false;
  auto openDisplay = reinterpret_cast<Display* (*)(const char*)>(::dlsym(x11, "XOpenDisplay"));
  auto internAtom = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(::dlsym(x11, "XInternAtom"));
  auto sendEvent = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(::dlsym(x11, "XSendEvent"));
  auto flush = reinterpret_cast<int (*)(Display*)>(::dlsym(x11, "XFlush"));
  auto closeDisplay = reinterpret_cast<int (*)(Display*)>(::dlsym(x11, "XCloseDisplay"));
  bool sent = false;
  if (openDisplay && internAtom && sendEvent && flush && closeDisplay) {
    if (Display* d = openDisplay(display.c_str())) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = window;
      e.xclient.message_type = internAtom(d, "WM_PROTOCOLS", False);
      e.xclient.format = 32;
      e.xclient.data.l[0] = static_cast<long>(internAtom(d, "WM_DELETE_WINDOW", False));
      e.xclient.data.l[1] = CurrentTime;
      sent = sendEvent(d, window, False, NoEventMask, &e) != 0;
      flush(d);
      closeDisplay(d);
    }
  }
  ::dlclose(x11);
  return sent;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!host::windowSupported()) GTEST_SKIP() << "this build has no window";
    for (const char* tool : {"Xvfb", "xdotool", "import"})
      if (!vorkel::testing::haveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    dir_ = fs::temp_directory_path() / ("vorkel-window-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "drive");
    writeDataFile(dir_ / "drive" / "vorkel.dll");
    startXvfb();
  }
  void TearDown() override {
    if (xvfb_ > 0) {
      ::kill(xvfb_, SIGTERM);
      ::waitpid(xvfb_, nullptr, 0);
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void startXvfb() {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // -noreset: an X server resets itself whenever its last client leaves,
    // and refuses connections while it does; between two runs of vorkel, or
    // when an xdotool call ends just as vorkel connects, SDL would then find
    // no display and vorkel would record instead of opening its window.
    xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1700x1300x24", "-nolisten", "tcp",
                   "-noreset"},
                  "", {}, "", "", fds[1]);
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_ = ":" + number;
  }

  std::string x(const std::string& command) {
    return runCommand("DISPLAY=" + display_ + " " + command + " 2>/dev/null").out;
  }

  // The id of the visible vorkel window, once there is one.
  unsigned long waitForWindow(double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
      const std::string id = x("xdotool search --onlyvisible --name '^vorkel$'");
      if (!id.empty()) return std::stoul(id);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }

  std::string grab(unsigned long window) { return x("import -window " + std::to_string(window) + " -depth 8 rgb:-"); }

  // Waits for the n-th screenshot line on vorkel's standard error; the two
  // file names in it.
  std::optional<std::pair<fs::path, fs::path>> waitForScreenshot(const fs::path& err, int n) {
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < until) {
      const std::string text = readFile(err);
      std::size_t at = 0;
      for (int i = 0; i < n && at != std::string::npos; ++i) {
        at = text.find(" saved as ", at);
        if (at != std::string::npos && i < n - 1) at += 1;
      }
      const std::size_t end = at == std::string::npos ? at : text.find('\n', at);
      if (end != std::string::npos) {
        const std::string names = text.substr(at + 10, end - at - 10);
        const std::size_t sep = names.find(" and ");
        if (sep != std::string::npos) return std::pair{fs::path(names.substr(0, sep)), fs::path(names.substr(sep + 5))};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  // Waits until the program has printed its third progress line: the mode
  // switch to 13h and the first frames follow at once.
  bool waitForShow(const fs::path& out) {
    const auto until = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < until) {
      const std::string text = readFile(out);
      std::size_t lines = 0;
      for (std::size_t at = text.find(kProgress); at != std::string::npos; at = text.find(kProgress, at + 1)) ++lines;
      if (lines == 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::vector<std::string> environment(std::vector<std::string> extra = {}) const {
    std::vector<std::string> env = {"DISPLAY=" + display_,
                                    "VORKEL_DATA_FILE=",
                                    "ULTRASND",
                                    "WAYLAND_DISPLAY",
                                    "SDL_AUDIODRIVER=dummy",
                                    "SDL_VIDEODRIVER",
                                    "SDL_VIDEO_X11_WMCLASS",
                                    "SDL_VIDEO_WAYLAND_WMCLASS",
                                    "XDG_PICTURES_DIR=" + (dir_ / "pictures").string(),
                                    "ASAN_OPTIONS=detect_leaks=0"};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  fs::path dir_;
  pid_t xvfb_ = -1;
  std::string display_;
};

std::uint32_t rgbAt(const std::string& rgb, int width, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
  return (std::uint32_t{static_cast<std::uint8_t>(rgb[at])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(rgb[at + 1])} << 8) | static_cast<std::uint8_t>(rgb[at + 2]);
}

// Pixels of the display's ink (kOsdInk): no frame or text screen has this
// colour, since the DAC's 6-bit components never widen to 60h.
int inkIn(const std::string& rgb, int width, int height) {
  int ink = 0;
  for (int y = 0; y < height; ++y)
    for (int wx = 0; wx < width; ++wx) ink += rgbAt(rgb, width, wx, y) == (host::kOsdInk & 0xFFFFFF);
  return ink;
}

TEST_F(WindowTest, WindowShowsTheFrameThroughThePaletteAndEndsCleanly) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int width, height;           // the window's first size
    int resizeW, resizeH;        // then resized to this, if not 0
    int picX, picY, picW, picH;  // where the picture is then
    bool closeIt;                // end by closing the window, else by Esc
  };
  const Case cases[] = {
      {"4:3", {"--scale", "5"}, 1600, 1200, 0, 0, 0, 0, 1600, 1200, true},
      {"square pixels", {"--no-aspect", "--scale", "2"}, 640, 400, 0, 0, 0, 0, 640, 400, false},
      // A square window: bars above and below, pixels 3.125 wide and 3.75
      // tall, the middle of each its exact colour.
      {"resized", {"--scale", "3"}, 960, 720, 1000, 1000, 0, 125, 1000, 750, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
    std::vector<std::string> args = {VORKEL_BUILD_DIR "/vorkel", "--keys", "q", "--fps", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // One frame a second: a grab, F12 and a second grab fall on the same
    // frame most of the time; a try where they do not is made again.
    // In a sanitizer build the leak check stays off for this child: SDL's
    // D-Bus connection and the libraries it loads and unloads keep a few
    // allocations to the end, which are none of ours.
    const pid_t vorkel = spawn(args, dir_ / "drive",
                               {"DISPLAY=" + display_, "VORKEL_DATA_FILE=", "ULTRASND", "WAYLAND_DISPLAY",
                                "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER",
                                "XDG_PICTURES_DIR=" + (dir_ / "pictures").string(), "ASAN_OPTIONS=detect_leaks=0"},
                               out, err);
    const unsigned long window = waitForWindow(15);
    ASSERT_NE(window, 0u) << readFile(err);
    EXPECT_NE(x("xdotool getwindowgeometry " + std::to_string(window))
                  .find("Geometry: " + std::to_string(c.width) + "x" + std::to_string(c.height)),
              std::string::npos);
    int width = c.width, height = c.height;
    if (c.resizeW) {
      x("xdotool windowsize --sync " + std::to_string(window) + " " + std::to_string(c.resizeW) + " " +
        std::to_string(c.resizeH));
      width = c.resizeW;
      height = c.resizeH;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // for the window to redraw at its new size
    }
    // The window is there from the start, on the text screen: F12 is for
    // the show's frames, so they are waited for.
    ASSERT_TRUE(waitForShow(out)) << readFile(err);
    x("xdotool windowfocus --sync " + std::to_string(window));

    std::string shown;
    std::optional<std::pair<fs::path, fs::path>> files;
    for (int attempt = 1; attempt <= 10 && shown.empty(); ++attempt) {
      // The picture is compared without F12's notice: one from a try
      // before goes first.
      std::string before = grab(window);
      for (const auto until = Clock::now() + host::kNoticeShown + std::chrono::seconds(3);
           inkIn(before, width, height) != 0 && Clock::now() < until;)
        before = grab(window);
      x("xdotool key F12");
      files = waitForScreenshot(err, attempt);
      ASSERT_TRUE(files) << readFile(err);
      // Still the same frame: the lower half as it was (the notice is in
      // the top left corner).
      const std::string after = grab(window);
      const std::size_t half = static_cast<std::size_t>(width) * (height / 2) * 3;
      if (after.size() == before.size() && after.compare(half, std::string::npos, before, half, std::string::npos) == 0)
        shown = before;
    }
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(width) * height * 3);
    EXPECT_EQ(inkIn(shown, width, height), 0);

    // F12's exact file: the panorama's frame with the panorama's palette.
    const auto exact = vorkel::testing::readPng(files->first);
    ASSERT_TRUE(exact);
    ASSERT_TRUE(exact->indexed);
    ASSERT_EQ(exact->width, 320);
    ASSERT_EQ(exact->height, 200);
    ASSERT_EQ(exact->palette.size(), 768u);
    for (int i = 0; i < 768; ++i) ASSERT_EQ(exact->palette[i], panoramaPaletteByte(i)) << i;
    const int offset = exact->pixels[0];  // how far the panorama has scrolled, mod 256
    for (int y = 0; y < 200; ++y)
      for (int px = 0; px < 320; ++px)
        ASSERT_EQ(exact->pixels[y * 320 + px], static_cast<std::uint8_t>(px + offset + kPanoramaRowStep * y))
            << px << "," << y;

    auto colour = [&](int px, int py) {
      const int e = exact->pixels[py * 320 + px];
      return (std::uint32_t{exact->palette[e * 3]} << 16) | (std::uint32_t{exact->palette[e * 3 + 1]} << 8) |
             exact->palette[e * 3 + 2];
    };
    // Black around the picture.
    for (int y = 0; y < height; ++y) {
      for (int wx = 0; wx < width; ++wx) {
        if (wx < c.picX || wx >= c.picX + c.picW || y < c.picY || y >= c.picY + c.picH) {
          ASSERT_EQ(rgbAt(shown, width, wx, y), 0u) << wx << "," << y;
        }
      }
    }
    if (c.picW % 320 == 0 && c.picH % 200 == 0) {
      // A whole multiple: every frame pixel a whole block of its colour.
      const int sx = c.picW / 320, sy = c.picH / 200;
      for (int y = 0; y < c.picH; ++y)
        for (int wx = 0; wx < c.picW; ++wx)
          ASSERT_EQ(rgbAt(shown, width, c.picX + wx, c.picY + y), colour(wx / sx, y / sy)) << wx << "," << y;
    } else {
      // Any other size: the middle of every frame pixel is its colour.
      for (int py = 0; py < 200; ++py)
        for (int px = 0; px < 320; ++px) {
          const int wx = c.picX + static_cast<int>((px + 0.5) * c.picW / 320);
          const int wy = c.picY + static_cast<int>((py + 0.5) * c.picH / 200);
          ASSERT_EQ(rgbAt(shown, width, wx, wy), colour(px, py)) << px << "," << py;
        }
    }

    // F12's 4:3 copy.
    const auto wide = vorkel::testing::readPng(files->second);
    ASSERT_TRUE(wide);
    ASSERT_EQ(wide->width, 1600);
    ASSERT_EQ(wide->height, 1200);
    const std::string wideRgb(wide->pixels.begin(), wide->pixels.end());
    for (int y = 0; y < 1200; y += 3)
      for (int wx = 0; wx < 1600; wx += 3) ASSERT_EQ(rgbAt(wideRgb, 1600, wx, y), colour(wx / 5, y / 6));

    if (c.closeIt)
      ASSERT_TRUE(closeWindow(display_, window));
    else
      x("xdotool key Escape");
    EXPECT_EQ(waitFor(vorkel, 15), 0) << readFile(err);
    EXPECT_EQ(readFile(out),
              "\r\n Ding ding bramwip ding.\r\nWhat soundcard do you have?\r\n1] Sound Blaster\r\n2] Gravis "
              "Ultrasound\r\n3] Sound Blaster Pro\r\nQ] No sound\r\n Initializing player...\r\n Initializing "
              "player...\r\n Initializing player...\r\n");
    for (const auto& e : fs::directory_iterator(dir_ / "drive"))
      if (e.path().extension() == ".png") fs::remove(e.path());
  }
}

// --wav in a window run: the card's own output, as it played.
TEST_F(WindowTest, WavCapturesTheCardsOutput) {
  const fs::path wav = dir_ / "show.wav", err = dir_ / "stderr";
  const pid_t vorkel = spawn({VORKEL_BUILD_DIR "/vorkel", "--wav", wav.string(), "--quit-after", "1.5"}, dir_ / "drive",
                             {"DISPLAY=" + display_, "VORKEL_DATA_FILE=", "ULTRASND=240,1,1,11,7", "WAYLAND_DISPLAY",
                              "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER",
                              "XDG_PICTURES_DIR=" + (dir_ / "pictures").string(), "ASAN_OPTIONS=detect_leaks=0"},
                             "", err);
  ASSERT_EQ(waitFor(vorkel, 20), 0) << readFile(err);
  const std::string bytes = readFile(wav);
  ASSERT_GE(bytes.size(), 44u);
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]) | (static_cast<std::uint8_t>(bytes[at + 1]) << 8);
  };
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(u16(at)) | (static_cast<std::uint32_t>(u16(at + 2)) << 16);
  };
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(u16(22), 2);  // the UltraSound: 16-bit stereo
  EXPECT_EQ(u16(34), 16);
  // The show ran 1.5 seconds of virtual time, which a window keeps with
  // the host's clock; the card played through most of it.
  const double seconds = static_cast<double>(u32(40)) / (u32(24) * 4.0);
  EXPECT_GT(seconds, 1.0);
  EXPECT_EQ(u32(40) + 44, bytes.size());
}

// The window is there from the program's first instruction: the dialog on
// the PC's text screen at 4:3, answered with the window's own keys (stdin
// is /dev/null), then the show, then its end.
TEST_F(WindowTest, TheDialogIsOnTheTextScreenAndTheWindowsKeysAnswerIt) {
  const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
  const pid_t vorkel = spawn({VORKEL_BUILD_DIR "/vorkel", "--quit-after", "1"}, dir_ / "drive", environment(), out,
                             err);
  const unsigned long window = waitForWindow(15);
  ASSERT_NE(window, 0u) << readFile(err);
  EXPECT_NE(x("xdotool getwindowgeometry " + std::to_string(window)).find("Geometry: 960x720"), std::string::npos);
  // The 720x400 screen fills the 960x720 window: a text row is 28.8
  // window rows tall, a column 12 window columns wide. Light grey ink
  // counts, whatever the filtering did to its edges.
  auto inkIn = [](const std::string& rgb, int row, int lastColumn) {
    int ink = 0;
    for (int y = static_cast<int>(row * 28.8) + 1; y < static_cast<int>((row + 1) * 28.8) - 1; ++y)
      for (int wx = 0; wx < 960; ++wx) {
        const std::uint32_t c = rgbAt(rgb, 960, wx, y);
        const bool grey = (c >> 16) > 0x60 && ((c >> 8) & 0xFF) > 0x60 && (c & 0xFF) > 0x60;
        if (grey && wx >= (lastColumn + 1) * 12) return -1;  // ink where the line has no characters
        ink += grey;
      }
    return ink;
  };
  // Lengths of the greeting and the menu's lines.
  const int lastColumn[] = {-1, 23, 26, 15, 19, 19, 10};
  std::string shown;
  bool textThere = false;
  for (const auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until && !textThere;) {
    shown = grab(window);
    textThere = shown.size() == 960u * 720 * 3 && inkIn(shown, 6, 10) > 0;
    if (!textThere) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(textThere) << readFile(err);
  EXPECT_EQ(inkIn(shown, 0, -1), 0);
  for (int row = 1; row < 7; ++row) EXPECT_GT(inkIn(shown, row, lastColumn[row]), 50) << row;
  for (int row = 8; row < 25; ++row) EXPECT_EQ(inkIn(shown, row, -1), 0) << row;

  x("xdotool windowfocus --sync " + std::to_string(window));
  x("xdotool key q");
  EXPECT_EQ(waitFor(vorkel, 30), 0) << readFile(err);
  const std::string greetingAndMenu =
      "\r\n Ding ding bramwip ding.\r\nWhat soundcard do you have?\r\n1] Sound Blaster\r\n2] Gravis Ultrasound\r\n"
      "3] Sound Blaster Pro\r\nQ] No sound\r\n";
  EXPECT_EQ(readFile(out), greetingAndMenu + kProgress + kProgress + kProgress);
  EXPECT_EQ(readFile(err), "");
}

// The host's sound device is opened only for a card that plays; one that
// cannot be had gives one line of ours, and the sound library's own
// complaints (here libasound's, with a configuration that does not exist)
// never reach the terminal.
TEST_F(WindowTest, SoundIsOpenedOnlyForACardAndAMissingDeviceGivesOneLineOfOurs) {
  struct Case {
    const char* keys;
    int lines;
  };
  for (const Case& c : {Case{"q", 0}, Case{"142", 1}}) {
    SCOPED_TRACE(c.keys);
    const fs::path err = dir_ / "stderr";
    const pid_t vorkel = spawn({VORKEL_BUILD_DIR "/vorkel", "--keys", c.keys, "--quit-after", "0.5"}, dir_ / "drive",
                               environment({"SDL_AUDIODRIVER=alsa",
                                            "ALSA_CONFIG_PATH=" + (dir_ / "no-such-alsa.conf").string()}),
                               "", err);
    ASSERT_EQ(waitFor(vorkel, 20), 0) << readFile(err);
    const std::string text = readFile(err);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.lines) << text;
    if (c.lines) {
      EXPECT_EQ(text.rfind("vorkel: the show plays without sound: ", 0), 0u) << text;
    }
  }
}

// The user's config file sets the first window size and answers the dialog.
TEST_F(WindowTest, ConfigFileSetsTheWindowAndTheDialog) {
  const fs::path home = dir_ / "config", out = dir_ / "stdout", err = dir_ / "stderr";
  fs::create_directories(home / "vorkel");
  std::ofstream(home / "vorkel" / "vorkel.conf") << "[vorkel]\nscale = 4\nkeys = 142\nno-sb = false\n";
  const pid_t vorkel = spawn({VORKEL_BUILD_DIR "/vorkel", "--fps", "1"}, dir_ / "drive",
                             {"DISPLAY=" + display_, "XDG_CONFIG_HOME=" + home.string(),
                              "VORKEL_DATA_FILE=", "ULTRASND", "WAYLAND_DISPLAY", "SDL_AUDIODRIVER=dummy",
                              "SDL_VIDEODRIVER", "ASAN_OPTIONS=detect_leaks=0"},
                             out, err);
  const unsigned long window = waitForWindow(15);
  ASSERT_NE(window, 0u) << readFile(err);
  EXPECT_NE(x("xdotool getwindowgeometry " + std::to_string(window)).find("Geometry: 1280x960"), std::string::npos);
  x("xdotool windowfocus --sync " + std::to_string(window));
  x("xdotool key Escape");
  EXPECT_EQ(waitFor(vorkel, 15), 0) << readFile(err);
  // Sound Blaster, IRQ 7, port 220h: the menus were answered, the player started.
  const std::string dialog = readFile(out);
  EXPECT_NE(dialog.find("Choose IRQ"), std::string::npos) << dialog;
  EXPECT_NE(dialog.find("Choose I/O port"), std::string::npos) << dialog;
  EXPECT_TRUE(dialog.ends_with(" Initializing player...\r\n")) << dialog;
}

// ---- the viewer's keys -----------------------------------------------------

// One line of a trace's frames.jsonl; host is the window trace's hostTime.
struct TracedFrame {
  std::uint64_t frame = 0;
  double time = 0, host = 0;
  std::int64_t tick = 0;
  std::string line;  // without hostTime, to compare with a headless run's
};

double numberAfter(const std::string& line, const std::string& key) {
  const std::size_t at = line.find("\"" + key + "\":");
  return at == std::string::npos ? NAN : std::stod(line.substr(at + key.size() + 3));
}

std::vector<TracedFrame> readTrace(const fs::path& dir) {
  std::vector<TracedFrame> frames;
  std::ifstream in(dir / "frames.jsonl");
  for (std::string line; std::getline(in, line);) {
    TracedFrame f;
    f.frame = static_cast<std::uint64_t>(numberAfter(line, "frame"));
    f.time = numberAfter(line, "time");
    f.tick = static_cast<std::int64_t>(numberAfter(line, "tick"));
    f.host = numberAfter(line, "hostTime");
    const std::size_t host = line.find(",\"hostTime\":");
    f.line = host == std::string::npos ? line : line.substr(0, host) + "}";
    frames.push_back(f);
  }
  return frames;
}

// Frame number i of a trace's frames.bin (or palettes.bin with 768 bytes).
std::string tracedBytes(const fs::path& file, std::size_t i, std::size_t size) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(i * size));
  std::string bytes(size, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  return in ? bytes : "";
}

// The sound of `live` against `reference`, a whole run's WAV: where the
// first 16 KB of it lie in the reference (its data bytes), and the first
// byte that differs from there (npos: none). Only the first `upTo` bytes of
// `live` count.
struct SoundMatch {
  std::size_t at = std::string::npos, differs = std::string::npos, compared = 0;
};
SoundMatch matchSound(const std::string& live, const std::string& reference, std::size_t frameBytes, std::size_t upTo) {
  SoundMatch m;
  const std::string a = live.substr(44, upTo), b = reference.substr(44);
  if (a.size() < 16384) return m;
  m.at = b.find(a.substr(0, 16384));
  if (m.at == std::string::npos || m.at % frameBytes != 0) return m;
  std::size_t i = 0;
  while (i < a.size() && m.at + i < b.size() && a[i] == b[m.at + i]) ++i;
  if (i < a.size()) m.differs = i;
  m.compared = i;
  return m;
}

class WindowViewerTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped()) return;
    // The show's own data file: its music and pictures.
    fs::create_directories(dir_ / "show");
    fs::copy_file(VORKEL_BUILD_DIR "/vorkel.dll", dir_ / "show" / "vorkel.dll");
  }

  // vorkel in the window, its trace into dir_/name; stdout and stderr there too.
  pid_t window(const std::string& name, std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), VORKEL_BUILD_DIR "/vorkel");
    env.push_back("VORKEL_WINDOW_TRACE=" + (dir_ / name).string());
    env.push_back("VORKEL_STATS=1");
    return spawn(args, dir_ / "show", environment(env), dir_ / (name + ".out"), dir_ / (name + ".err"));
  }

  // An uninterrupted run on the virtual clock, traced into dir_/name.
  void headless(const std::string& name, std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), {VORKEL_BUILD_DIR "/vorkel", "--trace", (dir_ / name).string()});
    const pid_t pid = spawn(args, dir_ / "show", environment(std::move(env)), "", dir_ / (name + ".err"));
    ASSERT_EQ(waitFor(pid, 120), 0) << readFile(dir_ / (name + ".err"));
  }

  // Waits for the window and for the show's first frames; focuses it.
  unsigned long showRunning(const std::string& name) {
    const unsigned long id = waitForWindow(30);
    if (id == 0 || !waitForShow(dir_ / (name + ".out"))) return 0;
    x("xdotool windowfocus --sync " + std::to_string(id));
    return id;
  }

  // "N of M timer ticks taken" from VORKEL_STATS: both numbers.
  std::pair<long, long> ticks(const std::string& name) {
    const std::string err = readFile(dir_ / (name + ".err"));
    const std::size_t at = err.find(" frames; ");
    if (at == std::string::npos) return {-1, -2};
    long taken = 0, raised = 0;
    std::sscanf(err.c_str() + at, " frames; %ld of %ld", &taken, &raised);
    return {taken, raised};
  }

  // The frame F12 saved, from the line on stderr, and its exact PNG's
  // pixels (empty if there is none).
  std::pair<std::uint64_t, std::string> screenshot(const std::string& name) {
    const std::string err = readFile(dir_ / (name + ".err"));
    const std::size_t saved = err.find("vorkel: frame ");
    if (saved == std::string::npos) return {0, ""};
    const std::size_t as = err.find(" saved as ", saved), and_ = err.find(" and ", saved);
    const auto png = vorkel::testing::readPng(err.substr(as + 10, and_ - as - 10));
    if (!png || !png->indexed) return {0, ""};
    return {std::stoull(err.substr(saved + 14)), std::string(png->pixels.begin(), png->pixels.end())};
  }

  static void pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }
};

// P at some seconds of show, 2 s of pause, P again: the frames' host times
// have the 2 s gap, their show times none; F12 during the pause saves the
// frame shown before it; every timer tick is taken.
TEST_F(WindowViewerTest, PauseStopsTheShowsClockAndF12TakesTheFrozenFrame) {
  const pid_t vorkel = window("w", {"--keys", "142", "--quit-after", "6"});
  ASSERT_NE(showRunning("w"), 0u) << readFile(dir_ / "w.err");
  pause(1.5);
  x("xdotool key p");
  pause(0.5);
  x("xdotool key F12");
  pause(1.5);
  x("xdotool key p");
  ASSERT_EQ(waitFor(vorkel, 60), 0) << readFile(dir_ / "w.err");

  const std::vector<TracedFrame> frames = readTrace(dir_ / "w");
  ASSERT_GT(frames.size(), 100u);
  std::size_t gap = 1;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    if (frames[i].host - frames[i - 1].host > frames[gap].host - frames[gap - 1].host) gap = i;
    // A late host (a loaded machine) may make the show jump, never by
    // anything like the pause.
    EXPECT_LT(frames[i].time - frames[i - 1].time, 1.0) << frames[i].line;
  }
  EXPECT_GT(frames[gap].host - frames[gap - 1].host, 1.8);
  EXPECT_LT(frames[gap].time - frames[gap - 1].time, 0.05) << frames[gap].line;
  EXPECT_GE(frames.back().time, 5.9);

  const auto [frame, pixels] = screenshot("w");
  EXPECT_EQ(frame, frames[gap - 1].frame);
  EXPECT_EQ(pixels, tracedBytes(dir_ / "w" / "frames.bin", gap - 1, 64000));
  const auto [taken, raised] = ticks("w");
  EXPECT_EQ(taken, raised);
  EXPECT_GE(taken, 6 * 30 - 2);
}

// Paused, each . runs the machine to its next frame: three frames come
// one slot apart in show time while the host's time goes by between them;
// P on a paused show is the viewer's, and the show goes on after it.
TEST_F(WindowViewerTest, FrameStepWhilePausedDrawsTheNextFrameEachTime) {
  const pid_t vorkel = window("w", {"--keys", "q", "--quit-after", "5"});
  ASSERT_NE(showRunning("w"), 0u) << readFile(dir_ / "w.err");
  x("xdotool key p");
  for (int i = 0; i < 3; ++i) {
    pause(1.0);
    x("xdotool key period");
  }
  pause(1.0);
  x("xdotool key p");
  ASSERT_EQ(waitFor(vorkel, 60), 0) << readFile(dir_ / "w.err");
  const std::vector<TracedFrame> frames = readTrace(dir_ / "w");
  // The frames that came long after the one before in the host's time but
  // in the next frame slot in the show's (at most a slot later; less when
  // the one before was drawn late in its slot): three steps and the
  // resumption. A host that stalled would have made the show jump instead.
  std::vector<std::size_t> stepped;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const double step = frames[i].time - frames[i - 1].time;
    if (frames[i].host - frames[i - 1].host > 0.7 && step > 0 && step < 1.0 / 70 + 0.004) stepped.push_back(i);
  }
  ASSERT_EQ(stepped.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(frames[stepped[k]].frame, frames[stepped[k] - 1].frame + 1);
  EXPECT_EQ(frames[stepped[3]].frame, frames[stepped[0]].frame + 3);
  EXPECT_GE(frames.back().time, 4.9);
}

// --start-at 40: the first frame shown is the uninterrupted run's first
// frame at 40 s, tick and pixels and palette, on both kinds of card, and
// the card's sound from there is the uninterrupted run's sound.
TEST_F(WindowViewerTest, StartAtShowsTheUninterruptedRunsFrameAndPlaysItsSound) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::string ultrasnd;
    std::size_t frameBytes;
  };
  const Case cases[] = {{"Sound Blaster", {"--keys", "142"}, "ULTRASND", 1},
                        {"UltraSound", {}, "ULTRASND=240,1,1,11,7", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> ref = c.keys, live = c.keys;
    ref.insert(ref.end(), {"--trace-from", "39.9", "--trace-to", "40.2", "--quit-after", "43", "--wav",
                           (dir_ / "ref.wav").string()});
    headless("ref", ref, {c.ultrasnd});
    live.insert(live.end(), {"--start-at", "40", "--quit-after", "42", "--wav", (dir_ / "live.wav").string()});
    const pid_t vorkel = window("live", live, {c.ultrasnd});
    ASSERT_EQ(waitFor(vorkel, 60), 0) << readFile(dir_ / "live.err");

    const std::vector<TracedFrame> reference = readTrace(dir_ / "ref"), shown = readTrace(dir_ / "live");
    ASSERT_FALSE(shown.empty());
    std::size_t at = 0;
    while (at < reference.size() && reference[at].time < 40) ++at;
    ASSERT_LT(at, reference.size());
    EXPECT_EQ(shown[0].line, reference[at].line);
    EXPECT_EQ(tracedBytes(dir_ / "live" / "frames.bin", 0, 64000), tracedBytes(dir_ / "ref" / "frames.bin", at, 64000));
    EXPECT_EQ(tracedBytes(dir_ / "live" / "palettes.bin", 0, 768), tracedBytes(dir_ / "ref" / "palettes.bin", at, 768));
    EXPECT_NEAR(shown.back().time, 42, 0.1);

    // The sound up to shortly before the Esc at 42 s, where the live run
    // stops its card and the uninterrupted one plays on.
    const std::string heard = readFile(dir_ / "live.wav");
    ASSERT_GT(heard.size(), 44u);
    const std::uint32_t rate = static_cast<std::uint8_t>(heard[24]) | static_cast<std::uint8_t>(heard[25]) << 8 |
                               static_cast<std::uint8_t>(heard[26]) << 16;
    const std::size_t upTo = static_cast<std::size_t>(1.9 * rate) * c.frameBytes;
    const SoundMatch m = matchSound(heard, readFile(dir_ / "ref.wav"), c.frameBytes, upTo);
    ASSERT_NE(m.at, std::string::npos);
    EXPECT_EQ(m.differs, std::string::npos) << "of " << m.compared;
    EXPECT_EQ(m.compared, upTo);
    const auto [taken, raised] = ticks("live");
    EXPECT_EQ(taken, raised);
    for (const char* f : {"ref", "live"}) fs::remove_all(dir_ / f);
  }
}

// The dialog answered in the window with P (a key of the dialog's there:
// any key but 1 to 3 is no sound); then Right, Right, Left, Home: the show
// moves by 5 s each, then to its start, every frame it lands on is the
// uninterrupted run's frame there (the re-runs took the P again), and the
// dialog was printed once.
TEST_F(WindowViewerTest, LeftRightAndHomeSeek) {
  headless("ref", {"--keys", "p", "--quit-after", "16", "--trace-to", "15"});
  const pid_t vorkel = window("w", {"--quit-after", "30"});
  const unsigned long id = waitForWindow(30);
  ASSERT_NE(id, 0u) << readFile(dir_ / "w.err");
  const std::string menu = "Q] No sound\r\n";
  for (const auto until = Clock::now() + std::chrono::seconds(30);
       Clock::now() < until && readFile(dir_ / "w.out").find(menu) == std::string::npos;)
    pause(0.05);
  x("xdotool windowfocus --sync " + std::to_string(id));
  x("xdotool key p");
  ASSERT_TRUE(waitForShow(dir_ / "w.out")) << readFile(dir_ / "w.err");
  for (const char* key : {"Right", "Right", "Left", "Home"}) {
    pause(1.0);
    x(std::string("xdotool key ") + key);
  }
  pause(1.0);
  x("xdotool key Escape");
  ASSERT_EQ(waitFor(vorkel, 60), 0) << readFile(dir_ / "w.err");

  const std::vector<TracedFrame> reference = readTrace(dir_ / "ref"), shown = readTrace(dir_ / "w");
  std::vector<double> jumps;
  for (std::size_t i = 1; i < shown.size(); ++i) {
    const double step = shown[i].time - shown[i - 1].time;
    if (std::abs(step) > 2.5) {  // a seek, not a late host
      jumps.push_back(step);
      // Where it landed: the first frame at or after the target, exactly
      // as the uninterrupted run drew it.
      const double target = shown[i - 1].time + (step > 0 ? 5 : -5);
      if (jumps.size() < 4) {
        EXPECT_GE(shown[i].time, target - 1e-6) << shown[i].line;
        EXPECT_LT(shown[i].time, target + 0.03) << shown[i].line;
      }
      ASSERT_LT(shown[i].frame, reference.size() + reference[0].frame);
      EXPECT_EQ(shown[i].line, reference[shown[i].frame - reference[0].frame].line);
    }
  }
  ASSERT_EQ(jumps.size(), 4u);
  EXPECT_NEAR(jumps[0], 5, 0.1);
  EXPECT_NEAR(jumps[1], 5, 0.1);
  EXPECT_NEAR(jumps[2], -5, 0.1);
  EXPECT_LT(jumps[3], -5);
  // Home: the show's first frame.
  const auto home = std::find_if(shown.begin() + 1, shown.end(), [&](const TracedFrame& f) {
    return &f != &shown.front() && f.time < (&f - 1)->time - 5;
  });
  ASSERT_NE(home, shown.end());
  EXPECT_EQ(home->line, reference[0].line);
  const std::string out = readFile(dir_ / "w.out");
  EXPECT_TRUE(out.ends_with(menu + kProgress + kProgress + kProgress)) << out;
  std::size_t progressLines = 0;
  for (std::size_t at = out.find(kProgress); at != std::string::npos; at = out.find(kProgress, at + 1)) ++progressLines;
  EXPECT_EQ(progressLines, 3u) << out;
}

// --speed 4: the show's 20 s in about 5 s of the host's, every tick taken.
TEST_F(WindowViewerTest, SpeedFourPlaysAQuarterOfTheTimeWithEveryTick) {
  const pid_t vorkel = window("w", {"--keys", "142", "--speed", "4", "--quit-after", "20"});
  ASSERT_EQ(waitFor(vorkel, 60), 0) << readFile(dir_ / "w.err");
  const std::vector<TracedFrame> shown = readTrace(dir_ / "w");
  ASSERT_GT(shown.size(), 100u);
  const double showTime = shown.back().time - shown.front().time, hostTime = shown.back().host - shown.front().host;
  EXPECT_NEAR(hostTime, showTime / 4, showTime / 4 * 0.25) << showTime;
  const auto [taken, raised] = ticks("w");
  EXPECT_EQ(taken, raised);
  EXPECT_GE(taken, 20 * 30 - 2);
}

// F1 shows the display over the picture and hides it again; F12's picture
// and the trace's frames never hold it.
TEST_F(WindowViewerTest, TheOnScreenDisplayComesAndGoesWithF1AndStaysOutOfTheFrames) {
  const pid_t vorkel = window("w", {"--keys", "q", "--quit-after", "30"});
  const unsigned long id = showRunning("w");
  ASSERT_NE(id, 0u) << readFile(dir_ / "w.err");
  x("xdotool key p");
  pause(0.5);
  const std::string before = grab(id);
  x("xdotool key F1");
  pause(1.0);
  const std::string with = grab(id);
  x("xdotool key F12");
  pause(0.3);
  x("xdotool key F1");
  // The display goes at once; F12's notice a few seconds after it came.
  std::string after;
  for (const auto until = Clock::now() + host::kNoticeShown + std::chrono::seconds(3);
       Clock::now() < until && after != before;)
    after = grab(id);
  x("xdotool key Escape");  // ends the paused show: it goes on to see the key
  ASSERT_EQ(waitFor(vorkel, 60), 0) << readFile(dir_ / "w.err");

  ASSERT_EQ(before.size(), 960u * 720 * 3);
  ASSERT_EQ(with.size(), before.size());
  EXPECT_EQ(after, before);
  // The display sits in the top left corner: there the picture changed,
  // in the bottom right quarter nothing did.
  int changedTopLeft = 0, changedElsewhere = 0;
  for (int y = 0; y < 720; ++y)
    for (int wx = 0; wx < 960; ++wx) {
      const bool changed = rgbAt(with, 960, wx, y) != rgbAt(before, 960, wx, y);
      if (wx < 480 && y < 360) changedTopLeft += changed;
      if (wx >= 480 && y >= 360) changedElsewhere += changed;
    }
  EXPECT_GT(changedTopLeft, 2000);
  EXPECT_EQ(changedElsewhere, 0);
  const std::vector<TracedFrame> shown = readTrace(dir_ / "w");
  const auto [frame, pixels] = screenshot("w");
  std::size_t i = 0;
  while (i < shown.size() && shown[i].frame != frame) ++i;
  ASSERT_LT(i, shown.size());
  EXPECT_EQ(pixels, tracedBytes(dir_ / "w" / "frames.bin", i, 64000));
}

// A desktop launch has no terminal: F12's file and a missing sound device
// are told on the window too, for a few seconds, whether F1's display is
// on or not, and never in the picture F12 saves.
TEST_F(WindowViewerTest, F12AndAMissingSoundDeviceAreToldInTheWindowForAFewSeconds) {
  ASSERT_NE(machine::expandDacComponent(24), 0x60);  // the ink's blue is no DAC colour
  ASSERT_NE(machine::expandDacComponent(23), 0x60);
  {
    SCOPED_TRACE("F12");
    const pid_t vorkel = window("shot", {"--keys", "q", "--quit-after", "60"});
    const unsigned long id = showRunning("shot");
    ASSERT_NE(id, 0u) << readFile(dir_ / "shot.err");
    x("xdotool key p");
    pause(0.5);
    EXPECT_EQ(inkIn(grab(id), 960, 720), 0);
    x("xdotool key F12");
    pause(0.5);
    const std::string told = grab(id);
    const auto toldAt = Clock::now();
    int gone = -1;
    for (const auto until = toldAt + host::kNoticeShown + std::chrono::seconds(3); Clock::now() < until && gone != 0;)
      gone = inkIn(grab(id), 960, 720);
    const auto goneAfter = Clock::now() - toldAt;
    x("xdotool key Escape");
    ASSERT_EQ(waitFor(vorkel, 60), 0) << readFile(dir_ / "shot.err");
    EXPECT_GT(inkIn(told, 960, 720), 200);
    EXPECT_EQ(gone, 0) << "the notice stays";
    EXPECT_GT(goneAfter, host::kNoticeShown / 2);
    // Two lines in the top left corner: nothing in the bottom half.
    EXPECT_EQ(inkIn(told.substr(960 * 3 * 360), 960, 360), 0);
    const auto [frame, pixels] = screenshot("shot");
    ASSERT_FALSE(pixels.empty()) << readFile(dir_ / "shot.err");
  }
  {
    SCOPED_TRACE("no sound device");
    const pid_t vorkel = window("mute", {"--keys", "142", "--quit-after", "60"},
                                {"SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=" + (dir_ / "no-such-alsa.conf").string()});
    const unsigned long id = showRunning("mute");
    ASSERT_NE(id, 0u) << readFile(dir_ / "mute.err");
    int ink = 0;
    for (const auto until = Clock::now() + std::chrono::seconds(3); Clock::now() < until && ink == 0;)
      ink = inkIn(grab(id), 960, 720);
    x("xdotool key Escape");
    ASSERT_EQ(waitFor(vorkel, 60), 0) << readFile(dir_ / "mute.err");
    EXPECT_GT(ink, 200);
    EXPECT_NE(readFile(dir_ / "mute.err").find("vorkel: the show plays without sound: "), std::string::npos);
  }
}

// Docks and window switchers link a window to its launcher by its class:
// the desktop entry's id (StartupWMClass says so too), unless the user's
// SDL_VIDEO_X11_WMCLASS names another. The window's own icon is the one the
// build installs, drawn from the data file.
TEST_F(WindowViewerTest, TheWindowsClassIsTheDesktopIdAndItsIconTheDataFilesPlanet) {
  if (!vorkel::testing::haveProgram("xprop")) GTEST_SKIP() << "xprop is not installed";
  const std::string file = readFile(dir_ / "show" / "vorkel.dll");
  const std::vector<std::uint8_t> icon = data::iconPixels(std::span(reinterpret_cast<const std::uint8_t*>(file.data()),
                                                                    file.size()),
                                                          64);
  std::string want = "64, 64";
  for (std::size_t i = 0; i < icon.size(); i += 3)
    want += ", " +
            std::to_string(0xFF000000u | std::uint32_t{icon[i]} << 16 | std::uint32_t{icon[i + 1]} << 8 | icon[i + 2]);
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::string wmClass;
  };
  const Case cases[] = {
      {"ours", {}, std::string("\"") + host::kWindowClass + "\", \"" + host::kWindowClass + "\""},
      {"the user's", {"SDL_VIDEO_X11_WMCLASS=mine"}, "\"mine\", \"mine\""},
  };
  EXPECT_EQ(std::string(host::kWindowClass), "org.vorkel.Vorkel");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t vorkel = window("w", {"--keys", "q", "--quit-after", "60"}, c.env);
    const unsigned long id = waitForWindow(30);
    ASSERT_NE(id, 0u) << readFile(dir_ / "w.err");
    const std::string wmClass = x("xprop -id " + std::to_string(id) + " WM_CLASS");
    const std::string shownIcon = x("xprop -id " + std::to_string(id) + " -notype 32c _NET_WM_ICON");
    x("xdotool windowfocus --sync " + std::to_string(id));
    x("xdotool key Escape");
    ASSERT_EQ(waitFor(vorkel, 60), 0) << readFile(dir_ / "w.err");
    EXPECT_EQ(wmClass, "WM_CLASS(STRING) = " + c.wmClass + "\n");
    EXPECT_EQ(shownIcon, "_NET_WM_ICON = " + want + "\n");
  }
}

}  // namespace
}  // namespace vorkel
