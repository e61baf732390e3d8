// The live-sound path without a device: the ring between the threads, the
// resampler's exact stepping and interpolation, and the queue holding its
// fill against a device clock that runs fast or slow.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host/live/sound_queue.h"

namespace vorkel::host {
namespace {

using machine::AudioFormat;
using machine::Rate;

TEST(FrameRing, KeepsOrderAcrossThreadsAndItsCapacity) {
  FrameRing ring(1024);
  std::vector<StereoFrame> many(3000);
  EXPECT_EQ(ring.push(many), 1024u);  // no more than it holds
  std::vector<StereoFrame> out(4000);
  EXPECT_EQ(ring.pop(out), 1024u);
  EXPECT_EQ(ring.size(), 0u);

  constexpr int kFrames = 1'000'000;
  std::thread producer([&] {
    std::vector<StereoFrame> batch;
    for (int next = 0; next < kFrames;) {
      batch.clear();
      for (int i = 0; i < 100 && next < kFrames; ++i, ++next)
        batch.push_back({static_cast<std::int16_t>(next), static_cast<std::int16_t>(next >> 16)});
      std::size_t done = 0;
      while (done < batch.size()) done += ring.push(std::span(batch).subspan(done));
    }
  });
  int expected = 0;
  bool inOrder = true;
  std::vector<StereoFrame> got(333);
  while (expected < kFrames && inOrder) {
    const std::size_t n = ring.pop(got);
    for (std::size_t i = 0; i < n; ++i, ++expected)
      inOrder = inOrder &&
                got[i] == StereoFrame{static_cast<std::int16_t>(expected), static_cast<std::int16_t>(expected >> 16)};
  }
  producer.join();
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(expected, kFrames);
}

std::vector<std::uint8_t> silentStream(const AudioFormat& f, std::uint64_t frames) {
  const std::size_t frameBytes = f.channels * (f.bitsPerSample / 8);
  return std::vector<std::uint8_t>(frames * frameBytes, f.bitsPerSample == 8 ? 0x80 : 0x00);
}

TEST(StreamResampler, SecondsOfSourceGiveTheSameSecondsOfOutputExactly) {
  struct Row {
    AudioFormat format;
    std::uint64_t seconds;  // a multiple of the rate's denominator: whole source frames
  };
  const Row rows[] = {
      {{Rate{1'000'000, 45}, 1, 8}, 45},  // Sound Blaster at D3h
      {{Rate{1'000'000, 90}, 2, 8}, 90},  // SB Pro stereo
      {{Rate{617'400, 19}, 2, 16}, 19},   // UltraSound with 19 voices' worth
  };
  for (const Row& r : rows) {
    StreamResampler resampler(48000);
    const std::uint64_t sourceFrames = r.seconds * r.format.frameRate.numerator / r.format.frameRate.denominator;
    const std::vector<std::uint8_t> all = silentStream(r.format, sourceFrames);
    std::vector<StereoFrame> out;
    out.reserve(r.seconds * 48000 + 16);
    // Batches of odd sizes that cut frames in two now and then.
    for (std::size_t at = 0, batch = 255; at < all.size(); at += batch, batch = batch % 997 + 256)
      resampler.convert(r.format, std::span(all).subspan(at, std::min(batch, all.size() - at)), out);
    EXPECT_EQ(out.size(), r.seconds * 48000) << r.format.frameRate.numerator << "/" << r.format.frameRate.denominator;
  }
}

TEST(StreamResampler, InterpolatesBetweenSourceFramesAndConvertsFormats) {
  StreamResampler resampler(48000);
  std::vector<StereoFrame> out;
  // 16-bit stereo at half the output rate: every other output frame lies
  // halfway between two source frames (the first between silence and frame 0).
  std::vector<std::uint8_t> bytes;
  for (const int v : {1000, -1000, 3000, -3000, 5000, -5000}) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  resampler.convert({Rate{24000}, 2, 16}, bytes, out);
  const std::vector<StereoFrame> want = {{0, 0},        {500, -500},   {1000, -1000},
                                         {2000, -2000}, {3000, -3000}, {4000, -4000}};
  EXPECT_EQ(out, want);

  // 8-bit unsigned mono at the output rate: one frame each, on both sides,
  // one frame late (the first lies on the silence before the stream).
  StreamResampler same(22222);
  out.clear();
  const std::vector<std::uint8_t> mono = {0x80, 0xFF, 0x00, 0x81, 0x80};
  same.convert({Rate{22222}, 1, 8}, mono, out);
  const std::vector<StereoFrame> wantMono = {{0, 0}, {0, 0}, {32512, 32512}, {-32768, -32768}, {256, 256}};
  EXPECT_EQ(out, wantMono);
}

TEST(StreamResampler, TrimChangesConsumptionByItsPartsPerMillion) {
  const AudioFormat f{Rate{1'000'000, 45}, 1, 8};
  const std::vector<std::uint8_t> all = silentStream(f, 1'000'000);  // 45 s
  for (int ppm : {2000, -2000}) {
    StreamResampler resampler(48000);
    resampler.setTrimPpm(ppm);
    std::vector<StereoFrame> out;
    resampler.convert(f, all, out);
    const double want = 45.0 * 48000 / (1.0 + ppm / 1e6);
    EXPECT_NEAR(static_cast<double>(out.size()), want, 1.0) << ppm;
  }
}

// A device whose clock runs `ppm` fast or slow against the machine's: it
// takes 1024 frames per callback while the machine makes its output on
// time, in the DSP's batches of 256 bytes.
struct Simulation {
  std::size_t minQueued = SIZE_MAX, maxQueued = 0;
  std::uint64_t underruns = 0;
};
Simulation runQueue(int devicePpm, std::uint64_t seconds) {
  constexpr std::uint32_t kOutputRate = 16000;
  constexpr std::size_t kChunk = 1024;
  const AudioFormat f{Rate{1'000'000, 90}, 1, 8};
  AudioStreamQueue queue(kOutputRate, 2 * kChunk + kOutputRate / 25);
  const std::vector<std::uint8_t> batch(256, 0x80);
  std::vector<StereoFrame> device(kChunk);
  Simulation sim;
  std::uint64_t made = 0;  // source frames the machine has produced
  const std::uint64_t callbacks = seconds * kOutputRate / kChunk;
  for (std::uint64_t k = 1; k <= callbacks; ++k) {
    // Source frames due by the time of callback k on the device's clock.
    const machine::Wide due = static_cast<machine::Wide>(k) * kChunk * f.frameRate.numerator * 1'000'000 /
                              (static_cast<machine::Wide>(f.frameRate.denominator) * kOutputRate *
                               (1'000'000 + devicePpm));
    while (made + batch.size() <= due) {
      queue.write(f, batch);
      made += batch.size();
    }
    queue.fill(device.data(), kChunk);
    if (k * kChunk > 120 * kOutputRate) {  // after two minutes of settling
      sim.minQueued = std::min(sim.minQueued, queue.queued());
      sim.maxQueued = std::max(sim.maxQueued, queue.queued());
    }
  }
  sim.underruns = queue.underruns();
  return sim;
}

TEST(AudioStreamQueue, HoldsItsFillWhateverTheDeviceClock) {
  // Twenty minutes; left alone, 1000 ppm would move the queue by 19200 frames,
  // and a trim that only followed the error would leave it hundreds of frames off.
  constexpr std::size_t kTarget = 2 * 1024 + 16000 / 25;
  for (int ppm : {-10000, -1000, -300, 0, 300, 1000, 10000}) {
    const Simulation sim = runQueue(ppm, 1200);
    EXPECT_EQ(sim.underruns, 0u) << ppm;
    // Measured right after the device took its 1024 frames.
    EXPECT_GT(sim.minQueued, kTarget - 1024 - 300) << ppm;
    EXPECT_LT(sim.maxQueued, kTarget + 300) << ppm;
  }
}

// A pause: the sound fades out over 256 output frames and stops, the rest
// of the queue waits (no underrun); resumed, it fades in from the frame
// after the fade and goes on. Never a step bigger than a fade's.
TEST(AudioStreamQueue, APauseFadesOutAndInWithoutClickOrLoss) {
  constexpr std::uint32_t kRate = 8000;
  const AudioFormat f{Rate{kRate, 1}, 2, 16};
  AudioStreamQueue queue(kRate, 512);
  // A constant loud level: every output frame shows the gain it got.
  std::vector<std::uint8_t> loud;
  for (int i = 0; i < 4096; ++i) loud.insert(loud.end(), {0x00, 0x40, 0x00, 0x40});  // 16384 both sides
  queue.write(f, loud);
  std::vector<StereoFrame> out(300);
  queue.fill(out.data(), out.size());
  EXPECT_EQ(out[299].left, 16384);
  const std::size_t before = queue.queued();
  queue.hold(true);
  queue.fill(out.data(), out.size());
  for (std::size_t i = 1; i < out.size(); ++i) {
    EXPECT_LE(out[i].left, out[i - 1].left) << i;
    EXPECT_LE(out[i - 1].left - out[i].left, 16384 / 256 + 1) << i;
  }
  EXPECT_EQ(out[255].left, 0);
  EXPECT_EQ(out[299].left, 0);
  EXPECT_EQ(queue.queued(), before - 256);  // only the fade's frames left the queue
  queue.fill(out.data(), out.size());       // paused: nothing more goes
  EXPECT_EQ(queue.queued(), before - 256);
  EXPECT_EQ(out[0], StereoFrame{});
  queue.hold(false);
  queue.fill(out.data(), out.size());
  for (std::size_t i = 1; i < 256; ++i) EXPECT_GE(out[i].left, out[i - 1].left) << i;
  EXPECT_EQ(out[299].left, 16384);
  EXPECT_EQ(queue.underruns(), 0u);
}

// At speed 4 the source is taken four times as fast (pitched): the same
// output for a quarter of the source's length.
TEST(StreamResampler, SpeedTakesTheSourceThatManyTimesAsFast) {
  for (double speed : {0.25, 1.0, 4.0, 8.0}) {
    StreamResampler r(44100);
    r.setSpeed(speed);
    const AudioFormat f{Rate{22050, 1}, 1, 8};
    std::vector<std::uint8_t> second(22050, 0x80);
    std::vector<StereoFrame> out;
    r.convert(f, second, out);
    EXPECT_NEAR(static_cast<double>(out.size()), 44100 / speed, 2.0) << speed;
  }
}

// Slowed down, each batch of the card's stands for more output, so the
// queue holds that much more before it plays; sped up, its target stays.
TEST(AudioStreamQueue, ASlowShowQueuesMoreOfItsSound) {
  AudioStreamQueue queue(48000, 4000);
  queue.setSpeed(0.25);
  EXPECT_EQ(queue.target(), 16000u);
  queue.setSpeed(4);
  EXPECT_EQ(queue.target(), 4000u);
}

}  // namespace
}  // namespace vorkel::host
