/*
 * Turns a device's byte stream into stereo frames at the output's rate on the producer's thread
 * and hands them to the output's thread through a ring. write() resamples, pushes and, once
 * primed, feeds the queue's fill back into the resampler as a trim; fill() pops and applies the
 * fade. The sides share the ring and a few atomic flags, while resampler, controller and scratch
 * buffer are changed by the producer alone.
 */
#include "host/live/sound_queue.h"

#include <algorithm>

namespace vorkel::host {

namespace {
constexpr std::uint64_t kPpm = 1'000'000;
// Must be a power of two, since FrameRing masks its indices with the capacity less one.
constexpr std::size_t kRingFrames = 1u << 16;  // 1.4 s at 48 kHz
}  // namespace

// ---- FrameRing ---------------------------------------------------------

FrameRing::FrameRing(std::size_t capacityPowerOfTwo) : frames_(capacityPowerOfTwo), mask_(capacityPowerOfTwo - 1) {}

// The indices run on without wrapping at the capacity, so head - tail is the fill. With 65536
// slots, head 65540 and tail 65530 mean 10 queued frames and a next write to slot 4. Frames that
// don't fit are left out.
std::size_t FrameRing::push(std::span<const StereoFrame> in) {
  const std::size_t head = head_.load(std::memory_order_relaxed);
  const std::size_t tail = tail_.load(std::memory_order_acquire);
  const std::size_t n = std::min(in.size(), frames_.size() - (head - tail));
  for (std::size_t i = 0; i < n; ++i) frames_[(head + i) & mask_] = in[i];
  // Stored after the copying: a consumer that sees the new head also sees the frames below it.
  head_.store(head + n, std::memory_order_release);
  return n;
}

std::size_t FrameRing::pop(std::span<StereoFrame> out) {
  const std::size_t tail = tail_.load(std::memory_order_relaxed);
  const std::size_t head = head_.load(std::memory_order_acquire);
  const std::size_t n = std::min(out.size(), head - tail);
  for (std::size_t i = 0; i < n; ++i) out[i] = frames_[(tail + i) & mask_];
  // Frees the slots only once they are copied out, or push() could overwrite them during the copy.
  tail_.store(tail + n, std::memory_order_release);
  return n;
}

std::size_t FrameRing::size() const {
  return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
}

// ---- StreamResampler ---------------------------------------------------

void StreamResampler::setFormat(const machine::AudioFormat& format) {
  format_ = format;
  // From 24 kHz to 48 kHz a unit is twice a step, so each source frame gives two output frames.
  // The max keeps a zero denominator from making the divisor in convert() zero.
  unit_ = static_cast<machine::Wide>(outputRate_) * std::max<std::uint64_t>(format.frameRate.denominator, 1) * kPpm;
  phase_ = 0;
  partial_.clear();
  setTrimPpm(trimPpm_);
}

void StreamResampler::setTrimPpm(int ppm) {
  trimPpm_ = ppm;
  const auto perMillion = static_cast<double>(static_cast<std::int64_t>(kPpm) + ppm) * speed_;
  step_ = static_cast<machine::Wide>(format_.frameRate.numerator) * static_cast<std::uint64_t>(perMillion);
}

void StreamResampler::setSpeed(double speed) {
  speed_ = speed;
  setTrimPpm(trimPpm_);
}

// 16-bit samples are read low byte first; a mono sample goes to both sides.
StereoFrame StreamResampler::decode(const std::uint8_t* at) const {
  auto sample = [&](int i) -> std::int16_t {
    if (format_.bitsPerSample == 16) return static_cast<std::int16_t>(at[2 * i] | at[2 * i + 1] << 8);
    return static_cast<std::int16_t>((at[i] - 128) * 256);  // 8-bit unsigned, 128 = silence
  };
  const std::int16_t left = sample(0);
  return {left, format_.channels == 2 ? sample(1) : left};
}

void StreamResampler::convert(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes,
                              std::vector<StereoFrame>& out) {
  // A new format drops the partial frame, whose bytes had the old layout, but previous_ stays, so
  // interpolation runs on from the last sound.
  if (!(format_ == format) || format_.channels != format.channels || format_.bitsPerSample != format.bitsPerSample)
    setFormat(format);
  const std::size_t frameBytes = static_cast<std::size_t>(format.channels) * (format.bitsPerSample / 8);
  // A zero frame size or a zero step would keep the loops below from ever ending.
  if (frameBytes == 0 || format.frameRate.numerator == 0) return;

  auto consume = [&](const std::uint8_t* at) {
    const StereoFrame current = decode(at);
    // Every output frame that falls between the previous source frame and
    // this one, interpolated at its place.
    while (phase_ < unit_) {
      // The place between the two source frames in 1/65536: halfway is 32768.
      const std::int64_t f = static_cast<std::int64_t>((phase_ << 16) / unit_);
      auto lerp = [f](std::int16_t a, std::int16_t b) {
        return static_cast<std::int16_t>(a + (((static_cast<std::int64_t>(b) - a) * f) >> 16));
      };
      out.push_back({lerp(previous_.left, current.left), lerp(previous_.right, current.right)});
      phase_ += step_;
    }
    // What remains carries into the next source frame. At 96 kHz to 48 kHz it is a whole unit
    // every other time, and that source frame gives no output.
    phase_ -= unit_;
    previous_ = current;
  };

  std::size_t i = 0;
  if (!partial_.empty()) {
    while (partial_.size() < frameBytes && i < bytes.size()) partial_.push_back(bytes[i++]);
    if (partial_.size() < frameBytes) return;
    consume(partial_.data());
    partial_.clear();
  }
  for (; i + frameBytes <= bytes.size(); i += frameBytes) consume(bytes.data() + i);
  // Of 10 bytes in 4-byte frames, the last 2 wait here for the next batch.
  partial_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end());
}

// ---- FillController ----------------------------------------------------

int FillController::update(std::size_t queuedFrames, std::size_t producedFrames) {
  const std::int64_t sixteenths = static_cast<std::int64_t>(queuedFrames) * 16;
  // Smoothed over about 64 measurements: the device drains in chunks and
  // the machine fills in bursts; only the trend should steer.
  smoothed_ = smoothed_ < 0 ? sixteenths : smoothed_ + (sixteenths - smoothed_) / 64;
  const std::int64_t error = smoothed_ / 16 - static_cast<std::int64_t>(target_);
  const std::int64_t target = static_cast<std::int64_t>(std::max<std::size_t>(target_, 1));
  // Kp = 16000 / target ppm per frame; with the queue's response of
  // rate * 10^-6 frames per second per ppm, critical damping asks for
  // Ki = rate * Kp^2 / (4 * 10^6) ppm per frame-second. Over the
  // producedFrames / rate seconds of this step the rate cancels:
  // error * producedFrames * Kp^2 / (4 * 10^6).
  constexpr std::int64_t kGain = 16000;
  // With a target of 2000 frames, an excess of 100 asks for 800 ppm.
  const std::int64_t proportional = error * kGain / target;
  // The same excess over 800 produced frames adds 1.28 ppm; the 20 fraction bits keep such small
  // steps from being lost.
  const machine::Wide magnitude = static_cast<machine::Wide>(error < 0 ? -error : error) * producedFrames *
                                  (static_cast<machine::Wide>(kGain * kGain) << 20) /
                                  (static_cast<machine::Wide>(4'000'000) * static_cast<machine::Wide>(target * target));
  // The cap lies over twice the integral's bound, so it makes the cast fit without changing the
  // clamped sum.
  const std::int64_t step = static_cast<std::int64_t>(std::min<machine::Wide>(magnitude, machine::Wide{1} << 40));
  constexpr std::int64_t kIntegralBound = static_cast<std::int64_t>(kMaxTrimPpm) << 20;
  // Bounded, so that a long error can't wind the integral up beyond what the trim can use.
  integral_ = std::clamp<std::int64_t>(integral_ + (error < 0 ? -step : step), -kIntegralBound, kIntegralBound);
  const std::int64_t ppm = proportional + (integral_ >> 20);
  return static_cast<int>(std::clamp<std::int64_t>(ppm, -kMaxTrimPpm, kMaxTrimPpm));
}

// ---- AudioStreamQueue --------------------------------------------------

AudioStreamQueue::AudioStreamQueue(std::uint32_t outputRate, std::size_t targetFrames)
    : ring_(kRingFrames), resampler_(outputRate), controller_(targetFrames), baseTarget_(targetFrames) {
  scratch_.reserve(8192);
}

void AudioStreamQueue::write(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes) {
  scratch_.clear();
  resampler_.convert(format, bytes, scratch_);
  const std::size_t pushed = ring_.push(scratch_);
  dropped_ += scratch_.size() - pushed;
  const std::size_t queued = ring_.size();
  // While the queue refills, the trim stays as it is: the shortfall then says nothing about the
  // clocks.
  if (!primed_.load()) {
    if (queued >= controller_.target()) {
      controller_.restart();
      primed_ = true;
    }
    return;
  }
  resampler_.setTrimPpm(controller_.update(queued, scratch_.size()));
}

void AudioStreamQueue::fill(StereoFrame* out, std::size_t frames) {
  // The exchange takes the request and clears it in one step, so it is carried out once.
  if (discard_.exchange(false, std::memory_order_acq_rel)) {
    StereoFrame drop[256];
    while (ring_.pop(drop) > 0) {
    }
    primed_ = false;
  }
  const bool held = held_.load(std::memory_order_acquire);
  if (!held && gain_ == kFullGain) return fillPlaying(out, frames);
  // The fade: one step of 1/256 per output frame, about 5 ms at 48 kHz.
  // Held, only the frames of the fade leave the queue; the rest waits
  // there for the resumption.
  const std::size_t playing = held ? std::min<std::size_t>(frames, gain_) : frames;
  fillPlaying(out, playing);
  std::fill(out + playing, out + frames, StereoFrame{});
  for (std::size_t i = 0; i < playing; ++i) {
    if (held) --gain_;
    if (!held && gain_ < kFullGain) ++gain_;
    out[i].left = static_cast<std::int16_t>(out[i].left * static_cast<std::int32_t>(gain_) / kFullGain);
    out[i].right = static_cast<std::int16_t>(out[i].right * static_cast<std::int32_t>(gain_) / kFullGain);
  }
}

void AudioStreamQueue::fillPlaying(StereoFrame* out, std::size_t frames) {
  std::size_t got = 0;
  if (primed_.load(std::memory_order_acquire)) got = ring_.pop({out, frames});
  if (got == frames) return;
  std::fill(out + got, out + frames, StereoFrame{});
  // Clearing primed_ makes one dry spell count once, however many callbacks it lasts.
  if (primed_.load() && !closing_.load() && !held_.load()) {
    underruns_.fetch_add(1);
    primed_ = false;
  }
}

void AudioStreamQueue::setSpeed(double speed) {
  resampler_.setSpeed(speed);
  const double scale = speed < 1 ? 1 / speed : 1;
  // Half speed doubles the target; the cap at half the ring keeps it within reach of the fill.
  controller_.setTarget(std::min(static_cast<std::size_t>(static_cast<double>(baseTarget_) * scale), kRingFrames / 2));
}

void AudioStreamQueue::beginClosing() {
  // Set before primed_, or a callback in between could take the short queue for an underrun and
  // clear primed_ again.
  closing_ = true;
  primed_ = true;  // what is queued plays, even short of the target
}

}  // namespace vorkel::host
