/*
 * Formats a recording's state as one line and redraws it in place on standard error. update()
 * stores the figures at each call but limits how often it draws, while finish() draws regardless
 * and ends the line.
 */
#include "host/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vorkel::host {

namespace {
constexpr int kBarCells = 30;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
}  // namespace

std::string formatProgress(double doneSeconds, double totalSeconds, double speed) {
  // The cells follow the seconds as printed, so "75.0 s of 75.0 s" is a full bar.
  const double shown = std::round(std::max(doneSeconds, 0.0) * 10) / 10;
  // A total of zero counts as done, which also avoids the division.
  const double fraction = totalSeconds > 0 ? std::clamp(shown / totalSeconds, 0.0, 1.0) : 1.0;
  // Rounded down, so the last cell waits for the end: 74.9 s of 75.0 s fills 29 of 30.
  const int filled = static_cast<int>(std::floor(fraction * kBarCells));
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kBarCells - filled), '.');
  char text[128];
  std::snprintf(text, sizeof text, "recording [%s] %5.1f s of %.1f s, %.1fx real time", bar.c_str(),
                shown, totalSeconds, std::max(speed, 0.0));
  return text;
}

ProgressBar::ProgressBar(double totalSeconds, bool enabled) : total_(totalSeconds), enabled_(enabled) {}

bool ProgressBar::stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

double ProgressBar::speed() const {
  const double host = std::chrono::duration<double>(Clock::now() - start_).count();
  return host > 0 ? machine_ / host : 0.0;
}

void ProgressBar::update(double showSeconds, double machineSeconds) {
  // Stored before the early returns, so finish() and speed() have the latest figures even when
  // nothing was drawn.
  show_ = showSeconds;
  machine_ = machineSeconds;
  if (!enabled_) return;
  const auto now = Clock::now();
  // drawn_ lets the first call draw at once.
  if (drawn_ && now - lastDraw_ < kRedrawEvery) return;
  lastDraw_ = now;
  draw();
}

void ProgressBar::draw() {
  const std::string line = formatProgress(show_, total_, speed());
  std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::finish(double showSeconds) {
  show_ = std::max(show_, showSeconds);
  if (!enabled_) return;
  draw();
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace vorkel::host
