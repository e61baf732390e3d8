// What the sequencer's requests become on the UltraSound: the four passes
// that carry out a row's pendingFlags, and the voice work of the per-pass
// commands, seen as the GF1 register accesses that reach the card's ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "tests/gus_volume_words.h"
#include "tests/player_fixture.h"

namespace vorkel::testing {
namespace {

using player::PENDING_NOTE;
using player::PENDING_VOLUME;
using s3m::command;
using s3m::note;
using s3m::withCommand;

constexpr std::uint16_t kLogPort = 0x340;  // no card there: the log answers

// Stands at an UltraSound's ports and writes down, as short words, the
// register accesses that matter here:
//   rampV:EE  volume ramp of voice V up to EE (register 08h; the current
//             volume reads as 0, so every ramp goes up)
//   stopV / startV  voice control written with the stop bits / without
//   freqV:F   frequency register
//   waitVxN   N reads of the ramp control before a stop
//   timer:C   timer 1 count
// Writes made twice in a row count once.
class Gf1RegisterLog : public machine::PortDevice {
 public:
  explicit Gf1RegisterLog(bool rampsStop) : rampsStop_(rampsStop) {}

  std::uint8_t readPort(std::uint16_t port) override {
    if (port != kLogPort + 0x105) return 0;
    if (register_ == 0x8D) {
      ++waitReads_;
      return rampsStop_ ? 0x01 : 0x00;
    }
    return 0;  // voice control reads as running
  }
  std::uint16_t readPortWord(std::uint16_t) override { return 0; }
  void writePort(std::uint16_t port, std::uint8_t value) override {
    if (port == kLogPort + 0x102) voice_ = value;
    if (port == kLogPort + 0x103) {
      if (register_ == 0x8D && value != 0x8D) flushWait();
      register_ = value;
    }
    if (port == kLogPort + 0x105) byteWritten(value);
  }
  void writePortWord(std::uint16_t port, std::uint16_t value) override {
    if (port == kLogPort + 0x104 && register_ == 0x01)
      add("freq" + std::to_string(voice_) + ":" + std::to_string(value));
  }

  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(words_);
    return out;
  }

 private:
  void byteWritten(std::uint8_t value) {
    const std::string v = std::to_string(voice_);
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", value);
    if (register_ == 0x08) add("ramp" + v + ":" + hex);
    if (register_ == 0x00) add(((value & 3) == 3 ? "stop" : "start") + v);
    if (register_ == 0x46) add(std::string("timer:") + std::to_string(value));
  }
  void flushWait() {
    add("wait" + std::to_string(voice_) + "x" + std::to_string(waitReads_));
    waitReads_ = 0;
  }
  void add(const std::string& word) {
    if (!words_.empty() && words_.back() == word) return;
    words_.push_back(word);
  }
  bool rampsStop_;
  std::uint8_t voice_ = 0, register_ = 0;
  int waitReads_ = 0;
  std::vector<std::string> words_;
};

std::string rampTo(int voice, int level) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%02X", kDocumentedVolumeWords[level] >> 8);
  return "ramp" + std::to_string(voice) + ":" + hex;
}

class UltraSoundVoiceTest : public PlayerTest {
 protected:
  void attachLog(bool rampsStop = true) {
    log = std::make_unique<Gf1RegisterLog>(rampsStop);
    pc->ports().claim(kLogPort, 0x110, log.get());
  }
  // The UltraSound at the log's ports; the first row is read without
  // PLAYER_START, so no card timer runs and the test gives every tick.
  void playOnLog(const s3m::Module& m) {
    player::PlayerArgs init;
    init.deviceKindByte = player::DEVICE_ULTRASOUND;
    init.port = kLogPort;
    init.irq = 11;
    player::PlayerCall(player::PLAYER_INIT_DEVICE, init);
    place(s3m::writeS3m(m));
    player::PlayerArgs load;
    load.moduleAddress = moduleAddress;
    load.moduleLength = moduleLength;
    ASSERT_FALSE(player::PlayerCall(player::PLAYER_LOAD_MODULE, load).failed);
    player::readRow();
    player::computeSamplesPerTick();
  }
  // Words logged by each of the next n ticks.
  std::vector<std::vector<std::string>> perTick(int n) {
    std::vector<std::vector<std::string>> out;
    for (int i = 0; i < n; ++i) {
      ticks(1);
      out.push_back(log->take());
    }
    return out;
  }
  std::unique_ptr<Gf1RegisterLog> log;
};

// Six channels: 0 restarts, 1 is cut, 2 only changes its volume, 3 is
// disabled with a note, 4 has nothing on the row, 5 is disabled and empty.
s3m::Module passesModule() {
  s3m::Module m = moduleOf({patternOf({{0, note(0, 0x40, 1)},
                                       {0, note(1, 0x40, 1)},
                                       {0, note(2, 0x40, 1)},
                                       {0, note(3, 0x40, 1)},
                                       {1, note(0, 0x50, 2)},
                                       {1, s3m::noteOff(1)},
                                       {1, s3m::volume(2, 20)},
                                       {1, note(3, 0x40, 1)}})},
                           {}, 6);
  m.channelSettings[3] |= 0x80;
  m.channelSettings[5] |= 0x80;
  return m;
}

TEST_F(UltraSoundVoiceTest, ARowsChangesAreCarriedOutFadeStopStartVolume) {
  attachLog();
  playOnLog(passesModule());
  log->take();
  const auto row1 = perTick(6).back();
  const std::vector<std::string> expected = {
      "ramp0:17",    "ramp1:17",    "ramp3:17", "ramp5:17",  // fade all restarted or cut, and the disabled channels
      "wait0x1",     "stop0",       "wait1x1",  "stop1",     // then stop those, one by one
      "freq0:434",   "start0",                               // start the new note: C-5, 371882 / 856
      rampTo(0, 40), rampTo(2, 20),                          // and set the volumes
  };
  EXPECT_EQ(row1, expected);
  for (int c : {0, 1, 2, 4}) EXPECT_EQ(channels[c].pendingFlags, 0) << "channel " << c;
  EXPECT_EQ(channels[3].pendingFlags, PENDING_NOTE | PENDING_VOLUME) << "a disabled channel's bits are kept";
}

TEST_F(UltraSoundVoiceTest, TheWaitForAFadeIsBoundedBy20Reads) {
  attachLog(false);
  playOnLog(passesModule());
  log->take();
  const auto row1 = perTick(6).back();
  EXPECT_NE(std::find(row1.begin(), row1.end(), "wait0x20"), row1.end());
  EXPECT_NE(std::find(row1.begin(), row1.end(), "wait1x20"), row1.end());
  EXPECT_NE(std::find(row1.begin(), row1.end(), "start0"), row1.end()) << "the row goes on regardless";
}

TEST_F(UltraSoundVoiceTest, PerPassCommandsWriteTheVoiceAtOnce) {
  struct Case {
    const char* name;
    s3m::Cell cell;                                // on row 0, channel 0, with a C-4 of instrument 1 at volume 40
    std::vector<std::vector<std::string>> passes;  // words of passes 1 to 3
  };
  const std::string vol40 = rampTo(0, 40);
  const Case cases[] = {
      {"note cut SC2", withCommand(note(0, 0x40, 1, 40), 'S', 0xC2), {{}, {"ramp0:4E"}, {}}},
      {"note delay SD2",
       withCommand(note(0, 0x40, 1, 40), 'S', 0xD2),
       {{}, {"stop0", "freq0:217", "start0", vol40}, {}}},
      {"retrigger Q01",
       withCommand(note(0, 0x40, 1, 40), 'Q', 0x01),
       {{"stop0", "start0", vol40}, {"stop0", "start0", vol40}, {"stop0", "start0", vol40}}},
      {"volume slide D04", withCommand(note(0, 0x40, 1, 40), 'D', 0x04), {{}, {rampTo(0, 36)}, {rampTo(0, 32)}}},
      {"porta up F10", withCommand(note(0, 0x40, 1, 40), 'F', 0x10), {{}, {"freq0:225"}, {"freq0:234"}}},
      {"arpeggio J0C", withCommand(note(0, 0x40, 1, 40), 'J', 0x0C), {{"freq0:217"}, {"freq0:434"}, {"freq0:217"}}},
  };
  for (const Case& c : cases) {
    SetUp();
    attachLog();
    s3m::Module m = moduleOf({patternOf({{0, c.cell}})});
    m.initialSpeed = 4;
    playOnLog(m);
    log->take();
    EXPECT_EQ(perTick(3), c.passes) << c.name;
  }
}

TEST_F(UltraSoundVoiceTest, APeriodSlideOutOfRangeFadesTheVoiceWithoutStoppingIt) {
  attachLog();
  s3m::Module m = moduleOf({patternOf({{0, withCommand(note(0, 0x70, 1, 40), 'F', 0x05)}})});
  m.samples[0].c2spd = 65535;  // period 27: F05 takes 20 a pass
  playOnLog(m);
  log->take();
  const auto passes = perTick(3);
  EXPECT_EQ(passes[1], (std::vector<std::string>{"freq0:53126"}));  // 371882 / 7
  EXPECT_EQ(passes[2], (std::vector<std::string>{"ramp0:17"}));
  EXPECT_EQ(voices.voiceActive[0], 0);
}

TEST_F(UltraSoundVoiceTest, TempoRestartsTheCardTimer) {
  attachLog();
  playOnLog(moduleOf({patternOf({{1, command(0, 'T', 0x7D)}})}));
  log->take();
  const auto row1 = perTick(6).back();
  EXPECT_EQ(row1, (std::vector<std::string>{"timer:130"})) << "12500 / 100 = 125 steps of 80 us";
}

}  // namespace
}  // namespace vorkel::testing
