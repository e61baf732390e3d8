/*
 * Formats a recording's status line and redraws it in place on standard error. update and
 * updateVideo store the new state and ask redraw, which skips calls that come too soon; finish
 * draws directly, so the last state is shown whatever the interval. The bar follows show time,
 * while the speed compares machine time with a steady clock.
 */
#include "host/record/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vorkel::host {

namespace {
constexpr int kBarCells = 30;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// Seconds as the line shows them: to a tenth.
double shown(double seconds) { return std::round(std::max(seconds, 0.0) * 10.0) / 10.0; }
}  // namespace

// Both times are rounded before they are divided, so bar and numbers agree: 74.96 of 75 s prints
// as 75.0 and fills all 30 cells, where the raw ratio would give 29. A total of zero counts as
// done.
std::string formatProgress(double doneSeconds, double totalSeconds, double speed,
                           std::optional<EncoderProgress> video) {
  const double done = shown(doneSeconds), total = shown(totalSeconds);
  const double fraction = total > 0 ? std::clamp(done / total, 0.0, 1.0) : 1.0;
  const int filled = static_cast<int>(std::floor(fraction * kBarCells));
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kBarCells - filled), '.');
  char text[192];
  int n = std::snprintf(text, sizeof text, "recording [%s] %5.1f s of %.1f s, %.1fx real time", bar.c_str(), done,
                        total, std::max(speed, 0.0));
  // snprintf returns the length it wanted, which may exceed the buffer, or a negative value on
  // failure; n is an offset only within these bounds.
  if (video && n > 0 && static_cast<std::size_t>(n) < sizeof text)
    std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "; video %llu frames, %llu waiting",
                  static_cast<unsigned long long>(video->encoded), static_cast<unsigned long long>(video->waiting));
  return text;
}

std::string formatRecorded(double showSeconds, double hostSeconds) {
  char text[128];
  // Without any host time the factor is 0.0 instead of a division by zero.
  std::snprintf(text, sizeof text, "recorded %.1f s of the show in %.1f s, %.1fx real time", std::max(showSeconds, 0.0),
                std::max(hostSeconds, 0.0), hostSeconds > 0 ? std::max(showSeconds, 0.0) / hostSeconds : 0.0);
  return text;
}

ProgressBar::ProgressBar(double totalSeconds, bool enabled) : total_(totalSeconds), enabled_(enabled) {}

bool ProgressBar::stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

double ProgressBar::hostSeconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

double ProgressBar::speed() const {
  const double host = hostSeconds();
  // machine_ dates from the last update but the host time is taken now, so the figure sinks while
  // no update comes.
  return host > 0 ? machine_ / host : 0.0;
}

void ProgressBar::update(double showSeconds, double machineSeconds) {
  show_ = showSeconds;
  machine_ = machineSeconds;
  redraw();
}

void ProgressBar::updateVideo(EncoderProgress video) {
  video_ = video;
  redraw();
}

void ProgressBar::redraw() {
  if (!enabled_) return;
  const auto now = Clock::now();
  // drawn_ lets the first line out at once. A skipped call leaves lastDraw_ alone, so frequent
  // calls cannot put off the next drawing.
  if (drawn_ && now - lastDraw_ < kRedrawEvery) return;
  lastDraw_ = now;
  draw();
}

void ProgressBar::draw() {
  // The line is cleared behind it: the video's part may have got shorter.
  const std::string line = formatProgress(show_, total_, speed(), video_);
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::finish(std::optional<double> showSeconds) {
  // An end time behind the last update does not move the show back.
  if (showSeconds) show_ = std::max(show_, *showSeconds);
  if (!enabled_) return;
  draw();
  std::fprintf(stderr, "\n%s\n", formatRecorded(show_, hostSeconds()).c_str());
  std::fflush(stderr);
}

}  // namespace vorkel::host
