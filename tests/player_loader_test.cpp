// The S3M loader: header values, channel settings, order list, C2SPD, loop
// marking in the image, and what becomes of modules that break the format.
#include <gtest/gtest.h>

#include "player/loader.h"
#include "tests/player_fixture.h"

namespace vorkel::testing {
namespace {

using player::PENDING_NOTE;

// Checks what loading a module leaves in the player's state. A test builds a module, changes
// fields before it is written or bytes afterwards, and loads the result through the fixture, which
// copies it into emulated memory. It then reads song and channels, or the image in memory where
// the loader has changed it. Where the effect shows only in playing, the test starts the song,
// which reads row 0 at once, and looks at the voices. Offsets found in the written image also hold
// for the copy in memory, counted from moduleAddress.
class LoaderTest : public PlayerTest {
 protected:
  // One pattern that starts a note on channel 0 at row 0.
  static s3m::Module oneNote(std::uint8_t instrument = 1) {
    // With no orders given, moduleOf makes the list {0, 255}, so the order list of this module
    // takes two bytes; offsets such as 0x60 + 2 below rely on that.
    return moduleOf({patternOf({{0, s3m::note(0, 0x40, instrument)}})});
  }
  // Works on a copy, and at() throws for an offset outside the image instead of writing past it.
  std::vector<std::uint8_t> patch(std::vector<std::uint8_t> image, std::size_t at, std::uint8_t value) {
    image.at(at) = value;
    return image;
  }
  // Instrument parapointers follow the order list, whose length is the word at 0x20. Each is a
  // little-endian word in units of 16 bytes: with two orders, the one for i = 1 is at 0x60 + 2 + 2
  // = 0x64.
  static std::uint32_t instrumentHeader(const std::vector<std::uint8_t>& image, int i) {
    const std::size_t at = 0x60 + (image[0x20] | image[0x21] << 8) + 2 * i;
    return 16u * (image[at] | image[at + 1] << 8);
  }
};

TEST_F(LoaderTest, ChannelSettingsGiveCountEnabledAndSide) {
  struct Case {
    std::vector<std::uint8_t> settings;
    int channelCount;
    std::vector<int> enabled, rightSide;
  };
  // 0x88 has its top bit set: the channel is counted and goes to the right, but is not enabled.
  // The last row tests the border between the sides: 0x07 is left, 0x08 right, and 0x10 and 0x7F
  // still count as right.
  const Case cases[] = {
      {{0x00, 0x01, 0x09, 0x88}, 4, {1, 1, 1, 0}, {0, 0, 1, 1}},
      // An unused channel in between still leaves channel 2 enabled, but
      // only channels 0 and 1 are counted in.
      {{0x00, 0xFF, 0x01}, 2, {1, 0, 1}, {0, 0, 0}},
      {{0x07, 0x08, 0x0F, 0x10, 0x7F}, 5, {1, 1, 1, 1, 1}, {0, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    // Player and driver state carry over between cases unless reset here; the virtual PC stays the
    // same.
    SetUp();
    s3m::Module m = oneNote();
    // oneNote enables four channels. Without this, the case with three settings would find channel
    // 3 enabled and counted.
    m.channelSettings = s3m::allChannelsUnused();
    for (std::size_t i = 0; i < c.settings.size(); ++i) m.channelSettings[i] = c.settings[i];
    ASSERT_TRUE(load(m));
    EXPECT_EQ(song.channelCount, c.channelCount);
    for (std::size_t i = 0; i < c.enabled.size(); ++i) {
      EXPECT_EQ(channels[i].enabled, c.enabled[i]) << "channel " << i;
      EXPECT_EQ(channels[i].rightSide, c.rightSide[i]) << "channel " << i;
    }
    EXPECT_EQ(channels[c.settings.size()].enabled, 0);
  }
}

TEST_F(LoaderTest, AnUnusedChannelKeepsTheSideItHad) {
  s3m::Module m = oneNote();
  m.channelSettings[5] = s3m::CHANNEL_UNUSED;
  // Both fields are set before the load, so that a field the loader leaves alone can be told from
  // one it writes as 0.
  channels[5].rightSide = 1;
  channels[5].enabled = 1;
  ASSERT_TRUE(load(m));
  EXPECT_EQ(channels[5].rightSide, 1);
  EXPECT_EQ(channels[5].enabled, 0);
}

TEST_F(LoaderTest, SpeedAndTempoComeFromTheHeader) {
  struct Case {
    std::uint8_t speed, tempo;
    std::uint32_t expectSpeed, expectTicksPerSecond;
  };
  // Ticks per second are tempo * 2 / 5, rounded down: 125 gives 50, 33 gives 13 (from 13.2), and 2
  // gives 0.
  const Case cases[] = {
      {6, 125, 6, 50},
      {3, 33, 3, 13},
      {1, 150, 1, 60},
      {255, 255, 255, 102},
      // Speed 0 would never end a row and tempo 2 gives no ticks: both stay
      // at their program-start values.
      {0, 2, 6, 50},
  };
  for (const Case& c : cases) {
    SetUp();
    s3m::Module m = oneNote();
    m.initialSpeed = c.speed;
    m.initialTempo = c.tempo;
    ASSERT_TRUE(load(m));
    EXPECT_EQ(song.speed, c.expectSpeed) << "header speed " << int{c.speed};
    EXPECT_EQ(song.ticksPerSecond, c.expectTicksPerSecond) << "header tempo " << int{c.tempo};
  }
}

TEST_F(LoaderTest, TheSongStartsAtTheFirstPatternEntry) {
  std::vector<s3m::Pattern> patterns(4);
  const std::vector<std::uint8_t> image = s3m::writeS3m(moduleOf(patterns, {254, 254, 3, 255}));
  ASSERT_TRUE(loadImage(image));
  // The two 254 entries are skipped and entry 2 is taken, so the next one to read is already 3.
  EXPECT_EQ(song.nextOrder, 3u);
  EXPECT_EQ(song.row, 0);
  // The pattern's parapointer, past its length word.
  const std::size_t patternPointers = 0x60 + 4 + 2 * 3;
  EXPECT_EQ(song.patternOffset, 16u * (image[patternPointers + 6] | image[patternPointers + 7] << 8) + 2);
}

TEST_F(LoaderTest, FailsOnlyWhenTheOrderListHoldsNoPattern) {
  const std::vector<std::vector<std::uint8_t>> unplayable = {{254, 255}, {255}, {254, 254, 254, 255}, {}};
  for (const auto& orders : unplayable) {
    SetUp();
    s3m::Module m = moduleOf({s3m::Pattern{}});
    // Set directly, because moduleOf would replace an empty list with a playable one.
    m.orders = orders;
    EXPECT_FALSE(load(m)) << "orders of length " << orders.size();
  }
}

TEST_F(LoaderTest, AnUnloopedSampleHasItsLoopClearedInTheImage) {
  s3m::Module m = oneNote();
  m.samples[0].loopBegin = 100;
  m.samples[0].loopEnd = 2000;
  m.samples[1] = m.samples[0];
  m.samples[1].looped = true;
  // Only the low halves are cleared: a loop end of 65536 or more survives in part.
  m.samples[2].loopBegin = 0x10005;
  m.samples[2].loopEnd = 0x12345;
  // Kept so the headers can be located; the loader changes the copy in memory, which imageU32
  // reads.
  const std::vector<std::uint8_t> written = s3m::writeS3m(m);
  ASSERT_TRUE(loadImage(written));
  const std::uint32_t h0 = instrumentHeader(written, 0), h1 = instrumentHeader(written, 1),
                      h2 = instrumentHeader(written, 2);
  EXPECT_EQ(imageU32(h0 + 0x14), 0u);
  EXPECT_EQ(imageU32(h0 + 0x18), 0u);
  EXPECT_EQ(imageU32(h1 + 0x14), 100u);
  EXPECT_EQ(imageU32(h1 + 0x18), 2000u);
  EXPECT_EQ(imageU32(h2 + 0x14), 0x10000u);
  EXPECT_EQ(imageU32(h2 + 0x18), 0x10000u);
}

TEST_F(LoaderTest, C2SpdTableTakesTheLowHalfOfEachInstrumentsC2Spd) {
  s3m::Module m = oneNote();
  m.samples[0].c2spd = 22050;
  m.samples[1].c2spd = 0x1ABCD;
  song.C2SpdTable[3] = 1234;  // beyond the module's instruments: kept
  ASSERT_TRUE(load(m));
  EXPECT_EQ(song.C2SpdTable[0], 22050);
  // 0x1ABCD does not fit the table's 16 bits, so its upper part is dropped.
  EXPECT_EQ(song.C2SpdTable[1], 0xABCD);
  EXPECT_EQ(song.C2SpdTable[2], 8363);
  EXPECT_EQ(song.C2SpdTable[3], 1234);
}

TEST_F(LoaderTest, TheInstrumentCountIsTheLowByteOfItsWord) {
  // With 5 instruments written, a high byte of 1 in the count changes nothing.
  s3m::Module m = moduleOf({patternOf({{0, s3m::note(0, 0x40, 5)}})});
  m.samples.resize(5, plainSample(500, 20));
  // Offset 0x23 is the high byte of the instrument count, which then reads 0x0105, or 261, as a
  // whole word.
  ASSERT_TRUE(loadImage(patch(s3m::writeS3m(m), 0x23, 0x01)));
  EXPECT_EQ(song.instrumentCount, 5);
  player::PlayerCall(player::PLAYER_START);
  // Cells number instruments from 1, channels from 0. Volume 20 belongs to the samples added by
  // the resize, so it shows that instrument 5 was found.
  EXPECT_EQ(channels[0].instrument, 4);
  EXPECT_EQ(channels[0].volume, 20);
  EXPECT_EQ(voices.voiceActive[0], 1);
}

// --- Modules that break the format ---

TEST_F(LoaderTest, AnImageTooShortForItsHeaderAndListsFails) {
  const std::vector<std::uint8_t> image = s3m::writeS3m(oneNote());
  const std::size_t listsEnd = 0x60 + 2 + 2 * 3 + 2;  // orders, 3 instrument and 1 pattern parapointers
  // The lengths are an empty image, a header cut short, a header lacking its last byte, an order
  // list lacking its second byte, and instrument parapointers lacking their last byte.
  for (std::size_t length : {std::size_t{0}, std::size_t{0x20}, std::size_t{0x5F}, std::size_t{0x61}, listsEnd - 3}) {
    SetUp();
    EXPECT_FALSE(loadImage({image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length)})) << length;
  }
}

TEST_F(LoaderTest, AnImageOutsideMemoryFails) {
  player::PlayerArgs load;
  // The image would start 0x40 bytes before the end of memory and run 0xC0 bytes past it.
  load.moduleAddress = platform::fromLinear(pc->memory().size() - 0x40);
  load.moduleLength = 0x100;
  EXPECT_TRUE(player::PlayerCall(player::PLAYER_LOAD_MODULE, load).failed);
}

TEST_F(LoaderTest, WithoutInstrumentsTheSongPlaysSilently) {
  s3m::Module m = moduleOf({patternOf({{0, s3m::note(0, 0x40, 1)}, {1, s3m::command(0, 'A', 2)}})});
  m.samples.clear();
  ASSERT_TRUE(load(m));
  player::PlayerCall(player::PLAYER_START);
  EXPECT_EQ(voices.voiceActive[0], 0);
  EXPECT_EQ(channels[0].pendingFlags & PENDING_NOTE, 0);
  // The start has read row 0; six ticks later row 1 has been read and its command A has set the
  // speed to 2.
  ticks(6);
  EXPECT_EQ(song.speed, 2u) << "commands still act";
}

TEST_F(LoaderTest, OnlyTheFirst99InstrumentsAreUsed) {
  s3m::Module m = moduleOf({patternOf({{0, s3m::note(0, 0x40, 99)}, {0, s3m::note(1, 0x40, 100)}})});
  m.samples.assign(120, plainSample(100, 10));
  // A volume unlike the other samples' 10 proves that the note on channel 0 uses entry 98.
  m.samples[98].volume = 33;
  ASSERT_TRUE(load(m));
  EXPECT_EQ(song.instrumentCount, 99);
  player::PlayerCall(player::PLAYER_START);
  // The pattern is still found behind all 120 parapointers.
  EXPECT_EQ(channels[0].volume, 33);
  EXPECT_EQ(voices.voiceActive[0], 1);
  EXPECT_EQ(voices.voiceActive[1], 0) << "instrument 100 is not used";
}

TEST_F(LoaderTest, MissingPatternsReadAsEmptyRows) {
  // Pattern 1 has parapointer 0, pattern 2 points beyond the image, and
  // pattern 7 is beyond the pattern count: each plays 64 empty rows.
  s3m::Module m = moduleOf({patternOf({{0, s3m::note(0, 0x40, 1)}}), patternOf({{0, s3m::note(1, 0x40, 1)}}),
                            patternOf({{0, s3m::note(2, 0x40, 1)}}), patternOf({{0, s3m::note(3, 0x40, 1)}})},
                           {1, 2, 7, 3, 255});
  std::vector<std::uint8_t> image = s3m::writeS3m(m);
  // The five orders take up six bytes here, hence 6 and not 5.
  const std::size_t pointers = 0x60 + 6 + 2 * 3;
  image[pointers + 2] = image[pointers + 3] = 0;
  // 0xFFFF stands for offset 16 * 65535 = 1048560, far behind the end of this image.
  image[pointers + 4] = 0xFF;
  image[pointers + 5] = 0xFF;
  ASSERT_TRUE(loadImage(image));
  EXPECT_EQ(song.patternOffset, moduleLength) << "the image's end";
  player::PlayerCall(player::PLAYER_START);
  // Speed 1 makes each tick read a row. The countdown must be set too, since it still holds the
  // count for row 0 at the old speed.
  song.speed = 1;
  sequencer.tickCountdown = 1;
  // The three empty patterns have 192 rows and the start has read the first, so 191 ticks read the
  // rest. Reading the last row already moves on to order entry 3, which makes nextOrder 4, but
  // pattern 3's row 0 waits for one more tick.
  ticks(3 * 64 - 1);
  EXPECT_EQ(song.nextOrder, 4u) << "three empty patterns have gone by";
  for (int c = 0; c < 4; ++c) EXPECT_EQ(voices.voiceActive[c], 0) << "channel " << c;
  ticks(1);
  EXPECT_EQ(voices.voiceActive[3], 1) << "pattern 3 plays";
}

TEST_F(LoaderTest, SampleDataBeyondTheImageIsClipped) {
  s3m::Module m = oneNote();
  m.samples[0].looped = true;
  m.samples[0].loopBegin = 900;
  m.samples[0].loopEnd = 1000;
  // With a single instrument, the cut below cannot take away another sample's data.
  m.samples.resize(1);
  std::vector<std::uint8_t> image = s3m::writeS3m(m);
  const std::uint32_t header = instrumentHeader(image, 0);
  const std::uint32_t sampleAt = 16u * (image[header + 0x0E] | image[header + 0x0F] << 8);
  image.resize(sampleAt + 600);  // the image ends 600 bytes into the sample
  ASSERT_TRUE(loadImage(image));
  player::PlayerCall(player::PLAYER_START);
  EXPECT_EQ(voices.sampleData[0], moduleAddress + sampleAt);
  EXPECT_EQ(voices.sampleLength[0], 600u);
  // Both loop ends are limited to the 600 bytes left: 1000 becomes 600, and so does the start at
  // 900.
  EXPECT_EQ(voices.loopEnd[0], 600u);
  EXPECT_EQ(voices.loopStart[0], 600u) << "a loop cut off by the end has length 0";
}

TEST_F(LoaderTest, AnInstrumentWhoseHeaderLiesBeyondTheImageIsNotUsed) {
  s3m::Module m = moduleOf({patternOf({{0, s3m::note(0, 0x40, 1)}, {0, s3m::note(1, 0x40, 2)}})});
  std::vector<std::uint8_t> image = s3m::writeS3m(m);
  const std::size_t pointer = 0x60 + 2;  // instrument 1's parapointer
  image[pointer] = 0xFF;
  image[pointer + 1] = 0xFF;
  ASSERT_TRUE(loadImage(image));
  player::PlayerCall(player::PLAYER_START);
  EXPECT_EQ(voices.voiceActive[0], 0);
  // Instrument 2 still plays, so one bad parapointer neither fails the load nor shifts the numbers
  // of the instruments after it.
  EXPECT_EQ(voices.voiceActive[1], 1);
}

}  // namespace
}  // namespace vorkel::testing
