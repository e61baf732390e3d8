#include "host/record/wav_writer.h"

#include <algorithm>
#include <array>

namespace vorkel::host {

namespace {

constexpr std::uint32_t kHeaderBytes = 44;
constexpr std::uint32_t kFmtChunkBytes = 16;
constexpr std::uint16_t kFormatPcm = 1;
// RF64 (EBU Tech 3306): the RIFF header named "RF64" with its 32-bit sizes
// at FFFFFFFFh, and a "ds64" chunk right after "WAVE" holding the RIFF
// size, the data size and the sample count in 64 bits (and an empty table
// of other chunks' sizes).
constexpr std::uint32_t kDs64ChunkBytes = 28;
constexpr std::uint32_t kRf64HeaderBytes = kHeaderBytes + 8 + kDs64ChunkBytes;
constexpr std::uint32_t kSizeInDs64 = 0xFFFFFFFFu;

void put16(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* at, std::uint32_t v) {
  put16(at, v);
  put16(at + 2, v >> 16);
}
// A chunk's four-letter name.
void putTag(std::uint8_t* at, const char (&tag)[5]) { std::copy(tag, tag + 4, at); }
void put64(std::uint8_t* at, std::uint64_t v) {
  put32(at, static_cast<std::uint32_t>(v));
  put32(at + 4, static_cast<std::uint32_t>(v >> 32));
}

std::uint32_t blockAlignOf(const machine::AudioFormat& format) {
  return static_cast<std::uint32_t>(format.channels) * (format.bitsPerSample / 8);
}

// "fmt " with its 16 bytes of PCM format.
void putFmtChunk(std::uint8_t* at, const machine::AudioFormat& format) {
  const std::uint32_t rate = WavWriter::headerRate(format);
  const std::uint32_t blockAlign = blockAlignOf(format);
  putTag(at, "fmt ");
  put32(at + 4, kFmtChunkBytes);
  put16(at + 8, kFormatPcm);
  put16(at + 10, format.channels);
  put32(at + 12, rate);
  put32(at + 16, rate * blockAlign);
  put16(at + 20, blockAlign);
  put16(at + 22, format.bitsPerSample);
}

std::array<std::uint8_t, kHeaderBytes> header(const machine::AudioFormat& format, std::uint32_t dataBytes) {
  const std::uint32_t pad = dataBytes & 1;  // chunks are word-aligned
  std::array<std::uint8_t, kHeaderBytes> h{};
  putTag(h.data(), "RIFF");
  put32(&h[4], kHeaderBytes - 8 + dataBytes + pad);
  putTag(&h[8], "WAVE");
  putFmtChunk(&h[12], format);
  putTag(&h[36], "data");
  put32(&h[40], dataBytes);
  return h;
}

std::array<std::uint8_t, kRf64HeaderBytes> rf64Header(const machine::AudioFormat& format, std::uint64_t dataBytes) {
  const std::uint64_t pad = dataBytes & 1;
  std::array<std::uint8_t, kRf64HeaderBytes> h{};
  putTag(h.data(), "RF64");
  put32(&h[4], kSizeInDs64);
  putTag(&h[8], "WAVE");
  putTag(&h[12], "ds64");
  put32(&h[16], kDs64ChunkBytes);
  put64(&h[20], kRf64HeaderBytes - 8 + dataBytes + pad);
  put64(&h[28], dataBytes);
  const std::uint32_t blockAlign = blockAlignOf(format);
  put64(&h[36], blockAlign ? dataBytes / blockAlign : 0);  // frames
  put32(&h[44], 0);                                        // no table of other sizes
  putFmtChunk(&h[48], format);
  putTag(&h[72], "data");
  put32(&h[76], kSizeInDs64);
  return h;
}

}  // namespace

WavWriter::~WavWriter() {
  if (isOpen()) static_cast<void>(close());  // no one is left to hear why it failed
}

std::uint32_t WavWriter::headerRate(const machine::AudioFormat& format) {
  const std::uint64_t d = format.frameRate.denominator ? format.frameRate.denominator : 1;
  return static_cast<std::uint32_t>((format.frameRate.numerator + d / 2) / d);
}

bool WavWriter::open(const std::string& path) {
  if (isOpen()) static_cast<void>(close());  // the file before is finished; open() speaks of the new one
  format_.reset();
  dataBytes_ = leftOut_ = 0;
  failed_ = false;
  error_ = file_.open(path);
  if (!error_.empty()) {
    failed_ = true;
    return false;
  }
  // A header for no data yet; the real one is written at close.
  file_.write(header(kEmptyFormat, 0));
  return true;
}

void WavWriter::write(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes) {
  if (!isOpen() || bytes.empty()) return;
  if (!format_) format_ = format;
  if (!(*format_ == format)) {
    leftOut_ += bytes.size();
    return;
  }
  file_.write(bytes);
  dataBytes_ += bytes.size();
}

std::string WavWriter::close() {
  if (!isOpen()) return error_;
  if (dataBytes_ & 1) file_.write(std::span<const std::uint8_t>(std::array<std::uint8_t, 1>{0}));
  const machine::AudioFormat format = format_.value_or(kEmptyFormat);
  if (dataBytes_ <= plainDataLimit_) {
    file_.writeAt(0, header(format, static_cast<std::uint32_t>(dataBytes_)));
  } else {
    // Too long for 32-bit sizes: the data moves on to make room for ds64,
    // and the file becomes RF64. Only so long a file pays for the move; a
    // shorter one stays the plain RIFF file every player reads.
    file_.openGap(kHeaderBytes, kRf64HeaderBytes - kHeaderBytes);
    file_.writeAt(0, rf64Header(format, dataBytes_));
  }
  error_ = file_.commit();
  failed_ = !error_.empty();
  if (failed_) return error_;
  return leftOutNote(leftOut_, file_.target());
}

std::string leftOutNote(std::uint64_t bytes, const std::filesystem::path& target) {
  if (bytes == 0) return "";
  return std::to_string(bytes) + " bytes of output could not go into " + target.string() +
         " (another format than its first)";
}

}  // namespace vorkel::host
