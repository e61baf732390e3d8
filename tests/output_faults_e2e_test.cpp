// The real programs under faults: a broken or hung ffmpeg, a failing mux,
// signals during a recording or a render, a full disk (a file-size limit),
// planted links, FIFOs and folders where files are expected, closed and
// broken standard output. Every output ends up whole or not there, an
// earlier file stays as it was, and every failure is said and exits 1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/data_fixture.h"
#include "tests/show_fixture.h"

namespace vorkel {
namespace {

namespace fs = std::filesystem;
using testing::probe;
using testing::readFile;

struct Outcome {
  int status = -1;  // exit status, or -signal
  std::string out, err;
};

// How the child's standard output is set up.
enum class Stdout { kFile, kClosed, kBrokenPipe };

struct Spawn {
  std::vector<std::string> args;
  fs::path cwd;
  std::vector<std::string> env;  // NAME=value, or NAME alone to remove it
  Stdout out = Stdout::kFile;
  rlim_t fileSizeLimit = RLIM_INFINITY;
};

class FaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vorkel-faults-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "drive");
    fs::create_directories(dir_ / "bin");
    vorkel::testing::writeFixtureDataFile(dir_ / "drive" / "vorkel.dll");
    haveFfmpeg_ = vorkel::testing::haveProgram("ffmpeg") && vorkel::testing::haveProgram("ffprobe");
  }
  void TearDown() override { fs::remove_all(dir_); }

  pid_t start(const Spawn& s) {
    const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
    int broken[2] = {-1, -1};
    if (s.out == Stdout::kBrokenPipe && ::pipe(broken) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid != 0) {
      if (broken[0] >= 0) {
        ::close(broken[0]);
        ::close(broken[1]);
      }
      return pid;
    }
    if (::chdir((s.cwd.empty() ? dir_ / "drive" : s.cwd).c_str()) != 0) ::_exit(97);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
    switch (s.out) {
      case Stdout::kFile: ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO); break;
      case Stdout::kClosed: ::close(STDOUT_FILENO); break;
      case Stdout::kBrokenPipe:
        ::close(broken[0]);  // nobody reads: every write meets a closed pipe
        ::dup2(broken[1], STDOUT_FILENO);
        break;
    }
    for (int fd = 3; fd < 256; ++fd) ::close(fd);
    ::signal(SIGPIPE, SIG_DFL);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("ULTRASND");
    ::setenv("VORKEL_DATA_FILE", "", 1);
    for (const std::string& e : s.env) {
      const std::size_t eq = e.find('=');
      if (eq == std::string::npos)
        ::unsetenv(e.c_str());
      else
        ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    if (s.fileSizeLimit != RLIM_INFINITY) {
      rlimit limit{s.fileSizeLimit, s.fileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv;
    for (const std::string& a : s.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(98);
  }
  Outcome wait(pid_t pid) {
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw), readFile(dir_ / "stdout"), readFile(dir_ / "stderr")};
  }
  Outcome run(const Spawn& s) { return wait(start(s)); }
  // Waits at most `limit`; a run still going then is killed, so that the
  // test reports it instead of waiting with it (status -SIGKILL).
  Outcome waitAtMost(pid_t pid, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    int raw = 0;
    while (::waitpid(pid, &raw, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= until) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &raw, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw), readFile(dir_ / "stdout"), readFile(dir_ / "stderr")};
  }

  static std::vector<std::string> vorkel(std::vector<std::string> args) {
    args.insert(args.begin(), VORKEL_BUILD_DIR "/vorkel");
    return args;
  }
  static std::vector<std::string> play(std::vector<std::string> args) {
    args.insert(args.begin(), VORKEL_BUILD_DIR "/vorkel-play");
    return args;
  }
  static std::vector<std::string> data(std::vector<std::string> args) {
    args.insert(args.begin(), VORKEL_BUILD_DIR "/vorkel-data");
    return args;
  }
  // The ffmpeg installed here.
  static std::string realFfmpeg() {
    std::string real = vorkel::testing::runCommand("command -v ffmpeg").out;
    real.erase(real.find_last_not_of('\n') + 1);
    return real;
  }
  // A process that has not ended (a zombie has).
  static bool alive(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t state = stat.rfind(") ");
    return state != std::string::npos && stat.compare(state + 2, 1, "Z") != 0;
  }
  // A stand-in ffmpeg on a PATH of its own (the shell's tools stay found).
  std::string fakeFfmpeg(const std::string& script) {
    std::ofstream(dir_ / "bin" / "ffmpeg") << "#!/bin/sh\n" << script << "\n";
    fs::permissions(dir_ / "bin" / "ffmpeg", fs::perms::owner_all);
    return "PATH=" + (dir_ / "bin").string() + ":/usr/bin:/bin";
  }
  // An earlier recording in `rec`, each file of it "earlier": the video,
  // the sound and 1000 frames.
  void plantEarlierRecording(const fs::path& rec) {
    fs::create_directories(rec / "frames");
    put(rec / "video.mp4", "earlier");
    put(rec / "audio.wav", "earlier");
    for (int i = 0; i < 1000; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%06d.png", i);
      put(rec / "frames" / name, "earlier");
    }
  }
  // Whether the run has made frame `n` yet, wherever it keeps its frames.
  static bool newFrameMade(const fs::path& rec, int n) {
    char name[16];
    std::snprintf(name, sizeof name, "%06d.png", n);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(rec, ec))
      if (e.is_directory() && fs::exists(e.path() / name) && readFile(e.path() / name) != "earlier") return true;
    return false;
  }
  // Every file under a folder, hidden ones too, and what it holds.
  static std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> all;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
      all[fs::relative(e.path(), folder).string()] = e.is_regular_file() ? readFile(e.path()) : "(folder)";
    return all;
  }
  // The names whose contents differ between two such listings, or that
  // only one has: "" when they are the same.
  static std::string differences(const std::map<std::string, std::string>& a,
                                 const std::map<std::string, std::string>& b) {
    std::string said;
    for (const auto& [name, bytes] : a)
      if (!b.contains(name))
        said += name + " (only in the first) ";
      else if (b.at(name) != bytes)
        said += name + " (" + std::to_string(bytes.size()) + " against " + std::to_string(b.at(name).size()) +
                " bytes) ";
    for (const auto& [name, bytes] : b)
      if (!a.contains(name)) said += name + " (only in the second) ";
    return said;
  }
  // Names starting with a dot: temporary files left behind.
  static std::vector<std::string> hidden(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
      if (e.path().filename().string().front() == '.') names.push_back(e.path().filename().string());
    return names;
  }
  void waitUntil(const std::function<bool()>& ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!ready() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

  fs::path dir_;
  bool haveFfmpeg_ = false;
};

// A WAV whose header sizes agree with the file: RIFF size, data size, pad.
void expectWholeWav(const fs::path& path) {
  const std::string wav = readFile(path);
  ASSERT_GE(wav.size(), 44u) << path;
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(wav[at]) | static_cast<std::uint8_t>(wav[at + 1]) << 8 |
                                      static_cast<std::uint8_t>(wav[at + 2]) << 16 |
                                      static_cast<std::uint32_t>(static_cast<std::uint8_t>(wav[at + 3])) << 24);
  };
  EXPECT_EQ(wav.substr(0, 4), "RIFF") << path;
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ") << path;
  const std::uint32_t data = u32(40);
  EXPECT_GT(data, 0u) << path;
  EXPECT_EQ(wav.size(), 44u + data + (data & 1)) << path;
  EXPECT_EQ(u32(4) + 8, wav.size()) << path;
}

// Every line on standard error is the program's own: nothing of what
// ffmpeg writes reaches the terminal.
void expectOnlyOurLines(const std::string& err, const std::string& context) {
  std::size_t start = 0;
  while (start < err.size()) {
    const std::size_t end = std::min(err.find('\n', start), err.size());
    const std::string line = err.substr(start, end - start);
    EXPECT_EQ(line.rfind("vorkel: ", 0), 0u) << context << ": a line not ours: " << line;
    start = end + 1;
  }
}

std::uint64_t frameOf(const std::string& err) {
  const std::size_t at = err.find("(frame ");
  return at == std::string::npos ? ~0ull : std::stoull(err.substr(at + 7));
}

TEST_F(FaultsTest, AnEncoderThatFailsIsReportedAndLeavesNoVideo) {
  struct Case {
    const char* name;
    const char* script;
    const char* said;
  };
  const Case cases[] = {
      {"broken install", "exit 127", "ffmpeg ended with status 127"},
      {"ends at once with 0", "exit 0", "ffmpeg stopped taking frames"},
      {"takes all, writes nothing", "cat >/dev/null", "ffmpeg wrote nothing after taking"},
      {"takes all, writes garbage, ends with 0",
       "for a in \"$@\"; do last=$a; done; cat >/dev/null; echo garbage >\"$last\"",
       "ffmpeg wrote a broken MP4 file (it does not begin with an ftyp box) after taking"},
      // ffmpeg's own words stay off the terminal; the last that names a
      // cause is said in ours.
      {"says why in its own words",
       "head -c 100000 >/dev/null\n"
       "echo '[mp4 @ 0x55d0c2a8e040] av_interleaved_write_frame(): No space left on device' >&2\n"
       "echo '    Last message repeated 4 times' >&2\n"
       "echo 'Error writing trailer of out.mp4: No space left on device' >&2\n"
       "printf 'Conversion failed!\\r\\n\\n' >&2\n"
       "exit 1",
       "ffmpeg ended with status 1 (Error writing trailer of out.mp4: No space left on device) after taking"},
  };
  for (const Case& c : cases) {
    const fs::path rec = dir_ / c.name;
    const Outcome r = run(
        {vorkel({"--keys", "342", "--record", rec.string(), "--quit-after", "2"}), {}, {fakeFfmpeg(c.script)}});
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.name << ": " << r.err;
    expectOnlyOurLines(r.err, c.name);
    EXPECT_NE(r.err.find(": no video"), std::string::npos) << c.name << ": " << r.err;
    // The cause once, then what it means.
    EXPECT_EQ(r.err.find("no video"), r.err.rfind("no video")) << c.name << ": " << r.err;
    EXPECT_FALSE(fs::exists(rec / "video.mp4")) << c.name;
    EXPECT_EQ(hidden(rec), std::vector<std::string>{}) << c.name;
  }
}

// An ffmpeg that hangs, wherever it hangs (an encoder that never reads, the
// sound step, the mux: the last two read no pipe): the recording does not
// wait for it, one signal ends the run within seconds with what was made
// kept whole, a second one at once, and no ffmpeg outlives it.
TEST_F(FaultsTest, AHungFfmpegDoesNotHoldTheRecording) {
  struct Case {
    const char* name;
    const char* keys;
    const char* hangsOn;  // an argument of the step that hangs
    std::vector<int> signals;
    const char* said;  // nullptr: the last signal ends the run before it says anything
  };
  const Case cases[] = {
      {"an encoder that never reads", "342", "pipe:0", {SIGTERM}, "ffmpeg took no frames when the run was stopped"},
      {"the sound step", "342", "aac", {SIGTERM}, "the sound could not be put beside the frames"},
      {"the mux", "342", "1:a:0", {SIGTERM}, "the sound could not be put beside the frames"},
      {"the join of a video without sound", "q", "copy", {SIGTERM}, "ffmpeg did nothing for 2.0 s after the stop"},
      {"the sound step, two signals", "342", "aac", {SIGTERM, SIGTERM}, nullptr},
      // Killed where no handler runs: the kernel ends ffmpeg with it.
      {"the sound step, vorkel killed", "342", "aac", {SIGKILL}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool hangsAtOnce = std::string(c.hangsOn) == "pipe:0";
    if (!hangsAtOnce && !haveFfmpeg_) continue;  // the other steps are the real ffmpeg's
    const fs::path rec = dir_ / c.name, hung = dir_ / "hung";
    fs::remove(hung);
    const std::string path = fakeFfmpeg("for a in \"$@\"; do [ \"$a\" = " + std::string(c.hangsOn) +
                                        " ] && { echo $$ >>'" + hung.string() + "'; exec sleep 600; }; done\n" +
                                        (hangsAtOnce ? "exit 1" : "exec " + realFfmpeg() + " \"$@\""));
    const pid_t pid = start({vorkel({"--keys", c.keys, "--record", rec.string(), "--quit-after", "5"}), {}, {path}});
    waitUntil([&] { return fs::exists(hung); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (std::size_t i = 0; i < c.signals.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));  // two, not one pending
      ::kill(pid, c.signals[i]);
    }
    const auto asked = std::chrono::steady_clock::now();
    const Outcome r = waitAtMost(pid, std::chrono::seconds(30));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10)) << r.err;
    std::istringstream pids(readFile(hung));
    for (pid_t hanging = 0; pids >> hanging;) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (alive(hanging) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_FALSE(alive(hanging)) << "ffmpeg " << hanging << " outlived vorkel";
    }
    if (c.signals.back() == SIGKILL) continue;  // nothing of ours ran to clear up
    EXPECT_EQ(hidden(rec), std::vector<std::string>{}) << r.err;
    if (!c.said) {
      EXPECT_EQ(r.status, -c.signals.back()) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 143) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    if (fs::exists(rec / "video.mp4")) {
      EXPECT_EQ(probe(rec / "video.mp4", "stream=codec_name", ""), "h264");
    }
    if (!hangsAtOnce && std::string(c.keys) != "q") expectWholeWav(rec / "audio.wav");
  }
}

// The real ffmpeg on a full disk (here: a file-size limit, which it meets
// as "File too large"): the recording fails with the cause in our words,
// the file by its own name, and nothing of ffmpeg's own text on the
// terminal.
TEST_F(FaultsTest, AFullDiskIsSaidInOurWordsWithoutFfmpegsOwn) {
  if (!haveFfmpeg_) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
  const fs::path rec = dir_ / "r";
  Spawn s{vorkel({"--keys", "q", "--record", rec.string(), "--quit-after", "5"}), {}, {}};
  s.fileSizeLimit = 200 * 1024;
  const Outcome r = run(s);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("vorkel: ffmpeg ended with status 1 ("), std::string::npos) << r.err;
  EXPECT_NE(r.err.find((rec / "video.mp4").string() + ": File too large) after taking"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(": no video"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("/.video.mp4."), std::string::npos) << "a temporary name: " << r.err;
  expectOnlyOurLines(r.err, "full disk");
  EXPECT_FALSE(fs::exists(rec / "video.mp4"));
  EXPECT_EQ(hidden(rec), std::vector<std::string>{});
}

// The mux fails (here: a stand-in that refuses it), or says it made a video
// but wrote something else: the frames alone are kept as the video, whole,
// and the failure is said. A join of the frames that writes something else
// leaves no video.
TEST_F(FaultsTest, AFailedMuxKeepsTheFramesAsAWholeVideo) {
  if (!haveFfmpeg_) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
  struct Case {
    const char* name;
    const char* keys;
    const char* step;  // an argument of the step that goes wrong
    const char* does;  // what it does instead ($last: its output file)
    const char* said;
    bool framesKept;
  };
  const Case cases[] = {
      {"the mux refuses", "342", "copy", "echo 'no room for the mux' >&2; exit 1", "no room for the mux", true},
      {"the mux writes garbage", "342", "1:a:0", "echo garbage >\"$last\"; exit 0", "ffmpeg wrote a broken MP4 file",
       true},
      {"the sound step writes garbage", "342", "aac", "echo garbage >\"$last\"; exit 0",
       "ffmpeg wrote a broken MP4 file", true},
      {"the join writes garbage", "q", "copy", "head -c 5000 /dev/urandom >\"$last\"; exit 0",
       "ffmpeg wrote a broken MP4 file", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path rec = dir_ / c.name;
    const std::string path = fakeFfmpeg(
        "for a in \"$@\"; do last=$a; done\nfor a in \"$@\"; do [ \"$a\" = " + std::string(c.step) + " ] && { " +
        c.does + "; }; done\nexec " + realFfmpeg() + " \"$@\"");
    const Outcome r = run({vorkel({"--keys", c.keys, "--record", rec.string(), "--quit-after", "1"}), {}, {path}});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    if (c.framesKept) {
      EXPECT_NE(r.err.find("the sound could not be put beside the frames"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("holds the frames without sound"), std::string::npos) << r.err;
      EXPECT_EQ(probe(rec / "video.mp4", "stream=codec_name", ""), "h264");
      expectWholeWav(rec / "audio.wav");
    } else {
      EXPECT_NE(r.err.find(": no video"), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(rec / "video.mp4"));
    }
    EXPECT_EQ(hidden(rec), std::vector<std::string>{});
  }
}

// A signal at a known frame (here: once 30 PNG frames are made) ends the
// recording at a frame boundary as a shorter whole one, and says so; the
// earlier recording in the folder is gone, none of its frames left among
// the new ones. The signals that only end a process (their default action)
// end it at once, leave no temporary file behind, and the earlier
// recording as it was.
TEST_F(FaultsTest, ASignalEndsARecordingAsAShorterWholeOne) {
  struct Case {
    int sig;
    int status;
    const char* name;
  };
  const Case cases[] = {{SIGINT, 130, "SIGINT"},
                        {SIGTERM, 143, "SIGTERM"},
                        {SIGHUP, 129, "SIGHUP"},
                        {SIGUSR1, -SIGUSR1, "SIGUSR1"},
                        {SIGALRM, -SIGALRM, "SIGALRM"}};
  for (const Case& c : cases) {
    const fs::path rec = dir_ / c.name;
    plantEarlierRecording(rec);
    const auto earlier = contents(rec);
    const pid_t pid = start(
        {vorkel({"--keys", "342", "--record", rec.string(), "--quit-after", "60"}), {}, {"PATH=/nonexistent"}});
    waitUntil([&] { return newFrameMade(rec, 30); });
    ::kill(pid, c.sig);
    const Outcome r = wait(pid);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    EXPECT_EQ(hidden(rec), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(hidden(rec / "frames"), std::vector<std::string>{}) << c.name;
    if (c.status < 0) {
      EXPECT_EQ(differences(contents(rec), earlier), "") << c.name << ": the earlier recording changed";
      continue;
    }
    EXPECT_NE(r.err.find(std::string("stopped by ") + c.name), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("holds frames/"), std::string::npos) << r.err;
    // Every frame up to the one it stopped at is there, each a whole PNG.
    const std::uint64_t last = frameOf(r.err);
    ASSERT_NE(last, ~0ull) << r.err;
    std::size_t pngs = 0, broken = 0;
    for (const auto& e : fs::directory_iterator(rec / "frames")) {
      ++pngs;
      broken += !vorkel::testing::readPng(e.path());
    }
    EXPECT_EQ(pngs, last + 1) << c.name;
    EXPECT_EQ(broken, 0u) << c.name;
    expectWholeWav(rec / "audio.wav");
    EXPECT_FALSE(fs::exists(rec / "video.mp4")) << c.name << ": the earlier recording's";
  }
}

// A recording owns its folder's video.mp4, audio.wav and frames/: into a
// folder that holds an earlier recording it leaves what a recording into an
// empty folder leaves, nothing of the earlier one beside it; a run that
// makes nothing leaves the earlier one as it was.
TEST_F(FaultsTest, ARecordingIntoAUsedFolderReplacesTheEarlierOne) {
  struct Run {
    const char* keys;
    const char* seconds;
    const char* ffmpeg;  // "real", "none", or a stand-in's script
  };
  struct Case {
    const char* name;
    Run first, second;
    int status;
    bool earlierKept;
  };
  const Case cases[] = {
      {"frames, then fewer frames", {"342", "10", "none"}, {"342", "2", "none"}, 0, false},
      {"a video with sound, then one without", {"342", "2", "real"}, {"q", "2", "real"}, 0, false},
      {"a video, then frames", {"342", "2", "real"}, {"342", "2", "none"}, 0, false},
      {"frames, then a video", {"342", "2", "none"}, {"q", "2", "real"}, 0, false},
      // No sound, and an encoder that fails: nothing of the run is left.
      {"frames, then a run that makes nothing", {"342", "2", "none"}, {"q", "2", "exit 127"}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if ((std::string(c.first.ffmpeg) == "real" || std::string(c.second.ffmpeg) == "real") && !haveFfmpeg_) continue;
    auto record = [&](const Run& run, const fs::path& rec) {
      const std::string ffmpeg = run.ffmpeg;
      const std::string path = ffmpeg == "none" ? "PATH=/nonexistent" : ffmpeg == "real" ? "" : fakeFfmpeg(ffmpeg);
      return this->run(
          {vorkel({"--keys", run.keys, "--record", rec.string(), "--quit-after", run.seconds}), {}, {path}});
    };
    const fs::path used = dir_ / "used", fresh = dir_ / "fresh";
    fs::remove_all(used);
    fs::remove_all(fresh);
    ASSERT_EQ(record(c.first, used).status, 0);
    const auto before = contents(used);
    const Outcome r = record(c.second, used);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.earlierKept) {
      EXPECT_EQ(differences(contents(used), before), "") << r.err;
      continue;
    }
    ASSERT_EQ(record(c.second, fresh).status, c.status);
    EXPECT_EQ(differences(contents(used), contents(fresh)), "") << r.err;
  }
}

// A frames/ folder that holds more than frames is not a recording's to
// replace: the run is refused before it starts, and nothing is touched.
TEST_F(FaultsTest, AFramesFolderOfOtherFilesIsNotReplaced) {
  const fs::path rec = dir_ / "r";
  fs::create_directories(rec / "frames");
  put(rec / "frames" / "000000.png", "earlier");
  put(rec / "frames" / "notes.txt", "mine");
  put(rec / "audio.wav", "earlier");
  const auto before = contents(rec);
  const Outcome r = run(
      {vorkel({"--keys", "342", "--record", rec.string(), "--quit-after", "1"}), {}, {"PATH=/nonexistent"}});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("will not replace " + (rec / "frames").string() +
                       ": it holds notes.txt, which is not a frame of a recording: no recording made"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(differences(contents(rec), before), "");
}

TEST_F(FaultsTest, ASignalDuringAVideoRecordingLeavesTheVideoMuxed) {
  if (!haveFfmpeg_) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
  const fs::path rec = dir_ / "r";
  const pid_t pid = start({vorkel({"--keys", "342", "--record", rec.string(), "--quit-after", "60"}), {}, {}});
  // Once the encoder has written some of the video.
  waitUntil([&] {
    for (const std::string& n : hidden(rec))
      if (std::error_code ec; fs::file_size(rec / n, ec) > 100000) return true;
    return false;
  });
  ::kill(pid, SIGINT);
  const Outcome r = wait(pid);
  EXPECT_EQ(r.status, 130) << r.err;
  ASSERT_TRUE(fs::exists(rec / "video.mp4")) << r.err;
  const std::uint64_t last = frameOf(r.err);
  ASSERT_NE(last, ~0ull) << r.err;
  // Every frame up to the one it stopped at: the video lasts their slots.
  EXPECT_NEAR(std::stod(probe(rec / "video.mp4", "format=duration", "")), static_cast<double>(last + 1) / 70, 0.02);
  EXPECT_EQ(probe(rec / "video.mp4", "stream=codec_name", "a:0"), "aac");
  expectWholeWav(rec / "audio.wav");
  EXPECT_EQ(hidden(rec), std::vector<std::string>{});
}

// A stop signal ends a render with what it made, whole; a signal that only
// ends the process leaves no file and no temporary one.
TEST_F(FaultsTest, ASignalEndsARenderWithAWholeWav) {
  const fs::path module = dir_ / "m.s3m", wav = dir_ / "out.wav";
  const std::vector<std::uint8_t> bytes = vorkel::testing::fixtureModule();
  std::ofstream(module, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  for (const int sig : {SIGTERM, SIGUSR1, SIGALRM}) {
    fs::remove(wav);
    const pid_t pid = start({play({module.string(), "--seconds", "86400", "--wav", wav.string()}), {}, {}});
    waitUntil([&] {
      for (const std::string& n : hidden(dir_))
        if (std::error_code ec; fs::file_size(dir_ / n, ec) > 1000000) return true;
      return false;
    });
    ::kill(pid, sig);
    const Outcome r = wait(pid);
    EXPECT_EQ(hidden(dir_), std::vector<std::string>{}) << strsignal(sig);
    if (sig != SIGTERM) {
      EXPECT_EQ(r.status, -sig) << r.err;
      EXPECT_FALSE(fs::exists(wav)) << strsignal(sig);
      continue;
    }
    EXPECT_EQ(r.status, 143) << r.err;
    EXPECT_NE(r.err.find("stopped by SIGTERM after"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(wav.string() + " holds what was rendered until then"), std::string::npos) << r.err;
    expectWholeWav(wav);
  }
}

TEST_F(FaultsTest, APlayerRenderThatCannotBeWrittenFailsAndKeepsTheEarlierFile) {
  const fs::path module = dir_ / "m.s3m", wav = dir_ / "out.wav";
  std::vector<std::uint8_t> bytes = vorkel::testing::fixtureModule();
  std::ofstream(module, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The instrument pointers run past the end of this one.
  const fs::path cut = dir_ / "cut.s3m";
  std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 0x61);
  put(wav, "earlier");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    rlim_t limit;
    std::string said;
  };
  const Case cases[] = {
      {"full device",
       {module.string(), "--wav", "/dev/full"},
       RLIM_INFINITY,
       "will not write /dev/full: it is a character device, not a regular file"},
      {"full disk",
       {module.string(), "--wav", wav.string()},
       100000,
       "cannot write " + wav.string() + ": File too large"},
      {"order outside the list",
       {module.string(), "--order", "200", "--wav", wav.string()},
       RLIM_INFINITY,
       "order 200 lies outside the order list"},
      {"unloadable module",
       {cut.string(), "--wav", wav.string()},
       RLIM_INFINITY,
       "cannot be played: its order list and instrument pointers run past the end of the file (they end at byte 100, "
       "the file has 97)"},
      {"a folder as the module",
       {dir_.string(), "--wav", wav.string()},
       RLIM_INFINITY,
       "cannot read " + dir_.string() + ": it is a directory, not a regular file"},
  };
  for (const Case& c : cases) {
    Spawn s{play(c.args), {}, {}};
    s.fileSizeLimit = c.limit;
    const Outcome r = run(s);
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(readFile(wav), "earlier") << c.name;
    EXPECT_EQ(hidden(dir_), std::vector<std::string>{}) << c.name;
  }
}

TEST_F(FaultsTest, PlantedLinksAndDevicesAreNeverWrittenThrough) {
  const fs::path outside = dir_ / "outside";
  put(outside, "secret");
  const fs::path unpacked = dir_ / "u";
  const std::string dll = (dir_ / "drive" / "vorkel.dll").string();
  fs::create_directories(unpacked);
  // Links at the names a writer might use for its temporary files, and a
  // file of the user's own at another such name.
  fs::create_symlink(outside, unpacked / "MapA.png.tmp");
  fs::create_symlink(outside, dir_ / "built.tmp");
  put(dir_ / "icon.png.tmp", "mine");
  Outcome r = run({data({"unpack", dll, unpacked.string()}), {}, {}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(vorkel::testing::readPng(unpacked / "MapA.png"));
  r = run({data({"build", (dir_ / "built").string()}), {}, {}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GT(fs::file_size(dir_ / "built"), 1000000u);
  r = run({data({"icon", dll, (dir_ / "icon.png").string(), "--size", "16"}), {}, {}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(vorkel::testing::readPng(dir_ / "icon.png"));
  EXPECT_EQ(readFile(dir_ / "icon.png.tmp"), "mine");
  EXPECT_TRUE(readFile(outside) == "secret") << "the file behind the link was written";
  EXPECT_EQ(hidden(dir_), std::vector<std::string>{});

  // A link, a device node or a FIFO at the name itself is refused and
  // stays. The device node is our own (like /dev/full; a FIFO where we may
  // not make one), so that a faulty build cannot replace the system's.
  fs::remove(unpacked / "MapB.png");
  fs::create_symlink(outside, unpacked / "MapB.png");
  fs::create_symlink(outside, dir_ / "link.png");
  ASSERT_EQ(::mkfifo((dir_ / "fifo.png").c_str(), 0600), 0);
  const fs::path device = dir_ / "full";
  const bool node = ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
  if (!node) {
    ASSERT_EQ(::mkfifo(device.c_str(), 0600), 0);
  }
  const std::string deviceKind = node ? "a character device" : "a FIFO";
  struct Case {
    std::vector<std::string> args;
    fs::path target;
    std::string kind;
  };
  const Case cases[] = {
      {{"unpack", dll, unpacked.string()}, unpacked / "MapB.png", "a symbolic link"},
      {{"build", device.string()}, device, deviceKind},
      {{"icon", dll, device.string()}, device, deviceKind},
      {{"icon", dll, (dir_ / "link.png").string()}, dir_ / "link.png", "a symbolic link"},
      {{"icon", dll, (dir_ / "fifo.png").string()}, dir_ / "fifo.png", "a FIFO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " to " + c.target.string());
    struct stat before {};
    ASSERT_EQ(::lstat(c.target.c_str(), &before), 0);
    r = run({data(c.args), {}, {}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("will not write " + c.target.string() + ": it is " + c.kind), std::string::npos) << r.err;
    struct stat after {};
    ASSERT_EQ(::lstat(c.target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
  EXPECT_TRUE(readFile(outside) == "secret") << "the file behind the link was written";
  EXPECT_EQ(hidden(dir_), std::vector<std::string>{});

  // A recording with links at its file names.
  const fs::path rec = dir_ / "r";
  fs::create_directories(rec);
  fs::create_symlink(outside, rec / ".video-frames.mp4");
  fs::create_symlink(outside, rec / "audio.wav");
  r = run({vorkel({"--keys", "342", "--record", rec.string(), "--quit-after", "1"}), {}, {}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("will not write " + (rec / "audio.wav").string() + ": it is a symbolic link"), std::string::npos)
      << r.err;
  EXPECT_TRUE(readFile(outside) == "secret") << "the file behind the link was written";
  EXPECT_TRUE(fs::is_symlink(rec / "audio.wav"));
}

TEST_F(FaultsTest, ADataFileBuildThatCannotBeWrittenKeepsTheEarlierFile) {
  const fs::path out = dir_ / "out.dll";
  put(out, "earlier");
  Spawn s{data({"build", out.string()}), {}, {}};
  s.fileSizeLimit = 100000;
  const Outcome r = run(s);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vorkel-data: cannot write " + out.string() + ": File too large\n");
  EXPECT_EQ(readFile(out), "earlier");
  EXPECT_EQ(hidden(dir_), std::vector<std::string>{});
}

TEST_F(FaultsTest, DataToolInputsMustBeRegularFilesOfASaneSize) {
  const fs::path sparse = dir_ / "huge.dll";
  std::ofstream(sparse).close();
  fs::resize_file(sparse, 4ull << 30);  // no blocks on the disk; reading it whole would take 4 GB
  Outcome r = run({data({"check", sparse.string()}), {}, {}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(sparse.string() + " is too large: 4294967296 bytes"), std::string::npos) << r.err;
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  r = run({data({"check", (dir_ / "fifo").string()}), {}, {}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("it is a FIFO, not a regular file"), std::string::npos) << r.err;
}

// A trace is one whole: when frames.bin meets the limit, the run ends
// there and says why, and none of the three files is left.
TEST_F(FaultsTest, ATraceThatCannotBeWrittenEndsTheRunAndLeavesNoneOfItsFiles) {
  const fs::path trace = dir_ / "t";
  Spawn s{vorkel({"--keys", "q", "--trace", trace.string(), "--quit-after", "60"}), {}, {}};
  s.fileSizeLimit = 2000000;
  const Outcome r = run(s);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("cannot write " + (trace / "frames.bin").string() + ": File too large (so no trace is left)"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::is_empty(trace));
}

TEST_F(FaultsTest, ClosedOrBrokenStandardOutputDoesNotSpoilTheTrace) {
  for (Stdout out : {Stdout::kClosed, Stdout::kBrokenPipe}) {
    const fs::path trace = dir_ / (out == Stdout::kClosed ? "closed" : "broken");
    Spawn s{vorkel({"--keys", "q", "--trace", trace.string(), "--quit-after", "1"}), {}, {}};
    s.out = out;
    const Outcome r = run(s);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string jsonl = readFile(trace / "frames.jsonl");
    const auto frames = static_cast<std::uintmax_t>(std::count(jsonl.begin(), jsonl.end(), '\n'));
    EXPECT_GT(frames, 60u) << r.err;
    EXPECT_EQ(fs::file_size(trace / "frames.bin"), frames * 64000) << "nothing but frames in frames.bin";
    EXPECT_EQ(fs::file_size(trace / "palettes.bin"), frames * 768);
  }
}

}  // namespace
}  // namespace vorkel
