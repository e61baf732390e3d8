#include "fuzz/player_input.h"

#include <cstring>
#include <memory>

#include "machine/machine.h"
#include "machine/pc.h"
#include "platform/platform.h"
#include "player/device_link.h"
#include "player/player.h"
#include "player/player_state.h"
#include "player/sequencer.h"
#include "sound/device.h"

namespace vorkel::fuzz {

namespace {

constexpr std::size_t kMaxImage = 1u << 20;
constexpr int kTicksWithoutDevice = 3000;
constexpr int kTicksOnUltraSound = 1000;
constexpr int kPollsOnSoundBlaster = 20;                      // at 30 Hz: about 33 ticks besides the 9 of the start
constexpr machine::VirtualTime kTimeOnTheCard = 200'000'000;  // 0.2 s: about ten ticks from the GF1's timer
constexpr std::uint32_t kUltraSoundDram = 256u << 10;         // uploads beyond it wrap, as on a small card

struct QuietHost : machine::MachineHost {
  void consoleWrite(std::string_view) override {}
  std::optional<std::uint8_t> readConsoleKey(machine::Machine&) override { return std::nullopt; }
};

// Both cards are installed, each at its usual place.
struct Pc {
  QuietHost host;
  std::unique_ptr<machine::Machine> machine;
  platform::ProgramAddress region = 0;
  Pc() {
    machine::PcConfig config;
    config.ultraSound.dramBytes = kUltraSoundDram;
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

bool loadInto(const std::uint8_t* data, std::size_t size, std::uint8_t deviceKindByte, std::uint16_t port = 0x220,
              std::uint8_t irq = 7) {
  player::resetPlayerState();
  sound::resetDriverState();
  player::PlayerArgs init;
  init.deviceKindByte = deviceKindByte;
  init.port = port;
  init.irq = irq;
  if (player::PlayerCall(player::PLAYER_INIT_DEVICE, init).failed) return false;
  // A fresh copy each time: the loader writes loop marks into the image.
  // Whatever a longer earlier input left behind is cleared.
  static std::size_t lastSize = kMaxImage;
  auto image = platform::bytes(pc().region, kMaxImage);
  if (size > 0) std::memcpy(image.data(), data, size);  // an empty input may come without bytes at all
  if (lastSize > size) std::memset(image.data() + size, 0, lastSize - size);
  lastSize = size;
  player::PlayerArgs load;
  load.moduleAddress = pc().region;
  load.moduleLength = static_cast<std::uint32_t>(size);
  return !player::PlayerCall(player::PLAYER_LOAD_MODULE, load).failed;
}

// The last byte of the image chooses stereo and the amplification, so the
// fuzzer reaches both mixes and every output table.
void playOnSoundBlaster(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t choice = size ? data[size - 1] : 0;
  const bool stereo = choice & 1;
  const auto kind = static_cast<std::uint8_t>(player::DEVICE_SOUND_BLASTER_PRO | (stereo ? player::DEVICE_STEREO : 0));
  if (!loadInto(data, size, kind)) return;
  player::PlayerArgs loudness;
  loudness.amplification = static_cast<std::uint8_t>(choice >> 1 | (choice & 0x80));
  player::PlayerCall(player::PLAYER_SET_AMPLIFICATION, loudness);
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
// none can nest inside another; the chip carries out every register write.
void tickOnUltraSound(const std::uint8_t* data, std::size_t size) {
  if (!loadInto(data, size, player::DEVICE_NONE)) return;
  player::chooseDevice(player::DEVICE_ULTRASOUND);
  sound::deviceState.port = 0x240;
  player::readRow();
  player::computeSamplesPerTick();
  for (int i = 0; i < kTicksOnUltraSound; ++i) player::playerTick();
}

// The whole way of the UltraSound: reset, the upload of every sample into
// the card's memory, the pans, the start with the card's timer, and its
// interrupts running the ticks on the virtual clock; then the stop.
void playOnUltraSound(const std::uint8_t* data, std::size_t size) {
  if (!loadInto(data, size, player::DEVICE_ULTRASOUND, 0x240, 11)) return;
  platform::sti();
  player::PlayerCall(player::PLAYER_START);
  pc().machine->advanceTo(pc().machine->now() + kTimeOnTheCard);
  player::PlayerCall(player::PLAYER_STOP);
}

}  // namespace

void playModuleInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxImage) return;
  pc().attach();
  playWithoutDevice(data, size);
  tickOnUltraSound(data, size);
  playOnUltraSound(data, size);
  playOnSoundBlaster(data, size);
  platform::detach();
}

}  // namespace vorkel::fuzz
