/*
 * Finds an executable, starts it with its standard error going to an in-memory file, and polls
 * until it exits or stalls. runBackground fills a Background and waitFor consumes it; runAndWait
 * chains the two. Background holds a bare pointer to the OutputFile, which must outlive the wait.
 * Failures travel as text, an empty string meaning success, and the program's own last useful line
 * is added when it ended by itself.
 */
#include "host/io/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "host/io/process.h"

namespace vorkel::host {

namespace {

constexpr int kIdleSliceMs = 10;  // how often a wait looks at the program, its file and stop requests

std::string_view trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t");
  // An all-blank line leaves here, since substr would throw with npos as its start.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// ffmpeg's lines that carry no cause of their own.
bool saysNothing(std::string_view line) {
  for (std::string_view noise : {"Last message repeated", "Conversion failed!", "Exiting normally"})
    if (line.substr(0, noise.size()) == noise) return true;
  return false;
}

// "[mp4 @ 0x55d0c2a8e040] " and the like: which part of ffmpeg spoke.
std::string_view withoutSpeaker(std::string_view line) {
  // Prefixes can be stacked, so this repeats; a bracket without " @ " belongs to the message. "[a
  // @ 0x1] [error] x" becomes "[error] x".
  while (!line.empty() && line.front() == '[') {
    const std::size_t close = line.find("] ");
    if (close == std::string_view::npos || line.substr(0, close).find(" @ ") == std::string_view::npos) break;
    line = trimmed(line.substr(close + 2));
  }
  return line;
}

void replaceAll(std::string& s, const std::string& what, const std::string& with) {
  // An empty `what` matches everywhere and would loop forever; OutputFile's temporary name is
  // empty once committed or aborted.
  if (what.empty()) return;
  // The search resumes behind the inserted text, so a `with` that contains `what` is not replaced
  // again.
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
}

}  // namespace

CapturedMessages CapturedMessages::open() {
  CapturedMessages m;
  m.fd_ = ::memfd_create("ffmpeg-messages", MFD_CLOEXEC);
  m.kept_ = m.fd_ >= 0;
  if (!m.kept_) m.fd_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  return m;
}

CapturedMessages::~CapturedMessages() {
  if (fd_ >= 0) ::close(fd_);
}

CapturedMessages::CapturedMessages(CapturedMessages&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), kept_(std::exchange(other.kept_, false)) {}

CapturedMessages& CapturedMessages::operator=(CapturedMessages&& other) noexcept {
  // Without this check a self-move would close the descriptor and keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    kept_ = std::exchange(other.kept_, false);
  }
  return *this;
}

std::string CapturedMessages::lastLine() const {
  // The cause is said last; the tail is enough, however much came before.
  constexpr off_t kTail = 4096;
  struct stat st {};
  if (!kept_ || ::fstat(fd_, &st) != 0) return "";
  // 10000 bytes written: reading starts at 5904. Up to 4096 bytes, it starts at 0.
  const off_t from = std::max<off_t>(0, st.st_size - kTail);
  std::string text(static_cast<std::size_t>(st.st_size - from), '\0');
  // pread leaves the descriptor's own offset alone.
  const ssize_t n = ::pread(fd_, text.data(), text.size(), from);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return lastMeaningfulLine(text);
}

std::string lastMeaningfulLine(std::string_view text) {
  // Nothing of it may steer the terminal: control characters are blanks.
  std::string plain(text);
  // The cast keeps UTF-8 bytes from 0x80 up: as a signed char they would be negative and count as
  // control characters.
  for (char& c : plain)
    if (c != '\n' && c != '\r' && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)) c = ' ';
  const std::string_view all(plain);
  std::string_view last;
  for (std::size_t start = 0; start < all.size();) {
    // A bare '\r' ends a line too, as in progress output, and "\r\n" merely adds an empty line,
    // which is skipped. "[mp4 @ 0x1] No space left\r\nConversion failed!\n" gives "No space left".
    std::size_t end = all.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view line = withoutSpeaker(trimmed(all.substr(start, end - start)));
    if (!line.empty() && !saysNothing(line)) last = line;
    start = end + 1;
  }
  return std::string(last);
}

std::string describeFailure(const std::string& what, int status, std::string said, const OutputFile* file) {
  std::string s;
  if (WIFEXITED(status))
    s = what + " ended with status " + std::to_string(WEXITSTATUS(status));
  else if (WIFSIGNALED(status))
    s = what + " was stopped by signal " + std::to_string(WTERMSIG(status));
  else
    s = what + " failed";
  // The temporary file is ours; the user knows the file by its own name.
  if (file) replaceAll(said, file->temporary().string(), file->target().string());
  if (!said.empty()) s += " (" + said + ")";
  return s;
}

std::optional<std::filesystem::path> findOnPath(std::string_view name, std::string_view pathList) {
  // A name with a slash is already a path, so the list is not searched.
  if (name.find('/') != std::string_view::npos) {
    if (::access(std::string(name).c_str(), X_OK) == 0) return std::filesystem::path(name);
    return std::nullopt;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = pathList.find(':', start);
    // "/bin::/usr/bin" gives "/bin", "" and "/usr/bin"; a trailing colon gives one last empty
    // entry.
    std::string_view entry = pathList.substr(start, colon == std::string_view::npos ? colon : colon - start);
    const std::filesystem::path candidate = (entry.empty() ? std::filesystem::path(".")
                                                           : std::filesystem::path(entry)) /
                                            name;
    struct stat st {};
    // access alone would accept a folder, whose X bit means it may be searched.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    start = colon + 1;
  }
}

std::optional<std::filesystem::path> findOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  return findOnPath(name, path ? path : "");
}

Background runBackground(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const OutputFile* writes) {
  Background b;
  b.program = program.string();
  b.messages = CapturedMessages::open();
  b.writes = writes;
  // A failed start is not reported here: the text waits in b.error for waitFor to return.
  b.error = startChild(b.pid, b.program, args, -1, b.messages.fd());
  return b;
}

std::string waitFor(Background& b, std::chrono::milliseconds stallLimit) {
  // Both ways out of the wait set pid to -1, so a second call returns b.error and never touches a
  // reaped pid.
  if (b.pid <= 0) return b.error;
  const std::string name = std::filesystem::path(b.program).filename().string();
  // Its file growing is its sign of life; after a stop signal it has a
  // short while from then on.
  auto progress = std::chrono::steady_clock::now();
  // Without a file the size stays 0, and stallLimit then bounds the whole run.
  std::uint64_t bytes = b.writes ? sizeOfFile(b.writes->temporary()) : 0;
  bool stopSeen = false;
  int status = 0;
  while (!childEnded(b.pid, status)) {
    const auto now = std::chrono::steady_clock::now();
    if (const std::uint64_t grown = b.writes ? sizeOfFile(b.writes->temporary()) : 0; grown != bytes) {
      bytes = grown;
      progress = now;
    }
    // stopSeen lets the stop restart the clock once; doing so every round would keep the limit
    // from being reached.
    if (stopSignal() && !stopSeen) {
      stopSeen = true;
      progress = now;
    }
    // A limit of 60000 ms drops to 2000 after a stop, while one of 500 stays 500.
    const auto limit = stopSeen ? std::min(stallLimit, kStoppedStallLimit) : stallLimit;
    if (now - progress >= limit) {
      killChild(b.pid);
      // The killed child still has to be reaped, or it would remain a zombie.
      waitChild(b.pid);
      b.pid = -1;
      b.messages = {};
      char text[128];
      std::snprintf(text, sizeof text, "%s did nothing for %.1f s%s, so it was ended", name.c_str(),
                    static_cast<double>(limit.count()) / 1000.0, stopSeen ? " after the stop" : "");
      return b.error = text;
    }
    ::poll(nullptr, 0, kIdleSliceMs);
  }
  b.pid = -1;
  // Moved into a local so that the descriptor closes on either return, but after lastLine has read
  // it.
  const CapturedMessages messages = std::move(b.messages);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  return b.error = describeFailure(name, status, messages.lastLine(), b.writes);
}

std::string runAndWait(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const OutputFile* writes, std::chrono::milliseconds stallLimit) {
  // `writes` is needed only during this call, as the Background ends with it.
  Background b = runBackground(program, args, writes);
  return waitFor(b, stallLimit);
}

}  // namespace vorkel::host
