/*
 * Walks an S3M image from the header outwards and gathers a text line for each fault it meets
 * instead of stopping at the first. checkS3m reads the counts, derives from them where the tables
 * lie, then hands instruments and patterns to their own checks, which append to the same list. It
 * gives up early only when the header or the tables do not fit, as the later reads rest on them.
 * Image's number readers do not test bounds themselves, so a has() covering the bytes must come
 * before them.
 */
#include "tools/s3m/s3m_check.h"

#include <algorithm>
#include <cstring>

#include "tools/s3m/s3m_writer.h"

namespace vorkel::s3m {
namespace {

constexpr int kMaxInstruments = 99;

// A bounds-checked view: every read says whether it stayed inside.
class Image {
 public:
  explicit Image(std::span<const std::uint8_t> d) : d_(d) {}
  // Written as a subtraction because at + n could wrap round for a huge n. The first test keeps
  // size - at from going below 0. With 100 bytes, at 96 and n 4 pass, n 5 fails, and at 100 passes
  // only for n 0.
  bool has(std::size_t at, std::size_t n) const { return at <= d_.size() && n <= d_.size() - at; }
  std::uint8_t u8(std::size_t at) const { return d_[at]; }
  std::uint32_t u16(std::size_t at) const { return d_[at] | (d_[at + 1] << 8); }
  // Low word first. u16 gives an unsigned value, so the upper word can be shifted by 16 without
  // meeting a sign bit.
  std::uint32_t u32(std::size_t at) const { return u16(at) | (u16(at + 2) << 16); }
  bool text(std::size_t at, const char* s) const {
    const std::size_t n = std::strlen(s);
    return has(at, n) && std::memcmp(d_.data() + at, s, n) == 0;
  }
  std::size_t size() const { return d_.size(); }

 private:
  std::span<const std::uint8_t> d_;
};

// Puts each digit in front of the earlier ones: 44 gives C, then 2, so "2Ch". The test stands at
// the end of the loop so that 0 still gives "0h".
std::string hex(std::size_t v) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  do {
    s.insert(s.begin(), digits[v % 16]);
    v /= 16;
  } while (v != 0);
  return s + "h";
}

void checkInstrument(const Image& im, int i, std::size_t at, std::vector<std::string>& faults) {
  const std::string who = "instrument " + std::to_string(i + 1);
  if (!im.has(at, INSTRUMENT_BYTES)) {
    faults.push_back(who + ": header at " + hex(at) + " lies outside the image");
    return;
  }
  const std::uint32_t length = im.u32(at + INSTRUMENT_LENGTH);
  const std::size_t data = PARAGRAPH * static_cast<std::size_t>(im.u16(at + INSTRUMENT_SAMPLE_POINTER));
  // A sample of length 0 has no bytes to reach, so its pointer may hold anything.
  if (length != 0 && !im.has(data, length))
    faults.push_back(who + ": sample bytes " + hex(data) + "+" + hex(length) + " lie outside the image");
  const bool looped = (im.u8(at + INSTRUMENT_FLAGS) & INSTRUMENT_LOOPED) != 0;
  const std::uint32_t loopBegin = im.u32(at + INSTRUMENT_LOOP_BEGIN), loopEnd = im.u32(at + INSTRUMENT_LOOP_END);
  // The loop end is exclusive: it may equal the length, and an empty loop with begin equal to end
  // passes too.
  if (looped && (loopBegin > loopEnd || loopEnd > length))
    faults.push_back(who + ": loop " + std::to_string(loopBegin) + ".." + std::to_string(loopEnd) +
                     " does not fit a sample of " + std::to_string(length) + " bytes");
  if (im.u8(at + INSTRUMENT_VOLUME) > 64) faults.push_back(who + ": default volume above 64");
  // Only the low 16 bits count here: a rate of 65536 has 0 in them and is reported like 0.
  if (length != 0 && (im.u32(at + INSTRUMENT_C2SPD) & 0xFFFF) == 0) faults.push_back(who + ": C2SPD is 0");
}

void checkPattern(const Image& im, int p, std::size_t at, std::vector<std::string>& faults) {
  const std::string who = "pattern " + std::to_string(p);
  if (!im.has(at, PATTERN_LENGTH_WORD)) {
    faults.push_back(who + ": at " + hex(at) + " lies outside the image");
    return;
  }
  const std::size_t packed = im.u16(at);
  std::size_t pos = at + PATTERN_LENGTH_WORD;
  for (int row = 0; row < ROWS_PER_PATTERN; ++row) {
    for (;;) {
      // This test also covers the operand bytes skipped below. They are not tested when skipped,
      // but each row still needs its closing 0 behind them, so a cell cut off by the end is caught
      // at the next turn, even when pos has gone past the end.
      if (!im.has(pos, 1)) {
        faults.push_back(who + ": row " + std::to_string(row) + " runs past the end of the image");
        return;
      }
      const std::uint8_t what = im.u8(pos++);
      if (what == 0) break;
      // A note takes two bytes (note and instrument), a volume one and a command two, so a cell
      // with all three fills six with its leading byte. packPattern writes them in the same sizes.
      pos += ((what & CELL_NOTE) ? 2 : 0) + ((what & CELL_VOLUME) ? 1 : 0) + ((what & CELL_COMMAND) ? 2 : 0);
    }
  }
  // The stored length includes its own word, as pos - at does. A pattern of 64 empty rows must say
  // 66.
  if (packed != pos - at)
    faults.push_back(who + ": packed length " + std::to_string(packed) + " but its rows take " +
                     std::to_string(pos - at) + " bytes");
}

}  // namespace

std::vector<std::string> checkS3m(std::span<const std::uint8_t> bytes, S3mSummary* summary) {
  std::vector<std::string> faults;
  const Image im(bytes);
  if (!im.has(0, S3M_HEADER_BYTES)) {
    faults.push_back("shorter than the 60h-byte S3M header (" + std::to_string(bytes.size()) + " bytes)");
    return faults;
  }
  if (!im.text(S3M_SIGNATURE, MODULE_SIGNATURE)) faults.push_back("no \"SCRM\" signature at 2Ch");
  S3mSummary s;
  s.title.assign(reinterpret_cast<const char*>(bytes.data()),
                 strnlen(reinterpret_cast<const char*>(bytes.data()), S3M_TITLE_BYTES));
  s.orderCount = static_cast<int>(im.u16(S3M_ORDER_COUNT));
  s.instrumentCount = static_cast<int>(im.u16(S3M_INSTRUMENT_COUNT));
  s.patternCount = static_cast<int>(im.u16(S3M_PATTERN_COUNT));
  s.initialSpeed = im.u8(S3M_INITIAL_SPEED);
  s.initialTempo = im.u8(S3M_INITIAL_TEMPO);
  for (int c = 0; c < CHANNEL_SLOTS; ++c)
    if (im.u8(S3M_CHANNEL_SETTINGS + static_cast<std::size_t>(c)) != CHANNEL_UNUSED) ++s.channelCount;
  // Handed over before the checks that can return early, so the caller gets the counts of a
  // damaged image too. With a header too short it stays untouched.
  if (summary != nullptr) *summary = s;

  if (s.channelCount == 0) faults.push_back("no channel is in use");
  if (s.initialSpeed == 0) faults.push_back("initial speed is 0");
  if (s.initialTempo < 3) faults.push_back("initial tempo below 3");
  if (s.instrumentCount < 1 || s.instrumentCount > kMaxInstruments)
    faults.push_back("instrument count " + std::to_string(s.instrumentCount) + " outside 1..99");
  const std::size_t insTable = S3M_ORDER_LIST + static_cast<std::size_t>(s.orderCount);
  const std::size_t patTable = insTable + 2 * static_cast<std::size_t>(s.instrumentCount);
  // One test covers the order list and both pointer tables, which lie back to back; the loops
  // below read them without further tests.
  if (!im.has(S3M_ORDER_LIST, patTable + 2 * static_cast<std::size_t>(s.patternCount) - S3M_ORDER_LIST)) {
    faults.push_back("order list and parapointers run past the end of the image");
    return faults;
  }

  bool playable = false;
  for (int i = 0; i < s.orderCount; ++i) {
    const std::uint8_t o = im.u8(S3M_ORDER_LIST + static_cast<std::size_t>(i));
    // Entries behind the first end mark are not looked at, so a stray pattern number there is no
    // fault.
    if (o == ORDER_END) break;
    if (o == ORDER_SKIP) continue;
    if (o >= s.patternCount)
      faults.push_back("order " + std::to_string(i) + " names pattern " + std::to_string(o) + " of " +
                       std::to_string(s.patternCount));
    else
      playable = true;
  }
  if (!playable) faults.push_back("the order list names no pattern");

  // The cap keeps an absurd count, already reported above, from adding a line for each of
  // thousands of headers.
  for (int i = 0; i < std::min(s.instrumentCount, kMaxInstruments); ++i)
    checkInstrument(im, i, PARAGRAPH * static_cast<std::size_t>(im.u16(insTable + 2 * static_cast<std::size_t>(i))),
                    faults);
  for (int p = 0; p < s.patternCount; ++p) {
    const std::size_t para = im.u16(patTable + 2 * static_cast<std::size_t>(p));
    if (para != 0) checkPattern(im, p, PARAGRAPH * para, faults);  // 0: an empty pattern
  }
  return faults;
}

}  // namespace vorkel::s3m
