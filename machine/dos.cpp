/*
 * Dispatches a program's DOS calls by the function number in AH; each handler takes its arguments
 * from the registers and machine memory and leaves its result in the registers. File calls share
 * one table: open() turns a DOS name into a host path through resolve() and stores the stream
 * under a new handle, which read(), seek() and close() then look up from BX. Errors go back to the
 * program through fail() as a code in AX with carry set. The program's end is not a return but a
 * ProgramExit exception, thrown from call() or from the wait for a key.
 */
#include "machine/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>
#include <vector>

#include "machine/machine.h"

namespace vorkel::machine {

namespace fs = std::filesystem;

namespace {
constexpr std::uint16_t kFirstHandle = 5;  // 0 to 4 are the standard devices
constexpr std::size_t kMaxOpenFiles = 15;
constexpr std::uint32_t kMaxString = 0x10000;
constexpr std::uint64_t kMaxDosFileBytes = 0xFFFFFFFFull;  // a DOS file position is 32 bits

// The sum is not wrapped at 1 MB: 1234h:0010h gives 12350h, and FFFFh:FFFFh gives 10FFEFh.
std::uint32_t linear(std::uint16_t segment, std::uint16_t offset) {
  return (static_cast<std::uint32_t>(segment) << 4) + offset;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Finds a name in a folder the way DOS would: without regard to case.
std::optional<fs::path> findInFolder(const fs::path& folder, const std::string& component) {
  std::error_code ec;
  // The exact spelling goes first, so on a host that tells case apart it wins over another file
  // whose name differs only in case.
  if (fs::exists(folder / component, ec)) return folder / component;
  // With an error code the iterator of a folder that cannot be listed is already at its end, so
  // the name simply counts as not found.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (upper(entry.path().filename().string()) == upper(component)) return entry.path();
  }
  return std::nullopt;
}
// Opens a host file for DOS: a regular file only (a FIFO or a device would
// block or never end), and one whose size DOS's 32-bit positions can name.
std::FILE* openRegularFile(const fs::path& path, bool writable) {
  // Non-blocking for the open itself, so that a FIFO is refused, not waited on.
  const int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  // The checks look at the open descriptor, not at the path again, so they hold for the very file
  // that will be read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxDosFileBytes) {
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // From here the stream owns the descriptor and fclose() closes both; only a failed fdopen()
  // leaves it to be closed by hand.
  std::FILE* f = ::fdopen(fd, writable ? "r+b" : "rb");
  if (!f) ::close(fd);
  return f;
}
}  // namespace

Dos::~Dos() {
  for (auto& [handle, f] : files_) std::fclose(f.file);
}

void Dos::fail(CpuRegisters& regs, std::uint16_t error) {
  regs.ax = error;
  regs.carry = true;
}

std::optional<fs::path> Dos::resolve(std::string_view dosName) const {
  std::string name(dosName);
  std::replace(name.begin(), name.end(), '\\', '/');
  // A drive letter, an absolute path or a step upwards leaves the folder.
  if (name.empty() || name.front() == '/' || name.find(':') != std::string::npos) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The bound includes the size so that a trailing slash ends in one empty part, which is dropped.
  // "DATA\.\A.DAT" gives DATA and A.DAT; a ".." is refused wherever it stands, even if the path
  // would come back inside.
  while (start <= name.size()) {
    const std::size_t slash = name.find('/', start);
    const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (parts.empty()) return std::nullopt;
  // The lookup is by upper-case name, so the map's keys must be upper case. ".\a.dat" also comes
  // down to the single part A.DAT and matches; a name with a subfolder never does.
  if (parts.size() == 1) {
    auto chosen = machine_.config().chosenFiles.find(upper(parts.front()));
    if (chosen != machine_.config().chosenFiles.end()) return chosen->second;
  }

  std::error_code ec;
  const fs::path root = fs::weakly_canonical(machine_.config().drive, ec);
  fs::path here = root;
  bool found = true;
  for (const std::string& part : parts) {
    auto next = findInFolder(here, part);
    if (!next) {
      found = false;
      break;
    }
    here = *next;
  }
  if (found) {
    // A link that points out of the folder leaves it too.
    const fs::path real = fs::weakly_canonical(here, ec);
    // Both paths are canonical, so a lexical comparison is enough: from root /d, /d/A gives "A"
    // and /e/A gives "../e/A". A name found but leading outside gets no fallback file.
    const auto rel = real.lexically_relative(root);
    if (!ec && !rel.empty() && *rel.begin() != "..") return real;
    return std::nullopt;
  }
  if (parts.size() == 1) {
    auto fallback = machine_.config().fallbackFiles.find(upper(parts.front()));
    if (fallback != machine_.config().fallbackFiles.end()) return fallback->second;
  }
  return std::nullopt;
}

void Dos::call(CpuRegisters& regs) {
  // Success is the default: handlers leave carry alone unless they call fail().
  regs.carry = false;
  switch (regs.ah()) {
    case 0x02: characterOutput(regs); break;
    case 0x08: keyInput(regs); break;
    case 0x09: printString(regs); break;
    case 0x3D: open(regs); break;
    case 0x3E: close(regs); break;
    case 0x3F: read(regs); break;
    case 0x42: seek(regs); break;
    case 0x4C:
      machine_.flushAudio();  // the end of the program's sound reaches the host too
      throw ProgramExit{regs.al(), ""};
    default: fail(regs, dos_error::kInvalidFunction);
  }
}

void Dos::keyInput(CpuRegisters& regs) {
  regs.setAl(nextKey());
  machine_.host().consoleKeyTaken(regs.al());
}

std::uint8_t Dos::nextKey() {
  // A key without a character comes as two: 0, then its scan code.
  if (pendingScanCode_) {
    const std::uint8_t scan = *pendingScanCode_;
    pendingScanCode_.reset();
    return scan;
  }
  // The end of input is tested only after both sources came up empty, so keys already waiting are
  // used first. A buffered key with character 0 and scan code 3Bh returns 0 now and 3Bh on the
  // next call, before either source is asked again.
  for (;;) {
    if (const auto key = machine_.host().readConsoleKey(machine_)) return *key;
    if (const auto key = machine_.biosKeyboard().take()) {
      if (key->character == 0) pendingScanCode_ = key->scanCode;
      return key->character;
    }
    if (!machine_.host().moreKeysCanCome()) throw ProgramExit{kNoKeysStatus, kNoKeysMessage};
    machine_.interruptPoint();  // DOS waits with interrupts on; the keyboard's come here
  }
}

void Dos::writeText(std::string_view text) {
  for (char c : text) machine_.textConsole().teletype(static_cast<std::uint8_t>(c));
  machine_.host().consoleWrite(text);
  machine_.host().textScreenChanged(machine_);
}

void Dos::characterOutput(CpuRegisters& regs) {
  const char c = static_cast<char>(regs.dx & 0xFF);
  writeText(std::string_view(&c, 1));
  regs.setAl(static_cast<std::uint8_t>(c));
}

void Dos::printString(CpuRegisters& regs) {
  std::string text;
  std::uint32_t a = linear(regs.ds, regs.dx);
  // The count bounds a string that has no '$': output stops after 65536 characters.
  for (std::uint32_t n = 0; n < kMaxString; ++n, ++a) {
    const std::uint8_t c = machine_.memory().read8(a);
    if (c == '$') break;
    text.push_back(static_cast<char>(c));
  }
  writeText(text);
  regs.setAl('$');
}

void Dos::open(CpuRegisters& regs) {
  std::string name;
  std::uint32_t a = linear(regs.ds, regs.dx);
  for (std::uint32_t n = 0; n < 128; ++n, ++a) {
    const std::uint8_t c = machine_.memory().read8(a);
    if (c == 0) break;
    name.push_back(static_cast<char>(c));
  }
  // Only the low three bits select the access: 42h counts as 2. Codes 1 and 2 both open the file
  // for reading and writing.
  const std::uint8_t access = regs.al() & 0x07;
  if (access > 2) return fail(regs, dos_error::kInvalidAccessCode);
  if (files_.size() >= kMaxOpenFiles) return fail(regs, dos_error::kTooManyOpenFiles);
  const auto path = resolve(name);
  std::error_code ec;
  if (!path || !fs::exists(*path, ec)) return fail(regs, dos_error::kFileNotFound);
  std::FILE* f = openRegularFile(*path, access != 0);
  if (!f) return fail(regs, dos_error::kAccessDenied);
  // Takes the lowest free number: with 5 and 7 open, the next is 6. The limit on open files keeps
  // this search short.
  std::uint16_t handle = kFirstHandle;
  while (files_.count(handle)) ++handle;
  files_[handle] = {f, access != 0};
  regs.ax = handle;
}

void Dos::close(CpuRegisters& regs) {
  auto it = files_.find(regs.bx);
  if (it == files_.end()) return fail(regs, dos_error::kInvalidHandle);
  std::fclose(it->second.file);
  files_.erase(it);
}

void Dos::read(CpuRegisters& regs) {
  auto it = files_.find(regs.bx);
  if (it == files_.end()) return fail(regs, dos_error::kInvalidHandle);
  const std::uint32_t target = linear(regs.ds, regs.dx);
  // The whole requested range must lie in memory, even when the file has fewer bytes left.
  if (!machine_.memory().contains(target, regs.cx)) return fail(regs, dos_error::kAccessDenied);
  std::size_t want = regs.cx;
  if (failReadsAfter_) {
    if (bytesRead_ >= *failReadsAfter_) return fail(regs, dos_error::kReadFault);
    // With a limit of 1000 and 900 bytes read so far, a request for 200 gets 100, and the next one
    // fails. The total runs over all files.
    want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *failReadsAfter_ - bytesRead_));
  }
  auto buffer = machine_.memory().block(target, regs.cx);
  const std::size_t got = std::fread(buffer.data(), 1, want, it->second.file);
  // A short count alone is success, and at the end of the file AX is 0 with carry clear. The error
  // flag is cleared so that a later short read is not taken for a failure.
  if (got < want && std::ferror(it->second.file)) {
    std::clearerr(it->second.file);
    return fail(regs, dos_error::kReadFault);
  }
  bytesRead_ += got;
  regs.ax = static_cast<std::uint16_t>(got);
}

void Dos::seek(CpuRegisters& regs) {
  auto it = files_.find(regs.bx);
  if (it == files_.end()) return fail(regs, dos_error::kInvalidHandle);
  const std::uint8_t method = regs.al();
  if (method > 2) return fail(regs, dos_error::kInvalidFunction);
  // CX:DX is a signed offset for methods 1 and 2: FFFFh:FFFEh is -2, which from the end of a
  // 1000-byte file gives 998, returned as DX = 0 and AX = 03E6h.
  const std::int64_t offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(regs.cx) << 16 | regs.dx);
  std::FILE* f = it->second.file;
  std::int64_t base = 0;
  if (method == 1) base = std::ftell(f);
  if (method == 2) {
    std::fseek(f, 0, SEEK_END);
    base = std::ftell(f);
  }
  // Method 0 takes the offset as an unsigned 32-bit position.
  const std::int64_t position = method == 0 ? static_cast<std::int64_t>(static_cast<std::uint32_t>(offset))
                                            : base + offset;
  if (position < 0 || std::fseek(f, static_cast<long>(position), SEEK_SET) != 0)
    return fail(regs, dos_error::kSeekError);
  regs.ax = static_cast<std::uint16_t>(position);
  regs.dx = static_cast<std::uint16_t>(position >> 16);
}

// Takes one name in one folder and applies none of resolve()'s rules: no chosen or fallback files,
// and no check of where a link leads.
std::optional<fs::path> findDosName(const fs::path& folder, const std::string& name) {
  return findInFolder(folder, name);
}

}  // namespace vorkel::machine
