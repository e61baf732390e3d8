// The host of a run in a web page, on the browser's one thread. The
// program's blocking main loop and DOS's key waits give the browser its
// turn (Asyncify) where a native host would sleep: at every frame
// presentation and in every wait for a key.
//
// Live: the virtual PC follows the page's monotonic clock as in a window:
// a frame waits for its slot of the emulated machine while interrupts are
// taken at their due times; frames and the text screen go to the canvas,
// the page's keys to port 60h as set-1 codes, the card's sound to the
// AudioContext through the page's worklet.
//
// Deterministic: the machine runs on the virtual clock as a recording does,
// up to the last frame presented at or before a given show time, then stops
// and reports that frame's tick and checksums.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/frame_pixels.h"
#include "host/io/console_keys.h"
#include "host/live/osd.h"
#include "host/live/session_clock.h"
#include "host/live/show_status.h"
#include "host/live/sound_queue.h"
#include "host/web/browser.h"
#include "machine/host_interface.h"
#include "machine/text_mode.h"
#include "platform/program_host.h"

namespace vorkel::host {

// CRC-32 as zlib computes it (reflected polynomial EDB88320h).
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

struct WebRunOptions {
  std::string keys;                        // the dialog's answers, handed out first
  std::optional<double> stopAt;            // deterministic: show time to stop at
  std::optional<double> quitAfterSeconds;  // live: Esc this long after the show starts
  machine::Rate frameRate{70, 1};          // frame slots of the emulated machine
  double speed = 1.0;                      // live: the show's clock against the page's
  std::optional<double> startAt;           // live: show time to begin at (a seek at the start)
};

// The frame a deterministic run stopped at.
struct StoppedFrame {
  std::uint64_t index = 0;
  std::int64_t tick = 0;
  double showSeconds = 0;
  std::uint32_t frameCrc = 0;
  std::uint32_t paletteCrc = 0;
};

// How a live run went, as the page reports it.
struct LiveCounts {
  std::uint64_t frames = 0;
  std::uint64_t ticksTaken = 0;  // the show's timer interrupts handled
  std::uint64_t queueUnderruns = 0;
};

class WebHost : public machine::MachineHost, public platform::ProgramHost {
 public:
  explicit WebHost(WebRunOptions options);
  ~WebHost() override;

  bool deterministic() const { return options_.stopAt.has_value(); }
  // Deterministic: the last frame at or before the stop time, if any came.
  std::optional<StoppedFrame> stoppedFrame() const;
  // Deterministic: the run was ended at the first frame past the stop time
  // (a normal end of the program's run, status 0).
  bool stopped() const { return stopped_; }
  LiveCounts liveCounts() const;
  // The live counts onto the page.
  void reportLive();

  void consoleWrite(std::string_view text) override;
  std::optional<std::uint8_t> readConsoleKey(machine::Machine& machine) override;
  // One run of the program from the PC's power-on. With a target (a seek),
  // the run catches up on the virtual clock, the dialog answered with the
  // keys DOS took before, and goes live at the first frame at or after it.
  void beginRun(machine::Machine& machine, std::optional<double> catchUpTo);

  bool moreKeysCanCome() override { return !deterministic(); }  // the page's keyboard
  void consoleKeyTaken(std::uint8_t key) override;
  void videoModeSet(std::uint8_t mode) override;
  void textScreenChanged(machine::Machine& machine) override;
  void frameComplete(machine::Machine& machine, const machine::FrameEvent& frame) override;
  void frameNotes(const platform::FrameNotes& notes) override { notes_ = notes; }
  void showStarted(machine::Machine& machine, machine::VirtualTime t) override;
  void audioOutput(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes,
                   machine::VirtualTime firstFrame) override;
  std::optional<machine::VirtualTime> realTimeNow() override;

 private:
  void keepFrame(const machine::FrameEvent& frame);
  void drawFrame(std::span<const std::uint8_t> pixels, const machine::DacPalette& palette);
  void drawTextScreen(machine::Machine& machine);
  void waitForSlot(machine::Machine& machine, machine::VirtualTime slot);
  void sleepUntil(machine::VirtualTime t);
  void takeBrowserTurn(machine::Machine& machine);
  void takePageKeys(machine::Machine& machine);
  void feedSound();
  void pressEscapeWhenDue(machine::Machine& machine);
  bool viewerKeysApply() const;
  bool takeViewerKey(const web::PageKey& key);
  void togglePause();
  void applySpeed();
  void goLive(machine::Machine& machine, const machine::FrameEvent& frame);
  void noteFrame(const machine::FrameEvent& frame);
  void seekIfAsked();
  void updateDisplay();

  WebRunOptions options_;
  ConsoleKeys keys_;
  RealTimeClock clock_;
  bool textShown_ = true;
  bool keyWaitReported_ = false;
  int blinkPhase_ = -1;
  std::optional<machine::VirtualTime> showStart_;
  platform::FrameNotes notes_;  // of the frame being presented
  std::optional<machine::VirtualTime> quitAt_;
  double lastTurnMs_ = 0;
  double lastReportMs_ = 0;
  LiveCounts counts_;

  // Deterministic: the newest frame at or before the stop time.
  std::vector<std::uint8_t> keptPixels_;
  machine::DacPalette keptPalette_{};
  std::optional<StoppedFrame> kept_;
  bool stopped_ = false;

  // What the page draws: RGBA of the frame or of the 720x400 text screen.
  std::vector<std::uint8_t> rgba_;
  std::vector<std::uint8_t> textPixels_;

  // The viewer's side: seeks re-run the program, caught up on the virtual
  // clock with the keys DOS handed out in the first run.
  bool catchingUp_ = false;
  std::optional<double> catchUpTo_;
  std::vector<std::uint8_t> takenKeys_;
  std::size_t replayed_ = 0;
  bool startAtDone_ = false;
  bool showRunning_ = false;  // live and past the show's start
  int steps_ = 0;
  std::optional<double> seekTo_;
  double seekBy_ = 0;
  bool seekAsked_ = false;
  bool fastForward_ = false;
  std::array<bool, 256> swallowed_{};
  std::uint8_t mode_ = 0;

  // The on-screen display and what it shows.
  ShowStatus status_;
  machine::AudioFormat audioFormat_{{0, 1}, 0, 0};
  bool displayShown_ = false;
  std::string displayText_;
  OsdPicture displayPicture_;
  double lastDisplayMs_ = 0;
  double rateFromMs_ = 0;
  std::uint64_t rateFromFrames_ = 0;
  double drawnPerSecond_ = 0;

  std::unique_ptr<AudioStreamQueue> sound_;
  std::vector<StereoFrame> soundScratch_;
};

}  // namespace vorkel::host
