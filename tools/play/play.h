// vorkel-play: the music player on its own, on the virtual PC. Each module
// file is loaded into emulated memory and played through PlayerCall only,
// polled 30 times a second from the interval timer as the show polls it,
// to its song's end: the first return to a song position already played.
// The card's output goes to a WAV or FLAC file (rendered on the virtual
// clock, as fast as the host allows) or to the host's sound output in real
// time, with keys and a status line on a terminal.
#pragma once
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "tools/cli/command_line.h"
#include "tools/play/render_output.h"

namespace vorkel::tools {

enum class PlayDevice { kSoundBlaster, kSoundBlasterPro, kUltraSound, kNone };

struct PlayOptions {
  std::string module;  // the one playModule plays; the command line sets it to each of modules in turn
  std::vector<std::string> modules;
  PlayDevice device = PlayDevice::kSoundBlasterPro;
  bool stereo = false;
  std::uint8_t rateIndex = 6;
  bool rateIndexGiven = false;
  std::optional<std::uint32_t> rateHz;  // --rate: the rate index of the card's nearest rate
  std::optional<std::uint8_t> amplification;
  std::optional<std::uint8_t> order;
  std::optional<double> seconds;  // a cap; with --wav, the exact length as it always was
  int repeat = 0;                 // passes after the first; -1: for ever
  bool shuffle = false;
  std::optional<std::string> out;  // WAV or FLAC by the extension
  std::optional<std::string> wav;  // the card's own format, WAV
  SampleFormat format = SampleFormat::kCard;
  bool centre = true;       // the UltraSound's voices to the centre after the start, as the show does
  bool keepUpload = false;  // an UltraSound render starts at power-on, with the sample upload
};

// A render that never comes back to a played position stops here.
constexpr double kLongestSongSeconds = 3600.0;

struct PlayParse {
  PlayOptions options;
  cli::Outcome outcome;            // exit set: end with that status after printing out and err
  std::vector<std::string> notes;  // what the options were taken as (the rate --rate gave)
};

PlayParse parsePlayOptions(std::span<const std::string> args);
std::string playUsage();

// The rate index of the card's rate nearest to hz (frames per second; in
// stereo the Sound Blaster Pro plays half the DSP's byte rate).
std::uint8_t nearestRateIndex(std::uint32_t hz, bool stereoPro);
// That rate in frames per second.
double rateOfIndex(std::uint8_t index, bool stereoPro);

// What the listener asked for at the end of a live play.
enum class After { kNextFile, kPreviousFile, kQuit };

// What a run ends with.
struct PlayOutcome {
  int status = 0;                     // 0 played, 1 the module or the card failed, 128+ a signal
  std::string message;                // why it failed, or the summary of a render
  std::uint32_t position = 0;         // the last PLAYER_GET_POSITION value
  std::uint64_t audioBytes = 0;       // of the card's output stream, as it went out
  std::vector<std::string> warnings;  // what of the module the player cannot carry out
  After after = After::kNextFile;
  bool songEnded = false;  // stopped at the song's end (with its repeats)
  bool fatal = false;      // no further file can play either (no sound device)
  double seconds = 0;      // of sound, from the player's start
};

// Plays options.module as the options say. Lines go to `out`.
PlayOutcome playModule(const PlayOptions& options, std::ostream& out);

// The length of options.module as playModule would play it (its song's end
// with the repeats, capped by --seconds), found by rendering it on the
// virtual clock without output; nullopt if it cannot be played or, with
// --repeat -1 and no cap, has no end.
std::optional<double> songLength(const PlayOptions& options);

// The command line: parses, plays, prints; gives the exit status.
int runPlay(int argc, char** argv);

}  // namespace vorkel::tools
