// The progress bar of a recording on standard error: seconds of the show
// done of the total, the speed as a multiple of real time, and how far the
// video's encoders are (frames encoded, frames waiting for them). Its last
// line says how fast the whole recording was. Silent when standard error
// is not a terminal.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vorkel::host {

// The video's side of the bar: distinct frames handed to the encoders, and
// those still waiting for one.
struct EncoderProgress {
  std::uint64_t encoded = 0, waiting = 0;
};

// One line of the bar, without the carriage return before it. The cells
// follow the seconds as shown, so 75.0 of 75.0 s is a full bar.
std::string formatProgress(double doneSeconds, double totalSeconds, double speed,
                           std::optional<EncoderProgress> video = std::nullopt);
// The closing line: the show's seconds, the host's, and the factor.
std::string formatRecorded(double showSeconds, double hostSeconds);

class ProgressBar {
 public:
  // enabled: usually "standard error is a terminal" (stderrIsTerminal()).
  ProgressBar(double totalSeconds, bool enabled);
  // showSeconds: how far the show is; machineSeconds: virtual time run so
  // far, against which the host's own time gives the speed. Redraws at most
  // ten times a second.
  void update(double showSeconds, double machineSeconds);
  void updateVideo(EncoderProgress video);
  // Draws the last state, ends the line and says how fast the whole
  // recording was; showSeconds: where the show got to at the end of the run
  // (past its last frame), when known.
  void finish(std::optional<double> showSeconds = std::nullopt);
  // Virtual seconds per host second since the bar was made.
  double speed() const;
  double hostSeconds() const;

  static bool stderrIsTerminal();

 private:
  void draw();
  void redraw();
  using Clock = std::chrono::steady_clock;
  double total_;
  bool enabled_;
  bool drawn_ = false;
  double show_ = 0, machine_ = 0;
  std::optional<EncoderProgress> video_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point lastDraw_{};
};

}  // namespace vorkel::host
