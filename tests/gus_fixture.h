// The UltraSound driver on a virtual PC with a GF1, a module made by the S3M
// writer, and a spy on the card's ports that records every access (with
// the interrupt flag as it stood) before handing it on to the card.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "machine/gf1.h"
#include "platform/platform.h"
#include "player/player.h"
#include "player/player_state.h"
#include "sound/gus_driver.h"
#include "tests/test_host.h"
#include "tools/s3m/s3m_writer.h"

namespace vorkel::testing {

namespace s3m = vorkel::s3m;

// For a read, value is what the device gave back; for a write, what was sent. Byte accesses fill
// only the low eight bits, so word tells 0012h as a word from 12h as a byte.
struct PortAccess {
  std::uint16_t port;
  bool write;
  bool word;
  std::uint16_t value;
  bool interruptsOn;
};

// Sits in the port map in place of its target and calls the target directly, so forwarding does
// not come back here. It does not own the target. With a null target reads give all ones, writes
// go nowhere, and both are still logged.
class PortSpy : public machine::PortDevice {
 public:
  PortSpy(machine::Machine& m, machine::PortDevice* target) : m_(m), target_(target) {}
  std::uint8_t readPort(std::uint16_t p) override {
    const std::uint8_t v = target_ ? target_->readPort(p) : 0xFF;
    log.push_back({p, false, false, v, m_.interruptFlag()});
    return v;
  }
  void writePort(std::uint16_t p, std::uint8_t v) override {
    // Logged before the card acts: a write can raise an interrupt at once, and the handler's own
    // accesses then follow it in the log. Reads have to wait for their value.
    log.push_back({p, true, false, v, m_.interruptFlag()});
    if (target_) target_->writePort(p, v);
  }
  std::uint16_t readPortWord(std::uint16_t p) override {
    const std::uint16_t v = target_ ? target_->readPortWord(p) : 0xFFFF;
    log.push_back({p, false, true, v, m_.interruptFlag()});
    return v;
  }
  void writePortWord(std::uint16_t p, std::uint16_t v) override {
    log.push_back({p, true, true, v, m_.interruptFlag()});
    if (target_) target_->writePortWord(p, v);
  }
  std::vector<PortAccess> log;

 private:
  machine::Machine& m_;
  machine::PortDevice* target_;
};

// One register write as the card saw it.
struct RegisterWrite {
  std::uint8_t voice;
  std::uint8_t reg;
  std::uint16_t value;  // byte registers: the byte
};

class GusDriverTest : public ::testing::Test {
 protected:
  static constexpr std::uint16_t kPort = 0x240;
  static constexpr int kIrq = 11;
  static constexpr std::uint16_t kIoDelayPort = 0x80;

  // The card is looked up before the claims below, while its ports still lead to it.
  GusDriverTest() : pc(config()), spy(*pc, machine::ultraSoundAt(*pc, kPort)), delaySpy(*pc, nullptr) {
    player::resetPlayerState();
    sound::resetGusState();
    gf1 = machine::ultraSoundAt(*pc, kPort);
    // Accesses to card ports outside this list are not logged.
    for (std::uint16_t offset : {0x000, 0x006, 0x008, 0x009, 0x102, 0x103, 0x104, 0x105, 0x107}) {
      pc->ports().claim(static_cast<std::uint16_t>(kPort + offset), 1, &spy);
    }
    // A log of its own lets a test compare the number of pauses with the number of card writes.
    pc->ports().claim(kIoDelayPort, 1, &delaySpy);
  }

  static machine::PcConfig config() {
    machine::PcConfig c;
    c.soundBlaster.installed = false;
    c.ultraSound.port = kPort;
    c.ultraSound.irq = kIrq;
    return c;
  }

  // Comes before load() in a test. A failing ASSERT leaves only this function, not the test that
  // called it.
  void init() {
    player::PlayerArgs a;
    a.deviceKindByte = player::DEVICE_ULTRASOUND;
    a.port = kPort;
    a.irq = kIrq;
    ASSERT_FALSE(player::PlayerCall(player::PLAYER_INIT_DEVICE, a).failed);
  }

  void load(const s3m::Module& m) {
    image = s3m::writeS3m(m);
    const auto at = platform::allocHigh(static_cast<std::uint32_t>(image.size()) + 16);
    ASSERT_TRUE(at.has_value());
    moduleAddress = *at;
    // The player works on this copy, so image stays as the writer made it.
    std::memcpy(platform::bytes(moduleAddress, static_cast<std::uint32_t>(image.size())).data(), image.data(),
                image.size());
    player::PlayerArgs a;
    a.moduleAddress = moduleAddress;
    a.moduleLength = static_cast<std::uint32_t>(image.size());
    ASSERT_FALSE(player::PlayerCall(player::PLAYER_LOAD_MODULE, a).failed);
  }

  // The module image as loaded (the loader marks unlooped samples in it).
  std::span<std::uint8_t> loadedImage() {
    return platform::bytes(moduleAddress, static_cast<std::uint32_t>(image.size()));
  }

  // The register writes in the spy's log from `from` on, each with the
  // voice and register selected at the time.
  std::vector<RegisterWrite> registerWrites(std::size_t from = 0) const {
    std::vector<RegisterWrite> out;
    // The selection is rebuilt from the log alone, so `from` should lie before a voice and
    // register select; otherwise the first writes are credited to voice 0, register 0.
    std::uint8_t voice = 0, reg = 0;
    for (std::size_t i = from; i < spy.log.size(); ++i) {
      const PortAccess& a = spy.log[i];
      if (!a.write) continue;
      const std::uint16_t offset = static_cast<std::uint16_t>(a.port - kPort);
      if (offset == 0x102) voice = static_cast<std::uint8_t>(a.value);
      if (offset == 0x103) reg = static_cast<std::uint8_t>(a.value);
      // Writing 2 to 102h, 09h to 103h and the word E000h to 104h gives {2, 09h, E000h}. A lone
      // byte to 104h gives no entry.
      if (offset == 0x105 || (offset == 0x104 && a.word)) out.push_back({voice, reg, a.value});
    }
    return out;
  }
  std::size_t countReads(std::uint16_t offset) const {
    std::size_t n = 0;
    // With offset 006h, the status port, tests use this as an interrupt counter.
    for (const PortAccess& a : spy.log) n += !a.write && a.port == kPort + offset;
    return n;
  }

  // Must stay declared ahead of the spies, which are built from it.
  AttachedPc pc;
  PortSpy spy;
  PortSpy delaySpy;
  machine::Gf1* gf1 = nullptr;
  std::vector<std::uint8_t> image;
  platform::ProgramAddress moduleAddress = 0;
};

// A module of `channels` enabled channels alternating left and right.
inline s3m::Module gusModule(std::vector<s3m::Sample> samples, int channels = 4) {
  s3m::Module m;
  // Channels 0 to 3 become left 0, right 0, left 1, right 1; from channel 16 the numbers start
  // again at 0.
  for (int c = 0; c < channels; ++c)
    m.channelSettings[c] = c % 2 ? s3m::rightChannel(c / 2 % 8) : s3m::leftChannel(c / 2 % 8);
  m.samples = std::move(samples);
  m.patterns.resize(1);
  m.orders = {0, s3m::ORDER_END};
  return m;
}

inline s3m::Sample gusSample(std::uint32_t length, std::uint8_t seed, bool looped = false, std::uint32_t loopBegin = 0,
                             std::uint32_t loopEnd = 0) {
  s3m::Sample s;
  s.data.resize(length);
  // Wraps at 256: seed 40 reaches 0 at i = 72. As 3 is odd, the pattern repeats only after 256
  // bytes, so data copied to a slightly wrong place shows up.
  for (std::uint32_t i = 0; i < length; ++i) s.data[i] = static_cast<std::uint8_t>(seed + i * 3);
  s.looped = looped;
  s.loopBegin = loopBegin;
  s.loopEnd = loopEnd;
  return s;
}

}  // namespace vorkel::testing
