// The terminal as DOS's keyboard: raw mode without echo, the escape
// sequences of cursor and function keys turned into what DOS hands out
// (0, then the scan code), and the terminal put back on every way out,
// Ctrl+C included, and while Ctrl+Z has stopped the process.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace vorkel::host {

// Translates the bytes a terminal sends into DOS character codes.
class TerminalKeyDecoder {
 public:
  // Feeds bytes; complete keys come out of next().
  void feed(std::string_view bytes);
  // A lone Esc is only known to be one when nothing follows it in time.
  void flushPendingEscape();
  std::optional<std::uint8_t> next();
  bool hasPendingEscape() const { return !sequence_.empty(); }

 private:
  void finishSequence();
  std::deque<std::uint8_t> out_;
  std::string sequence_;
};

class Terminal {
 public:
  // True if standard input is a terminal.
  static bool available();
  // Raw mode without echo; signals still work. Restored by restore(), at
  // exit and by every signal that ends the process (host/io/process.h).
  static void enterRawMode();
  // Safe in a signal handler.
  static void restore();
  // Ctrl+Z: the terminal goes back to its own mode before the process
  // stops, and raw mode is taken again when it goes on in the foreground
  // (the terminal's mode read anew: the shell may have changed it). Both
  // are for signal handlers (host/io/process.h).
  static void suspend();
  static void resume();
  // Waits up to timeout_ms for input bytes; returns them (empty on timeout).
  static std::string readAvailable(int timeout_ms);
};

}  // namespace vorkel::host
