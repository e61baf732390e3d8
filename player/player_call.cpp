// PlayerCall: the player's one entry point. Function numbers 0 to 10 select
// an entry of the function table; every other number does nothing and
// reports success.
#include <array>

#include "platform/platform.h"
#include "player/device_link.h"
#include "player/loader.h"
#include "player/player.h"
#include "player/player_state.h"
#include "player/sequencer.h"
#include "sound/device.h"

namespace vorkel::player {

namespace {

using PlayerFunction = PlayerResult (*)(const PlayerArgs&);

constexpr std::uint8_t DEVICE_KIND_BITS = 0x3F;
constexpr std::uint8_t ORDERS_PER_POSITION = 64;

// Position changes from the foreground must not meet a tick halfway, so
// they run with interrupts off; the previous interrupt state comes back.
class InterruptsOff {
 public:
  InterruptsOff() : wereEnabled_(platform::interruptsEnabled()) { platform::cli(); }
  ~InterruptsOff() {
    if (wereEnabled_) platform::sti();
  }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;

 private:
  bool wereEnabled_;
};

PlayerResult doNothing(const PlayerArgs&) { return {}; }

PlayerResult initDevice(const PlayerArgs& args) {
  // Bit 6 of the device-kind byte is ignored.
  if (args.deviceKindByte & DEVICE_STEREO) player.playerFlags |= STEREO;
  chooseDevice(args.deviceKindByte & DEVICE_KIND_BITS);
  sound::DeviceState& d = sound::deviceState;
  d.port = args.port;
  d.irq = args.irq;
  d.stereo = (player.playerFlags & STEREO) != 0;
  return {.failed = device().init(args.rateIndex)};
}

PlayerResult start(const PlayerArgs&) {
  if (player.playerFlags & PLAYING) return {};
  readRow();
  computeSamplesPerTick();
  handOverChannels();
  device().start({.ticksPerSecond = song.ticksPerSecond, .samplesPerTick = sequencer.samplesPerTick});
  player.playerFlags |= PLAYING;
  return {};
}

PlayerResult stop(const PlayerArgs&) {
  if (!(player.playerFlags & PLAYING)) return {};
  player.playerFlags &= ~PLAYING;
  device().stop();
  return {};
}

// The Sound Blaster family mixes here; the UltraSound ticks from its own
// timer and has nothing to do.
PlayerResult poll(const PlayerArgs&) {
  if (!(player.playerFlags & PLAYING)) return {};
  handOverChannels();
  device().poll();
  return {};
}

// currentOrderIndex * 64 + row - 1 in 32 bits, where currentOrderIndex is
// the entry whose pattern is being read and row the next one to be read.
// Quirk: right after a change of pattern it is currentOrderIndex * 64 - 1,
// the same value as row 63 of the entry before.
PlayerResult getPosition(const PlayerArgs&) {
  const InterruptsOff guard;
  const std::uint32_t currentOrder = song.nextOrder - 1;
  return {.value = currentOrder * ORDERS_PER_POSITION + song.row - 1};
}

PlayerResult loadModuleFunction(const PlayerArgs& args) {
  return {.failed = loadModule(args.moduleAddress, args.moduleLength)};
}

// The row that is playing finishes its ticks; no voice is touched.
PlayerResult setPosition(const PlayerArgs& args) {
  const InterruptsOff guard;
  if (args.orderIndex >= song.orderCount) return {.failed = true};
  return {.failed = seekOrder(args.orderIndex)};
}

PlayerResult setAmplification(const PlayerArgs& args) {
  sound::deviceState.amplification = args.amplification;
  device().setAmplification();
  return {};
}

constexpr std::array<PlayerFunction, 11> PlayerFunctionTable = {
    doNothing,           // 0
    initDevice,          // PLAYER_INIT_DEVICE
    start,               // PLAYER_START
    stop,                // PLAYER_STOP
    poll,                // PLAYER_POLL
    getPosition,         // PLAYER_GET_POSITION
    doNothing,           // 6
    loadModuleFunction,  // PLAYER_LOAD_MODULE
    setPosition,         // PLAYER_SET_POSITION
    doNothing,           // 9
    setAmplification,    // PLAYER_SET_AMPLIFICATION
};

}  // namespace

PlayerResult PlayerCall(std::uint8_t function, const PlayerArgs& args) {
  if (function >= PlayerFunctionTable.size()) return {};
  return PlayerFunctionTable[function](args);
}

}  // namespace vorkel::player
