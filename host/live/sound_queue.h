// The sound queue between a sound device and the host's output: a device's
// output stream (any AudioFormat) is converted to 16-bit stereo at the
// output's rate and queued in a lock-free ring that the output's thread
// drains. The machine's clock and the sound card's clock are not the same
// crystal, so the resampling step is trimmed by a few parts per million to
// hold the queue at a steady fill: it neither runs dry nor grows, however
// long the run.
#pragma once
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "machine/clock.h"
#include "machine/host_interface.h"

namespace vorkel::host {

struct StereoFrame {
  std::int16_t left = 0;
  std::int16_t right = 0;
  bool operator==(const StereoFrame&) const = default;
};

// Single producer, single consumer; each side touches only its own index
// and reads the other's with acquire ordering.
class FrameRing {
 public:
  explicit FrameRing(std::size_t capacityPowerOfTwo);
  std::size_t push(std::span<const StereoFrame> frames);  // producer; returns how many fitted
  std::size_t pop(std::span<StereoFrame> out);            // consumer; returns how many came
  std::size_t size() const;
  std::size_t capacity() const { return frames_.size(); }

 private:
  std::vector<StereoFrame> frames_;
  std::size_t mask_;
  std::atomic<std::size_t> head_{0};  // written by the producer
  std::atomic<std::size_t> tail_{0};  // written by the consumer
};

// Stream to output frames with linear interpolation. Positions are exact
// rationals: one source frame is outputRate * denominator * 10^6 units and
// one output frame steps numerator * (10^6 + trim) of them, so at trim 0
// nothing drifts, whatever the source rate.
class StreamResampler {
 public:
  explicit StreamResampler(std::uint32_t outputRate) : outputRate_(outputRate) {}
  // Converts the bytes and appends the output frames to `out`.
  void convert(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes, std::vector<StereoFrame>& out);
  // Consumption is sped up (positive) or slowed down by this many ppm.
  void setTrimPpm(int ppm);
  // The source is played this many times faster (and higher): a show on a
  // fast or slow clock keeps the queue's fill, pitched.
  void setSpeed(double speed);
  int trimPpm() const { return trimPpm_; }
  std::uint32_t outputRate() const { return outputRate_; }

 private:
  void setFormat(const machine::AudioFormat& format);
  StereoFrame decode(const std::uint8_t* at) const;

  std::uint32_t outputRate_;
  machine::AudioFormat format_{{0, 1}, 0, 0};
  machine::Wide unit_ = 1;   // units per source frame
  machine::Wide step_ = 0;   // units per output frame
  machine::Wide phase_ = 0;  // position of the next output frame behind `previous_`
  int trimPpm_ = 0;
  double speed_ = 1.0;
  StereoFrame previous_;
  std::vector<std::uint8_t> partial_;  // bytes of a frame cut by the end of a batch
};

// Steers the resampler's trim from the queue's fill so that the fill stays
// at its target: proportional to the smoothed error (a whole target's
// excess asks for 16000 ppm) plus an integral of it, which learns the
// difference of the two clocks, critically damped. Both within 2%.
class FillController {
 public:
  static constexpr int kMaxTrimPpm = 20000;
  explicit FillController(std::size_t targetFrames) : target_(targetFrames) {}
  // One measurement of the queue after `producedFrames` more were queued;
  // returns the trim to use.
  int update(std::size_t queuedFrames, std::size_t producedFrames);
  // Forgets the measurements so far (the queue was refilled from empty);
  // what it learnt of the clocks stays.
  void restart() { smoothed_ = -1; }
  std::size_t target() const { return target_; }
  void setTarget(std::size_t frames) { target_ = frames; }

 private:
  std::size_t target_;
  std::int64_t smoothed_ = -1;  // in 1/16 frames
  std::int64_t integral_ = 0;   // ppm, in 1/2^20
};

// The queue between the machine (producer) and the output device's thread
// (consumer): conversion, the ring, the fill control, and the start from a
// full queue. Playing starts once the queue holds its target; a callback
// that finds it short plays silence for the rest, counts an underrun and
// waits for the target again.
class AudioStreamQueue {
 public:
  AudioStreamQueue(std::uint32_t outputRate, std::size_t targetFrames);
  // Producer: a sound device's output as it comes.
  void write(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes);
  // Consumer: the next frames for the device; no locks, no allocation.
  void fill(StereoFrame* out, std::size_t frames);
  // From here on a short queue is the end of the stream, not an underrun.
  void beginClosing();
  // Producer: the stream stops (held) or goes on where it stopped; the
  // consumer fades it out and in over a few milliseconds, so neither clicks.
  void hold(bool held) { held_.store(held, std::memory_order_release); }
  // Producer: the source's speed against its own rate (pitched). Slowed
  // down, the source's batches stand for more output each, so the queue
  // holds that much more.
  void setSpeed(double speed);
  // Producer: what is queued is thrown away (the show jumped elsewhere).
  void discard() { discard_.store(true, std::memory_order_release); }

  std::size_t queued() const { return ring_.size(); }
  std::size_t target() const { return controller_.target(); }
  bool playing() const { return primed_.load(); }
  int trimPpm() const { return resampler_.trimPpm(); }
  std::uint64_t underruns() const { return underruns_.load(); }
  std::uint64_t dropped() const { return dropped_; }

 private:
  void fillPlaying(StereoFrame* out, std::size_t frames);

  FrameRing ring_;
  StreamResampler resampler_;
  FillController controller_;
  std::vector<StereoFrame> scratch_;
  std::uint64_t dropped_ = 0;
  std::atomic<bool> primed_{false};
  std::atomic<bool> closing_{false};
  std::atomic<std::uint64_t> underruns_{0};
  std::atomic<bool> held_{false};
  std::atomic<bool> discard_{false};
  std::uint32_t gain_ = kFullGain;  // consumer's: the fade's level, 0 to kFullGain
  std::size_t baseTarget_;

 public:
  static constexpr std::uint32_t kFullGain = 256;
};

}  // namespace vorkel::host
