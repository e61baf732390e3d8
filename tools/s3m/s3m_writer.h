// A writer for ScreamTracker 3 modules (S3M): the music of the data file and
// the fixtures of the player's tests are made with it.
//
// The image follows the layout ScreamTracker 3.2 saves (player/s3m_layout.h):
// the header, the order list (padded to an even length), the instrument and
// pattern parapointers, an optional default pan table, then the instrument
// headers, packed patterns and unsigned 8-bit sample data, each starting on
// a 16-byte paragraph so that a parapointer (offset / 16) can reach it.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/s3m_layout.h"

namespace vorkel::s3m {

// Command numbers: the letter's place in the alphabet.
constexpr std::uint8_t commandNumber(char letter) { return static_cast<std::uint8_t>(letter - 'A' + 1); }

// Note byte: octave in the high nibble, semitone 0..11 (C..B) in the low one.
constexpr std::uint8_t noteByte(int octave, int semitone) {
  return static_cast<std::uint8_t>((octave << 4) | semitone);
}

struct Sample {
  std::string name;
  std::vector<std::uint8_t> data;  // 8-bit unsigned, 128 = silence
  bool looped = false;
  std::uint32_t loopBegin = 0, loopEnd = 0;
  std::uint8_t volume = 64;
  std::uint32_t c2spd = 8363;
};

// One packed cell. With hasNote: the note byte (octave << 4 | semitone,
// 254 off, 255 none) and the instrument 1..n, or 0 for none.
struct Cell {
  std::uint8_t channel = 0;
  bool hasNote = false;
  std::uint8_t note = NOTE_NONE;
  std::uint8_t instrument = 0;
  bool hasVolume = false;
  std::uint8_t volume = 0;
  bool hasCommand = false;
  std::uint8_t command = 0;  // 1..26 = A..Z
  std::uint8_t param = 0;
};

struct Pattern {
  std::array<std::vector<Cell>, ROWS_PER_PATTERN> rows;
};

constexpr std::array<std::uint8_t, CHANNEL_SLOTS> allChannelsUnused() {
  std::array<std::uint8_t, CHANNEL_SLOTS> a{};
  for (auto& c : a) c = CHANNEL_UNUSED;
  return a;
}

struct Module {
  std::string title;
  std::uint8_t initialSpeed = 6, initialTempo = 125, globalVolume = 64, masterVolume = 0xB0;
  std::array<std::uint8_t, CHANNEL_SLOTS> channelSettings = allChannelsUnused();
  std::vector<std::uint8_t> orders;
  std::vector<Sample> samples;
  std::vector<Pattern> patterns;
  // When set, the header asks for the default pan table (35h = FCh) and the
  // table follows the parapointers: per channel 20h | pan (0 left .. 15 right).
  std::optional<std::array<std::uint8_t, CHANNEL_SLOTS>> panTable;
  // Silence (128) written behind each sample's bytes, outside its length:
  // a mixer that runs a little past a sample's end then hears nothing of
  // the next one.
  std::uint32_t sampleGuardBytes = 0;
};

// A complete S3M image of the module.
std::vector<std::uint8_t> writeS3m(const Module& m);

// The packed bytes of one pattern without its length word: per row the cells
// in the order given, each row closed by a 0 byte.
std::vector<std::uint8_t> packPattern(const Pattern& p);

// Cell makers.
Cell note(std::uint8_t channel, std::uint8_t noteValue, std::uint8_t instrument);
Cell note(std::uint8_t channel, std::uint8_t noteValue, std::uint8_t instrument, std::uint8_t vol);
Cell noteOff(std::uint8_t channel);
Cell volume(std::uint8_t channel, std::uint8_t vol);
Cell command(std::uint8_t channel, std::uint8_t number, std::uint8_t param);
Cell command(std::uint8_t channel, char letter, std::uint8_t param);
// The same cell with a command added (for a note that carries one).
Cell withCommand(Cell c, char letter, std::uint8_t param);
Cell withVolume(Cell c, std::uint8_t volume);

// Channel-settings byte: left channels L1..L8 are 0..7, right ones R1..R8 8..15.
constexpr std::uint8_t leftChannel(int n) { return static_cast<std::uint8_t>(n); }
constexpr std::uint8_t rightChannel(int n) { return static_cast<std::uint8_t>(8 + n); }

}  // namespace vorkel::s3m
