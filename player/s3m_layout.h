// The layout of a ScreamTracker 3 module (S3M), for the player that reads
// one and the tools that write, check and inspect them.
//
// A module is a 60h-byte header, the order list, the instrument and pattern
// parapointers (offset / 16, two bytes each), an optional default pan table,
// then 50h-byte instrument headers, packed patterns and sample bytes. The
// structs below are never laid over the bytes (every reader goes through
// bounds-checked little-endian reads); they exist so that each offset is
// written once and checked against the layout here.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vorkel::s3m {

// The module header.
struct FileHeader {
  char title[28];
  std::uint8_t eofMark;   // 1Ah
  std::uint8_t fileType;  // 16 = S3M
  std::uint8_t reserved1[2];
  std::uint16_t orderCount;
  std::uint16_t instrumentCount;
  std::uint16_t patternCount;
  std::uint16_t flags;
  std::uint16_t trackerVersion;
  std::uint16_t sampleFormat;  // 2 = unsigned samples
  char signature[4];           // "SCRM"
  std::uint8_t globalVolume;
  std::uint8_t initialSpeed;
  std::uint8_t initialTempo;
  std::uint8_t masterVolume;
  std::uint8_t ultraClick;
  std::uint8_t defaultPan;  // FCh: a pan table follows the parapointers
  std::uint8_t reserved2[8];
  std::uint16_t special;
  std::uint8_t channelSettings[32];
};

// The header of a sample instrument.
struct InstrumentHeader {
  std::uint8_t type;  // 1 = sample
  char fileName[12];
  std::uint8_t samplePointerHigh;  // the top byte of a 24-bit sample parapointer
  std::uint16_t samplePointer;     // its low word
  std::uint32_t length;
  std::uint32_t loopBegin;
  std::uint32_t loopEnd;
  std::uint8_t volume;
  std::uint8_t reserved1;
  std::uint8_t pack;  // 0 = unpacked
  std::uint8_t flags;
  std::uint32_t c2spd;
  std::uint8_t reserved2[12];
  char sampleName[28];
  char signature[4];  // "SCRS"
};

// Header field offsets.
constexpr std::uint32_t S3M_TITLE = offsetof(FileHeader, title);
constexpr std::uint32_t S3M_EOF_MARK = offsetof(FileHeader, eofMark);
constexpr std::uint32_t S3M_FILE_TYPE = offsetof(FileHeader, fileType);
constexpr std::uint32_t S3M_ORDER_COUNT = offsetof(FileHeader, orderCount);
constexpr std::uint32_t S3M_INSTRUMENT_COUNT = offsetof(FileHeader, instrumentCount);
constexpr std::uint32_t S3M_PATTERN_COUNT = offsetof(FileHeader, patternCount);
constexpr std::uint32_t S3M_TRACKER_VERSION = offsetof(FileHeader, trackerVersion);
constexpr std::uint32_t S3M_SAMPLE_FORMAT = offsetof(FileHeader, sampleFormat);
constexpr std::uint32_t S3M_SIGNATURE = offsetof(FileHeader, signature);
constexpr std::uint32_t S3M_GLOBAL_VOLUME = offsetof(FileHeader, globalVolume);
constexpr std::uint32_t S3M_INITIAL_SPEED = offsetof(FileHeader, initialSpeed);
constexpr std::uint32_t S3M_INITIAL_TEMPO = offsetof(FileHeader, initialTempo);
constexpr std::uint32_t S3M_MASTER_VOLUME = offsetof(FileHeader, masterVolume);
constexpr std::uint32_t S3M_DEFAULT_PAN = offsetof(FileHeader, defaultPan);
constexpr std::uint32_t S3M_CHANNEL_SETTINGS = offsetof(FileHeader, channelSettings);
constexpr std::uint32_t S3M_HEADER_BYTES = sizeof(FileHeader);
constexpr std::uint32_t S3M_TITLE_BYTES = sizeof(FileHeader::title);
// The order list follows the header; the instrument parapointers follow the
// list and the pattern parapointers follow those.
constexpr std::uint32_t S3M_ORDER_LIST = S3M_HEADER_BYTES;

// Instrument header field offsets.
constexpr std::uint32_t INSTRUMENT_TYPE = offsetof(InstrumentHeader, type);
constexpr std::uint32_t INSTRUMENT_FILE_NAME = offsetof(InstrumentHeader, fileName);
constexpr std::uint32_t INSTRUMENT_SAMPLE_POINTER_HIGH = offsetof(InstrumentHeader, samplePointerHigh);
constexpr std::uint32_t INSTRUMENT_SAMPLE_POINTER = offsetof(InstrumentHeader, samplePointer);
constexpr std::uint32_t INSTRUMENT_LENGTH = offsetof(InstrumentHeader, length);
constexpr std::uint32_t INSTRUMENT_LOOP_BEGIN = offsetof(InstrumentHeader, loopBegin);
constexpr std::uint32_t INSTRUMENT_LOOP_END = offsetof(InstrumentHeader, loopEnd);
constexpr std::uint32_t INSTRUMENT_VOLUME = offsetof(InstrumentHeader, volume);
constexpr std::uint32_t INSTRUMENT_PACK = offsetof(InstrumentHeader, pack);
constexpr std::uint32_t INSTRUMENT_FLAGS = offsetof(InstrumentHeader, flags);
constexpr std::uint32_t INSTRUMENT_C2SPD = offsetof(InstrumentHeader, c2spd);
constexpr std::uint32_t INSTRUMENT_SAMPLE_NAME = offsetof(InstrumentHeader, sampleName);
constexpr std::uint32_t INSTRUMENT_SIGNATURE = offsetof(InstrumentHeader, signature);
constexpr std::uint32_t INSTRUMENT_BYTES = sizeof(InstrumentHeader);
constexpr std::uint32_t INSTRUMENT_FILE_NAME_BYTES = sizeof(InstrumentHeader::fileName);
constexpr std::uint32_t INSTRUMENT_SAMPLE_NAME_BYTES = sizeof(InstrumentHeader::sampleName);

// Header values.
constexpr std::uint8_t EOF_MARK = 0x1A;
constexpr std::uint8_t FILE_TYPE_S3M = 16;
constexpr std::uint16_t SAMPLES_UNSIGNED = 2;
constexpr std::uint8_t USE_PAN_TABLE = 0xFC;  // in the default-pan byte
constexpr std::uint8_t PAN_GIVEN = 0x20;      // in a pan-table entry, beside the pan 0..15
constexpr char MODULE_SIGNATURE[] = "SCRM";
constexpr char INSTRUMENT_SIGNATURE_TEXT[] = "SCRS";

// Instrument type and flag bits.
constexpr std::uint8_t INSTRUMENT_TYPE_SAMPLE = 1;
constexpr std::uint8_t INSTRUMENT_LOOPED = 0x01;
constexpr std::uint8_t INSTRUMENT_STEREO = 0x02;
constexpr std::uint8_t INSTRUMENT_16_BIT = 0x04;

// Parapointers count 16-byte paragraphs; a pattern starts with a word that
// gives its packed length, the word included.
constexpr std::uint32_t PARAGRAPH = 16;
constexpr std::uint32_t PATTERN_LENGTH_WORD = 2;

// Order-list values other than pattern numbers.
constexpr std::uint8_t ORDER_SKIP = 254;
constexpr std::uint8_t ORDER_END = 255;

// Channel settings: 0..7 left, 8..15 right, bit 7 disabled, 255 unused.
constexpr int CHANNEL_SLOTS = 32;
constexpr std::uint8_t CHANNEL_UNUSED = 255;
constexpr std::uint8_t CHANNEL_DISABLED = 0x80;
constexpr std::uint8_t CHANNEL_FIRST_RIGHT = 8;

// Packed patterns: 64 rows, each a run of cells closed by a 0 byte. The low
// 5 bits of a cell's flag byte name the channel; these bits say which parts
// follow, in this order.
constexpr int ROWS_PER_PATTERN = 64;
constexpr std::uint8_t CELL_CHANNEL = 0x1F;
constexpr std::uint8_t CELL_NOTE = 0x20;     // note and instrument, 2 bytes
constexpr std::uint8_t CELL_VOLUME = 0x40;   // volume, 1 byte
constexpr std::uint8_t CELL_COMMAND = 0x80;  // command and parameter, 2 bytes

// Note byte values other than octave << 4 | semitone.
constexpr std::uint8_t NOTE_OFF = 254;
constexpr std::uint8_t NOTE_NONE = 255;

// The layout as ScreamTracker 3 saves it.
static_assert(S3M_EOF_MARK == 0x1C && S3M_FILE_TYPE == 0x1D);
static_assert(S3M_ORDER_COUNT == 0x20 && S3M_INSTRUMENT_COUNT == 0x22 && S3M_PATTERN_COUNT == 0x24);
static_assert(S3M_TRACKER_VERSION == 0x28 && S3M_SAMPLE_FORMAT == 0x2A && S3M_SIGNATURE == 0x2C);
static_assert(S3M_GLOBAL_VOLUME == 0x30 && S3M_INITIAL_SPEED == 0x31 && S3M_INITIAL_TEMPO == 0x32);
static_assert(S3M_MASTER_VOLUME == 0x33 && S3M_DEFAULT_PAN == 0x35 && offsetof(FileHeader, special) == 0x3E);
static_assert(S3M_CHANNEL_SETTINGS == 0x40 && sizeof(FileHeader::channelSettings) == CHANNEL_SLOTS);
static_assert(S3M_HEADER_BYTES == 0x60 && S3M_TITLE_BYTES == 28);
static_assert(sizeof(MODULE_SIGNATURE) - 1 == sizeof(FileHeader::signature));
static_assert(INSTRUMENT_FILE_NAME == 0x01 && INSTRUMENT_SAMPLE_POINTER_HIGH == 0x0D);
static_assert(INSTRUMENT_SAMPLE_POINTER == 0x0E && INSTRUMENT_LENGTH == 0x10);
static_assert(INSTRUMENT_LOOP_BEGIN == 0x14 && INSTRUMENT_LOOP_END == 0x18 && INSTRUMENT_VOLUME == 0x1C);
static_assert(INSTRUMENT_PACK == 0x1E && INSTRUMENT_FLAGS == 0x1F && INSTRUMENT_C2SPD == 0x20);
static_assert(INSTRUMENT_SAMPLE_NAME == 0x30 && INSTRUMENT_SIGNATURE == 0x4C);
static_assert(INSTRUMENT_BYTES == 0x50 && INSTRUMENT_FILE_NAME_BYTES == 12 && INSTRUMENT_SAMPLE_NAME_BYTES == 28);
static_assert(sizeof(INSTRUMENT_SIGNATURE_TEXT) - 1 == sizeof(InstrumentHeader::signature));

}  // namespace vorkel::s3m
