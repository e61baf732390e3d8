// mixBlock's speed in output frames per second, with 1 to 32 active voices
// of long looped samples at steps between 0.4 and 2.4 bytes a frame, ticks
// included (a tick every 444 frames, with no row due).
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "machine/machine.h"
#include "machine/pc.h"
#include "platform/platform.h"
#include "player/device_link.h"
#include "player/player_state.h"
#include "sound/mixer.h"
#include "sound/sb_driver.h"

namespace {

using namespace vorkel;

// No console and no keys: the machine's defaults.
struct QuietHost : machine::MachineHost {};

constexpr std::uint32_t kSampleBytes = 65536;

class MixerSetup {
 public:
  MixerSetup(int voices, bool stereo) {
    machine::PcConfig config;
    config.ultraSound.installed = false;
    pc_ = machine::assemblePc(config, host_);
    platform::attach(*pc_);
    player::resetPlayerState();
    sound::resetSbState();
    sound::deviceState.stereo = stereo;
    sound::allocateSoundBuffers();

    const std::uint32_t imageBytes = kSampleBytes * static_cast<std::uint32_t>(voices);
    const platform::ProgramAddress image = *platform::allocHigh(imageBytes);
    auto bytes = platform::bytes(image, imageBytes);
    std::uint32_t noise = 12345;
    for (auto& b : bytes) {
      noise = noise * 1103515245 + 12345;
      b = static_cast<std::uint8_t>(noise >> 16);
    }
    player::song.moduleBase = image;
    player::song.moduleLength = imageBytes;
    player::song.channelCount = static_cast<std::uint8_t>(voices);
    auto& v = player::voices;
    for (int ch = 0; ch < voices; ++ch) {
      v.voiceActive[ch] = 1;
      v.sampleData[ch] = image + kSampleBytes * static_cast<std::uint32_t>(ch);
      v.sampleLength[ch] = kSampleBytes - 1024;
      v.loopStart[ch] = 1024;
      v.loopEnd[ch] = kSampleBytes - 1024;
      // Steps from 0.4 to 2.4 bytes a frame, as notes spread over octaves.
      const std::uint64_t step = (4ull << 32) / 10 + (static_cast<std::uint64_t>(ch) << 32) * 2 / voices;
      v.stepInteger[ch] = static_cast<std::uint32_t>(step >> 32);
      v.stepFraction[ch] = static_cast<std::uint32_t>(step);
      player::channels[ch].enabled = 1;
      player::channels[ch].volume = 48;
      player::channels[ch].rightSide = ch & 1;
    }
    player::sequencer.samplesPerTick = sound::mixer.samplesToTick = 444;
    player::sequencer.tickCountdown = 0xFFFFFFFFu;
    player::handOverChannels();  // as loading does
  }
  ~MixerSetup() {
    platform::detach();
    player::resetPlayerState();
    sound::resetSbState();
  }

 private:
  QuietHost host_;
  std::unique_ptr<machine::Machine> pc_;
};

void BM_MixBlock(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  const bool stereo = state.range(1) != 0;
  MixerSetup setup(voices, stereo);
  const std::uint32_t framesPerBlock = stereo ? 2048 : 4096;
  // Warm-up: the tables, the voices' samples and the block in the caches,
  // the branches learnt, before anything is timed.
  for (int i = 0; i < 64; ++i) sound::mixBlock(0, 4096);
  for (auto _ : state) {
    sound::mixBlock(0, 4096);
    benchmark::ClobberMemory();
  }
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(framesPerBlock) * state.iterations(),
                                                      benchmark::Counter::kIsRate);
  state.SetLabel(std::to_string(voices) + (stereo ? " voices stereo" : " voices mono"));
}

BENCHMARK(BM_MixBlock)->ArgsProduct({{1, 2, 4, 8, 16, 32}, {0, 1}})->Unit(benchmark::kMicrosecond)->MinWarmUpTime(0.1);

}  // namespace

BENCHMARK_MAIN();
