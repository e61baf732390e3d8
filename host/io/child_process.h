// A program we run and wait for (ffmpeg): where it is on PATH, what it says
// on its standard error kept aside for our own message, a hung one ended.
// The child itself is started, reaped and killed by host/io/process.h.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/io/files.h"

namespace vorkel::host {

// The file an executable's name stands for on a PATH-like list (":"
// separated; an empty entry is the current folder).
std::optional<std::filesystem::path> findOnPath(std::string_view name, std::string_view pathList);
// The same with the process's PATH.
std::optional<std::filesystem::path> findOnPath(std::string_view name);

// What a program we run writes to its standard error, kept in memory (a
// full disk cannot stop it), for our own message once it has ended.
class CapturedMessages {
 public:
  CapturedMessages() = default;  // nothing captured yet
  // A fresh place for the messages; with none to be had, /dev/null.
  static CapturedMessages open();
  ~CapturedMessages();
  CapturedMessages(CapturedMessages&& other) noexcept;
  CapturedMessages& operator=(CapturedMessages&& other) noexcept;
  CapturedMessages(const CapturedMessages&) = delete;
  CapturedMessages& operator=(const CapturedMessages&) = delete;

  // The descriptor to give the program as its standard error (-1: none).
  int fd() const { return fd_; }
  // The last meaningful line of what was written (see lastMeaningfulLine).
  std::string lastLine() const;

 private:
  int fd_ = -1;
  bool kept_ = false;  // false: fd_ is /dev/null
};

// The last line of a program's messages that says something: without
// ffmpeg's "[name @ 0x...]" prefix and surrounding blanks, skipping its
// repeat counts and closing words ("Conversion failed!"). "" if none.
std::string lastMeaningfulLine(std::string_view text);

// What went wrong with a program, from its wait status and its last
// meaningful line, with the temporary file it wrote named as the target.
std::string describeFailure(const std::string& what, int status, std::string said, const OutputFile* file = nullptr);

// A program started by runBackground, until waitFor.
struct Background {
  pid_t pid = -1;
  std::string program, error;
  CapturedMessages messages;
  const OutputFile* writes = nullptr;  // the file it writes, named in its messages
};
// Starts a program with arguments, standard input from /dev/null, its
// standard error captured, in a process group of its own. `writes`: the
// file it writes, for its messages.
Background runBackground(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const OutputFile* writes = nullptr);
// How long a program may do nothing (the file it writes does not grow)
// before it counts as hung and is ended; after a stop signal it has
// kStoppedStallLimit at most, from the stop on.
constexpr std::chrono::milliseconds kStepStallLimit{60'000};
constexpr std::chrono::milliseconds kStoppedStallLimit{2'000};
// Waits for it: "" when it exited with status 0, else what went wrong.
std::string waitFor(Background& b, std::chrono::milliseconds stallLimit = kStepStallLimit);

// Runs a program with arguments, standard input from /dev/null, its
// standard error captured, in a process group of its own (a Ctrl+C meant
// for us does not cut it short), and waits for it as waitFor does. "" when
// it exits with status 0, else what went wrong.
[[nodiscard]] std::string runAndWait(const std::filesystem::path& program, const std::vector<std::string>& args,
                                     const OutputFile* writes = nullptr,
                                     std::chrono::milliseconds stallLimit = kStepStallLimit);

}  // namespace vorkel::host
