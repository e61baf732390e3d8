#include "host/console_keys.h"

#include <cerrno>
#include <cstdio>

#include "host/process.h"
#include "machine/machine.h"

namespace vorkel::host {

namespace {
constexpr int kPollMs = 10;
constexpr int kLoneEscapeMs = 40;  // an Esc with nothing behind it this long is a key of its own
}  // namespace

std::optional<std::uint8_t> ConsoleKeys::next(machine::Machine& machine) {
  if (position_ < scripted_.size()) return static_cast<std::uint8_t>(scripted_[position_++]);
  if (!terminalAllowed_ || !Terminal::available()) return std::nullopt;
  Terminal::enterRawMode();
  int quietMs = 0;
  for (;;) {
    if (auto key = decoder_.next()) return key;
    if (const int sig = stopSignal())
      throw machine::ProgramExit{stoppedStatus(sig), "stopped by " + signalName(sig) + " while waiting for a key"};
    const std::string bytes = Terminal::readAvailable(kPollMs);
    if (bytes.empty()) {
      quietMs += kPollMs;
      if (decoder_.hasPendingEscape() && quietMs >= kLoneEscapeMs) decoder_.flushPendingEscape();
    } else {
      quietMs = 0;
      decoder_.feed(bytes);
    }
    machine.interruptPoint();  // DOS waits with interrupts on
  }
}

void writeConsole(std::string_view text) {
  // A console that went away (a closed pipe) is not the run's failure: the
  // text is dropped from then on.
  static bool closed = false;
  if (closed) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    closed = errno == EPIPE;
    std::clearerr(stdout);
  }
}

}  // namespace vorkel::host
