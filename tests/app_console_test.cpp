// The console's text goes through a buffer in the program's static data;
// that buffer belongs to the program's state, so a program reset on a new PC
// takes a new one, even when the new PC stands where the old one stood.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>

#include "app/console.h"
#include "app/program.h"
#include "tests/test_host.h"

namespace vorkel::app {
namespace {

TEST(Console, ASecondPcAtTheSameAddressGetsItsOwnTextBuffer) {
  testing::TestHost host;
  // Both PCs in the same storage, one after the other, as an allocator may
  // well place them.
  alignas(machine::Machine) static unsigned char storage[sizeof(machine::Machine)];
  auto* first = new (storage) machine::Machine({}, host);
  platform::attach(*first);
  resetProgramState();
  printText("first");
  platform::detach();
  first->~Machine();

  auto* second = new (storage) machine::Machine({}, host);
  platform::attach(*second);
  resetProgramState();
  // Static data the program takes for something else before its first text.
  const platform::ProgramAddress other = platform::staticData(1024);
  auto otherBytes = platform::bytes(other, 1024);
  std::fill(otherBytes.begin(), otherBytes.end(), std::uint8_t{0x5A});
  host.console.clear();
  printText("second");
  EXPECT_EQ(host.console, "second");
  EXPECT_TRUE(std::all_of(otherBytes.begin(), otherBytes.end(), [](std::uint8_t b) { return b == 0x5A; }))
      << "the text went into memory the extender handed to someone else";
  platform::detach();
  second->~Machine();
}

}  // namespace
}  // namespace vorkel::app
