#include "machine/zeroed_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

#include "machine/memory.h"

namespace vorkel::machine {
namespace {

bool allZero(const ZeroedBytes& b) {
  return std::all_of(b.data(), b.data() + b.size(), [](auto v) { return v == 0; });
}

// A block given back dirty and taken again must still start as zeros: a PC
// built after another one in the same process sees none of its bytes.
TEST(ZeroedBytes, EveryBlockStartsAsZerosEvenAfterADirtyOneIsGivenBack) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{4095}, std::size_t{1} << 20, std::size_t{4} << 20}) {
    for (int round = 0; round < 3; ++round) {
      ZeroedBytes b(size);
      ASSERT_EQ(b.size(), size);
      EXPECT_TRUE(allZero(b)) << size << " bytes, round " << round;
      std::fill(b.data(), b.data() + size, std::uint8_t{0xA5});
      EXPECT_EQ(b[size - 1], 0xA5);
    }
  }
}

TEST(ZeroedBytes, AFreshMemoryReadsZeroUpToItsEnd) {
  for (int round = 0; round < 2; ++round) {
    Memory m(4u << 20);
    EXPECT_EQ(m.read32(0), 0u);
    EXPECT_EQ(m.read8(m.size() - 1), 0u);
    m.write32(m.size() - 4, 0xDEADBEEF);
    EXPECT_EQ(m.read32(m.size() - 4), 0xDEADBEEFu);
    EXPECT_THROW(m.read8(m.size()), std::out_of_range);
  }
}

}  // namespace
}  // namespace vorkel::machine
