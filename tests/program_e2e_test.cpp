// The real program, run headless on the virtual clock: what it prints, how
// it ends and what it writes.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/data_fixture.h"

namespace vorkel {
namespace {

namespace fs = std::filesystem;

// The program ends its lines with a carriage return and a line feed, and the tests compare its
// output byte for byte.
const std::string kGreeting = "\r\n Ding ding bramwip ding.\r\n";
const std::string kMenu =
    "What soundcard do you have?\r\n1] Sound Blaster\r\n2] Gravis Ultrasound\r\n3] Sound Blaster Pro\r\nQ] No "
    "sound\r\n";
// A run that gets as far as the show prints this line three times, so the tests append it three
// times.
const std::string kProgress = " Initializing player...\r\n";

// A file that is missing or cannot be opened gives an empty string, the same as an empty file.
// Checks against "" therefore accept both.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The status is the exit code, or -1 if the command did not exit normally.
struct RunResult {
  int status;
  std::string out, err;
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() / ("vorkel-e2e-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Some tests call SetUp again for each case, so whatever the previous case left must go before
    // the folder is rebuilt.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "drive");
    testing::writeFixtureDataFile(dir_ / "drive" / "vorkel.dll");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs vorkel in the drive folder with no default data file and no
  // ULTRASND unless given.
  RunResult run(const std::string& args, const std::string& env = "") {
    const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
    // The caller's env text comes after the fixed settings, so it can set ULTRASND again after -u
    // has removed it. Input comes from /dev/null, which leaves no terminal to answer the dialog:
    // answers must come from --keys or a configuration file. Output goes outside the drive folder,
    // where tests look for files the program creates.
    const std::string command = "cd '" + (dir_ / "drive").string() + "' && env -u ULTRASND VORKEL_DATA_FILE= " + env +
                                " '" VORKEL_BUILD_DIR "/vorkel' " + args + " >'" + out.string() + "' 2>'" +
                                err.string() + "' </dev/null";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(out), readFile(err)};
  }

  fs::path dir_;
};

TEST_F(ProgramTest, NoSoundRunPrintsTheDialogAndEndsCleanly) {
  // The key q answers the menu with "No sound", so no further question is asked.
  const RunResult r = run("--keys q --trace '" + (dir_ / "t").string() + "' --quit-after 2");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kGreeting + kMenu + kProgress + kProgress + kProgress);
  // The trace holds one entry per presented frame in each of its files.
  const std::string frames = readFile(dir_ / "t" / "frames.bin");
  const std::string palettes = readFile(dir_ / "t" / "palettes.bin");
  const std::string jsonl = readFile(dir_ / "t" / "frames.jsonl");
  const auto count = static_cast<std::size_t>(std::count(jsonl.begin(), jsonl.end(), '\n'));
  EXPECT_GT(count, 100u);  // about two seconds at 70 frames a second
  // A frame is 320 * 200 = 64000 bytes, one per pixel, and a palette 256 * 3 = 768 bytes. Exact
  // multiples of the line count show that the three files stay in step.
  EXPECT_EQ(frames.size(), count * 64000);
  EXPECT_EQ(palettes.size(), count * 768);
  EXPECT_EQ(jsonl.rfind("{\"frame\":0,\"time\":", 0), 0u);
}

TEST_F(ProgramTest, UltraSndSkipsTheMenu) {
  // No --keys are given: with ULTRASND set the dialog is not asked, so the run needs no answers,
  // and the menu is missing from the expected output.
  const RunResult r = run("--trace '" + (dir_ / "t").string() + "' --quit-after 1", "ULTRASND=240,1,1,11,7");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kGreeting + kProgress + kProgress + kProgress);
}

TEST_F(ProgramTest, RecordingWritesTheFrames) {
  const fs::path rec = dir_ / "rec";
  const RunResult r = run("--keys q --record '" + rec.string() + "' --quit-after 1");
  EXPECT_EQ(r.status, 0) << r.err;
  // Either form of recording will do, a video file or numbered pictures starting at 000000.
  EXPECT_TRUE(fs::exists(rec / "video.mp4") || fs::exists(rec / "frames" / "000000.png"));
}

TEST_F(ProgramTest, KeysThatRunOutEndTheRunWithAMessage) {
  // Key 1 picks the Sound Blaster and leads to the IRQ question, for which no key is left. The run
  // has to end by itself there, so no --quit-after is given.
  const RunResult r = run("--keys 1 --trace '" + (dir_ / "t").string() + "'");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, kGreeting + kMenu +
                       "Choose IRQ: 1=2\r\n            2=3\r\n            3=5\r\n            4=7\r\n"
                       "            5=11\r\n            6=15\r\n");
  EXPECT_NE(r.err.find("--keys q"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--keys 142"), std::string::npos) << r.err;
}

TEST_F(ProgramTest, DataFileFaultsEndTheRunBeforeAnythingIsDrawn) {
  // Each case spoils the data file or adds an option. The text in expectedTail follows the menu,
  // because the dialog is answered before the fault is found.
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> prepare;
    std::string args;
    std::string expectedTail;
  };
  const std::vector<Case> cases = {
      {"short", [](const fs::path& f) { fs::resize_file(f, 500000); }, "",
       "vorkel.dll: the file is too short: 500000 bytes, at least 1047004 needed\r\n"},
      {"memory", [](const fs::path&) {}, "--memory 1M", "Not enough memory !\r\n\r\n"},
  };
  for (const Case& c : cases) {
    // A new data file is written for each case, so the first case's shortening does not carry over
    // into the second.
    SetUp();
    c.prepare(dir_ / "drive" / "vorkel.dll");
    const RunResult r = run("--keys q " + c.args + " --trace '" + (dir_ / "t").string() + "'");
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, kGreeting + kMenu + c.expectedTail) << c.name;
    // Holds whether the trace file is empty or was not created; either way no frame was presented.
    EXPECT_EQ(readFile(dir_ / "t" / "frames.jsonl"), "") << c.name;
  }
}

TEST_F(ProgramTest, UsageErrorsExitWithTwoAndOneLine) {
  // No keys are passed and standard output must stay empty, so each of these has to be rejected
  // before the greeting is printed. The two line feeds on the error stream are the message and the
  // hint to try --help.
  for (const std::string& args :
       std::vector<std::string>{"--bogus", "--fps 0", "--memory 12Q", "--memory 512K", "--trace-from 1", "--sb 220,7",
                                "--gus x,11", "--drive /nonexistent-folder", "--record"}) {
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << args << ": " << r.err;
    EXPECT_TRUE(r.err.ends_with("\ntry 'vorkel --help'\n")) << args << ": " << r.err;
    EXPECT_EQ(r.out, "") << args;
  }
}

TEST_F(ProgramTest, TheUsersConfigFileAnswersTheDialogAndTheCommandLineOverridesIt) {
  const fs::path home = dir_ / "config";
  fs::create_directories(home / "vorkel");
  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before the program reads it.
  std::ofstream(home / "vorkel" / "vorkel.conf")
      << "# Sound Blaster, IRQ 7, port 220h\n[vorkel]\nkeys = 142\nscale = 4\n";
  const std::string env = "XDG_CONFIG_HOME='" + home.string() + "'";
  const std::string trace = " --trace '" + (dir_ / "t").string() + "' --quit-after 1";
  // This run gives the same keys on the command line and serves as the reference for the
  // configured one.
  const RunResult given = run("--keys 142" + trace);
  ASSERT_EQ(given.status, 0) << given.err;
  // Without this check the comparison below would prove little: if both runs ended up without
  // sound, their outputs would be equal too.
  ASSERT_NE(given.out, kGreeting + kMenu + kProgress + kProgress + kProgress);  // the card was chosen
  const RunResult configured = run(trace, env);
  EXPECT_EQ(configured.status, 0) << configured.err;
  EXPECT_EQ(configured.out, given.out);
  // With q from the command line the output must be that of the run without sound, although the
  // file still says 142.
  const RunResult overridden = run("--keys q" + trace, env);
  EXPECT_EQ(overridden.status, 0) << overridden.err;
  EXPECT_EQ(overridden.out, kGreeting + kMenu + kProgress + kProgress + kProgress);
}

TEST_F(ProgramTest, ABadConfigLineIsAUsageErrorWithItsLineNumber) {
  const fs::path conf = dir_ / "my.conf";
  // Blank lines and remarks count as lines: the faulty fps stands on the fourth line, and the
  // message must say 4.
  std::ofstream(conf) << "scale = 4\n\n# the speed\nfps = fast\n";
  const RunResult r = run("--config '" + conf.string() + "' --keys q --trace '" + (dir_ / "t").string() + "'");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vorkel: " + conf.string() + ":4: fps takes a whole number from 1 to 10000 or max, not 'fast'\n");
  EXPECT_EQ(r.out, "");
  // The trace folder must not appear, so the configuration is checked before any output is set up.
  EXPECT_FALSE(fs::exists(dir_ / "t"));
}

TEST_F(ProgramTest, TwoHeadlessRunsWriteIdenticalFiles) {
  // The virtual clock drives both runs, so nothing in the trace may depend on real time or on the
  // folder's name.
  const RunResult a = run("--keys q --trace '" + (dir_ / "a").string() + "' --quit-after 3");
  const RunResult b = run("--keys q --trace '" + (dir_ / "b").string() + "' --quit-after 3");
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(b.status, 0);
  for (const char* f : {"frames.bin", "palettes.bin", "frames.jsonl"}) {
    EXPECT_EQ(readFile(dir_ / "a" / f), readFile(dir_ / "b" / f)) << f;
  }
}

// Without a display the show is recorded instead; without a terminal and
// without --keys nobody can answer its dialog, so it does not start: one
// line says how to give the answers, and nothing is left behind.
TEST_F(ProgramTest, WithNobodyToAnswerTheDialogItSaysHowAndLeavesNothing) {
  // This is a second env command rather than a list of settings. run() places it behind its own
  // env, which then starts this one, and this one starts the program.
  const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER";
  const std::string record = "'" + (dir_ / "rec").string() + "'";
  // The empty entry tests the fallback that records for want of a display; the others ask for an
  // output folder by name. The checks below look for both the named folder and the default
  // vorkel-show.
  const std::string args[] = {"", "--record " + record, "--trace " + record};
  for (const std::string& a : args) {
    SCOPED_TRACE(a.empty() ? "the recording fallback" : a);
    const RunResult r = run(a, noDisplay);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("--keys q"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--keys 142"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir_ / "rec"));
    EXPECT_FALSE(fs::exists(dir_ / "drive" / "vorkel-show"));
  }
}

// Without a window a run ends 75 s into the show unless --quit-after says
// otherwise: a start at or after that would record nothing, so it is a
// usage error, also where no display makes a recording of a window run.
TEST_F(ProgramTest, AStartAfterTheEndOfARunWithoutAWindowIsAUsageError) {
  const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER";
  const std::string rec = "'" + (dir_ / "rec").string() + "'";
  struct Case {
    std::string args;
    int status;
  };
  const Case cases[] = {
      {"--keys q --record " + rec + " --start-at 100", 2},
      {"--keys q --trace " + rec + " --start-at 75", 2},
      {"--keys q --start-at 100", 2},  // no display: the recording fallback
      {"--keys q --trace " + rec + " --start-at 74.5", 0},
      {"--keys q --trace " + rec + " --start-at 100 --quit-after 100.5", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    fs::remove_all(dir_ / "rec");
    const RunResult r = run(c.args, noDisplay);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 2) {
      EXPECT_NE(r.err.find("lies after the end of a run without a window, 75 s (the default --quit-after)"),
                std::string::npos)
          << r.err;
      EXPECT_TRUE(r.err.ends_with("try 'vorkel --help'\n")) << r.err;
      EXPECT_FALSE(fs::exists(dir_ / "rec"));
      EXPECT_FALSE(fs::exists(dir_ / "drive" / "vorkel-show"));
    } else {
      EXPECT_GT(fs::file_size(dir_ / "rec" / "frames.bin"), 0u) << "frames from the start on";
    }
  }
}

// A terminal without a display: the recording fallback asks in the
// terminal, and the answers 1, 4, 2 record the show with the Sound Blaster.
TEST_F(ProgramTest, InATerminalWithoutDisplayTheDialogIsAnsweredThereAndTheShowRecorded) {
  // Answered at each question, or typed ahead before the first one is
  // asked: keys waiting in the terminal count as answers either way.
  for (const bool typeAhead : {false, true}) {
    SCOPED_TRACE(typeAhead ? "typed ahead" : "answered at each question");
    // The first round leaves a recording behind, which would satisfy the second round's file
    // checks even if that round wrote nothing.
    fs::remove_all(dir_ / "drive" / "vorkel-show");
    int master = -1;
    // The child gets the new terminal as its standard input, output and error, so the program
    // finds someone to ask. The parent reads and types at the master end.
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child leaves through _exit, so it does not run the test program's exit handlers. Codes
      // 97 and 98 tell a failed chdir or exec from the program's own result.
      if (::chdir((dir_ / "drive").c_str()) != 0) ::_exit(97);
      for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "ULTRASND"}) ::unsetenv(v);
      ::setenv("VORKEL_DATA_FILE", "", 1);
      ::execl(VORKEL_BUILD_DIR "/vorkel", "vorkel", "--quit-after", "1", static_cast<char*>(nullptr));
      ::_exit(98);
    }
    std::string seen;
    // Each question is known by text near its end, so an answer goes out once the question has
    // been printed: 1 for the card, 4 for the IRQ, 2 for the last one.
    const struct {
      const char* question;
      const char* answer;
    } steps[] = {{"Q] No sound", "1"}, {"6=15", "4"}, {"etc..", "2"}};
    std::size_t step = 0;
    if (typeAhead) {
      ASSERT_EQ(::write(master, "142", 3), 3);
      // All answers are in the terminal already, so the loop below must send none; the later check
      // on step then holds as well.
      step = std::size(steps);
    }
    bool closed = false;
    // This limit is in real time, as the test has no hold on the program's virtual clock.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < until) {
      pollfd fd{master, POLLIN, 0};
      // The wait is cut to 100 ms so that the time limit is checked even while the program prints
      // nothing.
      if (::poll(&fd, 1, 100) > 0) {
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        // On Linux, reading the master end fails once the other side is closed, so an error counts
        // as the end here just as 0 does.
        if (n <= 0) {  // the program ended and closed the terminal
          closed = true;
          break;
        }
        seen.append(buffer, static_cast<std::size_t>(n));
      }
      // The search runs over everything seen so far, so a question split between two reads is
      // still found.
      if (step < std::size(steps) && seen.find(steps[step].question) != std::string::npos) {
        ASSERT_EQ(::write(master, steps[step].answer, 1), 1);
        ++step;
      }
    }
    // A program still waiting for a key when the time is up is ended, so the
    // test reports it instead of waiting with it.
    if (!closed) ::kill(child, SIGKILL);
    int status = 0;
    // The child must be waited for in either case, whether it ended by itself or was killed, or it
    // would stay behind as a zombie.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(master);
    EXPECT_EQ(step, std::size(steps)) << seen;
    // A child ended by SIGKILL did not exit normally, so a run that hung fails here and shows what
    // it had printed.
    ASSERT_TRUE(WIFEXITED(status)) << seen;
    EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
    EXPECT_NE(seen.find("recording the show into vorkel-show/"), std::string::npos) << seen;
    // (The terminal turns each line feed into a carriage return and one.)
    std::size_t progressLines = 0;
    // Only the text is searched for, without its line end, which the terminal changes.
    for (std::size_t at = seen.find(" Initializing player..."); at != std::string::npos;
         at = seen.find(" Initializing player...", at + 1))
      ++progressLines;
    EXPECT_EQ(progressLines, 3u) << seen;
    const fs::path rec = dir_ / "drive" / "vorkel-show";
    EXPECT_TRUE(fs::exists(rec / "video.mp4") || fs::exists(rec / "frames" / "000000.png"));
    // The Sound Blaster's own output: 8-bit mono at its DSP rate, more than
    // a second of it.
    std::error_code ec;
    // 44 is the size of a plain WAV header, and 22000 bytes of 8-bit mono are about one second at
    // 22 kHz.
    EXPECT_GT(fs::file_size(rec / "audio.wav", ec), 44u + 22000u) << ec.message();
  }
}

}  // namespace
}  // namespace vorkel
