// The process around a run: what every program sets up before it opens a
// file, and how signals end a run.
//
// - Descriptors 0 to 2 are kept occupied (/dev/null on any that is closed),
//   so no file of ours becomes standard output by chance.
// - SIGPIPE and SIGXFSZ are ignored: a closed console or a file-size limit
//   is an error of the write, reported like any other.
// - SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE and SIGILL put the terminal
//   back and remove our temporary files, then end the process as the signal
//   does; so do all other signals whose default action ends a process
//   (SIGUSR1, SIGALRM, the real-time signals, ...) unless the process was
//   started with them ignored.
// - SIGINT, SIGTERM and SIGHUP do the same, until a run that can stop at a
//   boundary of its own arms them: then the first one only asks the run to
//   stop (stopSignal()), and a second one ends the process at once.
#pragma once
#include <string>

namespace vorkel::host {

void prepareProcess();
// Installs the handlers above (once); the terminal's raw mode calls it too.
void installSignalHandlers();

// From now on SIGINT, SIGTERM and SIGHUP ask the run to stop.
void armStopSignals();
// The signal that asked the run to stop, or 0.
int stopSignal();
// Forgets a stop request (tests, and a run that has answered it).
void clearStopSignal();

// "SIGINT" and the like.
std::string signalName(int sig);
// The exit status of a run stopped by a signal: 128 + its number.
int stoppedStatus(int sig);

}  // namespace vorkel::host
