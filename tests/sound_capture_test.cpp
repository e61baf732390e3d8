// The WAV capture of a card's output: each batch at the place its time
// stamp gives it on the card's own clock, silence only where the card made
// no frame, however late the batches come; a capture that begins later
// holds, frame for frame, the tail of one that began with the card.
#include "host/record/sound_capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/play_fixture.h"

namespace vorkel::host {
namespace {

namespace fs = std::filesystem;
using machine::AudioFormat;
using machine::Rate;
using machine::timeOfCount;
using machine::VirtualTime;

// The GF1 with 16 voices: a frame every 25915.8 ns, never a whole number.
const AudioFormat kGf1{Rate{617'400, 16}, 2, 16};
// The DSP at time constant D3h: a byte every 45 us.
const AudioFormat kDsp{Rate{1'000'000, 45}, 1, 8};

std::size_t frameBytes(const AudioFormat& f) { return static_cast<std::size_t>(f.channels) * f.bitsPerSample / 8; }

// A card's stream: runs of frames the card made, each starting `gap`
// frames after the one before ended, on a clock that starts at `origin`.
// The frames count up, so each is told from every other and from silence.
struct Stream {
  AudioFormat format;
  VirtualTime origin;
  struct Run {
    std::uint64_t gap, frames;
  };
  std::vector<Run> runs;

  // Frame k of the clock, as the card would stamp it.
  VirtualTime due(std::uint64_t k) const { return origin + timeOfCount(k, format.frameRate); }
  static std::uint8_t byte(std::uint64_t k, std::size_t i) { return static_cast<std::uint8_t>(1 + (k * 7 + i) % 250); }
  std::vector<std::uint8_t> frameOf(std::uint64_t k) const {
    std::vector<std::uint8_t> f(frameBytes(format));
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = byte(k, i);
    return f;
  }
  std::vector<std::uint8_t> silence() const {
    return std::vector<std::uint8_t>(frameBytes(format), format.bitsPerSample == 8 ? 0x80 : 0x00);
  }

  // Hands every run to the capture in batches of at most `batch` frames;
  // `before` sees each batch's first and last frame's time first.
  void feed(SoundCapture& capture, std::uint64_t batch,
            const std::function<void(VirtualTime, VirtualTime)>& before = {}) const {
    std::uint64_t k = 0;
    for (const Run& run : runs) {
      k += run.gap;
      for (std::uint64_t done = 0; done < run.frames;) {
        const std::uint64_t n = std::min(batch, run.frames - done);
        std::vector<std::uint8_t> bytes;
        for (std::uint64_t j = 0; j < n; ++j) {
          const auto f = frameOf(k + done + j);
          bytes.insert(bytes.end(), f.begin(), f.end());
        }
        if (before) before(due(k + done), due(k + done + n - 1));
        capture.write(format, bytes, due(k + done));
        done += n;
      }
      k += run.frames;
    }
  }

  // What the file must hold: every frame of the clock from the first the
  // card made (or the first due after `from`) to the last due at `end`,
  // silence where the card made none.
  std::vector<std::uint8_t> expected(std::optional<VirtualTime> from, VirtualTime end) const {
    std::vector<bool> made;
    std::uint64_t k = 0;
    for (const Run& run : runs) {
      made.resize(k + run.gap, false);
      k += run.gap;
      made.resize(k + run.frames, true);
      k += run.frames;
    }
    std::uint64_t first = 0;
    while (first < made.size() && !made[first]) ++first;
    if (from)
      for (first = 0; due(first) <= *from; ++first) {
      }
    std::vector<std::uint8_t> out;
    for (std::uint64_t f = first; due(f) <= end; ++f) {
      const auto bytes = f < made.size() && made[f] ? frameOf(f) : silence();
      out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
  }
};

class SoundCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vorkel-capture-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The capture's data bytes (nullopt: it made no file). With `from`, the
  // capture is told to begin there as a run tells it at a frame presented
  // at `from`: before the first batch with a frame due after `from` comes,
  // or with `early`, that many frames sooner (batches of frames before the
  // start may still come after it, late).
  std::optional<std::vector<std::uint8_t>> capture(const Stream& s, std::uint64_t batch, VirtualTime end,
                                                   std::optional<VirtualTime> from = std::nullopt,
                                                   std::uint64_t early = 0,
                                                   std::optional<VirtualTime>* start = nullptr) {
    const fs::path wav = dir_ / "c.wav";
    fs::remove(wav);
    SoundCapture c(wav, from.has_value());
    bool told = false;
    const VirtualTime tellAfter = from ? *from - std::min(*from, timeOfCount(early, s.format.frameRate)) : 0;
    s.feed(c, batch, [&](VirtualTime, VirtualTime last) {
      if (from && !told && last > tellAfter) {
        c.begin(*from);
        told = true;
      }
    });
    if (from && !told) c.begin(*from);
    const SoundCapture::Closed closed = c.close(end);
    EXPECT_FALSE(closed.failed) << closed.message;
    if (start) *start = c.startTime();
    if (!fs::exists(wav)) return std::nullopt;
    EXPECT_TRUE(c.started());
    return tools::readWav(wav).data;
  }

  fs::path dir_;
};

// Batches as a card hands them over: the UltraSound's of 512 frames, the
// Sound Blaster's as its blocks and transfers end; the file is the card's
// frames in order with silence exactly where it made none, one frame of
// silence too, at either kind of rate.
TEST_F(SoundCaptureTest, SilenceOnlyWhereTheCardMadeNoFrame) {
  struct Case {
    const char* name;
    Stream stream;
    std::uint64_t batch;
  };
  const Case cases[] = {
      {"frames without a gap", {kGf1, 3'000'017, {{0, 20'000}}}, 512},
      {"gaps of 1, 3 and 517 frames", {kGf1, 0, {{0, 1000}, {1, 700}, {3, 2000}, {517, 900}}}, 512},
      {"the DSP's blocks with their gaps",
       {kDsp, 123'456, {{0, 4096}, {1, 4096}, {0, 4096}, {9, 4096}, {16, 100}}},
       2048},
      {"batches of one frame", {kDsp, 0, {{0, 50}, {2, 50}}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VirtualTime end = c.stream.due(200'000) + 1;
    std::optional<VirtualTime> start;
    const auto got = capture(c.stream, c.batch, end, std::nullopt, 0, &start);
    ASSERT_TRUE(got);
    const auto want = c.stream.expected(std::nullopt, end);
    ASSERT_EQ(got->size(), want.size());
    EXPECT_TRUE(*got == want);
    const std::uint64_t firstGap = c.stream.runs.front().gap;
    EXPECT_EQ(start, c.stream.due(firstGap)) << "the file starts with the card's first frame";
  }
}

// A capture told to begin at t holds what one that began with the card
// holds from the first frame due after t: for starts inside the card's
// frames, on a frame's own time, inside a gap, before the card's first
// frame and after its last one (silence up to the end).
TEST_F(SoundCaptureTest, ALaterStartHoldsTheTailOfTheWholeCapture) {
  const Stream streams[] = {
      {kGf1, 777, {{0, 3000}, {40, 5000}, {2, 3000}}},
      {kDsp, 5'000'000, {{0, 4096}, {12, 4096}, {1, 4096}}},
  };
  for (const Stream& s : streams) {
    const VirtualTime end = s.due(15'000) + 1;
    const auto whole = capture(s, 512, end);
    ASSERT_TRUE(whole);
    ASSERT_EQ(*whole, s.expected(std::nullopt, end));
    const VirtualTime starts[] = {
        s.due(1200) + 5,                    // between two frames
        s.due(2000) + 1,                    // just after a frame's time: that frame is left out
        s.due(3000 + 20),                   // in the gap after the first run
        s.origin > 10 ? s.origin - 10 : 0,  // before the card's first frame
        s.due(13'000) + 100,                // after the card's last frame
    };
    for (const VirtualTime from : starts) {
      for (const std::uint64_t early : {0, 1500}) {
        SCOPED_TRACE(testing::Message() << "from " << from << ", told " << early << " frames early");
        std::optional<VirtualTime> start;
        const auto part = capture(s, 512, end, from, early, &start);
        ASSERT_TRUE(part);
        const auto want = s.expected(from, end);
        ASSERT_EQ(part->size(), want.size());
        EXPECT_TRUE(*part == want);
        ASSERT_TRUE(start);
        EXPECT_GT(*start, from);
        EXPECT_LE(*start - from, timeOfCount(1, s.format.frameRate)) << "the first frame due after the start";
        if (from >= s.origin) {
          EXPECT_TRUE(std::equal(part->begin(), part->end(), whole->end() - static_cast<std::ptrdiff_t>(part->size())));
        }
      }
    }
  }
}

// No frame ever kept, no file: no sound device, or a start that never
// comes, or one after the end.
TEST_F(SoundCaptureTest, NoFrameKeptNoFile) {
  const Stream s{kDsp, 0, {{0, 1000}}};
  EXPECT_FALSE(capture(Stream{kDsp, 0, {}}, 512, s.due(2000)));
  const fs::path wav = dir_ / "w.wav";
  {
    SoundCapture waiting(wav, true);
    s.feed(waiting, 512);
    EXPECT_FALSE(waiting.close(s.due(2000)).failed);
    EXPECT_FALSE(waiting.started());
  }
  EXPECT_FALSE(fs::exists(wav));
  EXPECT_FALSE(capture(s, 512, s.due(2000), s.due(2000)));
}

}  // namespace
}  // namespace vorkel::host
