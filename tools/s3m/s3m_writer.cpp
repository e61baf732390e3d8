/*
 * Builds an S3M image in one growing byte vector. writeS3m lays down the header, the orders and
 * zeroed pointer tables, then appends instrument headers, patterns and sample data, filling in
 * each pointer once the place of its target is known. Because the vector may move as it grows,
 * places are kept as offsets, not iterators. The put helpers overwrite bytes that must already
 * exist, so each block is resized with zeros before it is filled. The cell makers at the end build
 * the input for packPattern.
 */
#include "tools/s3m/s3m_writer.h"

#include <algorithm>
#include <stdexcept>

namespace vorkel::s3m {
namespace {

// The tracker version ScreamTracker 3.20 writes.
constexpr std::uint16_t kTrackerVersion = 0x1320;

// Little-endian, and only the low 16 bits of v are kept. The caller has already sized the vector
// to reach at + 1.
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  put16(out, at, v & 0xFFFF);
  put16(out, at + 2, v >> 16);
}

// Writes no terminator itself: it relies on the field having been zero-filled. A field of 13 takes
// at most 12 characters and longer text is cut. The field must be at least 1, or field - 1 wraps
// round.
void putText(std::vector<std::uint8_t>& out, std::size_t at, const std::string& text, std::size_t field) {
  // The last byte of a field stays 0 so that readers find the end.
  const std::size_t n = std::min(text.size(), field - 1);
  std::copy_n(text.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(at));
}

// Pads the image to the next paragraph and gives its parapointer.
std::uint32_t alignToParagraph(std::vector<std::uint8_t>& out) {
  // Rounds up by mask, which works because a paragraph is a power of two: 97 bytes become 112
  // (parapointer 7), while 96 stay 96 (parapointer 6). The mask is as wide as size_t so that no
  // high bits of the size are lost.
  out.resize((out.size() + PARAGRAPH - 1) & ~std::size_t{PARAGRAPH - 1}, 0);
  return static_cast<std::uint32_t>(out.size() / PARAGRAPH);
}

// The pointer tables hold 16-bit entries, so the last paragraph they can reach starts at 0xFFFF0.
// Throwing here keeps a larger value from being cut to a pointer into the wrong place.
std::uint16_t parapointer16(std::uint32_t para, const char* what) {
  if (para > 0xFFFF) throw std::length_error(std::string("S3M image too large for the ") + what + " parapointer");
  return static_cast<std::uint16_t>(para);
}

// The order count comes in separately because it includes the padding entry, which m.orders lacks.
void writeHeader(std::vector<std::uint8_t>& out, const Module& m, std::size_t orderCount) {
  putText(out, S3M_TITLE, m.title, S3M_TITLE_BYTES);
  out[S3M_EOF_MARK] = EOF_MARK;
  out[S3M_FILE_TYPE] = FILE_TYPE_S3M;
  put16(out, S3M_ORDER_COUNT, static_cast<std::uint32_t>(orderCount));
  put16(out, S3M_INSTRUMENT_COUNT, static_cast<std::uint32_t>(m.samples.size()));
  put16(out, S3M_PATTERN_COUNT, static_cast<std::uint32_t>(m.patterns.size()));
  put16(out, S3M_TRACKER_VERSION, kTrackerVersion);
  put16(out, S3M_SAMPLE_FORMAT, SAMPLES_UNSIGNED);
  std::copy_n(MODULE_SIGNATURE, 4, out.begin() + S3M_SIGNATURE);
  out[S3M_GLOBAL_VOLUME] = m.globalVolume;
  out[S3M_INITIAL_SPEED] = m.initialSpeed;
  out[S3M_INITIAL_TEMPO] = m.initialTempo;
  out[S3M_MASTER_VOLUME] = m.masterVolume;
  // Has to agree with writeS3m, which appends the table under the same condition.
  out[S3M_DEFAULT_PAN] = m.panTable ? USE_PAN_TABLE : 0;
  std::copy(m.channelSettings.begin(), m.channelSettings.end(), out.begin() + S3M_CHANNEL_SETTINGS);
}

void writeInstrument(std::vector<std::uint8_t>& out, std::size_t at, const Sample& s, std::uint32_t samplePara) {
  out[at + INSTRUMENT_TYPE] = INSTRUMENT_TYPE_SAMPLE;
  // putText holds back the last byte of the size it is given, so the + 1 lets a name fill the
  // whole field.
  putText(out, at + INSTRUMENT_FILE_NAME, s.name, INSTRUMENT_FILE_NAME_BYTES + 1);
  // A sample's paragraph number has 24 bits, stored in two parts: 0x012345 gives 0x01 here and
  // 0x2345 in the word below.
  out[at + INSTRUMENT_SAMPLE_POINTER_HIGH] = static_cast<std::uint8_t>(samplePara >> 16);
  put16(out, at + INSTRUMENT_SAMPLE_POINTER, samplePara & 0xFFFF);
  put32(out, at + INSTRUMENT_LENGTH, static_cast<std::uint32_t>(s.data.size()));
  put32(out, at + INSTRUMENT_LOOP_BEGIN, s.loopBegin);
  put32(out, at + INSTRUMENT_LOOP_END, s.loopEnd);
  out[at + INSTRUMENT_VOLUME] = s.volume;
  out[at + INSTRUMENT_FLAGS] = s.looped ? INSTRUMENT_LOOPED : 0;
  put32(out, at + INSTRUMENT_C2SPD, s.c2spd);
  putText(out, at + INSTRUMENT_SAMPLE_NAME, s.name, INSTRUMENT_SAMPLE_NAME_BYTES);
  std::copy_n(INSTRUMENT_SIGNATURE_TEXT, 4, out.begin() + static_cast<std::ptrdiff_t>(at + INSTRUMENT_SIGNATURE));
}

}  // namespace

std::vector<std::uint8_t> packPattern(const Pattern& p) {
  std::vector<std::uint8_t> out;
  for (const auto& row : p.rows) {
    for (const Cell& c : row) {
      std::uint8_t what = static_cast<std::uint8_t>(c.channel & CELL_CHANNEL);
      if (c.hasNote) what |= CELL_NOTE;
      if (c.hasVolume) what |= CELL_VOLUME;
      if (c.hasCommand) what |= CELL_COMMAND;
      // On channel 0 such a cell would even do harm: its byte would be 0, which closes the row.
      if (what == (c.channel & CELL_CHANNEL)) continue;  // an empty cell needs no bytes
      out.push_back(what);
      // The order is fixed: note and instrument, volume, command and parameter. A reader knows
      // which of them follow only from the flags in the first byte.
      if (c.hasNote) {
        out.push_back(c.note);
        out.push_back(c.instrument);
      }
      if (c.hasVolume) out.push_back(c.volume);
      if (c.hasCommand) {
        out.push_back(c.command);
        out.push_back(c.param);
      }
    }
    out.push_back(0);
  }
  return out;
}

std::vector<std::uint8_t> writeS3m(const Module& m) {
  // ScreamTracker keeps the order list at an even length, padded with ends.
  std::vector<std::uint8_t> orders = m.orders;
  if (orders.size() % 2 != 0) orders.push_back(ORDER_END);
  const std::size_t insCount = m.samples.size();
  const std::size_t patCount = m.patterns.size();

  std::vector<std::uint8_t> out(S3M_HEADER_BYTES, 0);
  writeHeader(out, m, orders.size());
  out.insert(out.end(), orders.begin(), orders.end());
  const std::size_t insPointers = out.size();
  const std::size_t patPointers = insPointers + 2 * insCount;
  out.resize(patPointers + 2 * patCount, 0);
  // The table follows the pattern pointers directly, with no alignment between them.
  if (m.panTable) {
    for (std::uint8_t pan : *m.panTable) out.push_back(static_cast<std::uint8_t>(PAN_GIVEN | (pan & 0x0F)));
  }

  std::vector<std::size_t> insAt(insCount);
  for (std::size_t i = 0; i < insCount; ++i) {
    const std::uint32_t para = alignToParagraph(out);
    put16(out, insPointers + 2 * i, parapointer16(para, "instrument"));
    // The header stays zeroed for now: it needs its sample's position, which is known only in the
    // last loop.
    insAt[i] = out.size();
    out.resize(out.size() + INSTRUMENT_BYTES, 0);
  }
  for (std::size_t p = 0; p < patCount; ++p) {
    const std::uint32_t para = alignToParagraph(out);
    put16(out, patPointers + 2 * p, parapointer16(para, "pattern"));
    const std::vector<std::uint8_t> packed = packPattern(m.patterns[p]);
    const std::size_t at = out.size();
    out.resize(at + PATTERN_LENGTH_WORD, 0);
    // A pattern without cells packs to 64 row ends, so its length word says 66.
    put16(out, at, static_cast<std::uint32_t>(packed.size() + PATTERN_LENGTH_WORD));  // the length counts its own word
    out.insert(out.end(), packed.begin(), packed.end());
  }
  for (std::size_t i = 0; i < insCount; ++i) {
    const std::uint32_t para = alignToParagraph(out);
    // Three bytes hold the sample position, so samples may lie far beyond the reach of the 16-bit
    // pointers. This is why they come last.
    if (para > 0xFFFFFF) throw std::length_error("S3M image too large for a sample position");
    writeInstrument(out, insAt[i], m.samples[i], para);
    out.insert(out.end(), m.samples[i].data.begin(), m.samples[i].data.end());
    // Added after the header took its length from the data alone, so the guard is not counted as
    // part of the sample.
    out.insert(out.end(), m.sampleGuardBytes, std::uint8_t{128});
  }
  alignToParagraph(out);
  return out;
}

Cell note(std::uint8_t channel, std::uint8_t noteValue, std::uint8_t instrument) {
  Cell c;
  c.channel = channel;
  c.hasNote = true;
  c.note = noteValue;
  c.instrument = instrument;
  return c;
}

Cell note(std::uint8_t channel, std::uint8_t noteValue, std::uint8_t instrument, std::uint8_t vol) {
  return withVolume(note(channel, noteValue, instrument), vol);
}

Cell noteOff(std::uint8_t channel) { return note(channel, NOTE_OFF, 0); }

Cell volume(std::uint8_t channel, std::uint8_t vol) {
  Cell c;
  c.channel = channel;
  return withVolume(c, vol);
}

// The type of the second argument picks the overload: a std::uint8_t is taken as the number
// itself, a char as a letter. A plain int matches both equally well and does not compile.
Cell command(std::uint8_t channel, std::uint8_t number, std::uint8_t param) {
  Cell c;
  c.channel = channel;
  c.hasCommand = true;
  c.command = number;
  c.param = param;
  return c;
}

// The letter must be a capital: 'B' gives 2, but 'b' would give 34, outside 1 to 26.
Cell command(std::uint8_t channel, char letter, std::uint8_t param) {
  return command(channel, commandNumber(letter), param);
}

// Works on a copy, so the caller's cell is unchanged. A command already in the cell is replaced,
// its note and volume are kept.
Cell withCommand(Cell c, char letter, std::uint8_t param) {
  c.hasCommand = true;
  c.command = commandNumber(letter);
  c.param = param;
  return c;
}

Cell withVolume(Cell c, std::uint8_t vol) {
  c.hasVolume = true;
  c.volume = vol;
  return c;
}

}  // namespace vorkel::s3m
