#include "host/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

#include "host/files.h"
#include "host/terminal.h"

namespace vorkel::host {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kFatalSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// The other signals whose default action ends the process (the real-time
// ones too, below): they end it the same way, unless it was started with
// them ignored. SIGKILL cannot be caught; SIGPIPE and SIGXFSZ are ignored.
constexpr int kEndingSignals[] = {SIGTRAP, SIGSYS,  SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};

volatile std::sig_atomic_t requestedStop = 0;
std::atomic<bool> stopArmed{false};
std::atomic<bool> handlersInstalled{false};

// Puts things back and lets the signal end the process as it would have.
void endBySignal(int sig) {
  Terminal::restore();
  removeTemporaryFilesNow();
  std::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  // A signal is blocked while its own handler runs, so without this raise() would leave it pending
  // until the handler returned.
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(sig);
}

void onStopSignal(int sig) {
  // Only the first stop signal after arming is stored; an unarmed process, or one already asked,
  // ends here.
  if (!stopArmed.load() || requestedStop != 0) {
    endBySignal(sig);
    return;
  }
  requestedStop = sig;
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
  ignore(SIGPIPE);
  ignore(SIGXFSZ);
}

void prepareProcess() {
  // Going upwards matters: with 0 and 2 closed, 0 is filled first, and then the next open() gets
  // 2.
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

int stopSignal() { return requestedStop; }

// stopArmed stays set, so the next stop signal counts as a first request again.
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

// The shell's convention: SIGINT, number 2, gives 130.
int stoppedStatus(int sig) { return 128 + sig; }

}  // namespace vorkel::host
