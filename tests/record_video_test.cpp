// The recording's video: frames piped into ffmpeg, enlarged by whole
// pixels, the sound muxed in on the frames' clock, the same file each time;
// and the PNG route for hosts without ffmpeg.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "host/record/frame_recorder.h"
#include "host/record/png_writer.h"
#include "host/record/video_recorder.h"
#include "host/record/wav_writer.h"
#include "tests/show_fixture.h"

namespace vorkel::host {
namespace {

namespace fs = std::filesystem;
using testing::probe;
using testing::readFile;
using testing::runCommand;
using testing::shellQuote;

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vorkel-video-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Every name in the folder: nothing but the results may stay.
  std::string names() const {
    std::string s;
    for (const auto& e : fs::directory_iterator(dir_)) s += e.path().filename().string() + " ";
    return s;
  }
  fs::path dir_;
};

using FindOnPath = TempDir;

TEST_F(FindOnPath, TakesTheFirstExecutableFileOnTheList) {
  for (const char* d : {"plain", "folder", "tool", "tool2"}) fs::create_directories(dir_ / d);
  std::ofstream(dir_ / "plain" / "ffmpeg") << "not executable";
  fs::create_directories(dir_ / "folder" / "ffmpeg");  // a folder of that name does not count
  for (const char* d : {"tool", "tool2"}) {
    std::ofstream(dir_ / d / "ffmpeg") << "#!/bin/sh\n";
    ::chmod((dir_ / d / "ffmpeg").c_str(), 0755);
  }
  const std::string plain = (dir_ / "plain").string(), folder = (dir_ / "folder").string(),
                    tool = (dir_ / "tool").string(), tool2 = (dir_ / "tool2").string();
  EXPECT_EQ(findOnPath("ffmpeg", plain + ":" + folder + ":" + tool + ":" + tool2), dir_ / "tool" / "ffmpeg");
  EXPECT_EQ(findOnPath("ffmpeg", plain + ":" + folder), std::nullopt);
  EXPECT_EQ(findOnPath("ffmpeg", ""), std::nullopt);
  EXPECT_EQ(findOnPath("ffmpeg", "/nonexistent"), std::nullopt);
  // A name with a slash is taken as it stands.
  EXPECT_EQ(findOnPath((dir_ / "tool2" / "ffmpeg").string(), ""), dir_ / "tool2" / "ffmpeg");
  EXPECT_EQ(findOnPath((dir_ / "plain" / "ffmpeg").string(), tool), std::nullopt);
}

// Test frames: black with a one-pixel white column at x = 100 and row at
// y = 50, and a red square from (200, 120) to (239, 159).
struct Pattern {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(64000, 0);
  machine::DacPalette palette{};
  Pattern() {
    for (int c = 0; c < 3; ++c) palette[3 + c] = 63;
    palette[6] = 63;
    for (int y = 0; y < 200; ++y) pixels[y * 320 + 100] = 1;
    for (int x = 0; x < 320; ++x) pixels[50 * 320 + x] = 1;
    for (int y = 120; y < 160; ++y)
      for (int x = 200; x < 240; ++x) pixels[y * 320 + x] = 2;
  }
  machine::FrameEvent event(std::uint64_t i, machine::VirtualTime t) const { return {i, t, pixels, &palette}; }
};

class VideoRecorderTest : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    ffmpeg_ = findOnPath("ffmpeg");
    if (!ffmpeg_ || !testing::haveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
  }
  // `frames` frames at `fps`, from virtual time `first` on.
  std::string record(const fs::path& dir, int frames, std::uint32_t fps, const std::optional<SoundTrack>& sound,
                     machine::VirtualTime first = 0) {
    fs::create_directories(dir);
    VideoRecorder video;
    if (auto error = video.start(*ffmpeg_, dir, fps); !error.empty()) return error;
    const Pattern p;
    for (int i = 0; i < frames; ++i) video.write(p.event(i, first + i * machine::kNsPerSecond / fps));
    EXPECT_EQ(video.framesPresented(), static_cast<std::uint64_t>(frames));
    return video.finish(sound);
  }
  // The first picture of a video, as 1600x1200 RGB.
  std::string firstPicture(const fs::path& video) {
    return runCommand("ffmpeg -v error -i " + shellQuote(video.string()) +
                      " -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null")
        .out;
  }
  std::optional<fs::path> ffmpeg_;
};

int green(const std::string& rgb, int x, int y) { return static_cast<std::uint8_t>(rgb[(y * 1600 + x) * 3 + 1]); }

TEST_F(VideoRecorderTest, WritesH264At1600x1200WithEveryPixelFiveWideAndSixTall) {
  ASSERT_EQ(record(dir_, 35, 35, std::nullopt), "");
  const fs::path video = dir_ / "video.mp4";
  ASSERT_TRUE(fs::exists(video));
  EXPECT_EQ(names(), "video.mp4 ");
  EXPECT_EQ(probe(video, "stream=codec_name,width,height,sample_aspect_ratio,pix_fmt", "v:0"),
            "h264\n1600\n1200\n1:1\nyuv420p");
  // Converted with the HD matrix in limited range, and tagged so.
  EXPECT_EQ(probe(video, "stream=color_range,color_space,color_transfer,color_primaries", "v:0"),
            "tv\nbt709\nbt709\nbt709");
  // The same picture 35 times is one frame lasting the second, and its
  // closing copy at the end.
  EXPECT_EQ(probe(video, "stream=nb_read_frames", "v:0", "-count_frames"), "2");
  EXPECT_NEAR(std::stod(probe(video, "format=duration", "")), 1.0, 0.001);
  EXPECT_EQ(probe(video, "stream=codec_type", ""), "video");  // no sound track

  const std::string rgb = firstPicture(video);
  ASSERT_EQ(rgb.size(), 1600u * 1200 * 3);
  // Column 100 becomes columns 500..504, row 50 rows 300..305: bright
  // inside, dark just outside (the encoding is lossy; the edges are not).
  for (int x = 498; x <= 506; ++x) {
    const bool inside = x >= 500 && x <= 504;
    EXPECT_EQ(green(rgb, x, 600) > 128, inside) << "column " << x;
  }
  for (int y = 298; y <= 307; ++y) {
    const bool inside = y >= 300 && y <= 305;
    EXPECT_EQ(green(rgb, 800, y) > 128, inside) << "row " << y;
  }
  // The red square keeps its colour.
  const std::size_t centre = (static_cast<std::size_t>(140 * 6) * 1600 + 220 * 5) * 3;
  EXPECT_NEAR(static_cast<std::uint8_t>(rgb[centre]), 255, 24);
  EXPECT_NEAR(static_cast<std::uint8_t>(rgb[centre + 1]), 0, 24);
  EXPECT_NEAR(static_cast<std::uint8_t>(rgb[centre + 2]), 0, 24);
}

TEST_F(VideoRecorderTest, TheSameFramesGiveTheSameFileWithTheIndexInFront) {
  ASSERT_EQ(record(dir_ / "a", 20, 70, std::nullopt), "");
  ASSERT_EQ(record(dir_ / "b", 20, 70, std::nullopt), "");
  const std::string a = readFile(dir_ / "a" / "video.mp4");
  EXPECT_EQ(a, readFile(dir_ / "b" / "video.mp4"));
  // Fast start: the index (moov) comes before the frames (mdat).
  std::vector<std::string> boxes;
  for (std::size_t at = 0; at + 8 <= a.size();) {
    const std::uint32_t size = (std::uint32_t{static_cast<std::uint8_t>(a[at])} << 24) |
                               (std::uint32_t{static_cast<std::uint8_t>(a[at + 1])} << 16) |
                               (std::uint32_t{static_cast<std::uint8_t>(a[at + 2])} << 8) |
                               static_cast<std::uint8_t>(a[at + 3]);
    boxes.push_back(a.substr(at + 4, 4));
    if (size < 8) break;
    at += size;
  }
  const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
  const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  ASSERT_NE(moov, boxes.end());
  ASSERT_NE(mdat, boxes.end());
  EXPECT_LT(moov, mdat);
}

// 8-bit mono at 22050 Hz: `silent` seconds of silence, then `tone` seconds
// of a square wave.
void writeWav(const fs::path& path, double silent, double tone) {
  WavWriter wav;
  ASSERT_TRUE(wav.open(path.string()));
  const machine::AudioFormat format{{22050, 1}, 1, 8};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(22050 * silent), 0x80);
  for (int i = 0; i < static_cast<int>(22050 * tone); ++i) bytes.push_back((i / 25) % 2 ? 0xE0 : 0x20);
  wav.write(format, bytes);
  ASSERT_EQ(wav.close(), "");
}

// Loudness of a stretch of the video's sound (48 kHz mono, 16-bit).
double loudness(const std::string& pcm, double from, double to) {
  const std::size_t a = static_cast<std::size_t>(from * 48000) * 2, b = static_cast<std::size_t>(to * 48000) * 2;
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = a; i + 1 < b && i + 1 < pcm.size(); i += 2, ++n) {
    const auto s = static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[i]) |
                                             (static_cast<std::uint8_t>(pcm[i + 1]) << 8));
    sum += static_cast<double>(s) * s;
  }
  return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

TEST_F(VideoRecorderTest, SoundIsMovedOntoTheFramesClock) {
  struct Case {
    const char* name;
    double silent, tone, offset;
    double quietTo, loudFrom;  // in the video's time
  };
  const Case cases[] = {
      // The sound began a quarter second after the first frame.
      {"late sound", 0.0, 1.5, 0.25, 0.2, 0.3},
      // The sound began half a second before the first frame (its first
      // half second is silence): the tone is there from the start.
      {"early sound", 0.5, 1.5, -0.5, 0.0, 0.02},
  };
  for (const Case& c : cases) {
    const fs::path dir = dir_ / c.name;
    fs::create_directories(dir);
    writeWav(dir / "audio.wav", c.silent, c.tone);
    ASSERT_EQ(record(dir, 35, 35, SoundTrack{dir / "audio.wav", c.offset}), "") << c.name;
    const fs::path video = dir / "video.mp4";
    EXPECT_EQ(probe(video, "stream=codec_name,sample_rate", "a:0"), "aac\n48000") << c.name;
    // As long as the frames, however long the sound.
    EXPECT_NEAR(std::stod(probe(video, "format=duration", "")), 1.0, 0.03) << c.name;
    const std::string pcm = runCommand("ffmpeg -v error -i " + shellQuote(video.string()) +
                                       " -map 0:a -ac 1 -f s16le - 2>/dev/null")
                                .out;
    if (c.quietTo > 0) {
      EXPECT_LT(loudness(pcm, 0.0, c.quietTo), 300.0) << c.name;
    }
    EXPECT_GT(loudness(pcm, c.loudFrom, 0.9), 5000.0) << c.name;
  }
}

TEST_F(VideoRecorderTest, ThePrintedCommandMakesTheVideoFromPngFrames) {
  const Pattern p;
  fs::create_directories(dir_ / "frames");
  for (int i = 0; i < 7; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%06d.png", i);
    ASSERT_EQ(writeIndexedPng(dir_ / "frames" / name, 320, 200, p.pixels, p.palette), "");
  }
  writeWav(dir_ / "audio.wav", 0, 0.1);
  const std::string command = pngVideoCommand(dir_, 7, true);
  ASSERT_EQ(runCommand(command + " -loglevel error </dev/null 2>&1").status, 0) << command;
  const fs::path video = dir_ / "video.mp4";
  EXPECT_EQ(probe(video, "stream=codec_name,width,height,pix_fmt,r_frame_rate", "v:0"),
            "h264\n1600\n1200\nyuv420p\n7/1");
  EXPECT_EQ(probe(video, "stream=codec_name", "a:0"), "aac");
  const std::string rgb = firstPicture(video);
  ASSERT_EQ(rgb.size(), 1600u * 1200 * 3);
  EXPECT_GT(green(rgb, 502, 600), 128);
  EXPECT_LT(green(rgb, 498, 600), 128);
}

TEST_F(VideoRecorderTest, NoFramesNoVideo) {
  ASSERT_EQ(record(dir_, 0, 70, std::nullopt), "");
  EXPECT_FALSE(fs::exists(dir_ / "video.mp4"));
  EXPECT_EQ(names(), "");
}

// Encoders at once and x264 threads each, for the processors there are.
// What we take from ffmpeg's messages for our own: the last line that
// names a cause, without the speaker's address, never a control character.
TEST(FfmpegMessages, TheLastMeaningfulLineIsTaken) {
  struct Case {
    const char* name;
    std::string_view text;
    const char* said;
  };
  const Case cases[] = {
      {"nothing", "", ""},
      {"blank lines only", "\n  \r\n\t\n", ""},
      {"a full disk",
       "[mp4 @ 0x55d0c2a8e040] av_interleaved_write_frame(): No space left on device\n"
       "    Last message repeated 4 times\n"
       "Error writing trailer of r/.video.mp4.AbC123: No space left on device\n"
       "Conversion failed!\n",
       "Error writing trailer of r/.video.mp4.AbC123: No space left on device"},
      {"nested speakers, CR line ends",
       "[out#0/mp4 @ 0x1] [mp4 @ 0x2] Error: boom\r\rExiting normally, received signal 2.\r", "Error: boom"},
      {"a bracket that names no speaker", "[x264] broken\n", "[x264] broken"},
      {"no final newline", "first\nsecond", "second"},
      {"control characters", "bad \x1b[31mred\x07\nok\n\x1b\x07\n", "ok"},
      {"control characters in the last", "bad \x1b[31mred\x07 end\n", "bad  [31mred  end"},
  };
  for (const Case& c : cases) EXPECT_EQ(lastMeaningfulLine(c.text), c.said) << c.name;
}

TEST(FfmpegMessages, TheFailureNamesTheTargetAndNotOurTemporaryFile) {
  const fs::path dir = fs::temp_directory_path() / ("vorkel-messages-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  OutputFile file;
  ASSERT_EQ(file.open(dir / "video.mp4"), "");
  const std::string said = "Error closing file " + file.temporary().string() + ": File too large";
  const int exited1 = 1 << 8;  // a wait status: exited with 1
  EXPECT_EQ(describeFailure("ffmpeg", exited1, said, &file),
            "ffmpeg ended with status 1 (Error closing file " + (dir / "video.mp4").string() + ": File too large)");
  EXPECT_EQ(describeFailure("ffmpeg", exited1, ""), "ffmpeg ended with status 1");
  EXPECT_EQ(describeFailure("ffmpeg", SIGKILL, ""), "ffmpeg was stopped by signal 9");
  file.abort();
  fs::remove_all(dir);
}

// A program's standard error is captured, not passed on: runAndWait gives
// its last meaningful line in the failure.
TEST(FfmpegMessages, AProgramsMessagesGoIntoTheFailureNotToTheTerminal) {
  const std::string error = runAndWait(
      "/bin/sh", {"-c", "echo 'first' >&2; echo '[m @ 0xff] the cause' >&2; echo 'Conversion failed!' >&2; exit 3"});
  EXPECT_EQ(error, "sh ended with status 3 (the cause)");
  EXPECT_EQ(runAndWait("/bin/sh", {"-c", "echo 'all well' >&2"}), "");
}

// A step is waited for while it works (its file grows), and ended once it
// has done nothing for the stall limit.
using HungStep = TempDir;

TEST_F(HungStep, IsEndedAfterTheStallLimitWhileOneThatWorksIsWaitedFor) {
  OutputFile file;
  ASSERT_EQ(file.open(dir_ / "out.mp4"), "");
  ASSERT_EQ(file.handOver(), "");
  const std::string grows = "for i in 1 2 3 4 5 6 7 8; do echo x >>'" + file.temporary().string() +
                            "'; sleep 0.1; done";
  EXPECT_EQ(runAndWait("/bin/sh", {"-c", grows}, &file, std::chrono::milliseconds(400)), "");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(runAndWait("/bin/sh", {"-c", "exec sleep 600"}, &file, std::chrono::milliseconds(400)),
            "sh did nothing for 0.4 s, so it was ended");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  file.abort();
}

// The names a recording gives its PNG frames, and the temporary names of
// frames being written: what a recording may replace in DIR/frames.
TEST(FrameNames, OnlyARecordingsOwnAreItsToReplace) {
  const std::pair<const char*, bool> cases[] = {
      {"000000.png", true},
      {"004321.png", true},
      {"1234567.png", true},
      {".000012.png.AbC123", true},
      {"00001.png", false},
      {"000000.PNG", false},
      {"000000.png~", false},
      {"00000a.png", false},
      {".000012.png.AbC12", false},
      {".000012.png.AbC12!", false},
      {"notes.txt", false},
      {".png", false},
      {"", false},
      {".000012.png", false},
  };
  for (const auto& [name, ours] : cases) EXPECT_EQ(isFrameName(name), ours) << name;
}

TEST(EncoderShareTest, SeveralEncodersOfAFewThreadsEach) {
  const std::pair<int, EncoderShare> cases[] = {{1, {1, 1}},  {2, {2, 1}},   {4, {2, 2}}, {8, {3, 2}},
                                                {15, {5, 3}}, {64, {6, 10}}, {0, {1, 1}}};
  for (const auto& [processors, share] : cases) {
    const EncoderShare s = shareProcessors(processors);
    EXPECT_EQ(s.encoders, share.encoders) << processors;
    EXPECT_EQ(s.threads, share.threads) << processors;
  }
}

// An encoder that takes no bytes is ended after the stall limit; the
// recording is told at once and no video is left.
using StalledEncoder = TempDir;

TEST_F(StalledEncoder, IsEndedAfterTheStallLimit) {
  const fs::path fake = dir_ / "ffmpeg";
  std::ofstream(fake) << "#!/bin/sh\nexec sleep 600\n";
  fs::permissions(fake, fs::perms::owner_all);
  const fs::path out = dir_ / "r";
  fs::create_directories(out);
  VideoRecorder video;
  video.setStallLimit(std::chrono::milliseconds(500));
  ASSERT_EQ(video.start(fake, out, 70, {}, EncoderShare{1, 1}), "");
  // New pictures, more than the recorder keeps while the encoder is behind.
  std::vector<std::uint8_t> pixels(64000, 1);
  const machine::DacPalette palette{};
  bool taken = true;
  int written = 0;
  for (; written < 5000 && taken; ++written) {
    pixels[static_cast<std::size_t>(written) % pixels.size()] ^= 0xFF;
    taken = video.write({static_cast<std::uint64_t>(written), written * machine::kNsPerSecond / 70, pixels, &palette});
  }
  EXPECT_FALSE(taken);
  EXPECT_GE(written, static_cast<int>(VideoRecorder::kPartFrames));
  EXPECT_EQ(video.error(), "ffmpeg took no frame for 0.5 s, so it was ended");
  EXPECT_NE(video.finish(std::nullopt).find(": no video"), std::string::npos);
  EXPECT_FALSE(video.made());
  EXPECT_TRUE(fs::is_empty(out));
}

}  // namespace
}  // namespace vorkel::host
