// The command line of `vorkel`: the window's options, their defaults, what
// --help says about each, --version, and usage errors.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "tests/show_fixture.h"
#include "tools/show/options.h"

namespace vorkel::tools {
namespace {

// No config file: these are the command line's own defaults.
const std::filesystem::path kNoConfig = "/nonexistent/vorkel.conf";

// Takes the arguments by value because the program name is put in front of them; the caller's list
// stays as it was, so loops can still print args[0] or args[1] of a row after parsing it. The
// config path is passed explicitly so that settings of whoever runs the tests can't shift the
// defaults checked here.
ParseResult parse(std::vector<const char*> args, const std::filesystem::path& config = kNoConfig) {
  args.insert(args.begin(), "vorkel");
  return parseShowOptions(static_cast<int>(args.size()), args.data(), &config);
}

TEST(ShowOptions, AWindowRunByDefault) {
  const ParseResult r = parse({});
  // Fatal, unlike the checks below: the options of a refused command line say nothing about
  // defaults.
  ASSERT_EQ(r.outcome.error, "");
  const ShowOptions& o = r.options;
  EXPECT_FALSE(o.headless());
  EXPECT_EQ(o.fps, 70u);
  EXPECT_EQ(o.scale, 3u);
  EXPECT_TRUE(o.aspect);
  EXPECT_FALSE(o.fullscreen);
  EXPECT_FALSE(o.quitAfter);  // a window run goes on until Esc
  EXPECT_FALSE(o.wav);
  EXPECT_EQ(o.keys, "");
}

TEST(ShowOptions, WindowOptions) {
  {
    const ParseResult r = parse({"--scale", "5", "--no-aspect", "--fullscreen", "--fps", "max", "--wav", "out.wav",
                                 "--screenshot-dir", "shots"});
    ASSERT_EQ(r.outcome.error, "");
    EXPECT_EQ(r.options.screenshotDir, std::filesystem::path("shots"));
    EXPECT_EQ(r.options.scale, 5u);
    EXPECT_FALSE(r.options.aspect);
    EXPECT_TRUE(r.options.fullscreen);
    // "max" is told apart by fps testing false, not by some large number.
    EXPECT_FALSE(r.options.fps);  // as fast as the host can
    EXPECT_EQ(r.options.wav, std::filesystem::path("out.wav"));
    // Neither --wav nor --screenshot-dir takes the window away.
    EXPECT_FALSE(r.options.headless());
  }
  {
    // 16 is the largest scale taken; 17 is refused in the next test. 2.5 has an exact binary form,
    // so comparing it with EXPECT_EQ is sound.
    const ParseResult r = parse({"--fps", "35", "--scale", "16", "--quit-after", "2.5"});
    ASSERT_EQ(r.outcome.error, "");
    EXPECT_EQ(r.options.fps, 35u);
    EXPECT_EQ(r.options.scale, 16u);
    EXPECT_EQ(r.options.quitAfter, 2.5);
  }
  {
    // The end must lie after the start: 40 and 45 pass, while 40 and 40 are refused below.
    const ParseResult r = parse({"--start-at", "40", "--speed", "4", "--quit-after", "45"});
    ASSERT_EQ(r.outcome.error, "");
    EXPECT_EQ(r.options.startAt, 40.0);
    EXPECT_EQ(r.options.speed, 4.0);
  }
}

TEST(ShowOptions, UsageErrorsNameTheOption) {
  // Each row pairs a command line with a piece of text its error must contain. Mostly that is just
  // the option's name, so the rest of the wording can change freely; the longer texts pin the
  // wording too.
  const std::vector<std::pair<std::vector<const char*>, std::string>> cases = {
      {{"--scale", "0"}, "--scale"},
      {{"--scale", "17"}, "--scale"},
      {{"--scale", "2x"}, "--scale"},
      {{"--scale"}, "--scale"},
      {{"--fps", "0"}, "--fps"},
      {{"--fps", "fast"}, "--fps"},
      {{"--fps", "max", "--record", "r"}, "--fps max"},  // a recording needs frame slots
      {{"--wav"}, "--wav"},
      {{"--screenshot-dir"}, "--screenshot-dir"},
      {{"--record"}, "--record"},
      {{"--window"}, "--window"},
      {{"--data", "/no/such/vorkel.dll"}, "--data takes the name of a file, not '/no/such/vorkel.dll'"},
      {{"--data", "."}, "--data takes the name of a file"},
      {{"--speed", "fast"}, "--speed"},
      {{"--start-at", "40", "--quit-after", "40"}, "--quit-after lies before --start-at"},
      // Without a window the run ends at 75 s unless told otherwise.
      {{"--record", "r", "--start-at", "100"}, "--start-at 100 lies after the end of a run without a window"},
      {{"--trace", "t", "--start-at", "75"}, "--start-at 75 lies after the end of a run without a window, 75 s"},
  };
  for (const auto& [args, named] : cases) {
    const ParseResult r = parse(args);
    // A command line that is wrongly accepted fails here as well, since its error would not
    // contain the text. The message prints args[0], so a row needs at least one argument.
    EXPECT_NE(r.outcome.error.find(named), std::string::npos) << args[0] << ": " << r.outcome.error;
  }
}

// The recording's picture: native, whole multiples of 320x200 and even
// 4:3 sizes (pixels by nearest neighbour); nothing else, and lossless only
// at the exact pixels.
TEST(ShowOptions, VideoSizeAndCodec) {
  struct Case {
    std::vector<const char*> args;
    int width, height;  // 0x0: the codec's own size
    host::VideoCodec codec;
  };
  // The two factors of a whole multiple need not agree: 960x1000 is 3 times 320 by 5 times 200.
  // 1440x1080 gets in by its shape alone: 1440 / 320 is 4.5, but 1440 * 3 = 1080 * 4 = 4320.
  // 640x400 is the opposite case, a multiple (2 by 2) that is not 4:3.
  const Case accepted[] = {
      {{}, 0, 0, host::VideoCodec::kH264},
      {{"--video-size", "native"}, 320, 200, host::VideoCodec::kH264},
      {{"--video-size", "1600x1200"}, 1600, 1200, host::VideoCodec::kH264},
      {{"--video-size", "640x400"}, 640, 400, host::VideoCodec::kH264},
      {{"--video-size", "960x1000"}, 960, 1000, host::VideoCodec::kH264},  // 3 wide, 5 tall
      {{"--video-size", "1440x1080"}, 1440, 1080, host::VideoCodec::kH264},
      {{"--video-codec", "lossless"}, 0, 0, host::VideoCodec::kLossless},
      {{"--video-codec", "lossless", "--video-size", "native"}, 320, 200, host::VideoCodec::kLossless},
      {{"--video-codec", "lossless", "--video-size", "320x200"}, 320, 200, host::VideoCodec::kLossless},
  };
  for (const Case& c : accepted) {
    const ParseResult r = parse(c.args);
    // The first row has no arguments, so the message must not index into it. In the other rows
    // args[1] is the value given to the first option.
    ASSERT_EQ(r.outcome.error, "") << (c.args.empty() ? "" : c.args[1]);
    EXPECT_EQ(r.options.videoWidth, c.width);
    EXPECT_EQ(r.options.videoHeight, c.height);
    EXPECT_EQ(r.options.videoCodec, c.codec);
  }
  // 1000x700 fails both tests: 1000 / 320 and 700 / 200 are not whole, and 1000 * 3 = 3000 is not
  // 700 * 4 = 2800. 16000x12000 would pass both, at 50 by 60 times the native size, so only the
  // upper limit turns it down. The last row's size is fine by itself and is refused because of the
  // codec.
  const std::vector<std::pair<std::vector<const char*>, std::string>> refused = {
      {{"--video-size", "1000x700"}, "--video-size takes native, 1600x1200 or WxH"},  // neither kind
      {{"--video-size", "1366x768"}, "--video-size takes"},
      {{"--video-size", "4x3"}, "--video-size takes"},          // 4:3 but odd
      {{"--video-size", "16000x12000"}, "--video-size takes"},  // too large
      {{"--video-size", "0x0"}, "--video-size takes"},
      {{"--video-size", "1600*1200"}, "--video-size takes"},
      {{"--video-size", "1600x"}, "--video-size takes"},
      {{"--video-size", "big"}, "--video-size takes"},
      {{"--video-codec", "vp9"}, "--video-codec takes"},
      {{"--video-codec", "lossless", "--video-size", "1600x1200"}, "--video-codec lossless keeps the exact"},
  };
  for (const auto& [args, said] : refused) {
    const ParseResult r = parse(args);
    // 2 is the exit status of a usage error, the same one the built program returns in the last
    // test.
    EXPECT_EQ(r.outcome.exit, 2) << args[1];
    EXPECT_NE(r.outcome.error.find(said), std::string::npos) << args[1] << ": " << r.outcome.error;
  }
}

// The help text's entry of an option: from its name to the next option,
// its white space as single spaces.
std::string entry(const std::string& help, const std::string& option) {
  // The space after the name keeps "--trace" from matching the entry of "--trace-from".
  std::size_t at = help.find("\n  " + option + " ");
  // An option may also stand second on its line, after another spelling and a comma.
  if (at == std::string::npos) at = help.find(", " + option + " ");
  if (at == std::string::npos) return "";
  // Starts one past the entry's own line break, which would otherwise match at once and give an
  // entry of no length. The last option has no successor, and its entry runs to the end of the
  // help.
  const std::size_t end = help.find("\n  -", at + 1);
  std::string text;
  // White space is dropped when the text so far already ends in a space, so a line break and its
  // indent become one space and a default that wraps over two lines is still found. The casts are
  // needed because isspace is undefined for negative char values.
  for (char c : help.substr(at, end == std::string::npos ? std::string::npos : end - at))
    if (!(std::isspace(static_cast<unsigned char>(c)) && !text.empty() && text.back() == ' '))
      text += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
  return text;
}

// Checks the table below against both the parser and the printed help, so a new option needs a row
// here to be covered.
TEST(ShowCommandLine, HelpListsEveryOptionWithItsDefault) {
  // The inner quotes keep a build path with spaces in one piece for the shell.
  const auto r = vorkel::testing::runCommand("'" VORKEL_BUILD_DIR "/vorkel' --help 2>&1");
  ASSERT_EQ(r.status, 0);
  const std::string& help = r.out;
  // Searching backwards from position 0 can only match at the very start, so this means "begins
  // with".
  EXPECT_EQ(help.rfind("Usage: vorkel", 0), 0u);
  // The process id keeps test processes running at the same time from sharing, and removing, each
  // other's file. The table holds pointers into this path, so it must not change while the table
  // is in use.
  const std::filesystem::path emptyConfig = std::filesystem::temp_directory_path() /
                                            ("vorkel-empty-" + std::to_string(::getpid()) + ".conf");
  // Creates the file: --data refuses a name where no file exists.
  std::ofstream(emptyConfig).close();
  struct Option {
    std::vector<const char*> sample;  // a valid use, so the table stays the parser's
    const char* defaultText;
  };
  const Option options[] = {
      {{"--record", "dir"}, "(default: show it in a window)"},
      {{"--trace", "dir"}, "(default: no trace)"},
      {{"--trace", "d", "--trace-from", "1"}, "(default: 0, the start)"},
      {{"--trace", "d", "--trace-to", "2"}, "(default: the end)"},
      {{"--keys", "142"}, "(default: none;"},
      {{"--quit-after", "3"}, "(default: 75 without a window,"},
      {{"--fps", "50"}, "(default: 70)"},
      {{"--start-at", "40"}, "(default: 0)"},
      {{"--speed", "0.25"}, "(default: 1)"},
      {{"--memory", "4M"}, "(default: 16M)"},
      {{"--drive", "."}, "(default: .)"},
      {{"--data", emptyConfig.c_str()}, "(default: found as below)"},
      {{"--sb", "220,5,1"}, "(default: 220,7,1)"},
      {{"--no-sb"}, "(default: the card is installed)"},
      {{"--gus", "240,11"}, "(default: 240,11)"},
      {{"--no-gus"}, "(default: the card is installed)"},
      {{"--fullscreen"}, "(default: a window)"},
      {{"--scale", "2"}, "(default: 3)"},
      {{"--no-aspect"}, "(default: 4:3"},
      {{"--screenshot-dir", "shots"}, "(default: $XDG_PICTURES_DIR/vorkel, else ~/Pictures/vorkel)"},
      {{"--config", emptyConfig.c_str()}, "(default: "},
      {{"--wav", "x.wav"}, "(default: none)"},
      {{"--help"}, ""},
      {{"--version"}, ""},
  };
  for (const Option& o : options) {
    // A sample of four words leads with an option the tested one goes with, as in --trace d
    // --trace-from 1; there the name is at index 2, otherwise at 0.
    const std::string name = o.sample[o.sample.size() == 4 ? 2 : 0];
    EXPECT_EQ(parse(o.sample).outcome.error, "") << name;
    const std::string text = entry(help, name);
    ASSERT_NE(text, "") << name << " is not in --help";
    EXPECT_NE(text.find(o.defaultText), std::string::npos) << name << ":" << text;
  }
  // ... and where the data file is looked for, the variable included.
  for (const char* place : {"VORKEL_DATA_FILE", "share/vorkel/vorkel.dll", "XDG_DATA_DIRS", "build folder"})
    EXPECT_NE(help.find(place), std::string::npos) << place;
  // Only now, as the --data and --config samples name this file when they are parsed.
  std::filesystem::remove(emptyConfig);
}

TEST(ShowCommandLine, AUsageErrorIsOneLineAndTheWayToHelp) {
  // Input comes from /dev/null so the program cannot wait on the terminal, and both output streams
  // are joined for the comparison below.
  const auto wrong = vorkel::testing::runCommand("'" VORKEL_BUILD_DIR "/vorkel' --scale 0 2>&1 </dev/null");
  EXPECT_EQ(wrong.status, 2);
  // Compares the whole output, so one extra line, such as the full help text, would fail.
  EXPECT_EQ(wrong.out, "vorkel: --scale takes a whole number from 1 to 16, not '0'\ntry 'vorkel --help'\n");
}

}  // namespace
}  // namespace vorkel::tools
