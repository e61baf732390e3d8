/*
 * Loads the data file through DOS calls into one block of high memory and turns the table's file
 * offsets into addresses. Name and data pass through two low buffers, which share one record with
 * the file handle. Loading opens, measures, checks, allocates, reads and closes before it
 * publishes the block and shifts the table, so a fault leaves the offsets as they were. Another
 * load after a successful one needs resetResourceState first, because the shift adds to whatever
 * the table holds.
 */
#include "resources/resources.h"

#include <algorithm>

namespace vorkel::resources {

namespace {

// The table as the program is built: byte offsets into the file, 0 for the
// unused slots.
constexpr std::array<std::uint32_t, RESOURCE_SLOTS> offsetTable() {
  std::array<std::uint32_t, RESOURCE_SLOTS> table{};
  for (std::size_t i = 0; i < kResourceOffsets.size(); ++i) table[i] = kResourceOffsets[i];
  return table;
}

}  // namespace

std::array<std::uint32_t, RESOURCE_SLOTS> ResourceTable = offsetTable();
ProgramAddress DataFile = 0;
std::uint32_t DataFileLength = 0;

namespace {

constexpr char kDataFileName[] = "vorkel.dll";
// One transfer must fit the 16-bit count that DOS takes in CX.
constexpr std::uint32_t kTransferBufferBytes = 32768;
// The module must at least hold an S3M header for the file to be complete.
constexpr std::uint32_t kModuleHeaderBytes = 0x60;
// 1046908 + 96 = 1047004 bytes. A file that passes this check also keeps moduleLength() from
// wrapping below zero.
constexpr std::uint32_t kMinimumFileBytes = kModuleOffset + kModuleHeaderBytes;

struct FileServices {
  ProgramAddress transferBuffer = 0;
  ProgramAddress nameBuffer = 0;
  std::uint16_t handle = 0;
};
FileServices files;

// A fault of the data file, the file named.
LoadFault dataFileFault(const std::string& what) { return {false, std::string(kDataFileName) + ": " + what}; }

bool openFile(const char* name) {
  auto bytes = platform::bytes(files.nameBuffer, static_cast<std::uint32_t>(sizeof(kDataFileName)));
  // The count includes the terminating 0 that DOS needs, so name must have at least 11 readable
  // bytes.
  std::copy_n(name, sizeof(kDataFileName), bytes.begin());
  platform::RealModeRegs regs;
  // Read access only, so that a data file installed read-only opens.
  regs.ax = 0x3D00;
  platform::pointAt(regs, files.nameBuffer);
  const bool failed = platform::callRealModeInterrupt(0x21, regs);
  // AX is the handle on success and the DOS error code on failure; loadDataFile prints the code
  // from this same field.
  files.handle = regs.ax;
  return failed;
}

bool seek(std::uint8_t method, std::uint32_t offset, std::uint32_t& position) {
  platform::RealModeRegs regs;
  // AL selects the origin: 0 the start, 1 the current position, 2 the end. The offset is split
  // over CX:DX, so 1046908 goes in as 15 and 63868, and the new position comes back in DX:AX.
  regs.ax = static_cast<std::uint16_t>(0x4200 | method);
  regs.bx = files.handle;
  regs.cx = static_cast<std::uint16_t>(offset >> 16);
  regs.dx = static_cast<std::uint16_t>(offset);
  const bool failed = platform::callRealModeInterrupt(0x21, regs);
  position = static_cast<std::uint32_t>(regs.dx) << 16 | regs.ax;
  return failed;
}

// The size by seeking to the end and back to where the handle stood.
bool fileSize(std::uint32_t& size) {
  std::uint32_t current = 0, ignored = 0;
  // Moving by 0 from the current position changes nothing and just reports it.
  if (seek(1, 0, current) || seek(2, 0, size)) return true;
  return seek(0, current, ignored);
}

// Reads count bytes to a destination above 1 MB through the low buffer.
bool readFile(ProgramAddress destination, std::uint32_t count, std::uint32_t& total) {
  total = 0;
  while (count > 0) {
    const std::uint32_t n = std::min(count, kTransferBufferBytes);
    platform::RealModeRegs regs;
    regs.ax = 0x3F00;
    regs.bx = files.handle;
    regs.cx = static_cast<std::uint16_t>(n);
    platform::pointAt(regs, files.transferBuffer);
    if (platform::callRealModeInterrupt(0x21, regs)) return true;
    const std::uint32_t got = regs.ax;
    // DOS reports the end of the file as a successful read of 0 bytes; without this exit the loop
    // would never finish. The caller finds the shortfall by comparing total with the size.
    if (got == 0) break;
    auto from = platform::bytes(files.transferBuffer, got);
    auto to = platform::bytes(destination, got);
    std::copy(from.begin(), from.end(), to.begin());
    // Advancing by got rather than n keeps the data contiguous after a short read.
    destination += got;
    count -= got;
    total += got;
  }
  return false;
}

void closeFile() {
  platform::RealModeRegs regs;
  regs.ax = 0x3E00;
  regs.bx = files.handle;
  platform::callRealModeInterrupt(0x21, regs);
}

}  // namespace

void resetResourceState() {
  ResourceTable = offsetTable();
  DataFile = 0;
  DataFileLength = 0;
  files = FileServices{};
}

std::optional<LoadFault> loadDataFile() {
  files.transferBuffer = platform::staticData(kTransferBufferBytes);
  files.nameBuffer = platform::staticData(sizeof(kDataFileName));
  if (openFile(kDataFileName)) {
    return dataFileFault("cannot open the file (DOS error " + std::to_string(files.handle) + ")");
  }
  std::uint32_t size = 0;
  if (fileSize(size)) return dataFileFault("cannot read the file's size");
  if (size < kMinimumFileBytes) {
    return dataFileFault("the file is too short: " + std::to_string(size) + " bytes, at least " +
                         std::to_string(kMinimumFileBytes) + " needed");
  }
  const auto block = platform::allocHigh(size);
  if (!block) return LoadFault{true, ""};
  std::uint32_t total = 0;
  if (readFile(*block, size, total)) return dataFileFault("read error after " + std::to_string(total) + " bytes");
  if (total != size) {
    return dataFileFault("the file ended after " + std::to_string(total) + " of " + std::to_string(size) + " bytes");
  }
  closeFile();
  DataFile = *block;
  DataFileLength = size;
  // DataFile must be set by now. Entry 1 becomes DataFile + 128000, while unused slots, being 0,
  // end up at the block's start like MapA.
  for (std::uint32_t& entry : ResourceTable) entry += DataFile;
  return std::nullopt;
}

}  // namespace vorkel::resources
