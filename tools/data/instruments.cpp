// The song's instruments, synthesised as 8-bit unsigned samples (128 is
// silence). Pitched instruments repeat every 64 bytes at their C2SPD of
// 16744 Hz, so the note C of octave 4 sounds at 261.6 Hz. Their loops hold
// whole numbers of every partial's cycles, so the wrap from loop end to loop
// start is seamless; behind the loop end follows a copy of the loop's start,
// since the mixer reads on past the end for a while before it wraps.
#include "tools/data/instruments.h"

#include <cmath>

namespace vorkel::data {
namespace {

constexpr int kRate = 16744;             // Hz, C2SPD of every instrument
constexpr double kCycle = 64.0;          // bytes per cycle at C-4
constexpr std::size_t kReadAhead = 192;  // bytes copied behind a loop end

std::uint8_t toByte(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(128.0 + 127.0 * v), 1L, 255L));
}

double seconds(std::size_t i) { return static_cast<double>(i) / kRate; }

s3m::Sample oneShot(std::string name, const std::vector<double>& wave, std::uint8_t volume) {
  s3m::Sample s;
  s.name = std::move(name);
  for (double v : wave) s.data.push_back(toByte(v));
  s.volume = volume;
  s.c2spd = kRate;
  return s;
}

s3m::Sample looped(std::string name, const std::vector<double>& attack, const std::vector<double>& loop,
                   std::uint8_t volume) {
  s3m::Sample s;
  s.name = std::move(name);
  for (double v : attack) s.data.push_back(toByte(v));
  for (double v : loop) s.data.push_back(toByte(v));
  for (std::size_t i = 0; i < kReadAhead; ++i) s.data.push_back(toByte(loop[i % loop.size()]));
  s.looped = true;
  s.loopBegin = static_cast<std::uint32_t>(attack.size());
  s.loopEnd = static_cast<std::uint32_t>(attack.size() + loop.size());
  s.volume = volume;
  s.c2spd = kRate;
  return s;
}

// Fades the last bytes of a one-shot to silence, so that it ends without a
// click.
void fadeTail(std::vector<double>& w, std::size_t n) {
  n = std::min(n, w.size());
  for (std::size_t i = 0; i < n; ++i) w[w.size() - 1 - i] *= static_cast<double>(i) / n;
}

// A one-pole high-pass of white noise: brighter noise for hats and snares.
std::vector<double> brightNoise(Random& r, std::size_t n, double keep) {
  std::vector<double> w(n);
  double prev = 0, hp = 0;
  for (auto& v : w) {
    const double x = r.range(-1, 1);
    hp = keep * (hp + x - prev);
    prev = x;
    v = hp;
  }
  return w;
}

// One partial of a tone: `harmonic` times the base frequency, `voices`
// detuned copies given as cycles per loop.
struct Voice {
  double cyclesPerLoop;  // whole number: the loop holds whole cycles
  double level;
};

// A loop of `length` bytes: the sum over voices of a band-limited wave
// whose k-th harmonic has amplitude shape(k).
template <typename Shape>
std::vector<double> toneLoop(std::size_t length, const std::vector<Voice>& voices, int harmonics, Shape shape) {
  std::vector<double> w(length, 0.0);
  double peak = 1e-9;
  for (std::size_t i = 0; i < length; ++i) {
    double v = 0;
    for (const Voice& voice : voices) {
      const double phase = 2 * kPi * voice.cyclesPerLoop * static_cast<double>(i) / length;
      for (int k = 1; k <= harmonics; ++k) v += voice.level * shape(k) * std::sin(k * phase);
    }
    w[i] = v;
    peak = std::max(peak, std::abs(v));
  }
  for (auto& v : w) v /= peak;
  return w;
}

}  // namespace

s3m::Sample makeKick() {
  const std::size_t n = static_cast<std::size_t>(0.36 * kRate);
  std::vector<double> w(n);
  double phase = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = seconds(i);
    const double f = 48.0 + 130.0 * std::exp(-t / 0.028);  // the pitch falls fast: the thump
    phase += 2 * kPi * f / kRate;
    const double body = std::sin(phase) * std::exp(-t / 0.13);
    const double click = t < 0.004 ? (1.0 - t / 0.004) * 0.5 * std::sin(2 * kPi * 1800 * t) : 0.0;
    w[i] = 0.97 * std::tanh(1.6 * (body + click));
  }
  fadeTail(w, 400);
  return oneShot("kick", w, 64);
}

s3m::Sample makeSnare(Random& r) {
  const std::size_t n = static_cast<std::size_t>(0.28 * kRate);
  std::vector<double> noise = brightNoise(r, n, 0.75), w(n);
  double phase = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = seconds(i);
    phase += 2 * kPi * (180.0 + 60.0 * std::exp(-t / 0.01)) / kRate;
    const double tone = (std::sin(phase) + 0.4 * std::sin(1.8 * phase)) * std::exp(-t / 0.045);
    w[i] = std::clamp(0.55 * tone + 1.1 * noise[i] * std::exp(-t / 0.085), -1.0, 1.0);
  }
  fadeTail(w, 400);
  return oneShot("snare", w, 56);
}

s3m::Sample makeHat(Random& r, double decay, double length, const char* name) {
  const std::size_t n = static_cast<std::size_t>(length * kRate);
  std::vector<double> w = brightNoise(r, n, 0.4);
  for (std::size_t i = 0; i < n; ++i) w[i] = std::clamp(2.2 * w[i] * std::exp(-seconds(i) / decay), -1.0, 1.0);
  fadeTail(w, n / 6);
  return oneShot(name, w, 40);
}

s3m::Sample makeCrash(Random& r) {
  const std::size_t n = static_cast<std::size_t>(1.5 * kRate);
  std::vector<double> w = brightNoise(r, n, 0.55);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = seconds(i);
    w[i] = std::clamp(1.9 * w[i] * std::exp(-t / 0.45) * std::min(1.0, t / 0.002), -1.0, 1.0);
  }
  fadeTail(w, 2000);
  return oneShot("crash", w, 48);
}

s3m::Sample makeBass() {
  // The attack's brightness falls away into the steady tone of the loop.
  constexpr std::size_t kAttackCycles = 24, kLoopCycles = 16;
  auto saw = [](double bright) { return [bright](int k) { return std::pow(bright, k - 1) / k; }; };
  std::vector<double> attack;
  for (std::size_t c = 0; c < kAttackCycles; ++c) {
    const double bright = 0.55 + 0.4 * (1.0 - static_cast<double>(c) / kAttackCycles);
    const auto cycle = toneLoop(static_cast<std::size_t>(kCycle), {{1, 1.0}}, 14, saw(bright));
    attack.insert(attack.end(), cycle.begin(), cycle.end());
  }
  const auto loop = toneLoop(static_cast<std::size_t>(kCycle * kLoopCycles), {{kLoopCycles, 1.0}}, 14, saw(0.55));
  return looped("bass", attack, loop, 60);
}

s3m::Sample makeLead() {
  // Two voices a few cents apart beat slowly against each other; a square
  // with a little saw in it.
  constexpr std::size_t kLoop = 64 * 128;
  const auto shape = [](int k) { return (k % 2 == 1 ? 1.0 : 0.35) / k; };
  const auto loop = toneLoop(kLoop, {{128, 1.0}, {129, 0.8}}, 12, shape);
  return looped("lead", {}, loop, 48);
}

s3m::Sample makePad() {
  constexpr std::size_t kLoop = 64 * 256;
  const auto soft = [](int k) { return 1.0 / (k * k * 0.6 + 0.4); };
  const auto loop = toneLoop(kLoop, {{256, 1.0}, {257, 0.9}, {255, 0.9}, {512, 0.25}}, 8, soft);
  return looped("pad", {}, loop, 40);
}

s3m::Sample makeChip() {
  // A 25% pulse, band-limited, for the arpeggios.
  const auto pulse = [](int k) { return std::sin(kPi * k * 0.25) / k; };
  const auto loop = toneLoop(static_cast<std::size_t>(kCycle * 4), {{4, 1.0}}, 16, pulse);
  return looped("chip", {}, loop, 32);
}

s3m::Sample makeBell() {
  // Two-operator FM: a modulator at 3.5 times the carrier gives the
  // inharmonic shimmer of a bell; its depth dies away faster than the tone.
  const std::size_t n = static_cast<std::size_t>(1.6 * kRate);
  std::vector<double> w(n);
  const double f = kRate / kCycle;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = seconds(i);
    const double index = 2.2 * std::exp(-t / 0.25);
    w[i] = 0.9 * std::sin(2 * kPi * f * t + index * std::sin(2 * kPi * 3.5 * f * t)) * std::exp(-t / 0.55) *
           std::min(1.0, t / 0.003);
  }
  fadeTail(w, 2000);
  return oneShot("bell", w, 44);
}

}  // namespace vorkel::data
