/*
 * Runs a module image through the player on a freshly assembled virtual PC and returns the reason
 * for a failure as text, empty when there was none. The PC is attached to the platform before any
 * player call and detached afterwards, with the player and driver state reset on both sides, so
 * runs must not overlap. The check of sample kinds needs no PC: it reads the image's bytes
 * directly.
 */
#include "tools/play/module_probe.h"

#include <algorithm>
#include <exception>

#include "machine/pc.h"
#include "platform/platform.h"
#include "player/player.h"
#include "player/player_state.h"
#include "player/s3m_layout.h"
#include "sound/device.h"

namespace vorkel::tools {

namespace {

constexpr machine::VirtualTime kPollEvery = 1'000'000'000 / 30;  // the show's 30 Hz
constexpr int kPolls = 60;                                       // two seconds of the song

void resetSound() {
  player::resetPlayerState();
  sound::resetDriverState();
}

// The early returns skip PLAYER_STOP; moduleLoadFault still ends the program, detaches the PC and
// resets the state after them.
std::string loadAndPlay(std::span<const std::uint8_t> module, const machine::PcConfig& pc, machine::Machine& m) {
  const auto size = static_cast<std::uint32_t>(module.size());
  const auto at = platform::allocHigh(size);
  if (!at) return "too large for the memory of the show's PC";
  std::ranges::copy(module, platform::bytes(*at, size).begin());
  player::PlayerArgs device;
  device.deviceKindByte = player::DEVICE_SOUND_BLASTER_PRO;
  device.port = pc.soundBlaster.port;
  device.irq = pc.soundBlaster.irq;
  if (player::PlayerCall(player::PLAYER_INIT_DEVICE, device).failed)
    return "the player's Sound Blaster Pro did not start";
  player::PlayerArgs load;
  load.moduleAddress = *at;
  load.moduleLength = size;
  if (player::PlayerCall(player::PLAYER_LOAD_MODULE, load).failed)
    return "the player cannot load it: its order list holds no pattern to play";
  player::PlayerCall(player::PLAYER_START);
  // No timer hook polls the player here, so each step advances the clock by 33,333,333 ns and then
  // polls by hand.
  for (int i = 0; i < kPolls; ++i) {
    m.advanceTo(m.now() + kPollEvery);
    player::PlayerCall(player::PLAYER_POLL);
  }
  player::PlayerCall(player::PLAYER_STOP);
  return "";
}

}  // namespace

std::string moduleLoadFault(std::span<const std::uint8_t> module) {
  machine::PcConfig config;
  config.machine.clock = machine::ClockMode::kVirtual;
  config.ultraSound.installed = false;
  // The PC keeps the show's default memory, so that a module too large
  // for the show fails here too.
  machine::MachineHost host;
  auto pc = machine::assemblePc(config, host);
  platform::attach(*pc);
  resetSound();
  std::string fault;
  try {
    fault = loadAndPlay(module, config, *pc);
    // This leaves by throwing ProgramExit, so the result has to be stored in `fault` beforehand.
    platform::exitProgram(0);
  } catch (const machine::ProgramExit&) {
    // The end through DOS, as every run ends.
  } catch (const std::exception& e) {
    fault = std::string("the player stopped on a fault: ") + e.what();
  }
  platform::detach();
  resetSound();
  return fault;
}

std::vector<std::string> sampleKindNotes(std::span<const std::uint8_t> m) {
  // Little-endian: bytes 34h 12h give 1234h. A read past the end gives 0.
  auto u16 = [&](std::size_t at) -> std::uint32_t { return at + 1 < m.size() ? m[at] | m[at + 1] << 8 : 0; };
  std::vector<std::string> notes;
  const std::uint32_t instruments = u16(s3m::S3M_INSTRUMENT_COUNT);
  // The pointer table follows the order list, which takes one byte per entry.
  const std::size_t pointers = s3m::S3M_ORDER_LIST + u16(s3m::S3M_ORDER_COUNT);
  for (std::uint32_t i = 0; i < instruments && i < 99; ++i) {
    const std::size_t at = static_cast<std::size_t>(u16(pointers + 2 * i)) * s3m::PARAGRAPH;
    // The size test comes first, so the type, pack and flag bytes are read only from a record that
    // lies inside the image.
    if (at + s3m::INSTRUMENT_BYTES > m.size() || m[at + s3m::INSTRUMENT_TYPE] != s3m::INSTRUMENT_TYPE_SAMPLE) continue;
    std::string kinds;
    // A packed stereo sample gives "packed, stereo".
    auto add = [&](const char* k) { kinds += (kinds.empty() ? "" : ", ") + std::string(k); };
    if (m[at + s3m::INSTRUMENT_PACK] != 0) add("packed");
    if (m[at + s3m::INSTRUMENT_FLAGS] & s3m::INSTRUMENT_16_BIT) add("16-bit");
    if (m[at + s3m::INSTRUMENT_FLAGS] & s3m::INSTRUMENT_STEREO) add("stereo");
    if (!kinds.empty())
      notes.push_back("instrument " + std::to_string(i + 1) + " has " + kinds +
                      " sample data, which the player takes as 8-bit mono bytes");
  }
  return notes;
}

}  // namespace vorkel::tools
