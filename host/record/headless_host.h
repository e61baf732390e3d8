// The host of a run without a window, on the virtual clock: console to
// standard output, keys from the command line, then from the terminal if
// there is one, Esc pressed a given time
// after the show starts, and whatever the run records (trace, frames,
// audio).
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/io/console_keys.h"
#include "host/record/frame_recorder.h"
#include "host/record/trace_writer.h"
#include "machine/host_interface.h"
#include "machine/machine.h"
#include "platform/program_host.h"

namespace vorkel::host {

struct HeadlessOptions {
  std::string keys;
  std::optional<double> quitAfterSeconds = 75.0;
  std::optional<std::filesystem::path> traceDir;
  std::optional<double> traceFrom, traceTo;
  std::optional<std::filesystem::path> pngFramesDir;
  // Show time the recording starts at: what comes before (frames, trace,
  // sound) is run through on the virtual clock and left out: the frames and
  // the trace here, the sound by the sinks, told when the recording begins.
  std::optional<double> startAt;
};

class HeadlessHost : public machine::MachineHost, public platform::ProgramHost {
 public:
  explicit HeadlessHost(HeadlessOptions options);

  // Opens what the run writes; returns an error or "".
  std::string open();
  // Finishes every file; returns an error or "".
  std::string finish();

  // The card's bytes and the time their first frame fell due: all of
  // them, those before a start time too, whose times place what follows.
  using AudioSink = std::function<void(const machine::AudioFormat&, std::span<const std::uint8_t>,
                                       machine::VirtualTime)>;
  using FrameSink = std::function<void(const machine::FrameEvent&, double showSeconds)>;
  // With a start time: the time of the frame the recording begins with.
  using StartSink = std::function<void(machine::VirtualTime)>;
  void addAudioSink(AudioSink sink) { audioSinks_.push_back(std::move(sink)); }
  void addFrameSink(FrameSink sink) { frameSinks_.push_back(std::move(sink)); }
  void addStartSink(StartSink sink) { startSinks_.push_back(std::move(sink)); }

  // Ends the run after the frame being presented (a recorder failed). A stop
  // signal (host/io/process.h) ends it the same way.
  void stopAfterFrame(int status, std::string message);

  std::optional<machine::VirtualTime> showStart() const { return showStart_; }
  std::uint64_t framesSeen() const { return frames_; }
  std::uint64_t pngFramesWritten() const { return png_ ? png_->written() : 0; }
  // Whether the folder holds this run's PNG frames (after finish()).
  bool pngFramesMade() const { return png_ && png_->made(); }

  void consoleWrite(std::string_view text) override;
  std::optional<std::uint8_t> readConsoleKey(machine::Machine& machine) override;
  bool moreKeysCanCome() override { return keys_.terminalUsable(); }
  void frameComplete(machine::Machine& machine, const machine::FrameEvent& frame) override;
  void frameNotes(const platform::FrameNotes& notes) override { notes_ = notes; }
  void showStarted(machine::Machine& machine, machine::VirtualTime t) override;
  void audioOutput(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes,
                   machine::VirtualTime firstFrame) override;

 private:
  HeadlessOptions options_;
  ConsoleKeys keys_;
  std::optional<TraceWriter> trace_;
  std::optional<PngFrameRecorder> png_;
  std::vector<AudioSink> audioSinks_;
  std::vector<FrameSink> frameSinks_;
  std::vector<StartSink> startSinks_;
  std::optional<machine::VirtualTime> showStart_;
  platform::FrameNotes notes_;  // of the frame being presented
  std::uint64_t frames_ = 0;
  std::optional<machine::ProgramExit> stop_;
  bool recording_ = true;
};

// Seconds of show time of a frame presented at t.
double showSeconds(std::optional<machine::VirtualTime> showStart, machine::VirtualTime t);

}  // namespace vorkel::host
