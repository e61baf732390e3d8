#include "host/io/process.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/io/files.h"
#include "host/io/terminal.h"

namespace vorkel::host {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kFatalSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// The other signals whose default action ends the process (the real-time
// ones too, below): they end it the same way, unless it was started with
// them ignored. SIGKILL cannot be caught; SIGPIPE and SIGXFSZ are ignored.
constexpr int kEndingSignals[] = {SIGTRAP,   SIGSYS,  SIGXCPU, SIGUSR1, SIGUSR2,  SIGALRM,
                                  SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};

volatile std::sig_atomic_t requestedStop = 0;
std::atomic<std::int64_t> stoppedNs{0};    // in all, by Ctrl+Z
std::atomic<std::int64_t> stopBeganNs{0};  // while stopped and until stoppedNs has the stop: when it began
std::atomic<bool> stopArmed{false};
std::atomic<bool> handlersInstalled{false};

// The children still running: a fixed table, read by signal handlers.
std::array<std::atomic<pid_t>, 64> children{};

bool remember(pid_t pid) {
  for (auto& slot : children) {
    pid_t free = 0;
    if (slot.compare_exchange_strong(free, pid)) return true;
  }
  return false;
}

void forget(pid_t pid) {
  for (auto& slot : children) {
    pid_t was = pid;
    if (slot.compare_exchange_strong(was, 0)) return;
  }
}

void killGroup(pid_t pid) {
  if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);  // not yet its own group
}

// Puts things back and lets the signal end the process as it would have.
void endBySignal(int sig) {
  Terminal::restore();
  killChildrenNow();
  removeTemporaryFilesNow();
  std::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(sig);
}

void onStopSignal(int sig) {
  if (!stopArmed.load() || requestedStop != 0) {
    endBySignal(sig);
    return;
  }
  requestedStop = sig;
}

std::int64_t monotonicNs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Ctrl+Z: the terminal back in its own mode, then the stop the signal
// means, here inside the handler; when the process goes on (SIGCONT) the
// stop's length is noted and the handler is ours again.
void onTerminalStop(int sig) {
  const int savedErrno = errno;
  Terminal::suspend();
  stopBeganNs.store(monotonicNs());
  struct sigaction plain {
  }, ours{};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  ::sigaction(sig, &plain, &ours);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::sigaction(sig, &ours, nullptr);
  stoppedNs.fetch_add(monotonicNs() - stopBeganNs.load());
  stopBeganNs.store(0);
  errno = savedErrno;
}

void onContinue(int) {
  const int savedErrno = errno;
  Terminal::resume();
  errno = savedErrno;
}

void install(int sig, void (*handler)(int), bool restart) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Restarted, so that a stop request never makes a write of ours fail.
  action.sa_flags = restart ? SA_RESTART : 0;
  sigaction(sig, &action, nullptr);
}

// A signal the process was started with ignored (a shell's `trap '' USR1`)
// stays ignored.
void installUnlessIgnored(int sig, void (*handler)(int)) {
  struct sigaction was {};
  if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) return;
  install(sig, handler, true);
}

void ignore(int sig) {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

}  // namespace

void installSignalHandlers() {
  if (handlersInstalled.exchange(true)) return;
  for (int sig : kStopSignals) install(sig, onStopSignal, true);
  for (int sig : kFatalSignals) install(sig, endBySignal, true);
  for (int sig : kEndingSignals) installUnlessIgnored(sig, endBySignal);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) installUnlessIgnored(sig, endBySignal);
  installUnlessIgnored(SIGTSTP, onTerminalStop);
  install(SIGCONT, onContinue, true);
  ignore(SIGPIPE);
  ignore(SIGXFSZ);
}

void prepareProcess() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor: this one.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  installSignalHandlers();
}

void armStopSignals() {
  installSignalHandlers();
  stopArmed.store(true);
}

namespace {

// What the new child needs, all made before it starts.
struct ChildStart {
  pid_t parent;
  const char* program;
  char* const* argv;
  int input, error;
  sigset_t mask;  // the one to run the program with
  int report;     // where its errno goes when the program cannot run
};

// The new child, before its program runs, on a stack of its own in our
// memory (see startChild): only system calls. Never returns.
[[noreturn]] __attribute__((no_sanitize_address)) void becomeChild(const ChildStart& c) {
  // Our handlers are not the program's (and must not run here: they would
  // remove our temporary files); what we ignore, it ignores too (SIGPIPE,
  // SIGXFSZ: its writes fail instead).
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction was {};
    if (::sigaction(sig, nullptr, &was) != 0 || was.sa_handler == SIG_IGN || was.sa_handler == SIG_DFL) continue;
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    ::sigaction(sig, &plain, nullptr);
  }
  // Dies with the thread that started it; if that is gone already, at once.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != c.parent) ::_exit(127);
  ::setpgid(0, 0);
  const int input = c.input >= 0 ? c.input : ::open("/dev/null", O_RDONLY);
  if (input >= 0 && input != STDIN_FILENO) ::dup2(input, STDIN_FILENO);
  if (c.error >= 0 && c.error != STDERR_FILENO) ::dup2(c.error, STDERR_FILENO);
  ::sigprocmask(SIG_SETMASK, &c.mask, nullptr);
  ::execve(c.program, c.argv, environ);
  const int why = errno;
  (void)!::write(c.report, &why, sizeof why);
  ::_exit(127);
}

__attribute__((no_sanitize_address)) int childMain(void* start) { becomeChild(*static_cast<ChildStart*>(start)); }

// Starts the child as posix_spawn does on Linux: in our memory (nothing is
// copied, where fork would copy the page tables of the frames' ring: 10 ms
// against 0.6 per child with 150 MB in use) on a stack of its own, while we
// wait for its program to run.
pid_t startInOurMemory(ChildStart& start) {
#if defined(__linux__)
  constexpr std::size_t kStackBytes = 64 * 1024;
  std::vector<std::uint64_t> stack(kStackBytes / sizeof(std::uint64_t));  // 16-byte aligned at its end
  return ::clone(childMain, stack.data() + stack.size(), CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
#else
  const pid_t child = ::fork();
  if (child == 0) becomeChild(start);
  return child;
#endif
}

void killChildrenAtExit() { killChildrenNow(); }

}  // namespace

std::string startChild(pid_t& pid, const std::string& program, const std::vector<std::string>& args, int input,
                       int error) {
  pid = -1;
  // Everything the child needs is made here: it only makes system calls.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int report[2];  // the child's errno when its program could not run
  if (::pipe2(report, O_CLOEXEC) != 0) return "cannot run " + program + ": " + std::strerror(errno);
  static std::atomic<bool> atExit{false};
  if (!atExit.exchange(true)) std::atexit(killChildrenAtExit);
  // No handler runs between the start and the table entry, nor in the
  // child before its own are put back.
  sigset_t all, mask;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &mask);
  ChildStart start{::getpid(), program.c_str(), argv.data(), input, error, mask, report[1]};
  const pid_t child = startInOurMemory(start);
  const int forkError = errno;
  if (child > 0) {
    ::setpgid(child, child);  // as the child does: whichever comes first
    if (!remember(child)) killGroup(child);
  }
  ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    return "cannot run " + program + ": " + std::strerror(forkError);
  }
  int why = 0;
  ssize_t n = 0;
  do {
    n = ::read(report[0], &why, sizeof why);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof why)) {
    waitChild(child);
    return "cannot run " + program + ": " + std::strerror(why);
  }
  pid = child;
  return "";
}

bool childEnded(pid_t pid, int& status) {
  siginfo_t info{};
  // Looked at without reaping: the table forgets it before its number can
  // be given to another process.
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
    return false;
  forget(pid);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

int waitChild(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  forget(pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

void killChild(pid_t pid) {
  if (pid > 0) killGroup(pid);
}

void killChildrenNow() {
  for (auto& slot : children)
    if (const pid_t pid = slot.load(); pid > 0) killGroup(pid);
}

int stopSignal() { return requestedStop; }

std::chrono::nanoseconds timeStopped() {
  // Going on from a stop, another thread may get here before the handler
  // has counted it: that takes microseconds.
  while (stopBeganNs.load() != 0) ::sched_yield();
  return std::chrono::nanoseconds(stoppedNs.load());
}

void clearStopSignal() { requestedStop = 0; }

std::string signalName(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return "signal " + std::to_string(sig);
  }
}

int stoppedStatus(int sig) { return 128 + sig; }

}  // namespace vorkel::host
