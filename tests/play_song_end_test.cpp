// The song's end as vorkel-play finds it: the first return to a song
// position already played, seen through PLAYER_GET_POSITION; renders stop
// there (or after the repeats asked for), in WAV or FLAC, in the card's
// format or widened to 16-bit, from the player's start.
#include <gtest/gtest.h>

#include <FLAC/stream_decoder.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <vector>

#include "tests/module_fixtures.h"
#include "tests/play_fixture.h"
#include "tools/play/play.h"
#include "tools/play/song_end.h"
#include "tools/s3m/s3m_writer.h"

namespace vorkel::tools {
namespace {

namespace fs = std::filesystem;

// ---- the detector on its own ---------------------------------------------------

TEST(SongPosition, ValuePlusOneGivesTheEntryAndTheNextRow) {
  struct Row {
    std::uint32_t value;
    SongPosition position;
  };
  // The value is entry * 64 + the row last read, and adding one makes it the next row: 62 + 1 = 63
  // is row 63 of entry 0, 63 + 1 = 64 is row 0 of entry 1, and 197 + 1 = 198 is 3 * 64 + 6. The
  // first value wraps round to 0, which is the start of the song.
  const Row rows[] = {
      {0xFFFFFFFFu, {0, 0}},                // entry 0 sought, nothing read yet
      {0, {0, 1}},                          // row 0 of entry 0 read
      {62, {0, 63}},         {63, {1, 0}},  // after the last row: entry 1 sought at once
      {3 * 64 - 1, {3, 0}},  {3 * 64 + 5, {3, 6}},
  };
  for (const Row& r : rows) EXPECT_EQ(decodePosition(r.value), r.position) << r.value;
}

// The inverse of decodePosition: at(1, 0) is 63, and at(0, 0) wraps to 0xFFFFFFFF, which unsigned
// arithmetic allows.
std::uint32_t at(std::uint32_t order, std::uint32_t nextRow) { return order * 64 + nextRow - 1; }

TEST(SongEnd, ComesAtTheFirstReturnToAnEntryPlayedBefore) {
  struct Case {
    const char* what;
    // One element for each order entry, by index: in the self-jump case the second element belongs
    // to entry 1. The number is the last row of a pattern loop from row 0, 7 in the case that has
    // one.
    std::vector<SelfReturn> selfReturns;
    std::vector<std::uint32_t> values;
    int returnsAt;  // index of the value that is the return, or -1
  };
  // Going back within an entry is taken for a pattern loop unless selfReturns says the entry can
  // come round to itself. In the case with a loop ending at row 7, the fall from row 8 to row 0 is
  // still that loop, but the fall from row 40 is well past it and so is the return, at index 6.
  // The last case skips entries: 1 and 3 are new although 4 came before them, and entry 0 counts
  // as played even when it is met again at row 5.
  const Case cases[] = {
      {"the order list going round", {}, {at(0, 0), at(0, 30), at(1, 0), at(1, 40), at(0, 0)}, 4},
      {"a jump back into the middle", {}, {at(0, 0), at(1, 0), at(2, 0), at(2, 16), at(1, 0)}, 4},
      {"a value seen again and again is one position", {}, {at(0, 0), at(0, 0), at(0, 1), at(0, 1), at(1, 0)}, -1},
      {"a pattern loop back to row 8", {}, {at(0, 0), at(0, 8), at(0, 16), at(0, 8), at(0, 16), at(1, 0)}, -1},
      {"a pattern loop back to row 0", {}, {at(0, 0), at(0, 8), at(0, 0), at(0, 8), at(1, 0)}, -1},
      {"a jump of an entry to itself", {{}, {true, -1}}, {at(0, 0), at(1, 0), at(1, 32), at(1, 0)}, 3},
      {"one entry going round, its loop from row 0 ending at row 7",
       {{true, 7}},
       {at(0, 0), at(0, 4), at(0, 8), at(0, 0), at(0, 8), at(0, 40), at(0, 0)},
       6},
      {"entries never seen are no return", {}, {at(0, 0), at(2, 0), at(4, 0), at(1, 0), at(3, 0), at(0, 5)}, 5},
  };
  for (const Case& c : cases) {
    // A new detector for each case, since it remembers the entries it has been shown.
    SongEnd end(c.selfReturns);
    int returned = -1;
    // Stops at the first return; after that a detector needs startPass before it goes on.
    for (std::size_t i = 0; i < c.values.size() && returned < 0; ++i)
      if (end.returned(c.values[i])) returned = static_cast<int>(i);
    EXPECT_EQ(returned, c.returnsAt) << c.what;
  }
}

TEST(SongEnd, ANewPassAndAMoveByTheListenerStartAfresh) {
  SongEnd end;
  for (std::uint32_t v : {at(0, 0), at(1, 0), at(2, 0)}) EXPECT_FALSE(end.returned(v));
  EXPECT_TRUE(end.returned(at(0, 0)));
  // The return just seen is also the first position of the new pass: entry 0 is not shown again
  // here, yet meeting it after entries 1 and 2 ends the second pass.
  end.startPass();
  for (std::uint32_t v : {at(1, 0), at(2, 0)}) EXPECT_FALSE(end.returned(v));
  EXPECT_TRUE(end.returned(at(0, 0)));  // the second pass ends where the first did

  SongEnd moved;
  for (std::uint32_t v : {at(0, 0), at(1, 0), at(2, 0), at(3, 0)}) EXPECT_FALSE(moved.returned(v));
  // Entries 1 to 3 are forgotten and may be played again without counting as a return. Entry 0
  // lies before the move and stays known, so reaching it still ends the song.
  moved.forgetFrom(1);  // the listener went back to entry 1
  for (std::uint32_t v : {at(1, 0), at(2, 0), at(3, 0)}) EXPECT_FALSE(moved.returned(v));
  EXPECT_TRUE(moved.returned(at(0, 0)));
}

// ---- renders of small songs ------------------------------------------------------

// A FLAC file decoded by libFLAC: its stream information and samples.
struct Flac {
  std::uint32_t rate = 0, channels = 0, bits = 0;
  std::vector<std::int32_t> samples;  // interleaved
  // Stays false until the decoder has opened the file, and holds at the end if nothing went wrong
  // on the way.
  bool ok = false;
};
Flac readFlac(const fs::path& p) {
  Flac f;
  std::unique_ptr<FLAC__StreamDecoder, void (*)(FLAC__StreamDecoder*)> d(FLAC__stream_decoder_new(),
                                                                         FLAC__stream_decoder_delete);
  // The callbacks capture nothing, so they convert to the plain function pointers libFLAC takes;
  // they reach the result through the client pointer, which is &f.
  auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* self) {
    auto& out = *static_cast<Flac*>(self);
    // libFLAC hands over each channel in a buffer of its own. Going through the channels inside
    // the loop over the samples puts them in the order a WAV has, left then right.
    for (unsigned i = 0; i < frame->header.blocksize; ++i)
      for (unsigned c = 0; c < frame->header.channels; ++c) out.samples.push_back(buffer[c][i]);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  };
  auto metadata = [](const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* self) {
    auto& out = *static_cast<Flac*>(self);
    if (m->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    out.rate = m->data.stream_info.sample_rate;
    out.channels = m->data.stream_info.channels;
    out.bits = m->data.stream_info.bits_per_sample;
  };
  auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self) {
    static_cast<Flac*>(self)->ok = false;
  };
  // Has to come before the decoder is initialised; libFLAC does not accept the setting later.
  FLAC__stream_decoder_set_md5_checking(d.get(), true);
  if (FLAC__stream_decoder_init_file(d.get(), p.c_str(), write, metadata, error, &f) !=
      FLAC__STREAM_DECODER_INIT_STATUS_OK)
    return f;
  // Set before decoding and not after it, because the error callback may clear it while the frames
  // are read.
  f.ok = true;
  if (!FLAC__stream_decoder_process_until_end_of_stream(d.get())) f.ok = false;
  // With checking on, finish returns false when the decoded samples do not match the MD5 stored in
  // the file.
  if (!FLAC__stream_decoder_finish(d.get())) f.ok = false;  // the MD5 of the samples
  return f;
}

// Two ticks a row at 50 ticks a second: a pattern lasts
// 128 ticks, 2.56 s (on the Sound Blaster 444 samples a tick at 22222 Hz).
constexpr double kRowSeconds = 2 * 444 / (1e6 / 45);
// A row lasts 888 / 22222.2 = 0.04 s, so a length that is wrong by two rows falls outside.
constexpr double kTolerance = 0.05;  // the render's step and the poll

s3m::Pattern notes() {
  s3m::Pattern p;
  for (int r = 0; r < 64; r += 4) p.rows[r] = {s3m::note(0, s3m::noteByte(4, r % 12), 1)};
  return p;
}

// A square on channel 0 every fourth row; `patterns` patterns in `orders`,
// with commands put in by `edit`.
template <class Edit>
std::vector<std::uint8_t> song(std::vector<std::uint8_t> orders, int patterns, Edit edit) {
  s3m::Module m;
  m.title = "Song end";
  // Speed 2 instead of 6 makes a pattern last a third as long, which keeps the many renders short.
  m.initialSpeed = 2;
  m.channelSettings[0] = s3m::leftChannel(0);
  m.samples.push_back(squareSample());
  m.orders = std::move(orders);
  // All patterns are copies of the same notes, so the commands from edit are the sole difference
  // between them.
  m.patterns.assign(static_cast<std::size_t>(patterns), notes());
  // Runs last, when the patterns exist, so that put() can add to any of them.
  edit(m);
  return s3m::writeS3m(m);
}
void put(s3m::Module& m, int pattern, int row, char letter, std::uint8_t param) {
  // The command goes on channel 1, beside the note channel 0 may have in the same row, so the
  // square plays on unchanged.
  m.patterns[static_cast<std::size_t>(pattern)].rows[static_cast<std::size_t>(row)].push_back(
      s3m::command(1, letter, param));
}

// Each test gets its own directory, named by process id and removed with its files afterwards.
class SongRender : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("vorkel_song_end_" + std::to_string(::getpid()));
  SongRender() { fs::create_directories(dir); }
  ~SongRender() override { fs::remove_all(dir); }

  fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  // Sets the output as --out does, with neither a time limit nor repeats, so a render from these
  // options runs to the song's end. The extension of the name chooses between WAV and FLAC.
  PlayOptions options(const fs::path& module, const fs::path& out, PlayDevice device) {
    PlayOptions o;
    o.module = module.string();
    o.modules = {o.module};
    o.device = device;
    o.out = out.string();
    return o;
  }
  PlayOutcome render(const PlayOptions& o) {
    std::ostringstream lines;
    return playModule(o, lines);
  }
};

TEST_F(SongRender, EachSongStopsAtItsEndOnEveryCard) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> module;
    int rows;  // played before the return
  };
  // How the rows add up: the jump in row 15 of the third pattern gives 64 + 64 + 16 = 144, and the
  // break in row 9 gives 10 + 64 = 74. Rows 8 to 15 played twice more give 64 + 2 * 8 = 80, rows 0
  // to 7 once more 64 + 8 = 72, and the self-jump in row 31 gives 64 + 32 = 96. In the last case
  // the 0 behind the end marker is not played, so two patterns remain, 128 rows.
  const Case cases[] = {
      {"two patterns, then round", song({0, 1}, 2, [](s3m::Module&) {}), 128},
      {"a jump back into the middle", song({0, 1, 2}, 3, [](s3m::Module& m) { put(m, 2, 15, 'B', 1); }), 144},
      {"a break ends a pattern early", song({0, 1}, 2, [](s3m::Module& m) { put(m, 0, 9, 'C', 0); }), 74},
      {"a pattern loop plays rows 8 to 15 three times",
       song({0}, 1, [](s3m::Module& m) { put(m, 0, 8, 'S', 0xB0), put(m, 0, 15, 'S', 0xB2); }), 80},
      {"a pattern loop from row 0",
       song({0}, 1, [](s3m::Module& m) { put(m, 0, 0, 'S', 0xB0), put(m, 0, 7, 'S', 0xB1); }), 72},
      {"an entry that jumps to itself", song({0, 1}, 2, [](s3m::Module& m) { put(m, 1, 31, 'B', 1); }), 96},
      {"skipped entries and the end marker",
       song({s3m::ORDER_SKIP, 0, s3m::ORDER_SKIP, 1, s3m::ORDER_END, 0}, 2, [](s3m::Module&) {}), 128},
  };
  // The rows last equally long on all three cards within the tolerance, though their sample rates
  // differ, so one table serves for them all.
  for (const PlayDevice device : {PlayDevice::kSoundBlasterPro, PlayDevice::kSoundBlaster, PlayDevice::kUltraSound}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " on device " + std::to_string(static_cast<int>(device)));
      const PlayOutcome outcome = render(options(write("song.s3m", c.module), dir / "song.wav", device));
      ASSERT_EQ(outcome.status, 0) << outcome.message;
      // Tells that the return was found, and not merely that the render stopped.
      EXPECT_TRUE(outcome.songEnded) << outcome.message;
      EXPECT_NEAR(readWav(dir / "song.wav").seconds(), c.rows * kRowSeconds, kTolerance) << outcome.message;
      // The length reported must agree with the length of the file, which is measured on its own
      // above.
      EXPECT_NEAR(outcome.seconds, c.rows * kRowSeconds, kTolerance);
    }
  }
}

TEST_F(SongRender, RepeatsPlayTheSongAgainAndSecondsStillCap) {
  const fs::path module = write("two.s3m", song({0, 1}, 2, [](s3m::Module&) {}));
  // 255 ticks a row at 12 ticks a second (tempo 32 x 2 / 5, in whole
  // ticks as the player counts them): two patterns are 45 minutes,
  // so that the passes together outlast the hour a single pass may take;
  // three are more than that hour, where a render stops.
  const auto slowest = [](s3m::Module& m) {
    m.initialSpeed = 255;
    m.initialTempo = 32;
  };
  const fs::path slow = write("slow.s3m", song({0, 1}, 2, slowest));
  const fs::path slower = write("slower.s3m", song({0, 1, 2}, 3, slowest));
  constexpr double kSlowPass = 128 * 255 / 12.0;
  struct Case {
    const fs::path& module;
    int repeat;
    std::optional<double> seconds;
    double expected, tolerance = kTolerance;
    std::uint8_t rateIndex = 6;
    bool capped = false;  // by the hour a pass may take
  };
  const double pass = 128 * kRowSeconds;
  // The hours at 10000 Hz, to keep the file small; a tick there is whole
  // samples, so the length is known to a few seconds only.
  for (const Case& c : {Case{module, 0, {}, pass}, Case{module, 1, {}, 2 * pass}, Case{module, 2, {}, 3 * pass},
                        Case{module, 1, 3.0, 3.0}, Case{module, -1, 12.0, 12.0}, Case{module, 0, 60.0, pass},
                        Case{slow, 1, {}, 2 * kSlowPass, 10.0, 0}, Case{slower, 1, {}, 3600, 10.0, 0, true}}) {
    SCOPED_TRACE(c.module.filename().string() + " repeat " + std::to_string(c.repeat));
    PlayOptions o = options(c.module, dir / "r.wav", PlayDevice::kSoundBlasterPro);
    o.rateIndex = c.rateIndex;
    o.repeat = c.repeat;
    o.seconds = c.seconds;
    const PlayOutcome outcome = render(o);
    ASSERT_EQ(outcome.status, 0) << outcome.message;
    EXPECT_EQ(outcome.message.find("did not come back to a position it had played within 3600.0 s") !=
                  std::string::npos,
              c.capped)
        << outcome.message;
    EXPECT_EQ(outcome.songEnded, !c.capped && (!c.seconds || *c.seconds > c.expected)) << outcome.message;
    EXPECT_NEAR(readWav(dir / "r.wav").seconds(), c.expected, c.tolerance);
  }
}

TEST_F(SongRender, WavWithSecondsRendersExactlyThatLongAsBefore) {
  const fs::path module = write("two.s3m", song({0, 1}, 2, [](s3m::Module&) {}));
  // Built by hand to use wav instead of out. With wav a time limit is the exact length, and the
  // song goes round past its end; with out, the test above shows a limit of 60 s stopping at one
  // pass.
  PlayOptions o;
  o.module = module.string();
  o.wav = (dir / "w.wav").string();
  o.seconds = 12.0;  // over two passes of the song
  ASSERT_EQ(render(o).status, 0);
  // Closer than kTolerance, as the length is set by the limit and not by finding the song's end.
  EXPECT_NEAR(readWav(dir / "w.wav").seconds(), 12.0, 0.01);
  o.seconds.reset();  // without it, to the song's end
  ASSERT_EQ(render(o).status, 0);
  EXPECT_NEAR(readWav(dir / "w.wav").seconds(), 128 * kRowSeconds, kTolerance);
}

TEST_F(SongRender, FlacHoldsTheSamplesOfTheWav) {
  const fs::path module = write("two.s3m", song({0, 1}, 2, [](s3m::Module&) {}));
  struct Case {
    PlayDevice device;
    bool stereo;
    SampleFormat format;
  };
  for (const Case c : {Case{PlayDevice::kSoundBlasterPro, false, SampleFormat::kCard},
                       Case{PlayDevice::kSoundBlasterPro, true, SampleFormat::kCard},
                       Case{PlayDevice::kSoundBlasterPro, false, SampleFormat::kS16},
                       Case{PlayDevice::kUltraSound, false, SampleFormat::kCard}}) {
    // Names the case in a failure as the device number times ten plus one for stereo.
    SCOPED_TRACE(static_cast<int>(c.device) * 10 + c.stereo);
    PlayOptions o = options(module, dir / "s.wav", c.device);
    o.stereo = c.stereo;
    o.format = c.format;
    ASSERT_EQ(render(o).status, 0);
    // The name is all that changes between the two renders, so the samples can be compared one for
    // one, given that renders repeat.
    o.out = (dir / "s.FLAC").string();  // the extension in either case
    const PlayOutcome outcome = render(o);
    ASSERT_EQ(outcome.status, 0) << outcome.message;
    const Wav w = readWav(dir / "s.wav");
    const Flac f = readFlac(dir / "s.FLAC");
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.rate, w.rate);
    EXPECT_EQ(f.channels, w.channels);
    EXPECT_EQ(f.bits, w.bits);
    // One pass is 128 * 888 = 113664 samples, so a render cut short cannot pass as two equal but
    // nearly empty files.
    EXPECT_GT(w.data.size(), 100000u);
    // EXPECT_TRUE on the comparison, since EXPECT_EQ would print the long sample lists on a
    // failure. FLAC samples are signed, and samples() brings the WAV's 8-bit ones to the same
    // form.
    EXPECT_TRUE(f.samples == w.samples());
  }
}

TEST_F(SongRender, SixteenBitsWidenEveryEightBitSampleWithoutChangingIt) {
  const fs::path module = write("two.s3m", song({0, 1}, 2, [](s3m::Module&) {}));
  PlayOptions o = options(module, dir / "u8.wav", PlayDevice::kSoundBlasterPro);
  ASSERT_EQ(render(o).status, 0);
  o.out = (dir / "s16.wav").string();
  o.format = SampleFormat::kS16;
  ASSERT_EQ(render(o).status, 0);
  const Wav narrow = readWav(dir / "u8.wav"), wide = readWav(dir / "s16.wav");
  EXPECT_EQ(narrow.bits, 8u);
  EXPECT_EQ(wide.bits, 16u);
  EXPECT_EQ(wide.rate, narrow.rate);
  const auto a = narrow.samples(), b = wide.samples();
  ASSERT_EQ(a.size(), b.size());
  // samples() has taken 128 from the 8-bit values, so they run from -128 to 127 and fit 16 bits
  // after multiplying. The byte 0xE0 is 224, less 128 is 96, and widened it is 24576.
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(b[i], a[i] * 256) << i;
  // The UltraSound's 16-bit stream stays as it is.
  o.device = PlayDevice::kUltraSound;
  // The options still ask for 16 bits and name s16.wav, so this overwrites the file of the Sound
  // Blaster Pro, which has been read by now.
  ASSERT_EQ(render(o).status, 0);
  o.format = SampleFormat::kCard;
  o.out = (dir / "gus.wav").string();
  ASSERT_EQ(render(o).status, 0);
  // Whole files are compared, so the header must match as well: both formats give the same 16-bit
  // WAV.
  EXPECT_EQ(readFile(dir / "s16.wav"), readFile(dir / "gus.wav"));
}

TEST_F(SongRender, AnUltraSoundRenderStartsAtThePlayersStartUnlessTheUploadIsKept) {
  const fs::path module = write("two.s3m", song({0, 1}, 2, [](s3m::Module&) {}));
  PlayOptions o = options(module, dir / "start.wav", PlayDevice::kUltraSound);
  o.seconds = 3.0;
  const PlayOutcome started = render(o);
  ASSERT_EQ(started.status, 0);
  o.keepUpload = true;
  o.out = (dir / "upload.wav").string();
  ASSERT_EQ(render(o).status, 0);
  const Wav fromStart = readWav(dir / "start.wav"), withUpload = readWav(dir / "upload.wav");
  // --seconds 3 holds 3 s of the song.
  EXPECT_NEAR(fromStart.seconds(), 3.0, 0.01);
  // The same run, less the silence of the upload in front.
  ASSERT_GT(withUpload.data.size(), fromStart.data.size());
  // The surplus bytes are taken to be the upload. The ASSERT above keeps this unsigned subtraction
  // from wrapping.
  const std::size_t upload = withUpload.data.size() - fromStart.data.size();
  // The part behind the upload equals the whole other render, so the 3 seconds count from the
  // player's start in both runs and the upload comes on top.
  EXPECT_TRUE(std::equal(fromStart.data.begin(), fromStart.data.end(), withUpload.data.begin() + upload));
  // Zero is silence here, as the UltraSound's stream is signed 16-bit and not centred on 0x80.
  EXPECT_TRUE(
      std::all_of(withUpload.data.begin(), withUpload.data.begin() + upload, [](std::uint8_t b) { return b == 0; }));
}

TEST_F(SongRender, CentringMovesTheUltraSoundsVoicesAsTheShowDoes) {
  // Channel 0 is a left channel: with the loader's pans the left side is
  // louder; centred (pan 8 of 0 to 15), both sides carry about the same.
  const fs::path module = write("two.s3m", song({0, 1}, 2, [](s3m::Module&) {}));
  PlayOptions o = options(module, dir / "c.wav", PlayDevice::kUltraSound);
  o.seconds = 2.0;
  // Captures o by reference, so a change to o.centre between two calls takes effect in the second.
  // Each call renders over the same file.
  auto sides = [&] {
    EXPECT_EQ(render(o).status, 0);
    const auto s = readWav(dir / "c.wav").samples();
    long long left = 0, right = 0;
    // Frames hold the left sample first. Absolute values keep the swings of the square from
    // cancelling out, and long long has room for two seconds of 16-bit values.
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) left += std::abs(s[i]), right += std::abs(s[i + 1]);
    return std::pair{left, right};
  };
  const auto [cl, cr] = sides();
  // Both sides may differ by 15 percent of the left one.
  EXPECT_NEAR(static_cast<double>(cl), static_cast<double>(cr), 0.15 * static_cast<double>(cl));
  o.centre = false;
  const auto [ll, lr] = sides();
  // Without centring the left side is more than twice as loud, so the near balance above comes
  // from the option and not from the song.
  EXPECT_GT(ll, 2 * lr);
}

// Our mixing songs (speeds and tempos of their own, one or two patterns,
// round to their start at the end of the order list) end where an
// independent player says they do.
TEST_F(SongRender, TheMixingSongsEndWhereOpenMptSays) {
  if (std::system("command -v openmpt123 >/dev/null 2>&1") != 0) GTEST_SKIP() << "openmpt123 not installed";
  for (const testing::FixtureSong& song : testing::mixingSongs()) {
    const fs::path m = write(std::string(song.name) + ".s3m", s3m::writeS3m(song.make()));
    const PlayOutcome outcome = render(options(m, dir / "song.flac", PlayDevice::kSoundBlasterPro));
    ASSERT_EQ(outcome.status, 0) << outcome.message;
    EXPECT_TRUE(outcome.songEnded) << song.name;
    const Flac f = readFlac(dir / "song.flac");
    ASSERT_TRUE(f.ok) << song.name;
    const std::optional<double> length = openmptSeconds(m);
    ASSERT_TRUE(length) << song.name;
    EXPECT_NEAR(static_cast<double>(f.samples.size()) / f.rate, *length, 0.05) << song.name;
  }
}

}  // namespace
}  // namespace vorkel::tools
