// Files in and out, whole or not at all. An output file is written under a
// fresh temporary name in its own folder, created exclusively (so a planted
// link or a file already there is never written through), and renamed over
// its name only when every byte and the close went well; a target that
// exists and is not a regular file is refused. An input file is read only if
// it is a regular file of a size its reader can take.
#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorkel::host {

// "" when a file may be written at `target` (nothing there, or a regular
// file), else why not.
std::string checkOutputTarget(const std::filesystem::path& target);

class OutputFile {
 public:
  enum class Sync { kNo, kYes };  // kYes: on the disk before the rename
  // The stream's buffer: a write call per 64 KiB rather than per 4 KiB (the
  // default on most file systems). A minute of UltraSound audio rendered to
  // memory (9 MB) takes a quarter less time.
  static constexpr std::size_t kStreamBufferBytes = 64 * 1024;

  OutputFile() = default;
  ~OutputFile() { abort(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file beside `target`. "" or the error.
  std::string open(const std::filesystem::path& target);
  bool isOpen() const { return !temporary_.empty(); }
  // The buffered stream to write through (libpng writes to one).
  std::FILE* stream() const { return stream_; }

  // Appends; false once anything failed (the first error is kept).
  bool write(std::span<const std::uint8_t> bytes);
  bool write(std::string_view text);
  // Puts bytes at an offset already written (a header fixed at the end);
  // later writes still append.
  bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // Moves everything from `offset` on by `bytes` towards the end, leaving
  // room there for writeAt (a longer header fixed at the end); later
  // writes still append. It reads back and rewrites the whole tail.
  bool openGap(std::uint64_t offset, std::uint64_t bytes);
  bool failed() const { return errno_ != 0; }
  // Notes a failure of the caller's own writing through stream().
  void noteStreamError();

  // Closes our handle but keeps the temporary file, for another program
  // to write by name (temporary()) before commit().
  std::string handOver();

  // Flushes, closes and renames the file over its target. "" or the error;
  // on an error the temporary file is gone and the target as it was.
  std::string commit(Sync sync = Sync::kYes);
  // Closes and removes the temporary file; the target stays as it was.
  void abort();

  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& temporary() const { return temporary_; }

 private:
  std::string failure(int error) const;
  void keepError(int error) {
    if (errno_ == 0) errno_ = error ? error : EIO;
  }
  void closeStream();

  std::filesystem::path target_, temporary_;
  std::FILE* stream_ = nullptr;
  std::unique_ptr<char[]> buffer_;  // the stream's, kStreamBufferBytes long
  int errno_ = 0;
  int slot_ = -1;  // in the table of temporary files removed on a fatal signal
};

// A folder of output files that appear together: made under a fresh hidden
// name beside its target (exclusively: nothing already there is used),
// filled, then put in the target's place in one step. Until then the
// signal handlers remove it with its files.
class TemporaryFolder {
 public:
  TemporaryFolder() = default;
  ~TemporaryFolder() { abort(); }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  // Makes the folder beside `target`. "" or the error.
  std::string open(const std::filesystem::path& target);
  bool isOpen() const { return !temporary_.empty(); }
  // Takes the place of the target, in one step where the file system can;
  // a folder that stood there is removed with its files afterwards. "" or
  // the error; on an error the target is as it was and this folder gone.
  std::string commit();
  // Removes the folder and its files; the target stays as it was.
  void abort();

  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& path() const { return temporary_; }

 private:
  std::filesystem::path target_, temporary_;
  int slot_ = -1;  // in the table of temporary folders removed on a fatal signal
};

// A whole input file, or why it cannot be read: it must be a regular file
// of at most maxBytes (checked before a byte is read).
struct InputFile {
  std::vector<std::uint8_t> bytes;
  std::string error;       // "" when read; else the sentence, naming the file
  std::string reason;      // the same without the file's name: "it is a FIFO, not a regular file"
  std::uint64_t size = 0;  // of a regular file, also of one too large to read
};
InputFile readInputFile(const std::filesystem::path& path, std::uint64_t maxBytes);

// What kind of thing a file mode names ("a directory", "a FIFO", ...).
std::string describeFileKind(unsigned mode);

// The size of the file at `path`; 0 when there is none to see.
std::uint64_t sizeOfFile(const std::filesystem::path& path);

// Removes every temporary file still open, and every temporary folder with
// its files. Safe in a signal handler.
void removeTemporaryFilesNow();

}  // namespace vorkel::host
