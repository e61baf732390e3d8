// A module played through the player, the driver and the GF1 together:
// the card's output is music, at the card's rate, and the same every run.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "machine/gf1.h"

#include "player/player.h"
#include "player/player_state.h"
#include "sound/gus_driver.h"
#include "tests/test_host.h"
#include "tools/s3m/s3m_writer.h"

namespace vorkel::testing {
namespace {

namespace s3m = vorkel::s3m;

// Keeps the sound handed to the host in arrival order. Each call adds one entry to formats but
// only appends its bytes to audio, so the block boundaries are lost.
struct RecordingHost : TestHost {
  void audioOutput(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes,
                   machine::VirtualTime) override {
    formats.push_back(format);
    audio.insert(audio.end(), bytes.begin(), bytes.end());
  }
  std::vector<machine::AudioFormat> formats;
  std::vector<std::uint8_t> audio;
};

s3m::Module tune() {
  s3m::Module m;
  for (int c = 0; c < 4; ++c) m.channelSettings[c] = c % 2 ? s3m::rightChannel(c) : s3m::leftChannel(c);
  s3m::Sample square;
  square.data.resize(2000);
  // A square wave of 32 bytes per cycle: indices 0 to 15 hold 40h, 16 to 31 hold C0h, 64 either
  // side of the unsigned midpoint 80h.
  for (std::size_t i = 0; i < square.data.size(); ++i) square.data[i] = (i / 16) % 2 ? 0xC0 : 0x40;
  square.looped = true;
  square.loopBegin = 0;
  square.loopEnd = 2000;
  square.volume = 48;
  s3m::Sample pluck;
  pluck.data.resize(6000);
  for (std::size_t i = 0; i < pluck.data.size(); ++i) {
    pluck.data[i] = static_cast<std::uint8_t>(128 + ((i * 13) % 97 - 48) * (6000 - i) / 6000);
  }
  m.samples = {square, pluck};
  s3m::Pattern p;
  for (int row = 0; row < 64; row += 4) {
    p.rows[row].push_back(s3m::note(0, s3m::noteByte(4, row / 4 % 12), 1));
    // Modulo 12 keeps the semitone within the octave: rows 0, 4, 8 and 12 give 0, 5, 10 and 3.
    p.rows[row].push_back(s3m::note(1, s3m::noteByte(3, (row / 4 * 5) % 12), 2));
    if (row % 16 == 0) p.rows[row].push_back(s3m::withCommand(s3m::note(2, s3m::noteByte(5, 0), 1), 'D', 0x04));
    if (row % 16 == 8) p.rows[row].push_back(s3m::noteOff(2));
  }
  m.patterns = {p};
  m.orders = {0, 0, s3m::ORDER_END};
  return m;
}

// Three seconds of the tune on the UltraSound, from a fresh machine.
std::unique_ptr<RecordingHost> render() {
  // The player and driver state outlives a machine, so without these two resets the second render
  // would start from what the first one left.
  player::resetPlayerState();
  sound::resetGusState();
  // On the heap, so the object the machine was given stays at its address when the pointer is
  // returned; pc is destroyed only after that.
  auto host = std::make_unique<RecordingHost>();
  machine::PcConfig cfg;
  cfg.soundBlaster.installed = false;
  auto pc = machine::assemblePc(cfg, *host);
  platform::attach(*pc);
  player::PlayerArgs init;
  init.deviceKindByte = player::DEVICE_ULTRASOUND;
  init.port = cfg.ultraSound.port;
  init.irq = cfg.ultraSound.irq;
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; after a
  // failure the render goes on.
  EXPECT_FALSE(player::PlayerCall(player::PLAYER_INIT_DEVICE, init).failed);
  const std::vector<std::uint8_t> image = s3m::writeS3m(tune());
  const auto at = platform::allocHigh(static_cast<std::uint32_t>(image.size()));
  std::memcpy(platform::bytes(*at, static_cast<std::uint32_t>(image.size())).data(), image.data(), image.size());
  player::PlayerArgs load;
  load.moduleAddress = *at;
  load.moduleLength = static_cast<std::uint32_t>(image.size());
  EXPECT_FALSE(player::PlayerCall(player::PLAYER_LOAD_MODULE, load).failed);
  platform::sti();
  player::PlayerCall(player::PLAYER_START);
  // Drops what was recorded during setup, so the byte count covers only the three seconds below.
  host->audio.clear();
  host->formats.clear();
  pc->advanceTo(pc->now() + 3 * machine::kNsPerSecond);
  player::PlayerCall(player::PLAYER_STOP);
  // Hands over frames still buffered in the card, which the recording would otherwise lack.
  machine::ultraSoundAt(*pc, cfg.ultraSound.port)->flushAudio();
  platform::detach();
  return host;
}

// Level over both channels together. An odd last byte is ignored, and an empty recording gives 0
// instead of a division by zero.
double rms(const std::vector<std::uint8_t>& audio) {
  double sum = 0;
  const std::size_t samples = audio.size() / 2;
  for (std::size_t i = 0; i < samples; ++i) {
    // Low byte first: 00h, E0h becomes E000h, which is -8192.
    const auto s = static_cast<std::int16_t>(audio[2 * i] | audio[2 * i + 1] << 8);
    sum += static_cast<double>(s) * s;
  }
  return samples ? std::sqrt(sum / static_cast<double>(samples)) : 0.0;
}

TEST(GusMusic, ATuneIsHeardAtTheCardsRateAndEveryRenderIsTheSame) {
  const auto first = render();
  const auto second = render();
  // 3 s at 38587.5 frames per second, 4 bytes a frame.
  EXPECT_NEAR(static_cast<double>(first->audio.size()), 3 * 38587.5 * 4, 4 * 600);
  // The rate is a fraction because 617400 / 16 = 38587.5 is not a whole number.
  for (const auto& f : first->formats) EXPECT_EQ(f, (machine::AudioFormat{machine::Rate{617400, 16}, 2, 16}));
  EXPECT_GT(rms(first->audio), 500.0);
  EXPECT_EQ(first->audio, second->audio);
}

}  // namespace
}  // namespace vorkel::testing
