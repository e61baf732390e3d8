// Seconds from outside (a double on the command line) as virtual time:
// never wrapped, never undefined.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "machine/clock.h"

namespace vorkel::machine {
namespace {

TEST(TimeAfterSeconds, StaysInsideTheClocksRange) {
  constexpr VirtualTime kStart = 5'000'000'000;
  struct Case {
    double seconds;
    VirtualTime from, expected;
  };
  const Case cases[] = {
      {1.5, kStart, kStart + 1'500'000'000},
      {0, kStart, kStart},
      {-3, kStart, kStart},
      {std::nan(""), kStart, kStart},
      {1.9e10, kStart, kNever},  // 1.9e19 ns: beyond 2^64
      {1.8e10, kStart, kStart + 18'000'000'000'000'000'000ull},
      {1.8e10, kNever - 10, kNever},  // the sum would wrap
      {std::numeric_limits<double>::infinity(), 0, kNever},
  };
  for (const Case& c : cases) EXPECT_EQ(timeAfterSeconds(c.from, c.seconds), c.expected) << c.seconds;
}

}  // namespace
}  // namespace vorkel::machine
