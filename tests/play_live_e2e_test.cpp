// vorkel-play live on a terminal (a pty), with SDL's dummy sound output:
// the status line, the keys, several files, and the terminal as it was on
// every way out.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/play_fixture.h"
#include "tools/s3m/s3m_writer.h"

namespace vorkel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Four patterns at speed 6: 30.7 s.
std::vector<std::uint8_t> song(const std::string& title) {
  s3m::Module m;
  m.title = title;
  m.channelSettings[0] = s3m::leftChannel(0);
  m.samples.push_back(tools::squareSample());
  // A pattern is 64 rows of 6 ticks at 50 ticks a second, 7.68 s, so the four make 30.72 s, which
  // the status line shows as 0:30.
  m.orders = {0, 1, 2, 3};
  m.patterns.resize(4);
  for (auto& p : m.patterns)
    for (int r = 0; r < 64; r += 4) p.rows[r] = {s3m::note(0, s3m::noteByte(4, r % 12), 1)};
  return s3m::writeS3m(m);
}

// The program in a shell on a pty: `stty -a` before and after, its exit status.
class LivePlay : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("vorkel_play_live_" + std::to_string(::getpid()));
  int master = -1;
  // Greater than 0 just while there is a shell to kill and reap; expectTerminalAsBefore sets it
  // back to -1.
  pid_t child = -1;
  // Everything read from the terminal since the start. Nothing is removed from it, so saw() also
  // finds text that came earlier and then returns at once.
  std::string seen;

  LivePlay() { fs::create_directories(dir); }
  ~LivePlay() override {
    if (child > 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    if (master >= 0) ::close(master);
    fs::remove_all(dir);
  }
  std::string module(const std::string& name, const std::string& title) {
    const auto bytes = song(title);
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return (dir / name).string();
  }
  void start(const std::string& files) {
    // The shell outlives a Ctrl+C to report the status, as an interactive one does.
    run("trap : INT; stty -a > '" + (dir / "before").string() + "'; " VORKEL_BUILD_DIR "/vorkel-play " + files +
        "; echo EXIT=$?; stty -a > '" + (dir / "after").string() + "'");
  }
  // The same in a shell with job control: Ctrl+Z stops the player and gives
  // the shell the terminal, which notes its mode, uses it in its own for two
  // seconds (as an interactive shell's line editor does) and brings the
  // player back (fg).
  void startWithJobControl(const std::string& files) {
    run("set -m; stty -a > '" + (dir / "before").string() + "'; " VORKEL_BUILD_DIR "/vorkel-play " + files +
        "; echo STOPPED=$?; stty -a > '" + (dir / "during").string() +
        "'; stty icanon echo; sleep 2; echo RESUMING; fg; " + "echo EXIT=$?; stty -a > '" + (dir / "after").string() +
        "'");
  }
  void run(const std::string& script) {
    winsize size{30, 200, 0, 0};
    child = ::forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::setenv("SDL_AUDIODRIVER", "dummy", 1);
      ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(98);
    }
  }
  // Reads until `done` holds for what came so far (or a minute passes).
  bool readUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto until = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() >= until) return false;
      pollfd fd{master, POLLIN, 0};
      if (::poll(&fd, 1, 50) > 0) {
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) return done();
        seen.append(buffer, static_cast<std::size_t>(n));
      }
    }
    return true;
  }
  bool saw(const std::string& text) {
    return readUntil([&] { return seen.find(text) != std::string::npos; });
  }
  void press(const std::string& key) {
    ASSERT_EQ(::write(master, key.data(), key.size()), static_cast<ssize_t>(key.size()));
  }
  // The last status line: its elapsed seconds and the rest.
  std::string lastStatus() const {
    const std::size_t cr = seen.rfind('\r');
    return cr == std::string::npos ? seen : seen.substr(seen.rfind('\r', cr - 1) + 1);
  }
  // The elapsed seconds of the last status line (of the first one from
  // `from` on, when given).
  int elapsed(std::optional<std::size_t> from = std::nullopt) const {
    static const std::regex clock(R"(\| (\d+):(\d\d) / )");
    int seconds = -1;
    for (auto it =
             std::sregex_iterator(seen.begin() + static_cast<std::ptrdiff_t>(from.value_or(0)), seen.end(), clock);
         it != std::sregex_iterator(); ++it) {
      seconds = std::stoi((*it)[1]) * 60 + std::stoi((*it)[2]);
      if (from) break;
    }
    return seconds;
  }
  int exitStatus() {
    EXPECT_TRUE(saw("EXIT=")) << seen;
    readUntil([&] { return seen.find('\n', seen.find("EXIT=")) != std::string::npos; });
    return std::stoi(seen.substr(seen.find("EXIT=") + 5));
  }
  std::string file(const char* name) {
    std::ifstream in(dir / name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void expectTerminalAsBefore() {
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    child = -1;
    EXPECT_FALSE(file("before").empty());
    EXPECT_EQ(file("before"), file("after"));
  }
};

TEST_F(LivePlay, TheStatusLineAndTheKeysAndTheTerminalAsItWas) {
  start(module("a.s3m", "Alpha Song") + " " + module("b.s3m", "Beta Song"));
  // File, title, device, rate, position, time and the song's length.
  ASSERT_TRUE(saw("a.s3m \"Alpha Song\" | Sound Blaster Pro 22222 Hz | order 0/4 row ")) << seen;
  ASSERT_TRUE(saw(" / 0:30")) << seen;
  ASSERT_TRUE(readUntil([&] { return elapsed() >= 1; })) << seen;
  press(" ");
  ASSERT_TRUE(saw("| paused")) << seen;
  const int paused = elapsed();
  // This condition does not come true, so the call just collects output for 2.5 s. A clock still
  // running would move by at least two seconds in that time.
  readUntil([] { return false; }, std::chrono::milliseconds(2500));
  EXPECT_EQ(elapsed(), paused) << "the time went on while paused: " << lastStatus();
  press(" ");
  ASSERT_TRUE(readUntil([&] { return elapsed() > paused; })) << seen;
  // Right: the next order entry, long before the first pattern's 7.7 s are over.
  press("\x1b[C");
  ASSERT_TRUE(saw("order 1/4")) << seen;
  // Reached by playing on, entry 1 would come at 7.68 s with the clock at 7, so a lower time shows
  // that the key did it.
  EXPECT_LT(elapsed(), 7);
  press("+");
  ASSERT_TRUE(saw("amplification 56")) << seen;
  // Down: the next file.
  press("\x1b[B");
  ASSERT_TRUE(saw("b.s3m \"Beta Song\"")) << seen;
  press("q");
  EXPECT_EQ(exitStatus(), 0) << seen;
  expectTerminalAsBefore();
}

// Ctrl+Z: the shell gets the terminal as it was while the player is
// stopped; after fg the status line is back, the time goes on from where it
// stopped, and a key works at once, without Enter.
TEST_F(LivePlay, CtrlZGivesTheShellItsTerminalAndFgTheKeysBack) {
  startWithJobControl(module("a.s3m", "Alpha Song"));
  ASSERT_TRUE(readUntil([&] { return elapsed() >= 1; })) << seen;
  press("\x1a");
  ASSERT_TRUE(saw("STOPPED=148")) << seen;  // 128 + SIGTSTP
  const int stoppedAt = elapsed();
  ASSERT_TRUE(saw("RESUMING")) << seen;
  EXPECT_EQ(file("during"), file("before")) << "the shell got the terminal in the player's mode";
  const std::size_t resumed = seen.find("RESUMING");
  ASSERT_TRUE(readUntil([&] { return elapsed(resumed) >= 0; })) << "no status line after fg: " << seen;
  EXPECT_LE(elapsed(resumed), stoppedAt + 1) << "the time stopped went on: " << seen.substr(resumed);
  press("q");
  ASSERT_TRUE(readUntil([&] { return seen.find("EXIT=") != std::string::npos; }, std::chrono::seconds(5)))
      << "q did nothing after fg: " << seen.substr(resumed);
  EXPECT_EQ(exitStatus(), 0) << seen;
  expectTerminalAsBefore();
}

TEST_F(LivePlay, CtrlCEndsWith130AndTheTerminalAsItWas) {
  start(module("a.s3m", "Alpha Song"));
  ASSERT_TRUE(saw("Alpha Song")) << seen;
  press("\x03");
  // 130 is 128 plus 2, the number of SIGINT, as shells report it.
  EXPECT_EQ(exitStatus(), 130) << seen;
  expectTerminalAsBefore();
}

TEST_F(LivePlay, AFileThatCannotBePlayedIsNamedAndTheNextPlaysAndTheStatusSaysSo) {
  start((dir / "missing.s3m").string() + " " + module("a.s3m", "Alpha Song") + " " + module("b.s3m", "Beta Song"));
  ASSERT_TRUE(saw("cannot read")) << seen;
  ASSERT_TRUE(saw("Alpha Song")) << seen;
  press("\x1b");  // a lone Esc quits, the second file unplayed
  // The missing first file still decides the status, though a later one played and the user quit.
  EXPECT_EQ(exitStatus(), 1) << seen;
  EXPECT_EQ(seen.find("Beta Song"), std::string::npos) << seen;
  expectTerminalAsBefore();
}

struct ProgramRun {
  int status = -1;
  std::string out, err;
};
ProgramRun runWithoutSound(const fs::path& dir, const std::string& args) {
  const fs::path out = dir / "out.txt", err = dir / "err.txt";
  // A driver name SDL does not know makes its sound output fail to open. Standard input is
  // /dev/null, so there is no terminal for keys either.
  const std::string command = "SDL_AUDIODRIVER=no-such-driver " VORKEL_BUILD_DIR "/vorkel-play " + args + " >'" +
                              out.string() + "' 2>'" + err.string() + "' </dev/null";
  ProgramRun r;
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not the exit code; -1 stands for a program ended by a
  // signal.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  auto read = [](const fs::path& p) {
    std::ifstream in(p);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  };
  r.out = read(out);
  r.err = read(err);
  return r;
}

TEST_F(LivePlay, WithoutASoundDeviceLivePlayingSaysSoInOneLineAndRenderingNeedsNone) {
  const std::string a = module("a.s3m", "Alpha Song"), b = module("b.s3m", "Beta Song");
  const ProgramRun live = runWithoutSound(dir, a + " " + b);
  EXPECT_EQ(live.status, 1);
  EXPECT_EQ(live.out, "");
  // rfind from position 0 asks whether the text begins with these words.
  EXPECT_EQ(live.err.rfind("vorkel-play: no sound device", 0), 0u) << live.err;
  // Two files are given, yet the line comes once and not once for each.
  EXPECT_EQ(std::count(live.err.begin(), live.err.end(), '\n'), 1) << live.err;
  const ProgramRun render = runWithoutSound(dir, a + " --out '" + (dir / "a.flac").string() + "'");
  // The same unusable driver is set for this run, so success shows that rendering does without
  // sound output.
  EXPECT_EQ(render.status, 0) << render.err;
  EXPECT_EQ(render.err, "");
  EXPECT_TRUE(fs::exists(dir / "a.flac"));
}

}  // namespace
}  // namespace vorkel
