#include "host/io/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>

namespace vorkel::host {

namespace fs = std::filesystem;

namespace {

constexpr int kNameAttempts = 100;
constexpr std::size_t kReadChunk = 1 << 16;
constexpr std::size_t kMoveChunk = 4 << 20;
constexpr std::size_t kMaxTemporaryPath = 4096;

// The temporary files of this process, so that a fatal signal can remove
// them: a fixed table, claimed and freed without locks.
struct TemporarySlot {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 holds a live path
  std::array<char, kMaxTemporaryPath> path{};
};
std::array<TemporarySlot, 64> temporaries;

// The same for temporary folders, which go with their files.
std::array<TemporarySlot, 4> temporaryFolders;

template <std::size_t N>
int claimSlot(std::array<TemporarySlot, N>& table, const fs::path& path) {
  const std::string text = path.string();
  if (text.size() >= kMaxTemporaryPath) return -1;
  for (int i = 0; i < static_cast<int>(table.size()); ++i) {
    int expected = 0;
    if (!table[i].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(table[i].path.data(), text.c_str(), text.size() + 1);
    table[i].state.store(2);
    return i;
  }
  return -1;  // more than the table holds: such a file is only not removed on a crash
}

int claimSlot(const fs::path& path) { return claimSlot(temporaries, path); }

template <std::size_t N>
void freeSlot(std::array<TemporarySlot, N>& table, int& slot) {
  if (slot >= 0) table[slot].state.store(0);
  slot = -1;
}

void freeSlot(int& slot) { freeSlot(temporaries, slot); }

// renameat2 where the C library has it; elsewhere (the web build's) the
// answer of a file system that cannot: the callers fall back to rename.
int renameWith(const char* from, const char* to, unsigned flags) {
#if defined(__GLIBC__)
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
#else
  (void)from, (void)to, (void)flags;
  errno = EINVAL;
  return -1;
#endif
}

#if !defined(RENAME_NOREPLACE)
constexpr unsigned RENAME_NOREPLACE = 1;
#endif
#if !defined(RENAME_EXCHANGE)
constexpr unsigned RENAME_EXCHANGE = 2;
#endif

// Removes a folder with the files in it (not following a link in its
// place, which is only unlinked). Only system calls: safe in a signal
// handler.
void removeFolderNow(const char* path) {
  const int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) {
    ::unlink(path);
    return;
  }
#if defined(__linux__)
  // Read again from the start while a pass removed anything: a listing
  // need not hold still while names go from it.
  alignas(8) char entries[4096];
  for (bool removed = true; removed;) {
    removed = false;
    ::lseek(dir, 0, SEEK_SET);
    for (;;) {
      const long n = ::syscall(SYS_getdents64, dir, entries, sizeof entries);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        // struct linux_dirent64: inode (8), offset (8), length (2), type (1), name
        unsigned short length = 0;
        std::memcpy(&length, entries + at + 16, sizeof length);
        const char* name = entries + at + 19;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
          removed |= ::unlinkat(dir, name, 0) == 0 || ::unlinkat(dir, name, AT_REMOVEDIR) == 0;
        at += length;
      }
    }
  }
#endif
  ::close(dir);
  ::rmdir(path);
}

// While one lives, no signal handler runs on this thread: a temporary file
// or folder is made and listed for the handlers with no signal between,
// which would leave it behind.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &was_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &was_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t was_;
};

// Creates the file exclusively (whatever already has this name, a link
// included, is left alone) and lists it for the signal handlers.
int createListed(const fs::path& path, int& slot) {
  const SignalsHeld held;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  const int error = errno;  // for the caller, whatever the listing does
  if (fd >= 0) slot = claimSlot(path);
  errno = error;
  return fd;
}

std::string randomSuffix() {
  static std::atomic<std::uint64_t> counter{std::random_device{}()};
  std::uint64_t v = counter.fetch_add(0x9E3779B97F4A7C15ull) ^ static_cast<std::uint64_t>(::getpid()) << 20;
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string s;
  for (int i = 0; i < 6; ++i) {
    s += kLetters[v % (sizeof kLetters - 1)];
    v /= sizeof kLetters - 1;
  }
  return s;
}

std::string errorText(int error) { return std::strerror(error); }

}  // namespace

std::uint64_t sizeOfFile(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::string describeFileKind(unsigned mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return "a regular file";
    case S_IFDIR: return "a directory";
    case S_IFLNK: return "a symbolic link";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFIFO: return "a FIFO";
    case S_IFSOCK: return "a socket";
    default: return "not a regular file";
  }
}

std::string checkOutputTarget(const fs::path& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return "";
    return "cannot write " + target.string() + ": " + errorText(errno);
  }
  if (S_ISREG(st.st_mode)) return "";
  return "will not write " + target.string() + ": it is " + describeFileKind(st.st_mode) + ", not a regular file";
}

std::string OutputFile::open(const fs::path& target) {
  abort();
  if (auto why = checkOutputTarget(target); !why.empty()) return why;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string name = target.filename().string();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const fs::path candidate = folder / ("." + name + "." + randomSuffix());
    // Exclusive: whatever already has this name, a link included, is left
    // alone. Readable too, for openGap to move what was written.
    int slot = -1;
    const int fd = createListed(candidate, slot);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return "cannot write " + target.string() + ": " + errorText(errno);
    }
    stream_ = ::fdopen(fd, "wb");
    if (!stream_) {
      const int error = errno;
      ::close(fd);
      ::unlink(candidate.c_str());
      freeSlot(slot);
      return "cannot write " + target.string() + ": " + errorText(error);
    }
    if (!buffer_) buffer_ = std::make_unique<char[]>(kStreamBufferBytes);
    std::setvbuf(stream_, buffer_.get(), _IOFBF, kStreamBufferBytes);
    target_ = target;
    temporary_ = candidate;
    errno_ = 0;
    slot_ = slot;
    return "";
  }
  return "cannot write " + target.string() + ": no free temporary name beside it";
}

bool OutputFile::write(std::span<const std::uint8_t> bytes) {
  if (!stream_ || failed()) return false;
  if (bytes.empty()) return true;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) keepError(errno);
  return !failed();
}

bool OutputFile::write(std::string_view text) {
  return write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool OutputFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (!stream_ || failed()) return false;
  if (std::fflush(stream_) != 0) {
    keepError(errno);
    return false;
  }
  const int fd = ::fileno(stream_);
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      keepError(n < 0 ? errno : EIO);
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool OutputFile::openGap(std::uint64_t offset, std::uint64_t bytes) {
  if (!stream_ || failed()) return false;
  if (std::fflush(stream_) != 0) {
    keepError(errno);
    return false;
  }
  const int fd = ::fileno(stream_);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    keepError(errno);
    return false;
  }
  // From the end backwards, so that no byte is overwritten before it moved.
  std::vector<std::uint8_t> chunk(kMoveChunk);
  auto end = static_cast<std::uint64_t>(st.st_size);
  while (end > offset) {
    const std::uint64_t n = std::min<std::uint64_t>(kMoveChunk, end - offset);
    const std::uint64_t from = end - n;
    std::size_t done = 0;
    while (done < n) {
      const ssize_t got = ::pread(fd, chunk.data() + done, n - done, static_cast<off_t>(from + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        keepError(got < 0 ? errno : EIO);
        return false;
      }
      done += static_cast<std::size_t>(got);
    }
    if (!writeAt(from + bytes, std::span(chunk.data(), static_cast<std::size_t>(n)))) return false;
    end = from;
  }
  if (::fseeko(stream_, 0, SEEK_END) != 0) {
    keepError(errno);
    return false;
  }
  return true;
}

void OutputFile::noteStreamError() {
  if (stream_ && std::ferror(stream_)) keepError(errno);
}

std::string OutputFile::failure(int error) const {
  return "cannot write " + target_.string() + ": " + errorText(error ? error : EIO);
}

void OutputFile::closeStream() {
  if (!stream_) return;
  if (std::fflush(stream_) != 0) keepError(errno);
  if (std::ferror(stream_)) keepError(errno);
  if (std::fclose(stream_) != 0) keepError(errno);
  stream_ = nullptr;
}

std::string OutputFile::handOver() {
  if (!isOpen()) return "nothing to hand over";
  closeStream();
  if (failed()) {
    std::string why = failure(errno_);
    abort();
    return why;
  }
  return "";
}

std::string OutputFile::commit(Sync sync) {
  if (!isOpen()) return "cannot write " + target_.string() + ": the file was not made";
  if (stream_ && !failed()) {
    if (std::fflush(stream_) != 0) keepError(errno);
    if (!failed() && sync == Sync::kYes && ::fsync(::fileno(stream_)) != 0 && errno != EINVAL) keepError(errno);
  }
  closeStream();
  if (!failed()) {
    // Re-checked: a rename would replace whatever stands at the name now.
    if (auto why = checkOutputTarget(target_); !why.empty()) {
      abort();
      return why;
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) keepError(errno);
  }
  if (failed()) {
    std::string why = failure(errno_);
    abort();
    return why;
  }
  freeSlot(slot_);
  temporary_.clear();
  if (sync == Sync::kYes) {
    const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  return "";
}

void OutputFile::abort() {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  freeSlot(slot_);
}

void removeTemporaryFilesNow() {
  for (TemporarySlot& slot : temporaries)
    if (slot.state.load() == 2) ::unlink(slot.path.data());
  for (TemporarySlot& slot : temporaryFolders)
    if (slot.state.load() == 2) removeFolderNow(slot.path.data());
}

std::string TemporaryFolder::open(const fs::path& target) {
  abort();
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string name = target.filename().string();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const fs::path candidate = folder / ("." + name + "." + randomSuffix());
    int made = 0, error = 0;
    {
      const SignalsHeld held;
      made = ::mkdir(candidate.c_str(), 0777);  // exclusive: never an existing folder or link
      error = errno;
      if (made == 0) slot_ = claimSlot(temporaryFolders, candidate);
    }
    if (made != 0) {
      if (error == EEXIST) continue;
      return "cannot create " + candidate.string() + ": " + errorText(error);
    }
    target_ = target;
    temporary_ = candidate;
    return "";
  }
  return "cannot create a folder beside " + target.string() + ": no free temporary name";
}

std::string TemporaryFolder::commit() {
  if (!isOpen()) return "cannot write " + target_.string() + ": the folder was not made";
  struct stat st {};
  const bool earlier = ::lstat(target_.c_str(), &st) == 0;
  if (earlier && !S_ISDIR(st.st_mode)) {
    abort();
    return "will not replace " + target_.string() + ": it is " + describeFileKind(st.st_mode) + ", not a folder";
  }
  if (!earlier) {
    if (renameWith(temporary_.c_str(), target_.c_str(), RENAME_NOREPLACE) != 0 &&
        (errno != EINVAL || ::rename(temporary_.c_str(), target_.c_str()) != 0)) {
      std::string why = "cannot write " + target_.string() + ": " + errorText(errno);
      abort();
      return why;
    }
    freeSlot(temporaryFolders, slot_);
    temporary_.clear();
    return "";
  }
  // The two swap places; the earlier folder, now under the temporary name,
  // goes with its files (and, should a signal come first, by the handler).
  if (renameWith(temporary_.c_str(), target_.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL) {
      std::string why = "cannot write " + target_.string() + ": " + errorText(errno);
      abort();
      return why;
    }
    // A file system that cannot swap: the earlier folder is moved aside
    // first, so for a moment there is none.
    TemporaryFolder aside;
    if (auto why = aside.open(target_); !why.empty()) {
      abort();
      return why;
    }
    if (::rename(target_.c_str(), aside.temporary_.c_str()) != 0) {
      std::string why = "cannot write " + target_.string() + ": " + errorText(errno);
      abort();
      return why;
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
      std::string why = "cannot write " + target_.string() + ": " + errorText(errno);
      ::rename(aside.temporary_.c_str(), target_.c_str());  // the earlier one back in its place
      abort();
      return why;
    }
    freeSlot(temporaryFolders, slot_);
    temporary_.clear();
    return "";  // `aside` removes the earlier folder
  }
  abort();
  return "";
}

void TemporaryFolder::abort() {
  if (!temporary_.empty()) removeFolderNow(temporary_.c_str());
  temporary_.clear();
  freeSlot(temporaryFolders, slot_);
}

namespace {

// Sets why a file cannot be read: `reason` as it follows the file's name
// after a colon, `error` the sentence.
void cannotRead(InputFile& in, const fs::path& path, int error) {
  in.reason = "cannot be read: " + errorText(error);
  in.error = "cannot read " + path.string() + ": " + errorText(error);
}
void notRegular(InputFile& in, const fs::path& path, unsigned mode) {
  in.reason = "it is " + describeFileKind(mode) + ", not a regular file";
  in.error = "cannot read " + path.string() + ": " + in.reason;
}
void tooLarge(InputFile& in, const fs::path& path, const std::string& how) {
  in.reason = "is too large: " + how;
  in.error = path.string() + " " + in.reason;
}

}  // namespace

InputFile readInputFile(const fs::path& path, std::uint64_t maxBytes) {
  InputFile in;
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    cannotRead(in, path, errno);
    return in;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    cannotRead(in, path, errno);
  } else if (!S_ISREG(st.st_mode)) {
    notRegular(in, path, st.st_mode);
  } else {
    in.size = static_cast<std::uint64_t>(st.st_size);
    if (in.size > maxBytes)
      tooLarge(in, path, std::to_string(in.size) + " bytes, at most " + std::to_string(maxBytes) + " can be taken");
  }
  if (!in.error.empty()) {
    ::close(fd);
    return in;
  }
  in.bytes.reserve(static_cast<std::size_t>(in.size));
  std::uint8_t chunk[kReadChunk];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      cannotRead(in, path, errno);
      break;
    }
    if (n == 0) break;
    if (in.bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
      tooLarge(in, path, "it grew beyond " + std::to_string(maxBytes) + " bytes");
      break;
    }
    in.bytes.insert(in.bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  if (!in.error.empty()) in.bytes.clear();
  return in;
}

}  // namespace vorkel::host
