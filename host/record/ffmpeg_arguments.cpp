#include "host/record/ffmpeg_arguments.h"

#include <cstdio>
#include <numeric>

#include "host/frame_pixels.h"

namespace vorkel::host {

namespace {

constexpr int kLargestSide = 8000;
constexpr int kHdHeight = 720;
// H.264 at the lowest cost that keeps the picture as it is: the enlarged
// pixels are flat blocks, which x264's fastest preset codes well at a low
// quantiser (measured on the show, see docs/recording.md).
constexpr const char* kPreset = "ultrafast";
constexpr const char* kCrf = "16";
constexpr const char* kLosslessPreset = "veryfast";
constexpr std::uint32_t kSoundRate = 48000;  // AAC takes the usual rates only; the cards' own rates are odd

std::string decimal(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", s);
  return text;
}

// Options that keep ffmpeg's output the same from run to run: no version
// strings, no dates.
void addBitExact(std::vector<std::string>& a) {
  for (const char* s :
       {"-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact", "-map_metadata", "-1"})
    a.emplace_back(s);
}

// Where the file goes, bit-exact and as MP4: the format is named, since a
// temporary file's name does not say it. With `fastStart` the file has its
// index in front, so that it plays while it downloads; the parts in between
// do without (it costs a second pass).
void addOutput(std::vector<std::string>& a, const std::filesystem::path& out, bool fastStart) {
  addBitExact(a);
  if (fastStart) a.insert(a.end(), {"-movflags", "+faststart"});
  a.insert(a.end(), {"-f", "mp4", "-y", out.string()});
}

std::string enlargeFilter() {
  return "scale=" + std::to_string(kWideWidth) + ":" + std::to_string(kWideHeight) + ":flags=neighbor";
}

std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

}  // namespace

std::string refuseVideoSize(int width, int height) {
  if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide)
    return "each side from 1 to " + std::to_string(kLargestSide);
  const bool whole = width % kFrameWidth == 0 && height % kFrameHeight == 0;
  const bool fourByThree = width * 3 == height * 4;
  if (!whole && !fourByThree) return "a whole multiple of 320x200 or exactly 4:3";
  if (width % 2 || height % 2) return "even sides";
  return "";
}

namespace {

// Pixels 1.2 times as tall as wide at 320x200: the aspect ratio a player
// gives each pixel of a WxH picture so that it shows 4:3.
std::string sampleAspect(int width, int height) {
  const int a = 4 * height, b = 3 * width;
  const int g = std::gcd(a, b);
  return std::to_string(a / g) + "/" + std::to_string(b / g);
}

// HD sizes are read as BT.709 by players that ignore the tags; smaller ones
// as BT.601. The conversion and the tags say the same.
const char* matrixFor(int height) { return height >= kHdHeight ? "bt709" : "smpte170m"; }

}  // namespace

std::vector<std::string> encodeArguments(const std::filesystem::path& out, const VideoFormat& format, int threads) {
  std::vector<std::string> a = {"-hide_banner", "-loglevel", "error", "-nostdin", "-f", "matroska", "-i", "pipe:0"};
  if (format.codec == VideoCodec::kLossless) {
    a.insert(a.end(), {"-vf", "setsar=" + sampleAspect(kFrameWidth, kFrameHeight), "-c:v", "libx264rgb", "-qp", "0",
                       "-preset", kLosslessPreset, "-colorspace", "rgb", "-color_primaries", "bt709", "-color_trc",
                       "iec61966-2-1", "-color_range", "pc"});
  } else {
    const std::string matrix = matrixFor(format.height);
    a.insert(a.end(), {"-vf",
                       "scale=" + std::to_string(format.width) + ":" + std::to_string(format.height) +
                           ":flags=neighbor:out_color_matrix=" + (matrix == "bt709" ? "bt709" : "bt601") +
                           ":out_range=tv,format=yuv420p,setsar=" + sampleAspect(format.width, format.height),
                       "-c:v", "libx264", "-preset", kPreset, "-crf", kCrf, "-colorspace", matrix, "-color_primaries",
                       "bt709", "-color_trc", "bt709", "-color_range", "tv"});
  }
  // Each frame keeps its own time stamp, in microseconds, and a frame
  // without a successor (the closing copy) lasts one microsecond.
  a.insert(a.end(), {"-threads", std::to_string(threads), "-fps_mode", "passthrough", "-enc_time_base", "1:1000000",
                     "-r", "1000000"});
  addOutput(a, out, false);
  return a;
}

namespace {

// The parts, read one after the other as one video.
void addParts(std::vector<std::string>& a, const std::filesystem::path& list) {
  a.insert(a.end(), {"-f", "concat", "-safe", "0", "-i", list.string()});
}

}  // namespace

std::vector<std::string> joinArguments(const std::filesystem::path& list, const std::filesystem::path& out) {
  std::vector<std::string> a = {"-hide_banner", "-loglevel", "error", "-nostdin"};
  addParts(a, list);
  a.insert(a.end(), {"-map", "0:v:0", "-c", "copy"});
  addOutput(a, out, true);
  return a;
}

std::vector<std::string> soundArguments(const SoundTrack& sound, double videoSeconds,
                                        const std::filesystem::path& out) {
  // The sound is moved to the frames' clock: silence in front when it began
  // after the first frame, its head cut off when it began before; and it
  // ends with the frames.
  std::string filter;
  if (sound.offsetSeconds > 0)
    filter = "adelay=delays=" + decimal(sound.offsetSeconds * 1000.0) + ":all=1,";
  else if (sound.offsetSeconds < 0)
    filter = "atrim=start=" + decimal(-sound.offsetSeconds) + ",asetpts=PTS-STARTPTS,";
  filter += "aresample=" + std::to_string(kSoundRate);
  std::vector<std::string> a = {
      "-hide_banner", "-loglevel", "error", "-nostdin", "-i", sound.wav.string(),   "-map", "0:a:0", "-af", filter,
      "-c:a",         "aac",       "-b:a",  "192k",     "-t", decimal(videoSeconds)};
  addOutput(a, out, false);
  return a;
}

std::vector<std::string> muxArguments(const std::filesystem::path& list, const std::filesystem::path& sound,
                                      double videoSeconds, const std::filesystem::path& out) {
  std::vector<std::string> a = {"-hide_banner", "-loglevel", "error", "-nostdin"};
  addParts(a, list);
  a.insert(a.end(),
           {"-i", sound.string(), "-map", "0:v:0", "-map", "1:a:0", "-c", "copy", "-t", decimal(videoSeconds)});
  addOutput(a, out, true);
  return a;
}

std::string partList(std::span<const ListedPart> parts) {
  std::string text = "ffconcat version 1.0\n";
  // Names in the list are taken from the list's own folder: these are whole.
  for (const ListedPart& p : parts)
    text += "file " + shellQuote(std::filesystem::absolute(p.file).string()) + "\nduration " + decimal(p.seconds) +
            "\n";
  return text;
}

std::string pngVideoCommand(const std::filesystem::path& dir, std::uint32_t fps, bool withSound) {
  std::string c = "ffmpeg -framerate " + std::to_string(fps) + " -i " +
                  shellQuote((dir / "frames" / "%06d.png").string());
  if (withSound) c += " -i " + shellQuote((dir / "audio.wav").string());
  c += " -vf " + enlargeFilter() + " -c:v libx264 -pix_fmt yuv420p";
  if (withSound) c += " -af aresample=" + std::to_string(kSoundRate) + " -c:a aac";
  c += " -movflags +faststart " + shellQuote((dir / kVideoName).string());
  return c;
}

}  // namespace vorkel::host
