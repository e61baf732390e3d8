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

#include "host/io/terminal.h"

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

// Ctrl+Z: the terminal is put back before the process stops, so the shell
// gets it as it was, and raw mode is taken again when the process goes on
// (`fg`). In a pseudo-terminal, a child as the shell with job control: it
// starts the program in a process group of its own in the foreground,
// which stops there, and lets it go on.
TEST(Terminal, ModeIsGivenBackOnCtrlZAndTakenAgainOnContinue) {
  constexpr int kCookedWhileStopped = 1, kRawAgain = 2, kStopped = 4;
  int master = -1;
  const pid_t shell = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (shell == 0) {
    const pid_t program = ::fork();
    if (program == 0) {
      ::setpgid(0, 0);
      while (::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) ::usleep(1000);
      Terminal::enterRawMode();
      std::raise(SIGTSTP);  // as the terminal does on Ctrl+Z
      termios mode{};
      ::tcgetattr(STDIN_FILENO, &mode);
      ::_exit((mode.c_lflag & (ICANON | ECHO)) == 0 ? 0 : 1);
    }
    ::signal(SIGTTOU, SIG_IGN);  // as a shell: it hands the terminal over and takes it back
    ::setpgid(program, program);
    ::tcsetpgrp(STDIN_FILENO, program);
    int result = 0, status = 0;
    ::waitpid(program, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
      result |= kStopped;
      ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
      termios mode{};
      ::tcgetattr(STDIN_FILENO, &mode);
      if ((mode.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO)) result |= kCookedWhileStopped;
      // The shell uses the terminal in its own mode meanwhile.
      mode.c_lflag |= ICANON | ECHO;
      ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
      ::tcsetpgrp(STDIN_FILENO, program);  // fg
      ::kill(program, SIGCONT);
      ::waitpid(program, &status, 0);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) result |= kRawAgain;
    ::_exit(result);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(shell, &status, 0), shell);
  ::close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_TRUE(WEXITSTATUS(status) & kStopped) << "Ctrl+Z must still stop the process";
  EXPECT_TRUE(WEXITSTATUS(status) & kCookedWhileStopped) << "the shell got a raw terminal";
  EXPECT_TRUE(WEXITSTATUS(status) & kRawAgain) << "raw mode was not taken again on continue";
}

}  // namespace
}  // namespace vorkel::host
