// The benchmarks' busiest module: 32 channels, four patterns; every cell has
// a note and one of the commands that work on every pass (slides,
// portamentos, vibrato, arpeggio, retrigger).
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "player/device_link.h"
#include "player/player.h"
#include "player/player_state.h"
#include "player/sequencer.h"
#include "tools/s3m/s3m_writer.h"

namespace vorkel::bench {

inline std::vector<std::uint8_t> wideModule(std::uint8_t speed) {
  s3m::Module m;
  for (int c = 0; c < 32; ++c) m.channelSettings[c] = static_cast<std::uint8_t>(c % 16);
  for (int i = 0; i < 8; ++i) {
    s3m::Sample s;
    s.data.assign(4000 + 1000 * i, 0x80);
    s.looped = i % 2 == 0;
    s.loopBegin = 1000;
    s.loopEnd = s.looped ? static_cast<std::uint32_t>(s.data.size()) : 0;
    s.c2spd = 8363 + 1000 * i;
    m.samples.push_back(s);
  }
  const char letters[] = {'D', 'E', 'F', 'G', 'H', 'J', 'K', 'L', 'Q'};
  const std::uint8_t params[] = {0x04, 0x02, 0x03, 0x10, 0x46, 0x37, 0x02, 0x03, 0x93};
  for (int p = 0; p < 4; ++p) {
    s3m::Pattern pattern;
    for (int r = 0; r < s3m::ROWS_PER_PATTERN; ++r) {
      for (int c = 0; c < 32; ++c) {
        const int k = (r + c + p) % 9;
        const auto note = s3m::noteByte(3 + (r + c) % 3, (r * 7 + c) % 12);
        const auto instrument = static_cast<std::uint8_t>(1 + (c + r) % 8);
        pattern.rows[r].push_back(
            s3m::withCommand(s3m::note(static_cast<std::uint8_t>(c), note, instrument, 48), letters[k], params[k]));
      }
    }
    m.patterns.push_back(pattern);
    m.orders.push_back(static_cast<std::uint8_t>(p));
  }
  m.orders.push_back(s3m::ORDER_END);
  m.initialSpeed = speed;
  return s3m::writeS3m(m);
}

// Loads the module into the attached machine's player, then chooses
// `deviceKind` at port 340h, where no card answers: chosen after loading, so
// that no sample upload runs, and each tick calls the device's voice
// routines as its interrupt would.
inline void loadWideModule(std::uint8_t speed, std::uint8_t deviceKind) {
  player::resetPlayerState();
  const std::vector<std::uint8_t> image = wideModule(speed);
  const auto at = *platform::allocHigh(static_cast<std::uint32_t>(image.size()));
  std::memcpy(platform::bytes(at, static_cast<std::uint32_t>(image.size())).data(), image.data(), image.size());
  player::PlayerArgs load;
  load.moduleAddress = at;
  load.moduleLength = static_cast<std::uint32_t>(image.size());
  player::PlayerCall(player::PLAYER_LOAD_MODULE, load);
  player::chooseDevice(deviceKind);
  sound::deviceState.port = 0x340;
  player::readRow();
  player::computeSamplesPerTick();
}

}  // namespace vorkel::bench
