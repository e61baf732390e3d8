// Writes a seed corpus for player_load_fuzz into the folder given: small
// modules made with the S3M writer that between them use every command,
// note-offs, instrument changes, loops, jumps and odd order lists, so that
// the fuzzer starts from inputs that reach deep into the sequencer.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/s3m/s3m_writer.h"

namespace {

using namespace vorkel::s3m;

Sample sample(std::uint32_t length, bool looped) {
  Sample s;
  for (std::uint32_t i = 0; i < length; ++i) s.data.push_back(static_cast<std::uint8_t>(i * 13));
  s.looped = looped;
  s.loopBegin = length / 4;
  s.loopEnd = looped ? length : 0;
  s.volume = 48;
  return s;
}

Module base(int channels) {
  Module m;
  for (int c = 0; c < channels; ++c) m.channelSettings[c] = static_cast<std::uint8_t>(c % 16);
  m.samples = {sample(600, false), sample(300, true), sample(64, true)};
  return m;
}

// Every command letter with a few parameters, one per row and channel.
Module allCommands() {
  Module m = base(8);
  const std::uint8_t params[] = {0x00, 0x01, 0x0F, 0x10, 0x37, 0xB2, 0xC3, 0xD2, 0xE2, 0xF1, 0xFF};
  Pattern p;
  int row = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    for (std::uint8_t param : params) {
      if (letter == 'A' || letter == 'B' || letter == 'C') continue;
      const auto channel = static_cast<std::uint8_t>(row % 8);
      p.rows[row % ROWS_PER_PATTERN].push_back(
          withCommand(note(channel, noteByte(2 + row % 5, row % 12), static_cast<std::uint8_t>(1 + row % 3)), letter,
                      param));
      ++row;
    }
  }
  m.patterns = {p};
  m.orders = {0, ORDER_END};
  return m;
}

Module flowControl() {
  Module m = base(4);
  Pattern a, b;
  a.rows[0] = {note(0, 0x40, 1, 40), command(1, 'S', 0xB0)};
  a.rows[3] = {command(1, 'S', 0xB2), noteOff(0)};
  a.rows[5] = {command(2, 'A', 3), command(3, 'T', 0x90)};
  a.rows[9] = {command(0, 'C', 0x00)};
  b.rows[0] = {note(0, NOTE_NONE, 2), command(1, 'S', 0xE2)};
  b.rows[2] = {command(2, 'B', 0x03)};
  m.patterns = {a, b};
  m.orders = {0, ORDER_SKIP, 1, 0, ORDER_END};
  return m;
}

Module wideSong() {
  Module m = base(32);
  Pattern p;
  for (int r = 0; r < ROWS_PER_PATTERN; ++r) {
    for (int c = 0; c < 32; c += 3) {
      p.rows[r].push_back(note(static_cast<std::uint8_t>(c), noteByte(3 + (r + c) % 3, (r * 5 + c) % 12),
                               static_cast<std::uint8_t>(1 + (r + c) % 3), static_cast<std::uint8_t>((r * 7) % 65)));
    }
  }
  m.patterns = {p, p};
  m.orders = {1, 0};
  return m;
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  bool ok = writeFile(folder + "/all_commands.s3m", writeS3m(allCommands()));
  ok = writeFile(folder + "/flow_control.s3m", writeS3m(flowControl())) && ok;
  ok = writeFile(folder + "/wide_song.s3m", writeS3m(wideSong())) && ok;
  return ok ? 0 : 1;
}
