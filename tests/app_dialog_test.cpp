// The greeting and the sound-device dialog, driven through the DOS key
// service, and ULTRASND from the DOS environment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/console.h"
#include "app/sound_config.h"
#include "tests/test_host.h"

namespace vorkel::app {
namespace {

using testing::AttachedPc;

struct DialogRun {
  SoundConfig config;
  std::string console;
  std::size_t keysLeft;
};

DialogRun runDialog(const std::string& keys, std::vector<std::string> environment = {}) {
  machine::PcConfig config;
  config.machine.environment = std::move(environment);
  AttachedPc pc(config);
  pc.host.type(keys);
  resetConsoleState();
  resetSoundConfig();
  chooseSoundDevice();
  return {soundConfig, pc.host.console, pc.host.keys.size()};
}

const std::string kGreetingAndMenu = std::string(kGreeting) + kCardMenu;

TEST(SoundDialog, TextsAreExact) {
  EXPECT_EQ(std::string(kGreeting), "\r\n Ding ding bramwip ding.\r\n");
  EXPECT_EQ(std::string(kIrqMenu),
            "Choose IRQ: 1=2\r\n            2=3\r\n            3=5\r\n            4=7\r\n"
            "            5=11\r\n            6=15\r\n");
}

TEST(SoundDialog, CardKeysLeadToIrqAndPortQuestions) {
  struct Case {
    std::string keys;
    std::uint8_t kind, irq;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"142", 0, 7, 0x220},
      {"266", 1, 15, 0x260},
      {"311", 2, 2, 0x210},
      {"353", 2, 11, 0x230},
  };
  for (const Case& c : cases) {
    const DialogRun run = runDialog(c.keys);
    EXPECT_EQ(run.config.deviceKind, c.kind) << c.keys;
    EXPECT_EQ(run.config.irq, c.irq) << c.keys;
    EXPECT_EQ(run.config.port, c.port) << c.keys;
    EXPECT_EQ(run.config.rateIndex, 6);
    EXPECT_EQ(run.console, kGreetingAndMenu + kIrqMenu + kPortPrompt) << c.keys;
  }
}

TEST(SoundDialog, AnyOtherCardKeyMeansNoSoundAndAsksNothingMore) {
  for (const std::string& keys : std::vector<std::string>{"q", "Q", "\x1b", "0", "4", "x", std::string(1, '\0')}) {
    const DialogRun run = runDialog(keys + "99");
    EXPECT_GE(run.config.deviceKind, 3) << int(keys[0]);
    EXPECT_EQ(run.config.irq, 7);
    EXPECT_EQ(run.config.port, 0x220);
    EXPECT_EQ(run.console, kGreetingAndMenu);
    EXPECT_EQ(run.keysLeft, 2u);  // nothing more was read
  }
}

TEST(SoundDialog, WrongKeysRepeatTheQuestion) {
  const DialogRun run = runDialog(
      "1708x3"
      "0a2");
  EXPECT_EQ(run.config.irq, 5);
  EXPECT_EQ(run.config.port, 0x220);
  std::string expected = kGreetingAndMenu;
  for (int i = 0; i < 4; ++i) expected += kIrqMenu;  // 7, 0, 8, x, then 3
  expected += kIrqMenu;
  for (int i = 0; i < 3; ++i) expected += kPortPrompt;  // 0, a, then 2
  EXPECT_EQ(run.console, expected);
}

TEST(SoundDialog, TwoCharacterKeyCountsAsTwoPresses) {
  // A cursor key arrives as 0 and its scan code 48h ('H'): both are wrong
  // answers to the IRQ question.
  const DialogRun run = runDialog(std::string("1") + '\0' + "H" + "4" + "2");
  EXPECT_EQ(run.config.irq, 7);
  EXPECT_EQ(run.console, kGreetingAndMenu + kIrqMenu + kIrqMenu + kIrqMenu + kPortPrompt);
}

TEST(SoundDialog, UltraSndSkipsTheMenu) {
  const DialogRun run = runDialog("", {"PATH=C:\\DOS", "ULTRASND=240,1,1,11,7"});
  EXPECT_EQ(run.config.deviceKind, player::DEVICE_ULTRASOUND);
  EXPECT_EQ(run.config.port, 0x240);
  EXPECT_EQ(run.config.irq, 11);
  EXPECT_EQ(run.config.rateIndex, 6);
  EXPECT_EQ(run.console, kGreeting);
}

TEST(SoundDialog, UltraSndParsing) {
  struct Case {
    std::vector<std::string> env;
    bool found;
    std::uint16_t port;
    std::uint8_t irq;
  };
  const Case cases[] = {
      // A longer name counts too, and its numbers are read right behind the
      // eight letters: the 2 of the name is the port, 220 and 1 the DMA
      // channels, and 1 the IRQ.
      {{"ULTRASND2=220,1,1,5,7"}, true, 0x2, 1},
      {{"ultrasnd=240,1,1,11,7"}, false, 0, 0},                         // case matters
      {{"ULTRASND=260,1,1,7", "ULTRASND=240,1,1,11"}, true, 0x260, 7},  // the first entry counts
      {{"ULTRASND=240,1,1", "X=5,6,7"}, false, 0, 0},                   // no IRQ in the entry: the menu is shown
      {{"ULTRASND="}, false, 0, 0},
      {{}, false, 0, 0},
  };
  for (const Case& c : cases) {
    machine::PcConfig config;
    config.machine.environment = c.env;
    AttachedPc pc(config);
    resetSoundConfig();
    const bool failed = scanUltraSnd();
    EXPECT_EQ(!failed, c.found) << (c.env.empty() ? "" : c.env[0]);
    if (c.found) {
      EXPECT_EQ(soundConfig.port, c.port);
      EXPECT_EQ(soundConfig.irq, c.irq);
    }
  }
}

TEST(SoundDialog, HexLettersEndANumber) {
  // "2A0": the port is 2 (the A ends it and is passed over); the digit 0
  // behind it is read as the first DMA channel, so the fields shift.
  machine::PcConfig config;
  config.machine.environment = {"ULTRASND=2A0,1,1,11"};
  AttachedPc pc(config);
  resetSoundConfig();
  ASSERT_FALSE(scanUltraSnd());
  EXPECT_EQ(soundConfig.port, 0x2);
  EXPECT_EQ(soundConfig.irq, 1);
}

}  // namespace
}  // namespace vorkel::app
