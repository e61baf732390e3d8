// The progress bar of a recording on standard error: seconds of the show
// done of the total and the speed as a multiple of real time. Silent when
// standard error is not a terminal.
#pragma once
#include <chrono>
#include <string>

namespace vorkel::host {

// One line of the bar, without the carriage return before it.
std::string formatProgress(double doneSeconds, double totalSeconds, double speed);

class ProgressBar {
 public:
  // enabled: usually "standard error is a terminal" (stderrIsTerminal()).
  ProgressBar(double totalSeconds, bool enabled);
  // showSeconds: how far the show is; machineSeconds: virtual time run so
  // far, against which the host's own time gives the speed. Redraws at most
  // ten times a second.
  void update(double showSeconds, double machineSeconds);
  // Draws the state at the end of the run (showSeconds: how far the show
  // got, past its last frame) and ends the line.
  void finish(double showSeconds);
  // Virtual seconds per host second since the bar was made.
  double speed() const;

  static bool stderrIsTerminal();

 private:
  void draw();
  using Clock = std::chrono::steady_clock;
  double total_;
  bool enabled_;
  bool drawn_ = false;
  double show_ = 0, machine_ = 0;
  Clock::time_point start_ = Clock::now();
  Clock::time_point lastDraw_{};
};

}  // namespace vorkel::host
