// Arbitrary bytes as an S3M module image: PLAYER_LOAD_MODULE, and when it
// loads, the song is played for a few thousand ticks, first without a sound
// device (the ticks driven from here), then with the UltraSound's voice
// routines, which turn every row and effect into register writes, and last
// on the Sound Blaster Pro, whose mixer reads every voice's sample as it
// plays. Every read of the image is bounded by its length, so no input may
// fault.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "machine/machine.h"
#include "machine/pc.h"
#include "platform/platform.h"
#include "player/player.h"
#include "player/player_state.h"
#include "player/sequencer.h"
#include "sound/gus_driver.h"
#include "sound/sb_driver.h"

namespace {

using namespace vorkel;

constexpr std::size_t kMaxImage = 1u << 20;
constexpr int kTicksWithoutDevice = 3000;
constexpr int kTicksOnUltraSound = 1000;
constexpr int kPollsOnSoundBlaster = 20;  // at 30 Hz: about 33 ticks besides the 9 of the start

struct QuietHost : machine::MachineHost {
  void consoleWrite(std::string_view) override {}
  std::optional<std::uint8_t> readConsoleKey(machine::Machine&) override { return std::nullopt; }
};

// The Sound Blaster Pro is the only card: the UltraSound's port accesses
// go nowhere, so those runs cost the player's work and not the card's
// rendering of sound.
struct Pc {
  QuietHost host;
  std::unique_ptr<machine::Machine> machine;
  platform::ProgramAddress region = 0;
  Pc() {
    machine::PcConfig config;
    config.ultraSound.installed = false;
    machine = machine::assemblePc(config, host);
  }
  // Each input is one run of the program: the extender hands out its
  // memory afresh, so the mixer's buffers taken at every Sound Blaster
  // start-up do not pile up, and the image lies at the same place each time.
  void attach() {
    platform::attach(*machine);
    region = *platform::allocHigh(kMaxImage);
  }
};

Pc& pc() {
  static Pc instance;
  return instance;
}

bool loadInto(const std::uint8_t* data, std::size_t size, std::uint8_t deviceKindByte) {
  player::resetPlayerState();
  sound::resetSbState();
  sound::resetGusState();
  player::PlayerArgs init;
  init.deviceKindByte = deviceKindByte;
  init.port = 0x220;
  init.irq = 7;
  if (player::PlayerCall(player::PLAYER_INIT_DEVICE, init).failed) return false;
  // A fresh copy each time: the loader writes loop marks into the image.
  // Whatever a longer earlier input left behind is cleared.
  static std::size_t lastSize = kMaxImage;
  auto image = platform::bytes(pc().region, kMaxImage);
  std::memcpy(image.data(), data, size);
  if (lastSize > size) std::memset(image.data() + size, 0, lastSize - size);
  lastSize = size;
  player::PlayerArgs load;
  load.moduleAddress = pc().region;
  load.moduleLength = static_cast<std::uint32_t>(size);
  return !player::PlayerCall(player::PLAYER_LOAD_MODULE, load).failed;
}

void playOnSoundBlaster(const std::uint8_t* data, std::size_t size) {
  if (!loadInto(data, size, player::DEVICE_SOUND_BLASTER_PRO)) return;
  player::PlayerCall(player::PLAYER_START);
  for (int i = 0; i < kPollsOnSoundBlaster; ++i) {
    pc().machine->advanceTo(pc().machine->now() + machine::kNsPerSecond / 30);
    player::PlayerCall(player::PLAYER_POLL);
  }
  player::PlayerCall(player::PLAYER_STOP);
}

void playWithoutDevice(const std::uint8_t* data, std::size_t size) {
  if (!loadInto(data, size, player::DEVICE_NONE)) return;
  player::PlayerCall(player::PLAYER_START);
  for (int i = 0; i < kTicksWithoutDevice; ++i) {
    player::playerTick();
    // Now and then the foreground moves the song, as a caller may.
    if (i % 997 == 996) {
      player::PlayerArgs at;
      at.orderIndex = static_cast<std::uint8_t>(i / 997 * 3);
      player::PlayerCall(player::PLAYER_SET_POSITION, at);
      player::PlayerCall(player::PLAYER_GET_POSITION);
    }
  }
  player::PlayerCall(player::PLAYER_STOP);
}

// The ticks come from here and the card's own timer is never started, so
// none can nest inside another. The module is loaded as for no device and
// the UltraSound is chosen after it: the sample upload to the card, the
// driver's share, writes up to 64 KB per instrument whatever the image
// holds, and would leave the fuzzer no time for the sequencer.
void playOnUltraSound(const std::uint8_t* data, std::size_t size) {
  if (!loadInto(data, size, player::DEVICE_NONE)) return;
  player::player.deviceKind = player::DEVICE_ULTRASOUND;
  player::player.port = 0x240;
  player::readRow();
  player::computeSamplesPerTick();
  for (int i = 0; i < kTicksOnUltraSound; ++i) player::playerTick();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxImage) return 0;
  pc().attach();
  playWithoutDevice(data, size);
  playOnUltraSound(data, size);
  playOnSoundBlaster(data, size);
  platform::detach();
  return 0;
}
