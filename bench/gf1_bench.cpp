// Cost of the GF1 model per second of audio: 16 voices (the player's
// setting, 38587.5 frames per second) playing looped samples, with and
// without volume ramps running, rendered in the large steps of an idle
// machine and in the 1 us steps of a program busy with port accesses.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "machine/gf1.h"
#include "machine/machine.h"
#include "machine/pc.h"

namespace {

using namespace vorkel::machine;

constexpr std::uint16_t kBase = 0x240;
constexpr VirtualTime kSecond = kNsPerSecond;

struct CountingHost : MachineHost {
  void consoleWrite(std::string_view) override {}
  std::optional<std::uint8_t> readConsoleKey(Machine&) override { return std::nullopt; }
  void audioOutput(const AudioFormat&, std::span<const std::uint8_t> out, VirtualTime) override { bytes += out.size(); }
  std::uint64_t bytes = 0;
};

class Card {
 public:
  Card(std::uint8_t activeVoicesRegister, bool ramps) {
    PcConfig cfg;
    cfg.soundBlaster.installed = false;
    pc_ = assemblePc(cfg, host_);
    gf1_ = ultraSoundAt(*pc_, kBase);
    writeByte(0x4C, 0x00);
    writeByte(0x4C, 0x01);
    writeByte(0x0E, activeVoicesRegister);
    writeByte(0x4C, 0x07);
    // A few kilobytes of a sawtooth-like sample, one region per voice.
    for (std::uint32_t a = 0; a < 32 * 4096; ++a) poke(a, static_cast<std::uint8_t>(a * 5 + (a >> 7)));
    for (std::uint8_t v = 0; v < 32; ++v) {
      const std::uint32_t start = v * 4096u;
      out(0x102, v);
      writeAddress(0x0A, start);
      writeAddress(0x02, start + 100);
      writeAddress(0x04, start + 4000);
      writeWord(0x01, static_cast<std::uint16_t>(0x0300 + 0x37 * v));  // 0.75 to 1.5 bytes per frame
      writeWord(0x09, 0xE000);
      writeByte(0x0C, static_cast<std::uint8_t>(v % 16));
      writeByte(0x06, 0x3F);
      writeByte(0x07, 0x40);
      writeByte(0x08, 0xE0);
      writeByte(0x0D, ramps ? 0x18 : 0x03);  // a bouncing ramp, or none
      writeByte(0x00, 0x08);
    }
  }

  Machine& pc() { return *pc_; }
  Gf1& gf1() { return *gf1_; }
  std::uint64_t bytesOut() const { return host_.bytes; }

 private:
  void out(std::uint16_t offset, std::uint8_t v) { pc_->out8(static_cast<std::uint16_t>(kBase + offset), v); }
  void writeByte(std::uint8_t reg, std::uint8_t v) {
    out(0x103, reg);
    out(0x105, v);
  }
  void writeWord(std::uint8_t reg, std::uint16_t v) {
    out(0x103, reg);
    pc_->out16(kBase + 0x104, v);
  }
  void writeAddress(std::uint8_t high, std::uint32_t address) {
    writeWord(high, static_cast<std::uint16_t>(address >> 7));
    writeWord(static_cast<std::uint8_t>(high + 1), static_cast<std::uint16_t>(address << 9));
  }
  void poke(std::uint32_t address, std::uint8_t value) {
    writeWord(0x43, static_cast<std::uint16_t>(address));
    writeByte(0x44, static_cast<std::uint8_t>(address >> 16));
    out(0x107, value);
  }

  CountingHost host_;
  std::unique_ptr<Machine> pc_;
  Gf1* gf1_;
};

// One iteration: one second of audio in the idle machine's large steps.
void secondOfAudio(benchmark::State& state, std::uint8_t activeVoicesRegister, bool ramps) {
  Card card(activeVoicesRegister, ramps);
  const std::uint64_t frames0 = card.gf1().framesProduced();
  for (auto _ : state) card.pc().advanceTo(card.pc().now() + kSecond);
  state.SetItemsProcessed(static_cast<std::int64_t>(card.gf1().framesProduced() - frames0));
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(card.gf1().framesProduced() - frames0) /
                                                  static_cast<double>(state.iterations()));
  benchmark::DoNotOptimize(card.bytesOut());
}

void BM_Gf1_16Voices(benchmark::State& state) { secondOfAudio(state, 0xCF, false); }
void BM_Gf1_16VoicesRamping(benchmark::State& state) { secondOfAudio(state, 0xCF, true); }
void BM_Gf1_32VoicesRamping(benchmark::State& state) { secondOfAudio(state, 0xDF, true); }

// One iteration: one second of audio in 1 us steps, as when the program
// makes one port access after another.
void BM_Gf1_16VoicesMicrosecondSteps(benchmark::State& state) {
  Card card(0xCF, true);
  for (auto _ : state) {
    const VirtualTime end = card.pc().now() + kSecond;
    while (card.pc().now() < end) card.pc().advanceTo(card.pc().now() + kNsPerMicrosecond);
  }
  benchmark::DoNotOptimize(card.bytesOut());
}

BENCHMARK(BM_Gf1_16Voices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gf1_16VoicesRamping)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gf1_32VoicesRamping)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gf1_16VoicesMicrosecondSteps)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
