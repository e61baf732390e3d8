// The terminal as DOS's keyboard: escape sequences become 0 and a scan
// code, and raw mode is undone on every way out.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/terminal.h"

namespace vorkel::host {
namespace {

std::vector<int> decode(const std::string& bytes, bool flush = false) {
  TerminalKeyDecoder decoder;
  decoder.feed(bytes);
  if (flush) decoder.flushPendingEscape();
  std::vector<int> out;
  while (auto k = decoder.next()) out.push_back(*k);
  return out;
}

TEST(TerminalKeyDecoder, KeysArriveAsDosGivesThem) {
  struct Case {
    std::string bytes;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"1q", {'1', 'q'}},
      {"\r", {'\r'}},
      {"\n", {'\r'}},
      {"\x1b[A", {0, 0x48}},
      {"\x1b[D\x1b[C", {0, 0x4B, 0, 0x4D}},
      {"\x1bOP", {0, 0x3B}},
      {"\x1b[15~", {0, 0x3F}},
      {"\x1b[24~", {0, 0x86}},
      {"\x1b[3~", {0, 0x53}},
      {"\x1bx", {0x1B, 'x'}},
      {"\x1b[99~", {}},  // unknown sequences are dropped
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.bytes.substr(1);
}

TEST(TerminalKeyDecoder, LoneEscapeIsAKeyOnceNothingFollows) {
  EXPECT_EQ(decode("\x1b"), std::vector<int>{});
  EXPECT_EQ(decode("\x1b", true), std::vector<int>{0x1B});
  TerminalKeyDecoder d;
  d.feed("\x1b");
  d.feed("[B");  // the rest of a sequence split across reads
  EXPECT_EQ(d.next(), 0);
  EXPECT_EQ(d.next(), 0x50);
}

// Raw mode in a child on a pseudo-terminal; the parent reads the terminal's
// mode from the master side after the child has ended.
tcflag_t childLocalModeAfter(void (*ending)(), int* endedBy = nullptr) {
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    Terminal::enterRawMode();
    ending();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (endedBy) *endedBy = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  termios mode{};
  ::tcgetattr(master, &mode);
  ::close(master);
  return mode.c_lflag;
}

TEST(Terminal, ModeIsRestoredOnExitAndOnCtrlC) {
  const tcflag_t normal = childLocalModeAfter([] { Terminal::restore(); });
  EXPECT_TRUE(normal & ECHO);
  EXPECT_TRUE(normal & ICANON);
  const tcflag_t afterExit = childLocalModeAfter([] { std::exit(3); });
  EXPECT_EQ(afterExit & (ECHO | ICANON), normal & (ECHO | ICANON));
  const tcflag_t afterSignal = childLocalModeAfter([] { std::raise(SIGINT); });
  EXPECT_EQ(afterSignal & (ECHO | ICANON), normal & (ECHO | ICANON));
  const tcflag_t stillRaw = childLocalModeAfter([] { ::_exit(0); });  // no way back: raw stays
  EXPECT_FALSE(stillRaw & ECHO);
}

// Ctrl+\ works in raw mode, and a crash can come at any time: the terminal
// is put back, then the signal ends the process as it would have.
TEST(Terminal, ModeIsRestoredOnQuitAbortAndCrashWhichStillEndTheProcess) {
  const tcflag_t normal = childLocalModeAfter([] { Terminal::restore(); });
  struct Case {
    int sig;
    void (*ending)();
  };
  const Case cases[] = {
      {SIGQUIT, [] { std::raise(SIGQUIT); }},
      {SIGABRT, [] { std::abort(); }},
      {SIGSEGV, [] { std::raise(SIGSEGV); }},
      {SIGHUP, [] { std::raise(SIGHUP); }},
  };
  for (const Case& c : cases) {
    int endedBy = 0;
    const tcflag_t mode = childLocalModeAfter(c.ending, &endedBy);
    EXPECT_EQ(mode & (ECHO | ICANON), normal & (ECHO | ICANON)) << strsignal(c.sig);
    EXPECT_EQ(endedBy, c.sig) << strsignal(c.sig);
  }
}

}  // namespace
}  // namespace vorkel::host
