// vorkel-play's command line: what it accepts, what it refuses with the
// usage (exit 2), and the modules it cannot play (exit 1).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/play/play.h"
#include "tools/s3m/s3m_writer.h"

namespace vorkel::tools {
namespace {

// Tests the command line at two depths. The PlayOptions tests hand argument lists to
// parsePlayOptions through parse() and look at the result alone: an empty outcome.error means
// accepted, and then the options and notes are compared. The PlayExit tests go further in, through
// runPlay or playModule, with module files written to a temporary directory, and look at exit
// codes and warnings. Most cases sit in tables, so a new rule is usually one more row.
PlayParse parse(std::vector<std::string> args) { return parsePlayOptions(args); }

TEST(PlayOptions, AcceptsEveryOption) {
  // 17 is the top of the rate index range, as 18 is refused below.
  const PlayParse all = parse({"song.s3m", "--device", "sb", "--stereo", "--rate-index", "17", "--amplification", "192",
                               "--order", "010", "--seconds", "2.5", "--wav", "out.wav"});
  ASSERT_EQ(all.outcome.error, "");
  const PlayOptions& o = all.options;
  EXPECT_EQ(o.module, "song.s3m");
  EXPECT_EQ(o.device, PlayDevice::kSoundBlaster);
  EXPECT_TRUE(o.stereo);
  EXPECT_EQ(o.rateIndex, 17);
  EXPECT_EQ(o.amplification, 192);
  EXPECT_EQ(o.order, 10);  // decimal, whatever its leading zeros
  // 2.5 has an exact binary value, so comparing doubles with == holds here.
  EXPECT_EQ(o.seconds, 2.5);
  EXPECT_EQ(o.wav, "out.wav");

  // With a module alone the defaults show. Amplification and seconds test false, which keeps "not
  // given" apart from a value the user chose.
  const PlayParse plain = parse({"song.s3m"});
  ASSERT_EQ(plain.outcome.error, "");
  EXPECT_EQ(plain.options.device, PlayDevice::kSoundBlasterPro);
  EXPECT_EQ(plain.options.rateIndex, 6);
  EXPECT_FALSE(plain.options.amplification);
  EXPECT_FALSE(plain.options.seconds);

  struct Device {
    const char* name;
    PlayDevice device;
  };
  for (const Device d : {Device{"sb", PlayDevice::kSoundBlaster}, Device{"sbpro", PlayDevice::kSoundBlasterPro},
                         Device{"gus", PlayDevice::kUltraSound}, Device{"none", PlayDevice::kNone}}) {
    // The option stands before the module name here and after it in the first case, so both orders
    // are covered.
    const PlayParse p = parse({"--device", d.name, "song.s3m"});
    EXPECT_EQ(p.outcome.error, "") << d.name;
    EXPECT_EQ(p.options.device, d.device) << d.name;
  }
}

TEST(PlayOptions, RefusesWhatItCannotTake) {
  // Each row breaks one rule, often just past a limit: 18 follows index 17, 256 no longer fits a
  // byte, and 86401 is one second more than a day. "6x" and "0xC0" begin with digits, so a parser
  // that stops at the first bad character would take them as 6 and 0. "nan" compares false with
  // both ends of a range, so a test for "too small or too large" does not catch it.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"a.s3m", "--device", "awe32"},
      {"a.s3m", "--rate-index", "18"},
      {"a.s3m", "--rate-index", "-1"},
      {"a.s3m", "--rate-index", "6x"},
      {"a.s3m", "--amplification", "256"},
      {"a.s3m", "--amplification", "0xC0"},
      {"a.s3m", "--order", "-1"},
      {"a.s3m", "--seconds", "86401"},
      {"a.s3m", "--seconds", "1.9e10"},
      {"a.s3m", "--seconds", "nan"},
      {"a.s3m", "--order", "300"},
      {"a.s3m", "--seconds", "0"},
      {"a.s3m", "--seconds", "ten"},
      {"a.s3m", "--wav"},
      {"a.s3m", "--frobnicate"},
  };
  // Whether there is an error is what counts here; the wording is checked in the table of refused
  // lines further down. The joined arguments tell which row failed.
  for (const auto& args : bad) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    EXPECT_NE(parse(args).outcome.error, "") << line;
  }
}

TEST(PlayOptions, TheNewOptionsAndTheirRules) {
  struct Accepted {
    std::vector<std::string> args;
    // A function for each row, since the rows look at different fields.
    std::function<void(const PlayParse&)> check;
  };
  const Accepted accepted[] = {
      {{"a.s3m", "b.s3m", "c.s3m", "--shuffle"},
       [](const PlayParse& p) {
         EXPECT_EQ(p.options.modules, (std::vector<std::string>{"a.s3m", "b.s3m", "c.s3m"}));
         EXPECT_TRUE(p.options.shuffle);
       }},
      {{"a.s3m", "--rate", "44100"},
       [](const PlayParse& p) {
         // 43478 Hz is 1000000 / 23, and 622 Hz below the rate asked. In stereo on the Pro, 22050
         // Hz needs 44100 from the DSP and so lands on index 17 too, while the plain Sound Blaster
         // takes index 6 for 22050.
         EXPECT_EQ(p.options.rateIndex, 17);
         // An ASSERT in a lambda leaves the lambda alone: it guards the index on the next line,
         // and the loop goes on with the next row.
         ASSERT_EQ(p.notes.size(), 1u);
         EXPECT_EQ(p.notes[0], "--rate 44100: the Sound Blaster Pro plays 43478 Hz, its nearest rate (rate index 17)");
       }},
      {{"a.s3m", "--rate", "22050", "--stereo"},  // the Pro plays half the DSP's rate in stereo
       [](const PlayParse& p) { EXPECT_EQ(p.options.rateIndex, 17) << p.notes.at(0); }},
      {{"a.s3m", "--rate", "22050", "--device", "sb"}, [](const PlayParse& p) { EXPECT_EQ(p.options.rateIndex, 6); }},
      {{"a.s3m", "--rate", "1"}, [](const PlayParse& p) { EXPECT_EQ(p.options.rateIndex, 0); }},
      {{"a.s3m", "--repeat", "-1"}, [](const PlayParse& p) { EXPECT_EQ(p.options.repeat, -1); }},
      {{"a.s3m", "--repeat=3", "--out", "x.FLAC", "--format", "s16"},
       [](const PlayParse& p) {
         // The value may be joined to its option with '=' as well as follow it. The output name
         // keeps the case it was typed in.
         EXPECT_EQ(p.options.repeat, 3);
         EXPECT_EQ(p.options.out, "x.FLAC");
         EXPECT_EQ(p.options.format, SampleFormat::kS16);
       }},
      {{"a.s3m", "--out", "x.wav", "--repeat", "-1", "--seconds", "5"},
       [](const PlayParse& p) { EXPECT_EQ(p.options.seconds, 5.0); }},
      {{"a.s3m", "--device", "gus", "--no-centre", "--keep-upload"},
       [](const PlayParse& p) {
         EXPECT_FALSE(p.options.centre);
         EXPECT_TRUE(p.options.keepUpload);
       }},
      {{"a.s3m"},
       [](const PlayParse& p) {
         EXPECT_TRUE(p.options.centre);  // as the show plays it
         EXPECT_FALSE(p.options.keepUpload);
         EXPECT_EQ(p.options.repeat, 0);
         EXPECT_EQ(p.options.format, SampleFormat::kCard);
         EXPECT_TRUE(p.notes.empty());
       }},
  };
  for (const Accepted& a : accepted) {
    const PlayParse p = parse(a.args);
    ASSERT_EQ(p.outcome.error, "") << a.args.at(1);
    a.check(p);
  }

  struct Refused {
    std::vector<std::string> args;
    // A part of the message is enough, so text around it may change without touching the table.
    const char* error;
  };
  // Several rows are the other side of an accepted one: --repeat -1 with --out passes above once
  // --seconds is given, and 101 is one past the top of the range. "flac" without a dot is a bare
  // name, not an extension.
  const Refused refused[] = {
      {{"a.s3m", "--rate", "44100", "--rate-index", "6"}, "--rate and --rate-index both set the rate: give one"},
      {{"a.s3m", "--rate", "44100", "--device", "gus"}, "--rate sets the rate of the Sound Blaster family"},
      {{"a.s3m", "--rate", "0"}, "--rate takes a whole number from 1 to 192000, not '0'"},
      {{"a.s3m", "--rate", "44.1k"}, "--rate takes a whole number from 1 to 192000, not '44.1k'"},
      {{"a.s3m", "--out", "x.mp3"}, "--out takes a file name ending in .wav or .flac, not 'x.mp3'"},
      {{"a.s3m", "--out", "flac"}, "--out takes a file name ending in .wav or .flac"},
      {{"a.s3m", "--out", "x.wav", "--wav", "y.wav"}, "--out and --wav both name the output: give one"},
      {{"a.s3m", "b.s3m", "--out", "x.wav"}, "--out and --wav render one module, and 2 are given"},
      {{"a.s3m", "b.s3m", "--wav", "x.wav"}, "render one module"},
      {{"a.s3m", "--out", "x.wav", "--repeat", "-1"}, "--repeat -1 renders for ever: give --seconds too"},
      {{"a.s3m", "--repeat", "101"}, "--repeat takes a whole number from 0 to 100, or -1 for ever, not '101'"},
      {{"a.s3m", "--repeat=-2"}, "--repeat takes a whole number from 0 to 100, or -1 for ever, not '-2'"},
      {{"a.s3m", "--format", "s16"}, "--format chooses the samples of --out or --wav, and neither is given"},
      {{"a.s3m", "--format", "u16", "--out", "x.wav"}, "--format takes one of card, s16, not 'u16'"},
  };
  for (const Refused& r : refused) {
    const PlayParse p = parse(r.args);
    EXPECT_NE(p.outcome.error.find(r.error), std::string::npos) << p.outcome.error;
    EXPECT_EQ(p.outcome.exit, 2) << r.error;
  }
}

int run(std::vector<std::string> args) {
  // The program name goes in first, because inserting can move the strings and the pointers taken
  // next would then dangle. They point into args, which lives until runPlay returns.
  args.insert(args.begin(), "vorkel-play");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  return runPlay(static_cast<int>(argv.size()), argv.data());
}

// GoogleTest builds a new fixture for each test, so each starts with an empty directory and the
// destructor removes it with all its files. The process id in the name keeps test programs running
// side by side apart.
class PlayExit : public ::testing::Test {
 protected:
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("vorkel_play_cli_" + std::to_string(::getpid()));
  PlayExit() { std::filesystem::create_directories(dir); }
  ~PlayExit() override { std::filesystem::remove_all(dir); }
  std::string file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const auto p = dir / name;
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // path is handed out.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
};

TEST_F(PlayExit, UsageErrorsExit2AndHelpExits0) {
  EXPECT_EQ(run({}), 2);
  EXPECT_EQ(run({"x.s3m", "--device", "adlib"}), 2);
  EXPECT_EQ(run({"--help"}), 0);
}

TEST_F(PlayExit, ModulesThatCannotBePlayedExit1) {
  const std::string wav = (dir / "out.wav").string();
  EXPECT_EQ(run({(dir / "missing.s3m").string(), "--wav", wav}), 1);
  // 200 bytes of text are long enough for the 0x60-byte header but carry no signature. The next
  // file has the signature's letters, but at its very start and with nothing behind them.
  EXPECT_EQ(run({file("text.s3m", std::vector<std::uint8_t>(200, 'x')), "--wav", wav}), 1);
  EXPECT_EQ(run({file("short.s3m", {'S', 'C', 'R', 'M'}), "--wav", wav}), 1);
  // A well-formed module whose order list holds no pattern.
  s3m::Module empty;
  empty.channelSettings[0] = s3m::leftChannel(0);
  empty.orders = {s3m::ORDER_SKIP, s3m::ORDER_END};
  // The module does have a pattern, so the refusal comes from the order list that names none.
  empty.patterns.resize(1);
  EXPECT_EQ(run({file("empty.s3m", s3m::writeS3m(empty)), "--wav", wav, "--seconds", "1"}), 1);
  // A WAV that cannot be made.
  s3m::Module one = empty;
  // With entry 0 in the order list the same module can be played, so the exit code 1 below comes
  // from the directory "no", which does not exist.
  one.orders = {0};
  EXPECT_EQ(run({file("one.s3m", s3m::writeS3m(one)), "--wav", (dir / "no" / "out.wav").string()}), 1);
}

TEST_F(PlayExit, SampleKindsThePlayerCannotCarryOutAreNamedButPlayed) {
  s3m::Module m;
  m.channelSettings[0] = s3m::leftChannel(0);
  m.orders = {0};
  m.patterns.resize(1);
  for (int i = 0; i < 3; ++i) m.samples.push_back(s3m::Sample{.data = std::vector<std::uint8_t>(100, 0x90)});
  std::vector<std::uint8_t> image = s3m::writeS3m(m);
  // Instrument 2 gets 16-bit stereo data, instrument 3 packed data.
  const std::size_t pointers = 0x60 + (image[0x20] | image[0x21] << 8);
  // Gives the byte offset of instrument i, counted from 0. The pointer table follows the 0x60-byte
  // header and the order list, whose length is the little-endian word at 0x20. Each pointer is a
  // word counting 16-byte paragraphs. With an order count of 2 the table starts at 0x62,
  // instrument 2's pointer (i = 1) is at 0x64, and a pointer of 0x0010 means offset 0x100.
  auto header = [&](int i) {
    return static_cast<std::size_t>(image[pointers + 2 * i] | image[pointers + 2 * i + 1] << 8) * 16;
  };
  // Bit 1 is stereo and bit 2 is 16-bit; OR keeps the other flags. The header alone changes, the
  // sample data stays 100 plain bytes.
  image[header(1) + 0x1F] |= 0x06;
  image[header(2) + 0x1E] = 1;
  PlayOptions o;
  o.module = file("kinds.s3m", image);
  o.wav = (dir / "kinds.wav").string();
  o.seconds = 1;
  std::ostringstream out;
  const PlayOutcome outcome = playModule(o, out);
  EXPECT_EQ(outcome.status, 0) << outcome.message;
  // Instrument 1 is left plain and must give no warning. The ASSERT also guards the two indexes
  // below.
  ASSERT_EQ(outcome.warnings.size(), 2u);
  EXPECT_NE(outcome.warnings[0].find("instrument 2 has 16-bit, stereo"), std::string::npos) << outcome.warnings[0];
  EXPECT_NE(outcome.warnings[1].find("instrument 3 has packed"), std::string::npos) << outcome.warnings[1];
}

}  // namespace
}  // namespace vorkel::tools
