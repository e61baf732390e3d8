// The host of a run in a window, on the program's thread: the virtual PC
// follows the host's clock, presented frames go to the display through a
// frame exchange (the program never waits for the display), a frame waits
// for its slot of the emulated machine while interrupts are taken on time,
// and the waits sleep. Keys for DOS come from --keys, then the terminal
// and the window: the window's keys reach port 60h from the display's
// thread, and the BIOS hands them to DOS. The text screen goes to the
// display through a text exchange.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/console_keys.h"
#include "host/frame_exchange.h"
#include "host/text_exchange.h"
#include "machine/host_interface.h"

namespace vorkel::host {

// Virtual time for the host's monotonic clock: time 0 is when the clock was
// made. A host that stood still (the process was stopped) makes the show
// jump over the gap, every tick of it taken; it never slows the show down.
class RealTimeClock {
 public:
  using Host = std::chrono::steady_clock;

  machine::VirtualTime now();
  Host::time_point hostTimeOf(machine::VirtualTime t) const;

 private:
  Host::time_point origin_ = Host::now();
  machine::VirtualTime last_ = 0;
};

struct WindowRunOptions {
  std::string keys;
  std::optional<double> quitAfterSeconds;  // Esc this long after the show starts
  std::optional<machine::Rate> frameRate;  // frame slots; nullopt: none (--fps max)
  bool terminalKeys = true;                // the dialog may read the terminal
};

// How well interrupts kept time: IRQ 0 taken against when it was due.
struct TickTiming {
  std::uint64_t ticksTaken = 0;
  std::uint64_t ticksRaised = 0;  // by the timer since the show started
  machine::VirtualTime worstLateness = 0;
};

class WindowHost : public machine::MachineHost {
 public:
  WindowHost(WindowRunOptions options, FrameExchange& frames);

  using AudioSink = std::function<void(const machine::AudioFormat&, std::span<const std::uint8_t>)>;
  void addAudioSink(AudioSink sink) { audioSinks_.push_back(std::move(sink)); }

  // Display side: the program's video mode is 13h (show the picture).
  bool pictureWanted() const { return pictureWanted_.load(std::memory_order_acquire); }
  // Display side: the text screen as the program's thread left it.
  const TextExchange& textScreen() const { return text_; }
  // Display side: the newest frame counter (frames presented so far).
  std::uint64_t framesPresented() const { return frames_.load(std::memory_order_relaxed); }
  TickTiming tickTiming() const { return timing_; }

  void consoleWrite(std::string_view text) override;
  std::optional<std::uint8_t> readConsoleKey(machine::Machine& machine) override;
  bool moreKeysCanCome() override { return true; }  // the window's keyboard
  void videoModeSet(std::uint8_t mode) override;
  void textScreenChanged(machine::Machine& machine) override;
  void frameComplete(machine::Machine& machine, const machine::FrameEvent& frame) override;
  void showStarted(machine::Machine& machine, machine::VirtualTime t) override;
  void audioOutput(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes) override;
  std::optional<machine::VirtualTime> realTimeNow() override { return clock_.now(); }

 private:
  void waitForSlot(machine::Machine& machine, machine::VirtualTime slot);
  void sleepUntil(machine::VirtualTime t);
  void pressEscapeWhenDue(machine::Machine& machine);
  void noteTick(machine::Machine& machine);

  WindowRunOptions options_;
  FrameExchange& exchange_;
  ConsoleKeys keys_;
  TextExchange text_;
  TextScreen textScratch_;
  RealTimeClock clock_;
  std::vector<AudioSink> audioSinks_;
  std::atomic<bool> pictureWanted_{false};
  std::atomic<std::uint64_t> frames_{0};
  std::optional<machine::VirtualTime> quitAt_;
  std::uint64_t ticksRaisedAtStart_ = 0;
  TickTiming timing_;
};

}  // namespace vorkel::host
