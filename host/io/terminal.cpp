#include "host/io/terminal.h"

#include "host/io/process.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace vorkel::host {

namespace {

struct SequenceKey {
  const char* sequence;  // after ESC
  std::uint8_t scanCode;
};

// What cursor, editing and function keys send on common terminals, and the
// scan codes DOS gives for them behind a 0.
constexpr SequenceKey kSequences[] = {
    {"[A", 0x48},   {"[B", 0x50},   {"[C", 0x4D},   {"[D", 0x4B},   {"[H", 0x47},   {"[F", 0x4F},   {"OA", 0x48},
    {"OB", 0x50},   {"OC", 0x4D},   {"OD", 0x4B},   {"OH", 0x47},   {"OF", 0x4F},   {"[1~", 0x47},  {"[4~", 0x4F},
    {"[2~", 0x52},  {"[3~", 0x53},  {"[5~", 0x49},  {"[6~", 0x51},  {"OP", 0x3B},   {"OQ", 0x3C},   {"OR", 0x3D},
    {"OS", 0x3E},   {"[11~", 0x3B}, {"[12~", 0x3C}, {"[13~", 0x3D}, {"[14~", 0x3E}, {"[15~", 0x3F}, {"[17~", 0x40},
    {"[18~", 0x41}, {"[19~", 0x42}, {"[20~", 0x43}, {"[21~", 0x44}, {"[23~", 0x85}, {"[24~", 0x86},
};

constexpr std::uint8_t kEsc = 0x1B;

bool sequenceComplete(const std::string& s) {
  if (s.size() < 2) return false;
  const char last = s.back();
  if (s[1] == 'O') return s.size() >= 3;
  if (s[1] != '[') return true;
  return s.size() >= 3 && (last == '~' || (last >= 'A' && last <= 'Z') || (last >= 'a' && last <= 'z'));
}

termios savedMode;
volatile std::sig_atomic_t rawActive = 0;  // read by signal handlers
volatile std::sig_atomic_t rawWanted = 0;  // raw mode given back while stopped, to be taken again
bool exitHandlerInstalled = false;

// Reads the terminal's mode as the one to put back and sets raw mode from
// it. Only system calls: safe in a signal handler.
bool takeRawMode() {
  termios mode{};
  if (::tcgetattr(STDIN_FILENO, &mode) != 0) return false;
  termios raw = mode;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // TCSANOW, not TCSAFLUSH: keys typed before the program first asks (a
  // quick "142" while the greeting is printed) are answers, not noise.
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
  savedMode = mode;
  rawActive = 1;
  return true;
}

}  // namespace

void TerminalKeyDecoder::feed(std::string_view bytes) {
  for (char ch : bytes) {
    const auto c = static_cast<std::uint8_t>(ch);
    if (sequence_.empty()) {
      if (c == kEsc) {
        sequence_.push_back(static_cast<char>(c));
      } else {
        out_.push_back(c == '\n' ? '\r' : c);  // Enter gives a carriage return under DOS
      }
      continue;
    }
    if (sequence_.size() == 1 && c != '[' && c != 'O') {
      // Esc followed by an ordinary key: both are keys of their own.
      out_.push_back(kEsc);
      sequence_.clear();
      if (c == kEsc) {
        sequence_.push_back(static_cast<char>(c));
      } else {
        out_.push_back(c);
      }
      continue;
    }
    sequence_.push_back(static_cast<char>(c));
    if (sequenceComplete(sequence_)) finishSequence();
  }
}

void TerminalKeyDecoder::finishSequence() {
  const std::string body = sequence_.substr(1);
  sequence_.clear();
  for (const SequenceKey& key : kSequences) {
    if (body == key.sequence) {
      out_.push_back(0);
      out_.push_back(key.scanCode);
      return;
    }
  }
  // Unknown sequences are dropped rather than typed as stray characters.
}

void TerminalKeyDecoder::flushPendingEscape() {
  if (sequence_.size() == 1) {
    out_.push_back(kEsc);
    sequence_.clear();
  }
}

std::optional<std::uint8_t> TerminalKeyDecoder::next() {
  if (out_.empty()) return std::nullopt;
  const std::uint8_t c = out_.front();
  out_.pop_front();
  return c;
}

bool Terminal::available() { return ::isatty(STDIN_FILENO) == 1; }

void Terminal::enterRawMode() {
  if (rawActive || !available()) return;
  // The signals that end the process put the terminal back first; Ctrl+Z
  // gives it back for as long as the process is stopped.
  installSignalHandlers();
  if (!takeRawMode()) return;
  if (!exitHandlerInstalled) {
    exitHandlerInstalled = true;
    std::atexit(Terminal::restore);
  }
}

void Terminal::restore() {
  rawWanted = 0;
  if (!rawActive) return;
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedMode);
  rawActive = 0;
}

void Terminal::suspend() {
  if (!rawActive) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
  rawActive = 0;
  rawWanted = 1;
}

void Terminal::resume() {
  // Gone on in the background (bg): the terminal is the shell's; raw mode
  // waits for the process to be brought to the foreground, which
  // continues it again.
  if (!rawWanted || ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return;
  rawWanted = 0;
  takeRawMode();
}

std::string Terminal::readAvailable(int timeout_ms) {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  if (::poll(&fd, 1, timeout_ms) <= 0) return {};
  char buffer[64];
  const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace vorkel::host
