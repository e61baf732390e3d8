// The process around a run: what every program sets up before it opens a
// file, and how signals end a run.
//
// - Descriptors 0 to 2 are kept occupied (/dev/null on any that is closed),
//   so no file of ours becomes standard output by chance.
// - SIGPIPE and SIGXFSZ are ignored: a closed console or a file-size limit
//   is an error of the write, reported like any other.
// - SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE and SIGILL put the terminal
//   back, end the programs we run and remove our temporary files, then end
//   the process as the signal does; so do all other signals whose default action ends a process
//   (SIGUSR1, SIGALRM, the real-time signals, ...) unless the process was
//   started with them ignored.
// - SIGINT, SIGTERM and SIGHUP do the same, until a run that can stop at a
//   boundary of its own arms them: then the first one only asks the run to
//   stop (stopSignal()), and a second one ends the process at once.
// - SIGTSTP (Ctrl+Z) gives the terminal back in its own mode before the
//   process stops, and SIGCONT takes raw mode again (host/io/terminal.h).
//
// Programs this process runs (ffmpeg) are its children here: each in a
// process group of its own, so that a Ctrl+C on the terminal is ours to
// answer and not theirs; killed, group and all, when this process ends by a
// signal (the handlers above) or by exit(); and killed by the kernel when
// the thread that started it dies in a way no handler sees (SIGKILL).
#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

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
// How long Ctrl+Z has kept this process stopped, in all: a clock that
// follows the host's takes it out, so that a song goes on where it
// stopped. Not for a signal handler (it waits for the one that counts).
std::chrono::nanoseconds timeStopped();

// Starts `program` with `args` (without the program), its standard input
// from `input` (-1: /dev/null) and its standard error into `error` (-1:
// ours). "" or why it could not start.
std::string startChild(pid_t& pid, const std::string& program, const std::vector<std::string>& args, int input = -1,
                       int error = -1);
// True once the child has ended, with its wait status; it is reaped and
// forgotten then. Does not wait.
bool childEnded(pid_t pid, int& status);
// Waits for the child to end; its wait status.
int waitChild(pid_t pid);
// Kills the child's process group (it is still to be waited for).
void killChild(pid_t pid);
// Kills every child still running. Safe in a signal handler.
void killChildrenNow();

// "SIGINT" and the like.
std::string signalName(int sig);
// The exit status of a run stopped by a signal: 128 + its number.
int stoppedStatus(int sig);

}  // namespace vorkel::host
