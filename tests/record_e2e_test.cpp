// `vorkel --record`: the real program, headless, and what it leaves in the
// folder: the video with the card's sound, the WAV, PNG frames and the
// ffmpeg command without ffmpeg, the progress bar on a terminal, and the
// recording a run without a display makes instead of a window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "tests/data_fixture.h"
#include "tests/show_fixture.h"

namespace vorkel {
namespace {

namespace fs = std::filesystem;
using testing::probe;
using testing::readFile;
using testing::shellQuote;

const std::string kDialogNoSound =
    "\r\n Ding ding bramwip ding.\r\nWhat soundcard do you have?\r\n1] Sound Blaster\r\n2] Gravis "
    "Ultrasound\r\n3] Sound Blaster Pro\r\nQ] No sound\r\n Initializing player...\r\n Initializing "
    "player...\r\n Initializing player...\r\n";

struct RunResult {
  int status;
  std::string out, err;
};

class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vorkel-rec-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "drive");
    vorkel::testing::writeFixtureDataFile(dir_ / "drive" / "vorkel.dll");
    haveFfmpeg_ = vorkel::testing::haveProgram("ffmpeg") && vorkel::testing::haveProgram("ffprobe");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // vorkel in the drive folder, no display, no default data file, no
  // ULTRASND unless `env` gives it.
  RunResult run(const std::string& args, const std::string& env = "") {
    const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
    const std::string command = "cd " + shellQuote((dir_ / "drive").string()) +
                                " && env -u ULTRASND -u DISPLAY -u WAYLAND_DISPLAY VORKEL_DATA_FILE= " + env + " " +
                                shellQuote(VORKEL_BUILD_DIR "/vorkel") + " " + args + " >" + shellQuote(out.string()) +
                                " 2>" + shellQuote(err.string()) + " </dev/null";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(out), readFile(err)};
  }
  std::string q(const fs::path& p) { return shellQuote(p.string()); }
  static std::size_t lines(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

  fs::path dir_;
  bool haveFfmpeg_ = false;
};

struct WavHeader {
  int channels = 0, bits = 0;
  std::uint32_t rate = 0, dataBytes = 0;
};

WavHeader wavHeader(const std::string& wav) {
  auto u16 = [&](std::size_t at) { return static_cast<std::uint8_t>(wav[at]) | (static_cast<std::uint8_t>(wav[at + 1]) << 8); };
  auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at)) | (static_cast<std::uint32_t>(u16(at + 2)) << 16); };
  if (wav.size() < 44 || wav.compare(0, 4, "RIFF") != 0) return {};
  return {u16(22), u16(34), u32(24), u32(40)};
}

TEST_F(RecordTest, VideoHoldsEveryFrameAtItsRateWithTheCardsSound) {
  if (!haveFfmpeg_) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
  struct Case {
    const char* name;
    std::string keys, env;
    int channels, bits;  // of the card's own output
  };
  const Case cases[] = {
      {"Sound Blaster", "--keys 142", "", 1, 8},
      {"UltraSound", "", "ULTRASND=240,1,1,11,7", 2, 16},
  };
  for (const Case& c : cases) {
    const fs::path rec = dir_ / c.name, trace = dir_ / (std::string(c.name) + "-trace");
    const RunResult r = run(c.keys + " --record " + q(rec) + " --trace " + q(trace) + " --wav " + q(dir_ / "copy.wav") +
                          " --quit-after 2",
                      c.env);
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.err.find("recording ["), std::string::npos) << "no progress bar when stderr is a file";
    const std::size_t frames = lines(readFile(trace / "frames.jsonl"));
    ASSERT_GT(frames, 100u) << c.name;

    const fs::path video = rec / "video.mp4";
    EXPECT_EQ(probe(video, "stream=codec_name,width,height,pix_fmt", "v:0"), "h264\n1600\n1200\nyuv420p") << c.name;
    // Each picture once, and a closing copy of the last.
    EXPECT_EQ(probe(video, "stream=nb_read_frames", "v:0", "-count_frames"),
              std::to_string(vorkel::testing::distinctFrames(trace).size() + 1))
        << c.name;
    // The video lasts as long as the frames shown, with the sound beside:
    // both from 0, their lengths within 20 ms.
    const double seconds = std::stod(probe(video, "format=duration", ""));
    EXPECT_NEAR(seconds, static_cast<double>(frames) / 70, 0.02) << c.name;
    EXPECT_EQ(probe(video, "stream=codec_name", "a:0"), "aac") << c.name;
    EXPECT_EQ(probe(video, "stream=start_time", "v:0"), "0.000000") << c.name;
    EXPECT_EQ(probe(video, "stream=start_time", "a:0"), "0.000000") << c.name;
    EXPECT_NEAR(std::stod(probe(video, "stream=duration", "v:0")), std::stod(probe(video, "stream=duration", "a:0")),
                0.02)
        << c.name;

    const std::string wav = readFile(rec / "audio.wav");
    const WavHeader h = wavHeader(wav);
    EXPECT_EQ(h.channels, c.channels) << c.name;
    EXPECT_EQ(h.bits, c.bits) << c.name;
    const double wavSeconds = static_cast<double>(h.dataBytes) / (h.rate * h.channels * h.bits / 8.0);
    EXPECT_GT(wavSeconds, 1.5) << c.name;
    EXPECT_EQ(readFile(dir_ / "copy.wav"), wav) << c.name << ": --wav takes the same stream";
  }
}

TEST_F(RecordTest, TwoRecordingsAreTheSameFiles) {
  for (const char* name : {"a", "b"}) ASSERT_EQ(run("--keys 142 --record " + q(dir_ / name) + " --quit-after 1").status, 0);
  for (const char* file : {"audio.wav", "video.mp4", "frames/000000.png", "frames/000010.png"}) {
    if (!fs::exists(dir_ / "a" / file)) continue;  // video.mp4 with ffmpeg, frames/ without
    EXPECT_EQ(readFile(dir_ / "a" / file), readFile(dir_ / "b" / file)) << file;
  }
  EXPECT_TRUE(fs::exists(dir_ / "a" / "audio.wav"));
}

TEST_F(RecordTest, NoSoundDeviceNoSoundFiles) {
  const RunResult r = run("--keys q --record " + q(dir_ / "r") + " --quit-after 1");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kDialogNoSound);
  EXPECT_FALSE(fs::exists(dir_ / "r" / "audio.wav"));
  if (haveFfmpeg_) {
    EXPECT_EQ(probe(dir_ / "r" / "video.mp4", "stream=codec_type", ""), "video");
  }
}

TEST_F(RecordTest, WithoutFfmpegWritesPngFramesAndTheCommand) {
  const fs::path rec = dir_ / "r", trace = dir_ / "t";
  const RunResult r = run("--keys 142 --record " + q(rec) + " --trace " + q(trace) + " --quit-after 1", "PATH=/nonexistent");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(rec / "video.mp4"));
  EXPECT_NE(r.err.find("ffmpeg is not on PATH"), std::string::npos) << r.err;
  // One PNG per presented frame, each the frame with its palette.
  const std::string palettes = readFile(trace / "palettes.bin");
  const std::string framesBin = readFile(trace / "frames.bin");
  const std::size_t frames = lines(readFile(trace / "frames.jsonl"));
  std::size_t pngs = 0;
  for (const auto& e : fs::directory_iterator(rec / "frames")) pngs += e.path().extension() == ".png";
  EXPECT_EQ(pngs, frames);
  const auto last = vorkel::testing::readPng(rec / "frames" / "000050.png");
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->indexed);
  EXPECT_EQ(std::string(last->pixels.begin(), last->pixels.end()), framesBin.substr(50 * 64000, 64000));
  EXPECT_TRUE(fs::exists(rec / "audio.wav"));

  const std::string marker = "to make the video: ";
  const std::size_t at = r.err.find(marker);
  ASSERT_NE(at, std::string::npos) << r.err;
  const std::string command = r.err.substr(at + marker.size(), r.err.find('\n', at) - at - marker.size());
  EXPECT_EQ(command.rfind("ffmpeg -framerate 70 -i " + q(rec / "frames" / "%06d.png"), 0), 0u) << command;
  if (!haveFfmpeg_) return;
  // The command does what it says.
  ASSERT_EQ(vorkel::testing::runCommand(command + " -loglevel error </dev/null 2>&1").status, 0) << command;
  EXPECT_EQ(probe(rec / "video.mp4", "stream=width,height,nb_read_frames", "v:0", "-count_frames"),
            "1600\n1200\n" + std::to_string(frames));
  EXPECT_EQ(probe(rec / "video.mp4", "stream=codec_name", "a:0"), "aac");
}

TEST_F(RecordTest, NoDisplayRecordsTheShowInstead) {
  const RunResult r = run("--keys q --quit-after 1");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kDialogNoSound);
  const std::size_t said = r.err.find("vorkel: no display here");
  ASSERT_NE(said, std::string::npos) << r.err;
  const std::string line = r.err.substr(said, r.err.find('\n', said) - said);
  EXPECT_NE(line.find("recording the show into vorkel-show/ instead"), std::string::npos) << line;
  const fs::path rec = dir_ / "drive" / "vorkel-show";
  EXPECT_TRUE(fs::exists(rec / (haveFfmpeg_ ? "video.mp4" : "frames/000000.png")));
}

// Standard error on a terminal: the bar is drawn, redrawn in place and
// ends with its line.
TEST_F(RecordTest, ProgressBarOnATerminal) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string drive = (dir_ / "drive").string(), rec = (dir_ / "r").string();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(master);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(slave, STDERR_FILENO);
    if (::chdir(drive.c_str()) != 0) ::_exit(99);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("ULTRASND");
    ::setenv("VORKEL_DATA_FILE", "", 1);
    ::execl(VORKEL_BUILD_DIR "/vorkel", "vorkel", "--keys", "q", "--record", rec.c_str(), "--quit-after", "1.5",
            static_cast<char*>(nullptr));
    ::_exit(98);
  }
  ::close(slave);
  std::string seen;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child has gone
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(master);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
  EXPECT_NE(seen.find("\rrecording ["), std::string::npos) << seen;
  EXPECT_NE(seen.find("of 1.5 s,"), std::string::npos) << seen;
  EXPECT_NE(seen.find("x real time"), std::string::npos) << seen;
  // The last state: the show ran its 1.5 seconds (to the frame before the
  // Esc), and the line ends.
  EXPECT_NE(seen.find("]   1.5 s of 1.5 s"), std::string::npos) << seen;
  EXPECT_NE(seen.find("real time\r\n"), std::string::npos) << seen;  // the terminal turns \n into \r\n
}

}  // namespace
}  // namespace vorkel
