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

#include "machine/vga.h"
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
  static std::size_t lines(const std::string& s) {
    return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
  }

  fs::path dir_;
  bool haveFfmpeg_ = false;
};

struct WavHeader {
  int channels = 0, bits = 0;
  std::uint32_t rate = 0, dataBytes = 0;
};

WavHeader wavHeader(const std::string& wav) {
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint8_t>(wav[at]) | (static_cast<std::uint8_t>(wav[at + 1]) << 8);
  };
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(u16(at)) | (static_cast<std::uint32_t>(u16(at + 2)) << 16);
  };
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

// --start-at S with --quit-after T records from S to T: the frames and
// their trace are the whole run's from S on, the video holds just them,
// the sound begins there.
TEST_F(RecordTest, AStretchFromStartAtToQuitAfter) {
  const RunResult whole = run("--keys 142 --trace " + q(dir_ / "whole") + " --wav " + q(dir_ / "whole.wav") +
                              " --quit-after 3");
  ASSERT_EQ(whole.status, 0) << whole.err;
  const RunResult part = run("--keys 142 --record " + q(dir_ / "rec") + " --trace " + q(dir_ / "part") +
                             " --start-at 2 --quit-after 3");
  ASSERT_EQ(part.status, 0) << part.err;
  const std::string wholeLines = readFile(dir_ / "whole" / "frames.jsonl");
  const std::string partLines = readFile(dir_ / "part" / "frames.jsonl");
  const std::size_t at = wholeLines.find("\"time\":2.");
  ASSERT_NE(at, std::string::npos);
  const std::size_t lineStart = wholeLines.rfind('\n', at) + 1;
  EXPECT_EQ(partLines, wholeLines.substr(lineStart));
  const std::size_t frames = lines(partLines), skipped = lines(wholeLines.substr(0, lineStart));
  EXPECT_NEAR(static_cast<double>(frames), 70, 2);
  EXPECT_EQ(readFile(dir_ / "part" / "frames.bin"), readFile(dir_ / "whole" / "frames.bin").substr(skipped * 64000));
  const std::string sound = readFile(dir_ / "rec" / "audio.wav"), wholeSound = readFile(dir_ / "whole.wav");
  const WavHeader h = wavHeader(sound), w = wavHeader(wholeSound);
  ASSERT_EQ(h.rate, w.rate);
  ASSERT_GT(h.dataBytes, h.rate / 2);
  // Its first half second lies in the whole run's sound at 2 s (the whole
  // WAV began with the card's first sound, a little before the show).
  const std::size_t found = wholeSound.find(sound.substr(44, h.rate / 2), 44);
  ASSERT_NE(found, std::string::npos);
  EXPECT_NEAR(static_cast<double>(found - 44) / h.rate, 2.0, 0.3);
  EXPECT_NEAR(static_cast<double>(h.dataBytes) / h.rate, 1.0, 0.1);
  if (haveFfmpeg_) {
    // Each picture of the stretch once, and a closing copy of the last.
    EXPECT_EQ(probe(dir_ / "rec" / "video.mp4", "stream=nb_read_frames", "v:0", "-count_frames"),
              std::to_string(vorkel::testing::distinctFrames(dir_ / "part").size() + 1));
  }
}

// A card that plays nothing (on a wrong IRQ it plays one block and stops):
// the recording's sound still lasts the whole recording, silent where the
// card was.
TEST_F(RecordTest, TheSoundLastsTheWholeRecordingWhenTheCardFallsSilent) {
  struct Case {
    const char* name;
    std::string keys, env;
  };
  const Case cases[] = {
      {"Sound Blaster on a wrong IRQ", "--keys 152", ""},
      {"UltraSound on a wrong IRQ", "", "ULTRASND=240,1,1,5,7"},
      {"Sound Blaster", "--keys 142", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path rec = dir_ / c.name, trace = dir_ / (std::string(c.name) + "-trace");
    const RunResult r = run(c.keys + " --record " + q(rec) + " --trace " + q(trace) + " --quit-after 3", c.env);
    ASSERT_EQ(r.status, 0) << r.err;
    const double videoSeconds = static_cast<double>(lines(readFile(trace / "frames.jsonl"))) / 70;
    const WavHeader h = wavHeader(readFile(rec / "audio.wav"));
    ASSERT_GT(h.rate, 0u);
    const double wavSeconds = static_cast<double>(h.dataBytes) / (h.rate * h.channels * h.bits / 8.0);
    // The sound starts with the player, a moment before the first frame.
    EXPECT_NEAR(wavSeconds, videoSeconds, 0.1);
    if (haveFfmpeg_) {
      EXPECT_NEAR(std::stod(probe(rec / "video.mp4", "stream=duration", "a:0")), videoSeconds, 0.1);
    }
  }
}

TEST_F(RecordTest, TwoRecordingsAreTheSameFiles) {
  for (const char* name : {"a", "b"})
    ASSERT_EQ(run("--keys 142 --record " + q(dir_ / name) + " --quit-after 1").status, 0);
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
  const RunResult r = run("--keys 142 --record " + q(rec) + " --trace " + q(trace) + " --quit-after 1",
                          "PATH=/nonexistent");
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

// ---- the video's pictures -----------------------------------------------------

// A trace's frame k through its palette, as 320x200 RGB.
std::string exactPicture(const std::string& frames, const std::string& palettes, std::size_t k) {
  std::string rgb(64000 * 3, '\0');
  for (std::size_t i = 0; i < 64000; ++i) {
    const auto index = static_cast<std::uint8_t>(frames[k * 64000 + i]);
    for (std::size_t c = 0; c < 3; ++c)
      rgb[i * 3 + c] = static_cast<char>(
          machine::expandDacComponent(static_cast<std::uint8_t>(palettes[k * 768 + index * 3 + c])));
  }
  return rgb;
}

// Reads a video's frames as a player shows them: decoded with the matrix
// and range its tags name, in RGB at its own size, each frame once.
class DecodedFrames {
 public:
  DecodedFrames(const fs::path& video, int width, int height, const std::string& matrix, const std::string& range)
      : bytes_(static_cast<std::size_t>(width) * height * 3) {
    std::string filter = "format=rgb24";
    if (!matrix.empty()) filter = "scale=in_color_matrix=" + matrix + ":in_range=" + range + "," + filter;
    const std::string command = "ffmpeg -v error -i " + shellQuote(video.string()) + " -vf " + filter +
                                " -fps_mode passthrough -enc_time_base 1:1000000 -f rawvideo - 2>/dev/null";
    pipe_ = ::popen(command.c_str(), "r");
  }
  ~DecodedFrames() {
    if (pipe_) ::pclose(pipe_);
  }
  // The next frame, or false at the end.
  bool next(std::string& rgb) {
    rgb.resize(bytes_);
    return pipe_ && std::fread(rgb.data(), 1, bytes_, pipe_) == bytes_;
  }

 private:
  std::size_t bytes_;
  FILE* pipe_ = nullptr;
};

// Seconds of each frame in frames.jsonl, as written there.
std::vector<double> frameTimes(const fs::path& jsonl) {
  std::vector<double> times;
  const std::string text = readFile(jsonl);
  for (std::size_t at = text.find("\"time\":"); at != std::string::npos; at = text.find("\"time\":", at + 1))
    times.push_back(std::stod(text.substr(at + 7)));
  return times;
}

// The default video as a player decodes it, against the exact frames of
// the panorama enlarged 5x6: within 2.5 per channel on the mean. (4:2:0
// chroma and the encoding cost something at every pixel edge, nothing is
// lost beyond.)
TEST_F(RecordTest, APlayerSeesThePanoramaInItsColours) {
  if (!haveFfmpeg_) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
  const fs::path rec = dir_ / "r", trace = dir_ / "t";
  const RunResult r = run("--keys 142 --record " + q(rec) + " --trace " + q(trace) + " --quit-after 1.5");
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path video = rec / "video.mp4";
  ASSERT_EQ(probe(video, "stream=color_range,color_space", "v:0"), "tv\nbt709");
  const std::string frames = readFile(trace / "frames.bin"), palettes = readFile(trace / "palettes.bin");
  const std::vector<std::size_t> shown = vorkel::testing::distinctFrames(trace);
  ASSERT_GT(shown.size(), 20u);
  DecodedFrames decoded(video, 1600, 1200, "bt709", "tv");
  std::string rgb;
  double error[3] = {0, 0, 0};
  std::size_t k = 0;
  for (; k < shown.size() && decoded.next(rgb); ++k) {
    const std::string exact = exactPicture(frames, palettes, shown[k]);
    for (std::size_t y = 0; y < 1200; ++y)
      for (std::size_t x = 0; x < 1600; ++x)
        for (std::size_t c = 0; c < 3; ++c)
          error[c] += std::abs(static_cast<std::uint8_t>(rgb[(y * 1600 + x) * 3 + c]) -
                               static_cast<std::uint8_t>(exact[((y / 6) * 320 + x / 5) * 3 + c]));
  }
  ASSERT_EQ(k, shown.size());
  for (int c = 0; c < 3; ++c) {
    const double mean = error[c] / (static_cast<double>(k) * 1600 * 1200);
    EXPECT_LE(mean, 2.5) << "channel " << c;
    EXPECT_GT(mean, 0.0) << "channel " << c << ": the encoding is lossy, so an error of 0 says the test saw nothing";
  }
}

// Lossless: every decoded frame is the trace's frame through its palette,
// at its own time, over ten seconds of the show, shown 4:3.
TEST_F(RecordTest, LosslessHoldsEveryFrameExactlyAtItsTime) {
  if (!haveFfmpeg_) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
  const fs::path rec = dir_ / "r", trace = dir_ / "t";
  const RunResult r = run("--keys q --record " + q(rec) + " --trace " + q(trace) +
                          " --video-codec lossless --quit-after 10");
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path video = rec / "video.mp4";
  EXPECT_EQ(probe(video, "stream=width,height,sample_aspect_ratio,display_aspect_ratio,color_space", "v:0"),
            "320\n200\n5:6\n4:3\ngbr");
  const std::string frames = readFile(trace / "frames.bin"), palettes = readFile(trace / "palettes.bin");
  const std::vector<std::size_t> shown = vorkel::testing::distinctFrames(trace);
  const std::vector<double> times = frameTimes(trace / "frames.jsonl");
  ASSERT_GT(shown.size(), 250u);
  std::vector<double> stamps;
  {
    const std::string key = "best_effort_timestamp_time=";
    const std::string text = vorkel::testing::runCommand("ffprobe -v error -select_streams v -show_entries frame=" +
                                                         key.substr(0, key.size() - 1) + " -of compact " + q(video) +
                                                         " 2>/dev/null")
                                 .out;
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
      stamps.push_back(std::stod(text.substr(at + key.size())));
  }
  // Each picture once, then the closing copy of the last.
  ASSERT_EQ(stamps.size(), shown.size() + 1);
  DecodedFrames decoded(video, 320, 200, "", "");
  std::string rgb;
  std::size_t k = 0, wrong = 0;
  for (; k < shown.size() && decoded.next(rgb); ++k) {
    wrong += rgb != exactPicture(frames, palettes, shown[k]);
    EXPECT_NEAR(stamps[k], times[shown[k]] - times[0], 2e-6) << "frame " << k;
  }
  EXPECT_EQ(k, shown.size());
  EXPECT_EQ(wrong, 0u);
  ASSERT_TRUE(decoded.next(rgb));
  EXPECT_EQ(rgb, exactPicture(frames, palettes, times.size() - 1));
  // The video lasts up to one frame slot after the last frame.
  EXPECT_NEAR(std::stod(probe(video, "format=duration", "")), times.back() - times[0] + 1.0 / 70, 0.002);
}

// Other sizes: whole pixels, shown 4:3, the matrix of their class in the
// tags (BT.601 below HD).
TEST_F(RecordTest, VideoSizesKeepTheirPixelsAndTags) {
  if (!haveFfmpeg_) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
  struct Case {
    const char* size;
    int width, height;
    const char* tags;  // sample aspect, display aspect, matrix
    double error;      // the mean that H.264 in 4:2:0 may cost the panorama
  };
  const Case cases[] = {
      // At its own size every chroma sample spans four pixels.
      {"native", 320, 200, "5:6\n4:3\nsmpte170m", 6.0},
      {"640x400", 640, 400, "5:6\n4:3\nsmpte170m", 2.5},
      // Blocks 4 or 5 wide and 5 or 6 tall: more edges.
      {"1440x1080", 1440, 1080, "1:1\n4:3\nbt709", 4.0},
  };
  for (const Case& c : cases) {
    const fs::path rec = dir_ / c.size, trace = dir_ / (std::string(c.size) + "-trace");
    const RunResult r = run("--keys q --record " + q(rec) + " --trace " + q(trace) + " --video-size " + c.size +
                            " --quit-after 0.3");
    ASSERT_EQ(r.status, 0) << c.size << ": " << r.err;
    const fs::path video = rec / "video.mp4";
    EXPECT_EQ(probe(video, "stream=width,height", "v:0"), std::to_string(c.width) + "\n" + std::to_string(c.height));
    EXPECT_EQ(probe(video, "stream=sample_aspect_ratio,display_aspect_ratio,color_space", "v:0"), c.tags) << c.size;
    // The first picture: each source pixel a block of its own colour, far
    // from the blocks' edges, as the tags say to decode it.
    const std::string matrix = c.height >= 720 ? "bt709" : "smpte170m";
    DecodedFrames decoded(video, c.width, c.height, matrix, "tv");
    std::string rgb;
    ASSERT_TRUE(decoded.next(rgb)) << c.size;
    const std::string exact = exactPicture(readFile(trace / "frames.bin"), readFile(trace / "palettes.bin"), 0);
    double error = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        // The source pixel under the centre of this one.
        const std::size_t sx = (2 * static_cast<std::size_t>(x) + 1) * 320 / (2 * c.width),
                          sy = (2 * static_cast<std::size_t>(y) + 1) * 200 / (2 * c.height);
        for (std::size_t ch = 0; ch < 3; ++ch)
          error += std::abs(static_cast<std::uint8_t>(rgb[(static_cast<std::size_t>(y) * c.width + x) * 3 + ch]) -
                            static_cast<std::uint8_t>(exact[(sy * 320 + sx) * 3 + ch]));
      }
    EXPECT_LE(error / (3.0 * c.width * c.height), c.error) << c.size;
  }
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
  // The last state: the show ran its 1.5 seconds, the bar is full, and the
  // line ends.
  EXPECT_NE(seen.find("[##############################]   1.5 s of 1.5 s"), std::string::npos) << seen;
  EXPECT_NE(seen.find("real time\r\n"), std::string::npos) << seen;  // the terminal turns \n into \r\n
  // The encoders' side: frames encoded and waiting; and the whole
  // recording's speed in the last line.
  EXPECT_NE(seen.find("; video "), std::string::npos) << seen;
  EXPECT_NE(seen.find(" waiting"), std::string::npos) << seen;
  EXPECT_NE(seen.find("]   1.5 s of 1.5 s"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\r\nrecorded 1.5 s of the show in "), std::string::npos) << seen;
}

}  // namespace
}  // namespace vorkel
