// vorkel-play: the music player on its own, on the virtual PC. The module
// file is loaded into emulated memory and played through PlayerCall only,
// polled 30 times a second from the interval timer as the show polls it;
// the card's output goes to a WAV file (rendered on the virtual clock, as
// fast as the host allows) or to the host's sound output in real time.
#pragma once
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "tools/cli/command_line.h"

namespace vorkel::tools {

enum class PlayDevice { kSoundBlaster, kSoundBlasterPro, kUltraSound, kNone };

struct PlayOptions {
  std::string module;  // the first of modules
  std::vector<std::string> modules;
  PlayDevice device = PlayDevice::kSoundBlasterPro;
  bool stereo = false;
  std::uint8_t rateIndex = 6;
  std::optional<std::uint8_t> amplification;
  std::optional<std::uint8_t> order;
  std::optional<double> seconds;  // --wav: 180 when not given; live: until Ctrl+C
  std::optional<std::string> wav;
};

constexpr double kDefaultRenderSeconds = 180.0;

struct PlayParse {
  PlayOptions options;
  cli::Outcome outcome;  // exit set: end with that status after printing out and err
};

PlayParse parsePlayOptions(std::span<const std::string> args);
std::string playUsage();

// What a run ends with.
struct PlayOutcome {
  int status = 0;           // 0 played, 1 the module or the card failed
  std::string message;      // why it failed, or the summary of a render
  std::uint32_t position = 0;  // the last PLAYER_GET_POSITION value
  std::uint64_t audioBytes = 0;  // of the card's output stream
  std::vector<std::string> warnings;  // what of the module the player cannot carry out
};

// Plays the module as the options say. Position lines go to `out`.
PlayOutcome playModule(const PlayOptions& options, std::ostream& out);

// The command line: parses, plays, prints; gives the exit status.
int runPlay(int argc, char** argv);

}  // namespace vorkel::tools
