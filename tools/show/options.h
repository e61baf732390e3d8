// The command line of `vorkel`.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "host/record/video_recorder.h"
#include "machine/pc.h"
#include "tools/cli/command_line.h"

namespace vorkel::tools {

constexpr std::uint32_t kDefaultFps = 70;  // frame slots of the emulated PC per second
constexpr std::uint32_t kDefaultScale = 3;
// Without a window Esc is pressed this long after the show starts, unless
// --quit-after says otherwise: the whole show and its last picture.
constexpr double kHeadlessQuitAfter = 75.0;

struct ShowOptions {
  std::optional<std::filesystem::path> record;
  std::optional<std::filesystem::path> trace;
  std::optional<double> traceFrom, traceTo;
  std::string keys;
  std::optional<double> quitAfter;                 // default: 75 headless, none in a window
  std::optional<double> startAt;                   // show time to begin at
  double speed = 1.0;                              // of the show's clock in a window
  std::optional<std::uint32_t> fps = kDefaultFps;  // nullopt = max
  std::uint32_t memoryBytes = 16u << 20;
  std::filesystem::path drive = ".";
  std::optional<std::filesystem::path> data;  // --data: the data file, in place of the search
  machine::SoundBlasterConfig soundBlaster;
  machine::UltraSoundConfig ultraSound;
  bool fullscreen = false;
  std::uint32_t scale = kDefaultScale;
  bool aspect = true;
  std::optional<std::filesystem::path> wav;
  std::optional<std::filesystem::path> screenshotDir;
  // The recording's video: 0x0 is the codec's own size (1600x1200 for
  // H.264, 320x200 lossless).
  int videoWidth = 0, videoHeight = 0;
  host::VideoCodec videoCodec = host::VideoCodec::kH264;

  bool headless() const { return record.has_value() || trace.has_value(); }
};

struct ParseResult {
  ShowOptions options;
  cli::Outcome outcome;  // exit set: end with that status after printing out and err
};

// Reads the command line, and the config file unless --config names another
// (`config` stands in for the user's, for tests).
ParseResult parseShowOptions(int argc, const char* const* argv, const std::filesystem::path* config = nullptr);
std::string showUsage();
// "" or the usage error of a run without a window that would start at or
// after its own end (--start-at past the default --quit-after).
std::string headlessStartFault(const ShowOptions& o);
// "16M", "512K", "1048576": bytes, or nullopt.
std::optional<std::uint32_t> parseMemorySize(const std::string& text);

}  // namespace vorkel::tools
