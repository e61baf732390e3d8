// DOS, served from C++: interrupt 21h functions 02h, 08h, 09h, 3Dh, 3Eh,
// 3Fh, 42h and 4Ch. Text goes to the screen through the BIOS teletype (and
// to the host's console); keys come from the host first, then from the
// BIOS's keyboard buffer. The current directory is a host folder, and file access stays
// inside it: a name that would leave it is refused like a missing file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vorkel::machine {

class Machine;
struct CpuRegisters;

// Why a program that waits for a key ends when none can come, and how to
// give the answers instead.
constexpr const char* kNoKeysMessage =
    "the sound dialog waits for a key, and none can come here: give the answers with --keys "
    "(--keys q: no sound; --keys 142: Sound Blaster, IRQ 7, port 220h)";
constexpr int kNoKeysStatus = 2;

namespace dos_error {
constexpr std::uint16_t kInvalidFunction = 0x01;
constexpr std::uint16_t kFileNotFound = 0x02;
constexpr std::uint16_t kPathNotFound = 0x03;
constexpr std::uint16_t kTooManyOpenFiles = 0x04;
constexpr std::uint16_t kAccessDenied = 0x05;
constexpr std::uint16_t kInvalidHandle = 0x06;
constexpr std::uint16_t kInvalidAccessCode = 0x0C;
constexpr std::uint16_t kReadFault = 0x1E;
constexpr std::uint16_t kSeekError = 0x19;
}  // namespace dos_error

// Finds a name in a folder the way DOS would: without regard to case.
std::optional<std::filesystem::path> findDosName(const std::filesystem::path& folder, const std::string& name);

class Dos {
 public:
  explicit Dos(Machine& machine) : machine_(machine) {}
  ~Dos();

  void call(CpuRegisters& regs);

  // The host file that a DOS name stands for: one of the machine's chosen
  // files, else the drive folder's, else a fallback file; nullopt for a name
  // outside the drive folder.
  std::optional<std::filesystem::path> resolve(std::string_view dosName) const;

  // Fault injection for tests: reads fail once this many bytes have been read.
  void failReadsAfter(std::optional<std::uint64_t> bytes) { failReadsAfter_ = bytes; }

 private:
  struct OpenFile {
    std::FILE* file;
    bool writable;
  };
  void characterOutput(CpuRegisters& regs);
  void keyInput(CpuRegisters& regs);
  std::uint8_t nextKey();
  void writeText(std::string_view text);
  void printString(CpuRegisters& regs);
  void open(CpuRegisters& regs);
  void close(CpuRegisters& regs);
  void read(CpuRegisters& regs);
  void seek(CpuRegisters& regs);
  static void fail(CpuRegisters& regs, std::uint16_t error);

  Machine& machine_;
  std::map<std::uint16_t, OpenFile> files_;
  std::optional<std::uint64_t> failReadsAfter_;
  std::uint64_t bytesRead_ = 0;
  std::optional<std::uint8_t> pendingScanCode_;  // the second half of a key without a character
};

}  // namespace vorkel::machine
