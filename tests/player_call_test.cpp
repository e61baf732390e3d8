// PlayerCall: its function numbers, the device-kind byte, the playing state,
// and the song position functions.
#include <gtest/gtest.h>

#include "sound/mixer.h"
#include "tests/player_fixture.h"

namespace vorkel::testing {
namespace {

using player::PlayerArgs;
using player::PlayerCall;
using player::PlayerResult;

// The other arguments keep their defaults.
PlayerArgs orderArgs(std::uint8_t index) {
  PlayerArgs a;
  a.orderIndex = index;
  return a;
}

class PlayerCallTest : public PlayerTest {
 protected:
  // Four patterns in order, each starting a note on channel 0.
  static s3m::Module fourPatterns() {
    std::vector<s3m::Pattern> patterns;
    for (int p = 0; p < 4; ++p) patterns.push_back(patternOf({{0, s3m::note(0, 0x40, 1)}}));
    return moduleOf(patterns);
  }
  // The result is the entry's index times 64, plus the next row, minus one.
  static std::uint32_t position() { return PlayerCall(player::PLAYER_GET_POSITION).value; }
};

TEST_F(PlayerCallTest, EmptyAndUnknownNumbersSucceedAndChangeNothing) {
  play(fourPatterns());
  // Stopping inside a row leaves the countdown and the voices at values that a stray restart would
  // disturb.
  ticks(3);
  const auto flags = player::player.playerFlags;
  const auto songBefore = song;
  const auto countdown = sequencer.tickCountdown;
  const auto voicesBefore = voices;
  const auto timeBefore = pc->now();
  // The order index 2 is a valid entry, so a number wrongly taken for the set-position function
  // would move the song and show up below.
  for (int function : {0, 6, 9, 11, 12, 100, 255}) {
    const PlayerResult r = PlayerCall(static_cast<std::uint8_t>(function), orderArgs(2));
    EXPECT_FALSE(r.failed) << function;
    EXPECT_EQ(r.value, 0u) << function;
  }
  EXPECT_EQ(player::player.playerFlags, flags);
  EXPECT_EQ(song.nextOrder, songBefore.nextOrder);
  EXPECT_EQ(song.row, songBefore.row);
  EXPECT_EQ(song.patternOffset, songBefore.patternOffset);
  EXPECT_EQ(sequencer.tickCountdown, countdown);
  EXPECT_EQ(voices.samplePosition, voicesBefore.samplePosition);
  EXPECT_EQ(pc->now(), timeBefore) << "no port was touched";
}

TEST_F(PlayerCallTest, TheDeviceKindByteGivesKindAndStereo) {
  struct Case {
    std::uint8_t byte;
    std::uint8_t kind;
    bool stereo;
  };
  // Kinds from 3 up are no device: nothing is touched and the call succeeds.
  const Case cases[] = {{0x03, 3, false}, {0x20, 32, false}, {0xFF, 63, true},
                        {0x83, 3, true},  {0x7F, 63, false}, {0x43, 3, false}};
  // The low six bits are the kind and bit 7 is stereo: FFh gives 63 with stereo, while 43h gives
  // plain 3 because bit 6 is dropped.
  for (const Case& c : cases) {
    // Each case needs a fresh fixture. Init only ever sets the stereo flag, so the one raised by
    // 83h would still be there when 7Fh expects none.
    SetUp();
    PlayerArgs init;
    init.deviceKindByte = c.byte;
    init.port = 0x250;
    init.irq = 5;
    const auto timeBefore = pc->now();
    EXPECT_FALSE(PlayerCall(player::PLAYER_INIT_DEVICE, init).failed) << std::hex << int{c.byte};
    EXPECT_EQ(pc->now(), timeBefore) << "no port access for kind byte " << std::hex << int{c.byte};
    EXPECT_EQ(player::player.deviceKind, c.kind);
    EXPECT_EQ((player::player.playerFlags & player::STEREO) != 0, c.stereo) << std::hex << int{c.byte};
    EXPECT_EQ(sound::deviceState.port, 0x250);
    EXPECT_EQ(sound::deviceState.irq, 5);
    EXPECT_EQ(sound::deviceState.stereo, c.stereo);
    EXPECT_EQ(player::player.device, &sound::deviceFor(c.kind));
  }
}

TEST_F(PlayerCallTest, BitSixIsIgnoredAndStereoIsNeverCleared) {
  PlayerArgs init;
  // 41h without bit 6 is kind 1.
  init.deviceKindByte = 0x41;
  PlayerCall(player::PLAYER_INIT_DEVICE, init);
  EXPECT_EQ(player::player.deviceKind, player::DEVICE_ULTRASOUND);
  init.deviceKindByte = 0x83;
  PlayerCall(player::PLAYER_INIT_DEVICE, init);
  // The same kind without bit 7: the flag set by the call before must survive.
  init.deviceKindByte = 0x03;
  PlayerCall(player::PLAYER_INIT_DEVICE, init);
  EXPECT_NE(player::player.playerFlags & player::STEREO, 0);
}

TEST_F(PlayerCallTest, StartReadsTheFirstRowOnceAndStopOnlyStopsWhatRuns) {
  // Loading alone does not start the song, so the first stop meets a player that is not running
  // and must still succeed.
  ASSERT_TRUE(load(fourPatterns()));
  EXPECT_FALSE(PlayerCall(player::PLAYER_STOP).failed);
  EXPECT_EQ(player::player.playerFlags & player::PLAYING, 0);
  EXPECT_EQ(voices.voiceActive[0], 0);

  EXPECT_FALSE(PlayerCall(player::PLAYER_START).failed);
  EXPECT_NE(player::player.playerFlags & player::PLAYING, 0);
  // song.row is the row to be read next, so 1 means that row 0 has been read.
  EXPECT_EQ(song.row, 1);
  EXPECT_EQ(voices.voiceActive[0], 1) << "the first row's notes start";
  EXPECT_EQ(sequencer.tickCountdown, 6u);
  // 50 ticks a second at 22222 Hz, with the fraction dropped: 444 frames.
  EXPECT_EQ(sequencer.samplesPerTick, 22222u / 50);

  EXPECT_FALSE(PlayerCall(player::PLAYER_START).failed);
  EXPECT_EQ(song.row, 1) << "a second start reads nothing";

  PlayerCall(player::PLAYER_STOP);
  EXPECT_EQ(player::player.playerFlags & player::PLAYING, 0);
  EXPECT_EQ(voices.voiceActive[0], 1) << "voices keep their state";
}

TEST_F(PlayerCallTest, WithoutASoundDeviceNoTickRunsByItself) {
  play(fourPatterns());
  const auto countdown = sequencer.tickCountdown;
  // Both the clock and the polls are given a chance to run a tick: two seconds would hold 100 of
  // them.
  pc->advanceTo(pc->now() + 2 * machine::kNsPerSecond);
  for (int i = 0; i < 30; ++i) PlayerCall(player::PLAYER_POLL);
  EXPECT_EQ(sequencer.tickCountdown, countdown);
  EXPECT_EQ(song.row, 1);
}

TEST_F(PlayerCallTest, OnTheSoundBlasterTheMixersFramesDriveTheTicks) {
  s3m::Module m = fourPatterns();
  ASSERT_TRUE(load(m, player::DEVICE_SOUND_BLASTER_PRO));
  EXPECT_EQ(sound::deviceState.mixRate, 22222);
  PlayerCall(player::PLAYER_START);
  // Start mixes the whole ring of 4096 frames ahead: 9 ticks of 444 frames,
  // of which the sixth read row 1.
  EXPECT_EQ(song.row, 2);
  // The sixth tick uses up the countdown and reloads it with 6; three more ticks leave 3.
  EXPECT_EQ(sequencer.tickCountdown, 3u);
  // Nine ticks take 3996 of the 4096 frames, so 100 frames of the next tick are already mixed and
  // 344 remain.
  EXPECT_EQ(sound::mixer.samplesToTick, 444u - 100);
  // Two seconds of polls at 30 Hz: the song goes on at 50 ticks a second.
  const int rowsBefore = static_cast<int>(position()) + 1;
  for (int poll = 0; poll < 60; ++poll) {
    pc->advanceTo(pc->now() + machine::kNsPerSecond / 30);
    PlayerCall(player::PLAYER_POLL);
  }
  const int rowsRead = static_cast<int>(position()) + 1 - rowsBefore;
  // 100 ticks at 6 a row are 16.7 rows. The margin of one row lets 16 or 17 pass (96 or 102 ticks)
  // and rejects 15 and 18.
  EXPECT_GE(rowsRead * 6, 100 - 6);
  EXPECT_LE(rowsRead * 6, 100 + 6);
  PlayerCall(player::PLAYER_STOP);
}

TEST_F(PlayerCallTest, PositionCountsOrdersTimes64PlusRowMinusOne) {
  play(fourPatterns());
  EXPECT_EQ(position(), 0u) << "row 0 of entry 0 was read last";
  // Six ticks a row, so five more rows are read.
  ticks(6 * 5);
  EXPECT_EQ(position(), 5u);
  ticks(6 * 57);
  EXPECT_EQ(position(), 62u);
  // Reading row 63 moves the song to the next entry at once.
  ticks(6);
  EXPECT_EQ(song.row, 0);
  // The next row is 0 of entry 1, so 64 + 0 - 1 gives 63, which is also the number of the row just
  // read.
  EXPECT_EQ(position(), 1u * 64 - 1) << "right after a change of pattern";
  ticks(6);
  EXPECT_EQ(position(), 64u);
}

TEST_F(PlayerCallTest, SetPositionMovesTheNextRowAndTouchesNoVoice) {
  play(fourPatterns());
  // Two of the row's six ticks are gone; the four further down finish it.
  ticks(2);
  const auto voicesBefore = voices;
  const auto countdown = sequencer.tickCountdown;
  EXPECT_FALSE(PlayerCall(player::PLAYER_SET_POSITION, orderArgs(3)).failed);
  // Row 0 of entry 3 is still to be read, hence 191. It becomes 192 once the fourth tick reads
  // that row.
  EXPECT_EQ(position(), 3u * 64 - 1);
  EXPECT_EQ(sequencer.tickCountdown, countdown) << "the playing row finishes its ticks";
  EXPECT_EQ(voices.voiceActive, voicesBefore.voiceActive);
  EXPECT_EQ(voices.stepInteger, voicesBefore.stepInteger);
  ticks(4);
  EXPECT_EQ(position(), 3u * 64);
}

TEST_F(PlayerCallTest, SetPositionOutsideTheOrderListFails) {
  // The list has four entries, so index 4 is the first one outside it.
  play(moduleOf({s3m::Pattern{}, s3m::Pattern{}}, {0, 254, 1, 255}));
  const auto offset = song.patternOffset;
  const auto next = song.nextOrder;
  EXPECT_TRUE(PlayerCall(player::PLAYER_SET_POSITION, orderArgs(4)).failed);
  EXPECT_TRUE(PlayerCall(player::PLAYER_SET_POSITION, orderArgs(255)).failed);
  // A refused call must leave the song where it was, with no half-made move.
  EXPECT_EQ(song.patternOffset, offset);
  EXPECT_EQ(song.nextOrder, next);
  // Entry 1 is 254: the next pattern entry after it is taken; entry 3, the
  // end marker, goes round to the start.
  EXPECT_FALSE(PlayerCall(player::PLAYER_SET_POSITION, orderArgs(1)).failed);
  // nextOrder points past the entry taken: entry 2 was chosen, so it is 3.
  EXPECT_EQ(song.nextOrder, 3u);
  EXPECT_FALSE(PlayerCall(player::PLAYER_SET_POSITION, orderArgs(3)).failed);
  // Entry 0 was taken after the wrap, so the one to follow is 1.
  EXPECT_EQ(song.nextOrder, 1u);
}

TEST_F(PlayerCallTest, PositionFunctionsLeaveTheInterruptFlagAsTheyFoundIt) {
  play(fourPatterns());
  // Both states are needed: a function that ended by simply enabling interrupts would pass the
  // first round and fail the second.
  for (bool enabled : {true, false}) {
    if (enabled) {
      platform::sti();
    } else {
      platform::cli();
    }
    PlayerCall(player::PLAYER_SET_POSITION, orderArgs(2));
    EXPECT_EQ(platform::interruptsEnabled(), enabled);
    PlayerCall(player::PLAYER_GET_POSITION);
    EXPECT_EQ(platform::interruptsEnabled(), enabled);
  }
}

TEST_F(PlayerCallTest, AmplificationIsStoredAndSucceeds) {
  play(fourPatterns());
  PlayerArgs a;
  a.amplification = 0x90;
  EXPECT_FALSE(PlayerCall(player::PLAYER_SET_AMPLIFICATION, a).failed);
  EXPECT_EQ(sound::deviceState.amplification, 0x90);
}

TEST_F(PlayerCallTest, LoadingAnUnplayableModuleReportsFailure) {
  s3m::Module m = fourPatterns();
  // With only a skip marker and the end marker, no entry names a pattern to play.
  m.orders = {254, 255};
  EXPECT_FALSE(load(m));
}

}  // namespace
}  // namespace vorkel::testing
