// Loading "vorkel.dll" whole and turning the resource table into addresses,
// and every way a data file can be wrong.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine/dos.h"
#include "resources/resources.h"
#include "tests/test_host.h"

namespace vorkel::resources {
namespace {

namespace fs = std::filesystem;
using testing::AttachedPc;

class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_ = fs::temp_directory_path() / ("vorkel-data-file-test-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(drive_);
    fs::create_directories(drive_);
    resetResourceState();
  }
  void TearDown() override { fs::remove_all(drive_); }

  // A file whose every byte tells its own offset.
  std::vector<std::uint8_t> writeFile(const std::string& name, std::uint32_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 16));
    std::ofstream(drive_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), size);
    return bytes;
  }

  machine::PcConfig config(std::uint32_t memory = 16u << 20) const {
    machine::PcConfig c;
    c.machine.drive = drive_;
    c.machine.memoryBytes = memory;
    return c;
  }

  // Runs loadDataFile; gives the text of its fault, if any. The resources
  // themselves never print and never end the program.
  std::optional<std::string> load(AttachedPc& pc) {
    const std::optional<LoadFault> fault = loadDataFile();
    EXPECT_EQ(pc.host.console, "");
    if (!fault) return std::nullopt;
    return fault->outOfMemory ? "out of memory" : fault->message;
  }

  fs::path drive_;
};

TEST_F(DataFileTest, TableHoldsAddressesOfTheResourcesInTheBlock) {
  const std::uint32_t moduleBytes = 70000;                                  // not a multiple of the 32 KB pieces
  const auto bytes = writeFile("VORKEL.DLL", kModuleOffset + moduleBytes);  // DOS names ignore case
  AttachedPc pc(config());
  ASSERT_FALSE(load(pc));
  EXPECT_EQ(DataFileLength, kModuleOffset + moduleBytes);
  EXPECT_EQ(moduleLength(), moduleBytes);
  for (int id = 0; id <= Module; ++id) {
    EXPECT_EQ(ResourceTable[id], DataFile + kResourceOffsets[id]);
  }
  for (int slot = 11; slot < RESOURCE_SLOTS; ++slot) EXPECT_EQ(ResourceTable[slot], DataFile);
  // Every byte arrived unchanged, the last piece included.
  auto block = platform::bytes(DataFile, DataFileLength);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), bytes.begin()));
  // The block lies above 1 MB.
  EXPECT_GE(DataFile + platform::codeBase(), 0x100000u);
}

TEST_F(DataFileTest, MissingFileEndsWithAMessageNamingIt) {
  AttachedPc pc(config());
  EXPECT_EQ(load(pc), "vorkel.dll: cannot open the file (DOS error 2)");
}

TEST_F(DataFileTest, ShortFileIsRefusedBeforeAnythingIsRead) {
  writeFile("vorkel.dll", kModuleOffset + 10);
  AttachedPc pc(config());
  EXPECT_EQ(load(pc), "vorkel.dll: the file is too short: 1046918 bytes, at least 1047004 needed");
  EXPECT_EQ(DataFile, 0u);
}

TEST_F(DataFileTest, TooLittleMemory) {
  writeFile("vorkel.dll", kModuleOffset + 4096);
  AttachedPc pc(config(1u << 20));
  EXPECT_EQ(load(pc), "out of memory");
  EXPECT_EQ(DataFile, 0u);
}

TEST_F(DataFileTest, ReadErrorEndsTheProgram) {
  writeFile("vorkel.dll", kModuleOffset + 4096);
  AttachedPc pc(config());
  pc->dos().failReadsAfter(100000);
  EXPECT_EQ(load(pc), "vorkel.dll: read error after 100000 bytes");
  EXPECT_EQ(ResourceTable[Module], kModuleOffset) << "a fault leaves the offsets";
}

// DOS opens regular files only: a FIFO would block the show for ever, and
// a file of 4 GB or more has sizes DOS's 32-bit positions cannot give.
TEST_F(DataFileTest, WhatDosCannotHoldIsRefusedAtOpen) {
  struct Case {
    const char* what;
    void (*make)(const fs::path&);
  };
  const Case cases[] = {
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"folder", [](const fs::path& p) { fs::create_directories(p); }},
      {"4 GB + 100 bytes",
       [](const fs::path& p) {
         std::ofstream(p).close();
         fs::resize_file(p, (4ull << 30) + 100);  // sparse: no blocks on the disk
       }},
  };
  for (const Case& c : cases) {
    c.make(drive_ / "vorkel.dll");
    resetResourceState();
    AttachedPc pc(config());
    EXPECT_EQ(load(pc), "vorkel.dll: cannot open the file (DOS error 5)") << c.what;
    fs::remove_all(drive_ / "vorkel.dll");
  }
}

TEST_F(DataFileTest, ReadOnlyFileOpens) {
  writeFile("vorkel.dll", kModuleOffset + 4096);
  fs::permissions(drive_ / "vorkel.dll", fs::perms::owner_read | fs::perms::group_read);
  AttachedPc pc(config());
  EXPECT_FALSE(load(pc));
}

TEST_F(DataFileTest, FallbackFileServesWhenTheDriveHasNone) {
  const fs::path elsewhere = drive_ / "build";
  fs::create_directories(elsewhere);
  writeFile("build/vorkel.dll", kModuleOffset + 4096);
  machine::PcConfig c = config();
  c.machine.fallbackFiles["VORKEL.DLL"] = elsewhere / "vorkel.dll";
  AttachedPc pc(c);
  EXPECT_FALSE(load(pc));
  EXPECT_EQ(DataFileLength, kModuleOffset + 4096);
}

TEST_F(DataFileTest, DosRefusesNamesThatLeaveTheDrive) {
  writeFile("inside.txt", 10);
  fs::create_directories(drive_ / "sub");
  writeFile("sub/deep.txt", 10);
  fs::create_symlink("/etc/hostname", drive_ / "link.txt");
  AttachedPc pc(config());
  machine::Dos& dos = pc->dos();
  EXPECT_TRUE(dos.resolve("inside.txt"));
  EXPECT_TRUE(dos.resolve("INSIDE.TXT"));
  EXPECT_TRUE(dos.resolve("sub\\deep.txt"));
  for (const char* name :
       {"..\\x", "../x", "sub\\..\\..\\x", "\\etc\\passwd", "/etc/passwd", "C:\\AUTOEXEC.BAT", "link.txt", "", "."}) {
    EXPECT_FALSE(dos.resolve(name)) << name;
  }
}

}  // namespace
}  // namespace vorkel::resources
