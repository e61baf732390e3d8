#include "host/io/console_keys.h"

#include <cerrno>
#include <cstdio>

#include "host/io/process.h"
#include "machine/machine.h"

namespace vorkel::host {

namespace {
constexpr int kPollMs = 10;
constexpr int kLoneEscapeMs = 40;  // an Esc with nothing behind it this long is a key of its own
}  // namespace

bool ConsoleKeys::terminalUsable() const { return terminalAllowed_ && Terminal::available(); }

std::optional<std::uint8_t> ConsoleKeys::next() {
  if (position_ < scripted_.size()) return static_cast<std::uint8_t>(scripted_[position_++]);
  if (const int sig = stopSignal())
    throw machine::ProgramExit{stoppedStatus(sig), "stopped by " + signalName(sig) + " while waiting for a key"};
  if (!terminalUsable()) return std::nullopt;
  Terminal::enterRawMode();
  if (auto key = decoder_.next()) return key;
  const std::string bytes = Terminal::readAvailable(kPollMs);
  if (bytes.empty()) {
    quietMs_ += kPollMs;
    if (decoder_.hasPendingEscape() && quietMs_ >= kLoneEscapeMs) decoder_.flushPendingEscape();
  } else {
    quietMs_ = 0;
    decoder_.feed(bytes);
  }
  return decoder_.next();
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
