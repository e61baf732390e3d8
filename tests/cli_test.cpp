// The command line the three programs share: --help, --version from the one
// version in CMakeLists.txt, usage errors as one line and the way to help,
// decimal and range-checked numbers, and the config file's lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/show_fixture.h"
#include "tools/cli/command_line.h"
#include "tools/play/play.h"
#include "tools/show/options.h"

namespace vorkel {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::runCommand;

// stdout, stderr and the exit status of one run, stdin empty.
struct ProgramRun {
  int status;
  std::string out, err;
};

ProgramRun runProgram(const std::string& program, const std::string& args) {
  const fs::path err = fs::temp_directory_path() / ("vorkel-cli-test-" + std::to_string(::getpid()) + ".err");
  const auto r = runCommand("'" VORKEL_BUILD_DIR "/" + program + "' " + args + " </dev/null 2>'" + err.string() + "'");
  ProgramRun run{r.status, r.out, readFile(err)};
  fs::remove(err);
  return run;
}

// Each name serves twice: as the file to run in the build directory and as the prefix the program
// puts before its own messages.
const char* const kPrograms[] = {"vorkel", "vorkel-play", "vorkel-data"};

TEST(CommandLines, HelpVersionAndAnUnknownOptionInEveryProgram) {
  // CMake's PROJECT_VERSION, as the build hands it to the programs.
  const std::string version = VORKEL_VERSION;
  ASSERT_FALSE(version.empty());
  for (const std::string program : kPrograms) {
    SCOPED_TRACE(program);
    const ProgramRun help = runProgram(program, "--help");
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match at the very start only, so it gives 0 when the help begins
    // with this text and npos otherwise.
    EXPECT_EQ(help.out.rfind("Usage: " + program + " ", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(runProgram(program, "-h").out, help.out);
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;  // fits a terminal

    const ProgramRun v = runProgram(program, "--version");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, program + " " + version + "\n");
    EXPECT_EQ(v.err, "");

    const ProgramRun bogus = runProgram(program, "--bogus");
    // A usage error leaves with status 2 and keeps stdout empty, so a caller that pipes the output
    // never takes the message for data.
    EXPECT_EQ(bogus.status, 2);
    EXPECT_EQ(bogus.out, "");
    EXPECT_EQ(bogus.err, program + ": unknown option '--bogus'\ntry '" + program + " --help'\n");
  }
}

// vorkel-data's summary under the usage lines tells what each of its
// commands does; a command the table lacks fails here until it is added.
TEST(CommandLines, VorkelDatasSummaryTellsEveryCommand) {
  // The phrases are matched byte for byte, line breaks included: the one for icon holds a newline
  // because the summary wraps there. Rewrapping the help text can therefore call for a change
  // here.
  const std::map<std::string, std::string> said = {{"build", "Builds the data file"},
                                                   {"check", "checks a file's layout"},
                                                   {"unpack", "unpacks"},
                                                   {"pack", "packs such a folder back"},
                                                   {"remap", "maps an edited picture back onto its palette"},
                                                   {"icon", "draws\nthe program's icon"}};
  const std::string help = runProgram("vorkel-data", "--help").out;
  // The first blank line ends the summary. Searching backwards from it for the program's name
  // finds the last usage line, and the summary starts behind that line's newline. This holds as
  // long as the summary itself does not contain the name followed by a space.
  const std::size_t summaryAt = help.find('\n', help.rfind("vorkel-data ", help.find("\n\n"))) + 1;
  const std::string summary = help.substr(summaryAt, help.find("\n\n") - summaryAt);
  std::istringstream lines(help.substr(0, summaryAt));
  std::size_t commands = 0;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find("vorkel-data ");
    ASSERT_NE(at, std::string::npos) << line;
    // 12 is the length of "vorkel-data " with its space. In "Usage: vorkel-data build FILE" the
    // name is found at 7, the command starts at 19 and the next space is at 24, so 24 - 7 - 12 = 5
    // letters are taken: "build". Without a further space the length is huge and substr stops at
    // the line's end.
    const std::string command = line.substr(at + 12, line.find(' ', at + 12) - at - 12);
    ++commands;
    ASSERT_TRUE(said.contains(command)) << command << " is not in the test's table";
    EXPECT_NE(summary.find(said.at(command)), std::string::npos) << command << " in:\n" << summary;
  }
  // The lookup above catches a command the table lacks; this count catches the reverse, a table
  // entry whose usage line is gone, and also a command listed twice.
  EXPECT_EQ(commands, said.size()) << help;
}

// Every numeric option refuses what it cannot hold, in one line naming the
// option and the value; numbers are decimal.
TEST(CommandLines, NumbersOutOfRangeAreUsageErrors) {
  // says holds only the start of the message behind the program's name, so a case may stop before
  // the refused value; the loop checks the ending separately.
  struct Case {
    const char* program;
    const char* args;
    const char* says;
  };
  // Several values are picked to slip through a careless check. 18446744073709551617 is 2^64 + 1
  // and would wrap to 1, a valid scale; the seed 2^64 would wrap to 0. nan compares false with
  // both limits, so a test for "below or above" lets it pass. 1e999 is too large for a double, and
  // 4096M is 2^32 bytes, one more than 32 bits can hold.
  const Case cases[] = {
      {"vorkel", "--quit-after 1.9e10", "--quit-after takes a number of seconds from 0 to 86400, not '1.9e10'"},
      {"vorkel", "--quit-after 86400.5", "--quit-after takes a number of seconds from 0 to 86400"},
      {"vorkel", "--quit-after -1", "--quit-after takes a number of seconds"},
      {"vorkel", "--quit-after nan", "--quit-after takes a number of seconds"},
      {"vorkel", "--quit-after inf", "--quit-after takes a number of seconds"},
      {"vorkel", "--quit-after 0x10", "--quit-after takes a number of seconds"},
      {"vorkel", "--quit-after 1e999", "--quit-after takes a number of seconds"},
      {"vorkel", "--speed 0.2", "--speed takes a number from 0.25 to 8, not '0.2'"},
      {"vorkel", "--speed 8.5", "--speed takes a number from 0.25 to 8, not '8.5'"},
      {"vorkel", "--speed nan", "--speed takes a number from 0.25 to 8"},
      {"vorkel", "--start-at -3", "--start-at takes a number of seconds"},
      {"vorkel", "--trace t --trace-from 1e300", "--trace-from takes a number of seconds"},
      {"vorkel", "--trace t --trace-to 99999", "--trace-to takes a number of seconds"},
      {"vorkel", "--scale 17", "--scale takes a whole number from 1 to 16, not '17'"},
      {"vorkel", "--scale 18446744073709551617", "--scale takes a whole number from 1 to 16"},
      {"vorkel", "--scale 0x3", "--scale takes a whole number from 1 to 16"},
      {"vorkel", "--scale +3", "--scale takes a whole number from 1 to 16"},
      {"vorkel", "--fps 10001", "--fps takes a whole number from 1 to 10000 or max"},
      {"vorkel", "--memory 4096M", "--memory takes a size from 1M to 4095M"},
      {"vorkel", "--memory 99999999999999999999K", "--memory takes a size"},
      {"vorkel", "--sb 220,16,1", "--sb takes PORT,IRQ,DMA"},
      {"vorkel", "--sb 220,7,4", "--sb takes PORT,IRQ,DMA"},
      {"vorkel", "--sb 10000,7,1", "--sb takes PORT,IRQ,DMA"},
      {"vorkel", "--gus 240,0x0B", "--gus takes PORT,IRQ"},
      {"vorkel", "--fullscreen=maybe", "--fullscreen takes no value, or true or false, not 'maybe'"},
      {"vorkel-play", "a.s3m --order 256", "--order takes a whole number from 0 to 255, not '256'"},
      {"vorkel-play", "a.s3m --amplification 0xC0", "--amplification takes a whole number from 0 to 255"},
      {"vorkel-play", "a.s3m --rate-index 18", "--rate-index takes a whole number from 0 to 17"},
      {"vorkel-play", "a.s3m --seconds 1.9e10", "--seconds takes a number of seconds above 0, up to 86400"},
      {"vorkel-play", "a.s3m --seconds 0", "--seconds takes a number of seconds above 0"},
      {"vorkel-data", "build x --seed 18446744073709551616", "--seed takes a whole number from 0 to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    const ProgramRun r = runProgram(c.program, c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(std::string(c.program) + ": " + c.says, 0), 0u) << r.err;
    // The leading quote mark shows that the first line closes with the refused value in quotes.
    // Together with the count of two newlines below, this pins the output to the message and the
    // way to help.
    EXPECT_TRUE(r.err.ends_with("'\ntry '" + std::string(c.program) + " --help'\n")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  }
}

// Leading zeros must not switch to octal: 010 would become 8, 035 would become 29, and 008 and 09
// would not be numbers at all. The parsers are called directly here, without starting a program.
TEST(CommandLines, NumbersAreDecimal) {
  const std::vector<std::string> play = {"a.s3m", "--order", "010", "--amplification", "008", "--seconds", "1e2"};
  const tools::PlayParse p = tools::parsePlayOptions(play);
  ASSERT_EQ(p.outcome.error, "");
  EXPECT_EQ(p.options.order, 10);
  EXPECT_EQ(p.options.amplification, 8);
  EXPECT_EQ(p.options.seconds, 100.0);

  // A path that does not exist stands in for the user's own config file, so that a real one on the
  // machine running the test cannot change the options.
  const fs::path none = "/nonexistent/vorkel.conf";
  const char* show[] = {"vorkel", "--scale", "010", "--fps", "035", "--quit-after", "1.5e1", "--sb", "220,09,01"};
  const tools::ParseResult s = tools::parseShowOptions(static_cast<int>(std::size(show)), show, &none);
  ASSERT_EQ(s.outcome.error, "");
  EXPECT_EQ(s.options.scale, 10u);
  EXPECT_EQ(s.options.fps, 35u);
  EXPECT_EQ(s.options.quitAfter, 15.0);
  EXPECT_EQ(s.options.soundBlaster.port, 0x220);  // a port is hexadecimal, as cards are labelled
  EXPECT_EQ(s.options.soundBlaster.irq, 9);
}

// ---- the config file ----------------------------------------------------------

class ConfigFile : public ::testing::Test {
 protected:
  // Process id and test name together give each test its own folder, also when tests run in
  // parallel. The test info is available here because the fixture is constructed while its test is
  // the current one.
  fs::path dir_ = fs::temp_directory_path() / ("vorkel-config-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Must stay declared after dir_: members are initialised in the order of their declaration, and
  // this one is built from dir_.
  fs::path conf_ = dir_ / "vorkel.conf";
  void SetUp() override { fs::create_directories(dir_); }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes text as the config file at the default place, replacing what an earlier call left, then
  // parses args on top of it. Callers leave out the program's name, which is put in front as
  // argv[0].
  tools::ParseResult parse(const std::string& text, std::vector<const char*> args = {}) {
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before the parser opens it.
    std::ofstream(conf_) << text;
    args.insert(args.begin(), "vorkel");
    return tools::parseShowOptions(static_cast<int>(args.size()), args.data(), &conf_);
  }
};

TEST_F(ConfigFile, GivesDefaultsThatTheCommandLineOverrides) {
  // Besides the values, the text covers the forms a line may take: a comment of its own, a section
  // header, spaces or none around the equals sign, a comment behind a value, an empty line and a
  // quoted value with a space in it.
  const std::string text =
      "# the window\n"
      "[vorkel]\n"
      "scale = 4\n"
      "  keys=142   # Sound Blaster, IRQ 7, port 220h\n"
      "fullscreen = true\n"
      "no-aspect = false\n"
      "sb = 240,5,3\n"
      "\n"
      "screenshot-dir = \"my shots\"\n"
      "video-size = 640x400\n"
      "video-codec = h264\n";
  const tools::ParseResult r = parse(text);
  ASSERT_EQ(r.outcome.error, "");
  EXPECT_EQ(r.options.scale, 4u);
  EXPECT_EQ(r.options.keys, "142");
  EXPECT_TRUE(r.options.fullscreen);
  // The file says no-aspect = false, and the two negatives leave the aspect correction on.
  EXPECT_TRUE(r.options.aspect);
  EXPECT_EQ(r.options.soundBlaster.irq, 5);
  EXPECT_EQ(r.options.screenshotDir, std::filesystem::path("my shots"));
  EXPECT_EQ(r.options.videoWidth, 640);
  EXPECT_EQ(r.options.videoHeight, 400);

  // A byte-order mark, as some editors write one, is no part of the first name.
  const tools::ParseResult marked = parse("\xEF\xBB\xBF" + text);
  ASSERT_EQ(marked.outcome.error, "");
  EXPECT_EQ(marked.options.videoWidth, 640);

  // Each of these options contradicts a line of the file, so every check below fails if the file's
  // value survives.
  const tools::ParseResult over = parse(text, {"--scale", "2", "--keys", "q", "--no-sb", "--video-size", "native",
                                               "--video-codec", "lossless"});
  ASSERT_EQ(over.outcome.error, "");
  EXPECT_EQ(over.options.videoWidth, 320);
  EXPECT_EQ(over.options.videoCodec, host::VideoCodec::kLossless);
  EXPECT_EQ(over.options.scale, 2u);
  EXPECT_EQ(over.options.keys, "q");
  EXPECT_FALSE(over.options.soundBlaster.installed);  // --no-sb comes after the file's sb line
}

TEST_F(ConfigFile, AFaultNamesTheFileAndTheLine) {
  struct Case {
    std::string text;
    std::string says;
  };
  const std::string f = conf_.string();
  // Comment and empty lines count towards the reported line, as the cases with :3: show. The NUL
  // case passes its length because a string made from the bare literal would end at the NUL; 22
  // bytes reach up to the 2 and leave the last newline off.
  const Case cases[] = {
      {"scale = 4\n# fine\ncolour = red\n", f + ":3: unknown key 'colour'"},
      {"\n\nscale = 40\n", f + ":3: scale takes a whole number from 1 to 16, not '40'"},
      {"fps = 010\nquit-after = 5\n", f + ":2: 'quit-after' is not taken from a config file"},
      {"record = /tmp/x\n", f + ":1: 'record' is not taken from a config file"},
      {"[vorkel]\n[video]\nscale = 2\n", f + ":2: unknown section [video]; only [vorkel] is read"},
      {"scale 4\n", f + ":1: 'scale 4' is not of the form name = value"},
      {"fullscreen = maybe\n", f + ":1: fullscreen takes true or false, not 'maybe'"},
      {"= 4\n", f + ":1: a value without a name"},
      {"help = true\n", f + ":1: unknown key 'help'"},
      // A NUL would cut the value short where it is used as a name.
      {std::string("scale = 3\nkeys = 14\0 2\n", 22), f + ":2: holds a NUL byte, which no line of a config file may"},
      {"scale = 3\n\xEF\xBB\xBFkeys = 1\n", f + ":2: unknown key '\xEF\xBB\xBFkeys'"},  // a mark only leads the file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const tools::ParseResult r = parse(c.text);
    EXPECT_EQ(r.outcome.exit, 2);
    EXPECT_EQ(r.outcome.err, "vorkel: " + c.says + "\n");
  }
}

TEST_F(ConfigFile, OnlyAGivenFileMustExist) {
  const fs::path missing = dir_ / "missing.conf";
  const char* given[] = {"vorkel", "--config", missing.c_str()};
  // conf_ is not written in this test, so neither path exists, yet the error names only the one
  // given with --config.
  const tools::ParseResult r = tools::parseShowOptions(3, given, &conf_);
  EXPECT_EQ(r.outcome.exit, 2);
  EXPECT_EQ(r.outcome.error, missing.string() + ": no such config file");
  const char* plain[] = {"vorkel"};
  EXPECT_EQ(tools::parseShowOptions(1, plain, &missing).outcome.error, "");  // the user's own need not exist
}

// What stands at the user's own config file's place when it is no file:
// said as what it is (a run stops for a folder or a FIFO there, which
// cannot have come by chance), and a dangling link is said once and then
// left, as no file.
TEST_F(ConfigFile, WhatIsNoFileAtTheDefaultPlaceIsSaidAsWhatItIs) {
  const fs::path place = dir_ / "default.conf";
  // make puts the odd thing in place. An empty exit means that parsing does not end the run: the
  // message is printed and the program carries on.
  struct Case {
    std::function<void()> make;
    std::optional<int> exit;
    std::string err;
  };
  const std::string p = place.string();
  // The FIFO has to be recognised before it is opened, since opening one for reading normally
  // blocks until a writer appears.
  const Case cases[] = {
      {[&] { fs::create_directory(place); }, 2, "vorkel: " + p + ": it is a directory, not a config file\n"},
      {[&] { ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0); }, 2, "vorkel: " + p + ": it is a FIFO, not a config file\n"},
      {[&] { fs::create_symlink(dir_ / "gone.conf", place); }, std::nullopt,
       "vorkel: " + p + " is a link to " + (dir_ / "gone.conf").string() +
           ", which is not there: no defaults read from it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    // Clears what the case before left; on the first round there is nothing to remove, which is no
    // error. A link is removed itself, not followed.
    fs::remove_all(place);
    // A failed ASSERT inside make returns from the lambda only, so the checks below still run.
    c.make();
    const char* plain[] = {"vorkel"};
    const tools::ParseResult r = tools::parseShowOptions(1, plain, &place);
    EXPECT_EQ(r.outcome.exit, c.exit);
    EXPECT_EQ(r.outcome.err, c.err);
  }
  fs::remove_all(place);
}

// The help names every option a config file may not hold (what a single
// run does), and no other: each long option of the help is tried in a
// config file, and those it refuses are the ones listed.
TEST_F(ConfigFile, TheHelpListsWhatAConfigFileMayNotHold) {
  const std::string help = tools::showUsage();
  std::string flat;
  // Newlines become spaces so that the sentence is found wherever the help wraps it.
  for (char c : help) flat += c == '\n' ? ' ' : c;
  const std::string lead = "It holds no ";
  const std::size_t at = flat.find(lead);
  ASSERT_NE(at, std::string::npos) << help;
  std::set<std::string> inHelp;
  // Takes the words from behind the lead up to the next colon. A list such as "record, trace or
  // wav:" loses its commas and its "or" and leaves the three bare names.
  std::istringstream words(flat.substr(at + lead.size(), flat.find(':', at) - at - lead.size()));
  for (std::string w; words >> w;) {
    if (w.back() == ',') w.pop_back();
    if (w != "or") inHelp.insert(w);
  }

  std::set<std::string> refused;
  // Matches an option at the start of a line behind exactly two spaces, with or without a short
  // form such as "-h, " before it, and captures the long name without its dashes. It needs the
  // line breaks, so it runs over help and not over flat.
  const std::regex option(R"(\n  (?:-\w, )?--([a-z-]+))");
  for (auto m = std::sregex_iterator(help.begin(), help.end(), option); m != std::sregex_iterator(); ++m) {
    const std::string name = (*m)[1];
    if (name == "help" || name == "version" || name == "config") continue;
    // The value 1 need not suit the option: a complaint about the value, or none, counts as taken,
    // and only the refusal by name puts it into the set.
    const tools::ParseResult r = parse(name + " = 1\n");
    if (r.outcome.error.find("'" + name + "' is not taken from a config file") != std::string::npos)
      refused.insert(name);
  }
  EXPECT_EQ(inHelp, refused);
  // Two empty sets would be equal too, so a few known names make sure that the search above found
  // something.
  for (const char* name : {"record", "trace", "quit-after", "start-at", "wav"}) EXPECT_TRUE(inHelp.count(name)) << name;
}

TEST(ConfigPlace, FollowsTheBaseDirectoryRules) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Copied because the setenv calls below may invalidate the pointer from getenv. From then on xdg
  // only tells whether the variable was set at all.
  const std::string saved = xdg ? xdg : "";
  ::setenv("XDG_CONFIG_HOME", "/x/config", 1);
  EXPECT_EQ(cli::userConfigFile("vorkel"), "/x/config/vorkel/vorkel.conf");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  const char* const homeVariable = std::getenv("HOME");
  const std::string home = homeVariable ? homeVariable : "";
  // Without a home directory there is no expected path to compare with, so the fallback is checked
  // only where HOME is set and not empty.
  if (!home.empty()) {
    EXPECT_EQ(cli::userConfigFile("vorkel"), fs::path(home) / ".config/vorkel/vorkel.conf");
  }
  // The environment belongs to the whole process, so later tests would see the change. A variable
  // that was unset is removed again instead of being left empty. The checks above are EXPECTs,
  // which do not return early, so a failed one still gets here.
  if (xdg)
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace vorkel
