// Writes the seed corpus of the fuzz targets into FOLDER/player and
// FOLDER/data_file (the tree's own is fuzz/corpus, written by this program;
// see fuzz/README.md). For the player: small modules made with the S3M
// writer that between them use every command, note-offs, instrument changes,
// loops, jumps and odd order lists, so that the fuzzer starts from inputs
// that reach deep into the sequencer; and modules with each fault a module
// can have (counts, pointers and lengths past the image, values out of
// range, order lists with nothing to play, a cell cut off by the end), each
// of which the player must play safely or refuse. For the data file: edits
// of the kinds its target takes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/s3m/s3m_writer.h"

namespace {

using namespace vorkel::s3m;
using Bytes = std::vector<std::uint8_t>;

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

// ---- modules with faults -------------------------------------------------

void put16(Bytes& b, std::size_t at, std::uint32_t v) {
  if (at + 2 > b.size()) b.resize(at + 2, 0);
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}
std::uint32_t get16(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

// Where instrument i's header and pattern p lie in an image the writer made.
std::size_t instrumentAt(const Bytes& b, std::size_t i) {
  return PARAGRAPH * get16(b, S3M_ORDER_LIST + get16(b, S3M_ORDER_COUNT) + 2 * i);
}
std::size_t patternAt(const Bytes& b, std::size_t p) {
  const std::size_t list = S3M_ORDER_LIST + get16(b, S3M_ORDER_COUNT) + 2 * get16(b, S3M_INSTRUMENT_COUNT);
  return PARAGRAPH * get16(b, list + 2 * p);
}

Bytes simple() { return writeS3m(flowControl()); }

// Each a module with one kind of fault.
Bytes truncatedHeader() {
  Bytes b = simple();
  b.resize(0x50);
  return b;
}
Bytes noInstruments() {
  Bytes b = simple();
  put16(b, S3M_INSTRUMENT_COUNT, 0);
  return b;
}
Bytes instrumentCountsPastTheList() {
  Bytes b = simple();
  put16(b, S3M_INSTRUMENT_COUNT, 250);
  put16(b, S3M_PATTERN_COUNT, 250);
  put16(b, S3M_ORDER_COUNT, 0xFFFF);
  return b;
}
Bytes pointersPastTheEnd() {
  Bytes b = simple();
  const std::size_t list = S3M_ORDER_LIST + get16(b, S3M_ORDER_COUNT);
  put16(b, list, 0xFFFF);      // instrument 1
  put16(b, list + 4, 0xFFF0);  // the first pattern
  return b;
}
Bytes samplesPastTheEnd() {
  Bytes b = simple();
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t at = instrumentAt(b, i);
    b[at + INSTRUMENT_SAMPLE_POINTER_HIGH] = 0xFF;  // the sample's bytes far beyond the image
    put32(b, at + INSTRUMENT_LENGTH, 0xFFFFFFF0u);
    put32(b, at + INSTRUMENT_LOOP_BEGIN, 0xFFFFFF00u + static_cast<std::uint32_t>(i));
    put32(b, at + INSTRUMENT_LOOP_END, i == 2 ? 3u : 0xFFFFFFFFu);  // and one loop that ends before it begins
    b[at + INSTRUMENT_FLAGS] = INSTRUMENT_LOOPED;
  }
  return b;
}
Bytes valuesOutOfRange() {
  Module m = flowControl();
  m.samples[0].c2spd = 0;
  m.samples[1].volume = 200;
  m.initialSpeed = 0;
  m.initialTempo = 0;
  Pattern p;
  p.rows[0] = {note(0, noteByte(9, 15), 1, 99), note(1, 0x4C, 77), command(2, std::uint8_t{30}, 0xFF),
               command(3, 'A', 0)};
  p.rows[1] = {command(0, 'T', 0), command(1, 'B', 200), command(2, 'C', 0xFF), note(3, noteByte(0, 0), 2)};
  p.rows[2] = {command(0, 'O', 0xFF), command(1, 'E', 0xFF), command(2, 'F', 0xFF), command(3, 'G', 0xFF)};
  m.patterns.push_back(p);
  m.orders = {2, 0, 99, ORDER_END};
  return writeS3m(m);
}
Bytes nothingToPlay() {
  Module m = flowControl();
  m.orders = {ORDER_SKIP, ORDER_SKIP, ORDER_SKIP, ORDER_END};
  return writeS3m(m);
}
Bytes delaysOnEveryChannel() {
  Module m = base(32);
  Pattern p;
  for (int c = 0; c < 32; ++c) p.rows[0].push_back(command(static_cast<std::uint8_t>(c), 'S', 0xEF));
  m.initialSpeed = 255;
  m.patterns = {p};
  m.orders = {0, ORDER_END};
  return writeS3m(m);
}
Bytes cellCutOffByTheEnd() {
  Bytes b = simple();
  const std::size_t at = patternAt(b, 1);
  b.resize(at + 2 + 3);  // the length word and part of the first cell
  b[at + 2] = CELL_NOTE | CELL_VOLUME | CELL_COMMAND;
  return b;
}

// ---- the data file's -------------------------------------------------------

// A module behind the fixed resources (first byte even).
Bytes dataWithModule(const Bytes& module) {
  Bytes b = {0};
  b.insert(b.end(), module.begin(), module.end());
  return b;
}
// Edits (first byte odd): each a 3-byte offset (top bit: cut there), a
// length and that many bytes.
Bytes dataEdits(const std::vector<std::pair<std::uint32_t, Bytes>>& edits) {
  Bytes b = {1};
  for (const auto& [offset, bytes] : edits) {
    b.push_back(static_cast<std::uint8_t>(offset));
    b.push_back(static_cast<std::uint8_t>(offset >> 8));
    b.push_back(static_cast<std::uint8_t>(offset >> 16));
    b.push_back(static_cast<std::uint8_t>(bytes.size()));
    b.insert(b.end(), bytes.begin(), bytes.end());
  }
  return b;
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
  const std::filesystem::path player = std::filesystem::path(argv[1]) / "player";
  const std::filesystem::path data = std::filesystem::path(argv[1]) / "data_file";
  std::error_code ec;
  std::filesystem::create_directories(player, ec);
  std::filesystem::create_directories(data, ec);
  const std::pair<const char*, Bytes> players[] = {
      {"all_commands.s3m", writeS3m(allCommands())},
      {"flow_control.s3m", writeS3m(flowControl())},
      {"wide_song.s3m", writeS3m(wideSong())},
      {"empty.s3m", {}},
      {"truncated_header.s3m", truncatedHeader()},
      {"no_instruments.s3m", noInstruments()},
      {"counts_past_the_lists.s3m", instrumentCountsPastTheList()},
      {"pointers_past_the_end.s3m", pointersPastTheEnd()},
      {"samples_past_the_end.s3m", samplesPastTheEnd()},
      {"values_out_of_range.s3m", valuesOutOfRange()},
      {"nothing_to_play.s3m", nothingToPlay()},
      {"delays_on_every_channel.s3m", delaysOnEveryChannel()},
      {"cell_cut_off_by_the_end.s3m", cellCutOffByTheEnd()},
  };
  const std::pair<const char*, Bytes> datas[] = {
      {"empty", {}},  // the sound file as it is
      {"with_a_module", dataWithModule(writeS3m(allCommands()))},
      {"with_a_faulty_module", dataWithModule(valuesOutOfRange())},
      {"cut_in_the_table", dataEdits({{0x800000 | 60, {}}})},
      {"cut_in_a_picture", dataEdits({{0x800000 | 300000, {}}})},
      {"picture_headers_changed",
       dataEdits({{256000, {'X', 'I', 'X', '4', 0xFF, 0xFF, 0xFF, 0xFF}}, {322314, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}})},
      {"palette_out_of_range", dataEdits({{256010, Bytes(200, 0xFF)}})},
  };
  bool ok = true;
  for (const auto& [name, bytes] : players) ok = writeFile((player / name).string(), bytes) && ok;
  for (const auto& [name, bytes] : datas) ok = writeFile((data / name).string(), bytes) && ok;
  return ok ? 0 : 1;
}
