// The DOS environment block at power-on: the entries, the empty entry that
// ends them, then (DOS 3+) a count of 1 and the path of the program run,
// which the configuration gives and which never reaches past the block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/machine.h"

namespace vorkel::machine {
namespace {

constexpr std::uint32_t kBlock = static_cast<std::uint32_t>(kEnvironmentSegment) << 4;

std::string zeroString(const Memory& memory, std::uint32_t& at) {
  std::string s;
  while (memory.read8(at) != 0) s += static_cast<char>(memory.read8(at++));
  ++at;
  return s;
}

TEST(DosEnvironment, EntriesThenTheCountAndTheProgramsPath) {
  struct Case {
    const char* name;
    std::vector<std::string> environment;
    std::string programPath;
    std::string expectedPath;
  };
  const std::string longPath = "C:\\" + std::string(kEnvironmentSize, 'A') + ".EXE";
  const Case cases[] = {
      {"the show's", {"PATH=C:\\DOS", "BLASTER=A220 I7 D1 T4"}, "C:\\VORKEL.EXE", "C:\\VORKEL.EXE"},
      {"no path given", {"PATH=C:\\DOS"}, "", ""},
      {"no entries", {}, "C:\\PLAY.EXE", "C:\\PLAY.EXE"},
      // Cut where the block ends: its last byte ends the string.
      {"longer than the block",
       {"PATH=C:\\DOS"},
       longPath,
       longPath.substr(0, kEnvironmentSize - 1 - (sizeof("PATH=C:\\DOS") + 1 + 2))},
  };
  for (const Case& c : cases) {
    MachineConfig config;
    config.memoryBytes = 1u << 20;
    config.environment = c.environment;
    config.programPath = c.programPath;
    MachineHost host;
    Machine pc(config, host);
    const Memory& memory = pc.memory();
    EXPECT_EQ(memory.read16(kPspLinear + 0x2C), kEnvironmentSegment) << c.name;
    std::uint32_t at = kBlock;
    for (const std::string& entry : c.environment) EXPECT_EQ(zeroString(memory, at), entry) << c.name;
    EXPECT_EQ(memory.read8(at++), 0) << c.name << ": the empty entry ends the entries";
    EXPECT_EQ(memory.read16(at), 1) << c.name;
    at += 2;
    EXPECT_EQ(zeroString(memory, at), c.expectedPath) << c.name;
    EXPECT_LE(at, kBlock + kEnvironmentSize) << c.name;
    EXPECT_EQ(memory.read8(kBlock + kEnvironmentSize), 0) << c.name << ": nothing past the block";
  }
}

}  // namespace
}  // namespace vorkel::machine
