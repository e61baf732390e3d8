// The host of a run in a window, on the program's thread: the virtual PC
// follows the host's clock, presented frames go to the display through a
// frame exchange (the program never waits for the display), a frame waits
// for its slot of the emulated machine while interrupts are taken on time,
// and the waits sleep. Keys for DOS come from --keys, then the terminal
// and the window: the window's keys reach port 60h from the display's
// thread, and the BIOS hands them to DOS. The text screen goes to the
// display through a text exchange.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/io/console_keys.h"
#include "host/live/session_clock.h"
#include "host/live/show_status.h"
#include "host/record/trace_writer.h"
#include "host/window/frame_exchange.h"
#include "host/window/text_exchange.h"
#include "machine/host_interface.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "platform/program_host.h"

namespace vorkel::host {

struct WindowRunOptions {
  std::string keys;
  std::optional<double> quitAfterSeconds;         // Esc this long after the show starts
  std::optional<machine::Rate> frameRate;         // frame slots; nullopt: none (--fps max)
  bool terminalKeys = true;                       // the dialog may read the terminal
  double speed = 1.0;                             // of the show's clock against the host's
  std::optional<double> startAt;                  // show time to begin at (a seek before the first frame)
  std::optional<std::filesystem::path> traceDir;  // trace of the frames shown (VORKEL_WINDOW_TRACE)
};

// Short news for the viewer (a screenshot saved, the show without sound),
// posted from either thread: the window shows the newest for a while over
// the picture, since a show started from a desktop launcher has no
// terminal to read its standard error.
class ViewerNotices {
 public:
  void post(std::string text);
  // The newest text, when it is newer than `seen` (which it then moves on).
  bool takeNewer(std::uint64_t& seen, std::string& text) const;

 private:
  std::atomic<std::uint64_t> posted_{0};
  mutable std::mutex mutex_;
  std::string text_;
};

class WindowHost : public machine::MachineHost, public platform::ProgramHost {
 public:
  WindowHost(WindowRunOptions options, FrameExchange& frames);
  ~WindowHost() override;

  // The card's bytes and the time their first frame fell due.
  using AudioSink = std::function<void(const machine::AudioFormat&, std::span<const std::uint8_t>,
                                       machine::VirtualTime)>;
  void addAudioSink(AudioSink sink) { audioSinks_.push_back(std::move(sink)); }
  // Called on the program's thread when the clock is paused, resumed or
  // sped up, and with a seek (discard: what is queued belongs elsewhere).
  using PlaybackListener = std::function<void(const Playback&, bool discard)>;
  void setPlaybackListener(PlaybackListener listener) { playback_ = std::move(listener); }
  // From the sound output (program's thread): its queue, for the display.
  void noteAudioQueue(std::size_t queued, std::size_t target, std::uint64_t underruns);

  // One run of the program from the PC's power-on. With a target, the run
  // catches up on the virtual clock (the dialog answered with the keys
  // taken before) and goes live at the first frame at or after it.
  void beginRun(machine::Machine& machine, std::optional<double> catchUpTo);
  void endRun(const machine::Machine& machine);
  // The time of the sound heard so far: the live parts of the runs one
  // after the other, so a seek is neither a gap nor an overlap in a WAV.
  machine::VirtualTime soundTime(const machine::Machine& machine) const { return soundTimeOf(machine.now()); }
  // The same for a time of the run going on now.
  machine::VirtualTime soundTimeOf(machine::VirtualTime t) const { return liveBase_ + (t - std::min(t, liveFrom_)); }
  // Finishes the trace; returns an error or "".
  std::string finish();

  // Display side: the program's video mode is 13h (show the picture).
  bool pictureWanted() const { return pictureWanted_.load(std::memory_order_acquire); }
  // Display side: the text screen as the program's thread left it.
  const TextExchange& textScreen() const { return text_; }
  // Display side: the newest frame counter (frames presented so far).
  std::uint64_t framesPresented() const { return frames_.load(std::memory_order_relaxed); }
  TickTiming tickTiming() const { return timing_; }
  // Display side: the viewer's keys, and key bytes for the PC's keyboard.
  void command(ViewerCommand c);
  void setFastForward(bool held) { fastForward_.store(held, std::memory_order_relaxed); }
  void sendKeyByte(std::uint8_t code);
  ShowStatus status() const;
  // Display side: the show runs live (the viewer's keys apply).
  bool showRunning() const { return showRunning_.load(std::memory_order_acquire); }
  // Either side: what the window tells the viewer.
  ViewerNotices& notices() { return notices_; }
  const ViewerNotices& notices() const { return notices_; }

  void consoleWrite(std::string_view text) override;
  std::optional<std::uint8_t> readConsoleKey(machine::Machine& machine) override;
  bool moreKeysCanCome() override { return true; }  // the window's keyboard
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
  void waitForSlot(machine::Machine& machine, machine::VirtualTime slot);
  void holdWhilePaused(machine::Machine& machine);
  void sleepUntil(machine::VirtualTime t);
  void sleepHost(machine::VirtualTime ns);
  void pressEscapeWhenDue(machine::Machine& machine);
  void noteTick(machine::Machine& machine);
  void applyCommands();
  void stopIfAsked(machine::Machine& machine);
  void applySpeed();
  void goLive(machine::Machine& machine);
  void publishFrame(const machine::FrameEvent& frame, const platform::FrameNotes& notes);
  void seekIfAsked();
  bool stepAsked();
  double showSecondsAt(machine::VirtualTime t) const;

  WindowRunOptions options_;
  FrameExchange& exchange_;
  ConsoleKeys keys_;
  TextExchange text_;
  TextScreen textScratch_;
  RealTimeClock clock_;
  std::vector<AudioSink> audioSinks_;
  PlaybackListener playback_;
  std::atomic<bool> pictureWanted_{false};
  std::atomic<std::uint64_t> frames_{0};
  std::optional<machine::VirtualTime> quitAt_;
  std::uint64_t ticksRaisedAtStart_ = 0;
  TickTiming timing_;

  // The run: catching up (headless, on the virtual clock) or live.
  bool catchingUp_ = false;
  std::optional<double> catchUpTo_;
  std::optional<machine::VirtualTime> showStart_;
  platform::FrameNotes notes_;  // of the frame being presented
  std::uint8_t mode_ = 0;
  std::vector<std::uint8_t> takenKeys_;  // what DOS handed the program, for a re-run
  std::size_t replayed_ = 0;
  bool startAtDone_ = false;
  std::atomic<bool> showRunning_{false};
  machine::VirtualTime liveBase_ = 0, liveFrom_ = 0, lastLive_ = 0;

  // From the window's thread.
  std::atomic<bool> commandsWaiting_{false};
  mutable std::mutex commandMutex_;
  int pauseToggles_ = 0;
  bool resume_ = false;
  int steps_ = 0;
  std::optional<double> seekTo_;  // absolute show time (Home)
  double seekBy_ = 0;
  bool seekAsked_ = false;
  std::atomic<bool> fastForward_{false};
  bool fastForwardApplied_ = false;
  std::mutex keyboardMutex_;
  machine::Keyboard* keyboard_ = nullptr;  // the live run's, else none

  mutable std::mutex statusMutex_;
  ShowStatus status_;
  ViewerNotices notices_;
  machine::AudioFormat audioFormat_{{0, 1}, 0, 0};
  double lastShown_ = 0;  // show time of the last frame shown

  std::optional<TraceWriter> trace_;
  RealTimeClock::Host::time_point hostStart_ = RealTimeClock::Host::now();
};

}  // namespace vorkel::host
