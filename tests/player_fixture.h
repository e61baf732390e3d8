// A player on a virtual PC with a module made by the S3M writer in emulated
// memory. Without a sound device no tick runs by itself, so the tests drive
// playerTick directly and look at ChannelState and VoiceState in between.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "player/player.h"
#include "player/player_state.h"
#include "player/sequencer.h"
#include "sound/device.h"
#include "tests/test_host.h"
#include "tools/s3m/s3m_writer.h"

namespace vorkel::testing {

namespace s3m = vorkel::s3m;
using player::channels;
using player::sequencer;
using player::song;
using player::voices;

// A one-shot sample of `length` bytes with the given default volume.
inline s3m::Sample plainSample(std::uint32_t length = 1000, std::uint8_t volume = 50, std::uint32_t c2spd = 8363) {
  s3m::Sample s;
  s.data.assign(length, 0x80);
  for (std::uint32_t i = 0; i < length; ++i) s.data[i] = static_cast<std::uint8_t>(i * 7);
  s.volume = volume;
  s.c2spd = c2spd;
  return s;
}

// A pattern from (row, cell) pairs; several cells may share a row.
inline s3m::Pattern patternOf(std::initializer_list<std::pair<int, s3m::Cell>> cells) {
  s3m::Pattern p;
  for (const auto& [row, cell] : cells) p.rows[row].push_back(cell);
  return p;
}

// A module whose first `channelCount` channels are enabled, alternating
// left and right, with three plain samples (default volumes 50, 40, 30).
inline s3m::Module moduleOf(std::vector<s3m::Pattern> patterns, std::vector<std::uint8_t> orders = {},
                            int channelCount = 4) {
  s3m::Module m;
  for (int c = 0; c < channelCount; ++c) {
    m.channelSettings[c] = c % 2 ? s3m::rightChannel(c / 2 % 8) : s3m::leftChannel(c / 2 % 8);
  }
  m.samples = {plainSample(1000, 50), plainSample(2000, 40), plainSample(3000, 30)};
  if (orders.empty()) {
    for (std::size_t p = 0; p < patterns.size(); ++p) orders.push_back(static_cast<std::uint8_t>(p));
    orders.push_back(s3m::ORDER_END);
  }
  m.orders = std::move(orders);
  m.patterns = std::move(patterns);
  return m;
}

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player::resetPlayerState();
    sound::resetDriverState();
  }

  // Puts the image into high memory, with room behind it, and remembers where.
  void place(const std::vector<std::uint8_t>& image, std::uint32_t room = 0) {
    const auto at = platform::allocHigh(static_cast<std::uint32_t>(image.size()) + room + 16);
    ASSERT_TRUE(at.has_value());
    moduleAddress = *at;
    moduleLength = static_cast<std::uint32_t>(image.size());
    auto bytes = platform::bytes(moduleAddress, moduleLength);
    if (!image.empty()) std::memcpy(bytes.data(), image.data(), image.size());
  }

  // PLAYER_INIT_DEVICE with the given kind byte, then PLAYER_LOAD_MODULE; true = loaded.
  bool loadImage(const std::vector<std::uint8_t>& image, std::uint8_t deviceKindByte = player::DEVICE_NONE) {
    player::PlayerArgs init;
    init.deviceKindByte = deviceKindByte;
    if (player::PlayerCall(player::PLAYER_INIT_DEVICE, init).failed) return false;
    place(image);
    player::PlayerArgs load;
    load.moduleAddress = moduleAddress;
    load.moduleLength = moduleLength;
    return !player::PlayerCall(player::PLAYER_LOAD_MODULE, load).failed;
  }
  bool load(const s3m::Module& m, std::uint8_t deviceKindByte = player::DEVICE_NONE) {
    return loadImage(s3m::writeS3m(m), deviceKindByte);
  }

  // Loads and starts: row 0 of the first pattern has been read.
  void play(const s3m::Module& m) {
    ASSERT_TRUE(load(m));
    player::PlayerCall(player::PLAYER_START);
  }

  void ticks(int n) {
    for (int i = 0; i < n; ++i) player::playerTick();
  }

  // True when the last tick read a row: reading one sets FIRST_TICK, which
  // every effect pass clears before the countdown runs out.
  static bool rowWasRead() { return (player::player.playerFlags & player::FIRST_TICK) != 0; }

  std::span<std::uint8_t> image() { return platform::bytes(moduleAddress, moduleLength); }
  std::uint32_t imageU32(std::uint32_t offset) {
    auto b = image();
    return b[offset] | b[offset + 1] << 8 | b[offset + 2] << 16 | static_cast<std::uint32_t>(b[offset + 3]) << 24;
  }

  static sound::Step stepOf(std::uint32_t period) { return sound::stepForPeriod(period, sound::deviceState.mixRate); }
  static sound::Step voiceStep(int c) { return {voices.stepInteger[c], voices.stepFraction[c]}; }

  AttachedPc pc;
  platform::ProgramAddress moduleAddress = 0;
  std::uint32_t moduleLength = 0;
};

}  // namespace vorkel::testing
