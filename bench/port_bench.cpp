// Cost of the port path with the sound cards installed but idle, against the
// same with no cards: fx::setPalette (768 writes to the VGA's DAC) and the
// player's tick on a 32-channel module driving UltraSound voice routines at
// a port range no card answers (bench/wide_module.h). An access to a
// device with no event due should cost the same whatever else is installed,
// and so should one while the Sound Blaster plays a DMA transfer: setPalette
// once more with both cards and the Sound Blaster playing an
// auto-initialising ring. Each case runs in batches; the table after the
// run gives the median time per call, the ratio of "both cards" to "no
// cards" and of "a transfer running" to "both cards".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/wide_module.h"
#include "fx/frame_buffer.h"
#include "fx/picture_scenes.h"
#include "machine/pc.h"
#include "machine/sb_dsp.h"
#include "platform/platform.h"
#include "player/player.h"
#include "player/player_state.h"
#include "player/sequencer.h"
#include "resources/resources.h"

namespace {

using namespace vorkel;
using Clock = std::chrono::steady_clock;

struct QuietHost : machine::MachineHost {};

// A PC with both cards (at their default ports) or none, the program
// attached to it.
struct Pc {
  QuietHost host;
  std::unique_ptr<machine::Machine> machine;
  explicit Pc(bool cards) {
    machine::PcConfig config;
    config.soundBlaster.installed = cards;
    config.ultraSound.installed = cards;
    machine = machine::assemblePc(config, host);
    platform::attach(*machine);
  }
  ~Pc() { platform::detach(); }
};

// The cards installed for a case.
enum class Cards { kNone, kIdle, kPlaying };

std::map<std::string, std::map<Cards, double>> results;  // case, cards -> median ns per call

// The Sound Blaster at 220h plays a 4096-byte ring of low memory, auto-
// initialising, at 22222 bytes a second, as the player's driver has it play.
void startTransfer() {
  constexpr std::uint16_t kDsp = 0x220;
  platform::outb(kDsp + 0x06, 1);
  platform::outb(kDsp + 0x06, 0);
  platform::pc().advanceTo(platform::pc().now() + 100 * machine::kNsPerMicrosecond);
  platform::inb(kDsp + 0x0A);  // the reset's answer
  const platform::ProgramAddress ring = *platform::allocLow(4096);
  const std::uint32_t physical = ring + platform::codeBase();
  platform::outb(0x0A, 0x05);  // channel 1: mask, read auto-initialise, address, page, count, unmask
  platform::outb(0x0B, 0x59);
  platform::outb(0x0C, 0);
  platform::outb(0x02, static_cast<std::uint8_t>(physical));
  platform::outb(0x02, static_cast<std::uint8_t>(physical >> 8));
  platform::outb(0x83, static_cast<std::uint8_t>(physical >> 16));
  platform::outb(0x03, 0xFF);
  platform::outb(0x03, 0x0F);
  platform::outb(0x0A, 0x01);
  for (std::uint8_t b : {0xD1, 0x40, 0xD3, 0x48, 0xFF, 0x0F, 0x1C}) platform::outb(kDsp + 0x0C, b);
}

template <typename Call>
void measure(benchmark::State& state, const char* name, Cards cards, Call call) {
  constexpr int kBatch = 64;
  for (int i = 0; i < 16 * kBatch; ++i) call();  // warm-up: caches, branch predictors, the module under way
  std::vector<double> batches;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < kBatch; ++i) call();
    batches.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kBatch);
  }
  const double median = vorkel::bench::median(std::move(batches));
  state.counters["median_ns_per_call"] = median;
  results[name][cards] = median;
}

void BM_SetPalette(benchmark::State& state) {
  const auto cards = static_cast<Cards>(state.range(0));
  Pc pc(cards != Cards::kNone);
  if (cards == Cards::kPlaying) startTransfer();
  const platform::ProgramAddress palette = *platform::allocHigh(768);
  auto bytes = platform::bytes(palette, 768);
  for (std::uint32_t i = 0; i < 768; ++i) bytes[i] = static_cast<std::uint8_t>(i % 64);
  measure(state, "setPalette (768 outb)", cards, [&] { fx::setPalette(palette); });
  if (cards == Cards::kPlaying) {
    auto* sb = dynamic_cast<machine::SoundBlasterPro*>(pc.machine->ports().owner(0x22C));
    if (!sb || sb->transfer() == machine::SoundBlasterPro::Transfer::kNone || sb->bytesPlayed() == 0)
      state.SkipWithError("the Sound Blaster did not play");
  }
}

void BM_UltraSoundTick(benchmark::State& state) {
  const auto cards = static_cast<Cards>(state.range(0));
  Pc pc(cards != Cards::kNone);
  vorkel::bench::loadWideModule(6, player::DEVICE_ULTRASOUND);
  measure(state, "UltraSound tick (32 channels)", cards, [] { player::playerTick(); });
}

// cards: 0 none, 1 both idle, 2 both with the Sound Blaster playing.
BENCHMARK(BM_SetPalette)->ArgName("cards")->Arg(0)->Arg(1)->Arg(2)->Iterations(2000);
BENCHMARK(BM_UltraSoundTick)->ArgName("cards")->Arg(0)->Arg(1)->Iterations(200);

void printTable() {
  if (results.empty()) return;
  std::printf("\nPort path, median time per call:\n%-32s %12s %12s %8s\n", "case", "no cards", "both cards", "ratio");
  for (const auto& [name, byCards] : results) {
    const auto none = byCards.find(Cards::kNone), both = byCards.find(Cards::kIdle);
    if (none == byCards.end() || both == byCards.end()) continue;
    std::printf("%-32s %10.0fns %10.0fns %7.2fx\n", name.c_str(), none->second, both->second,
                both->second / none->second);
  }
  std::printf("\nWhile the Sound Blaster plays a DMA transfer:\n%-32s %12s %12s %8s\n", "case", "idle cards",
              "transfer", "ratio");
  for (const auto& [name, byCards] : results) {
    const auto idle = byCards.find(Cards::kIdle), playing = byCards.find(Cards::kPlaying);
    if (idle == byCards.end() || playing == byCards.end()) continue;
    std::printf("%-32s %10.0fns %10.0fns %7.2fx\n", name.c_str(), idle->second, playing->second,
                playing->second / idle->second);
  }
}

}  // namespace

int main(int argc, char** argv) { return vorkel::bench::runThenPrint(argc, argv, printTable); }
