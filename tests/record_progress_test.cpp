// The recording's progress line.
#include <gtest/gtest.h>

#include "host/record/progress.h"

namespace vorkel::host {
namespace {

TEST(ProgressLine, BarFollowsTheShowAndStaysInItsCells) {
  struct Case {
    double done, total, speed;
    const char* expected;
  };
  const Case cases[] = {
      {0, 75, 0, "recording [..............................]   0.0 s of 75.0 s, 0.0x real time"},
      {37.5, 75, 2.26, "recording [###############...............]  37.5 s of 75.0 s, 2.3x real time"},
      {75, 75, 3.0, "recording [##############################]  75.0 s of 75.0 s, 3.0x real time"},
      // A show runs a little beyond its total while it shuts down.
      {75.4, 75, 3.0, "recording [##############################]  75.4 s of 75.0 s, 3.0x real time"},
      // The last frame of a 75-second recording comes a few milliseconds early.
      {74.986, 75, 3.0, "recording [##############################]  75.0 s of 75.0 s, 3.0x real time"},
      {74.94, 75, 3.0, "recording [#############################.]  74.9 s of 75.0 s, 3.0x real time"},
      {-1, 75, -1, "recording [..............................]   0.0 s of 75.0 s, 0.0x real time"},
      {1, 0, 1, "recording [##############################]   1.0 s of 0.0 s, 1.0x real time"},
      {2.5, 10, 12.34, "recording [#######.......................]   2.5 s of 10.0 s, 12.3x real time"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatProgress(c.done, c.total, c.speed), c.expected) << c.done;
}

// The bar agrees with the seconds it shows: the last frame of a 75-s show
// comes just before 75 s (the frame before the Esc), and reads 75.0 with
// all thirty cells, not 29.
TEST(ProgressLine, ReadsFullWhenTheSecondsShowTheEnd) {
  EXPECT_EQ(formatProgress(74.99, 75, 10.0),
            "recording [##############################]  75.0 s of 75.0 s, 10.0x real time");
  EXPECT_EQ(formatProgress(74.94, 75, 10.0),
            "recording [#############################.]  74.9 s of 75.0 s, 10.0x real time");
}

TEST(ProgressLine, ShowsTheEncodersAndTheWholeRecordingsSpeed) {
  EXPECT_EQ(formatProgress(30, 75, 12.0, EncoderProgress{1200, 340}),
            "recording [############..................]  30.0 s of 75.0 s, 12.0x real time; video 1200 frames, "
            "340 waiting");
  EXPECT_EQ(formatRecorded(75.0, 6.25), "recorded 75.0 s of the show in 6.2 s, 12.0x real time");
  EXPECT_EQ(formatRecorded(1.5, 0), "recorded 1.5 s of the show in 0.0 s, 0.0x real time");
}

}  // namespace
}  // namespace vorkel::host
