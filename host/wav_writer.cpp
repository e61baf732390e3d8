/*
 * Streams PCM bytes into a WAV file whose sizes are known only at the end. Opening writes a
 * placeholder header, accepted writes append behind it and add to dataBytes_, and closing
 * overwrites the header at offset 0 before committing. The first non-empty write fixes the format;
 * later bytes that don't match or don't fit are only counted.
 */
#include "host/wav_writer.h"

#include <array>
#include <cstring>

namespace vorkel::host {

namespace {

constexpr std::uint32_t kHeaderBytes = 44;
constexpr std::uint32_t kFmtChunkBytes = 16;
constexpr std::uint16_t kFormatPcm = 1;
// The RIFF size field is 32 bits; the data must leave room for the header.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - kHeaderBytes;

// Stores the low 16 bits, low byte first, and drops the rest, so put32 can pass its whole value
// for the lower half.
void put16(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* at, std::uint32_t v) {
  put16(at, v);
  put16(at + 2, v >> 16);
}

std::array<std::uint8_t, kHeaderBytes> header(const machine::AudioFormat& format, std::uint32_t dataBytes) {
  const std::uint32_t rate = WavWriter::headerRate(format);
  const std::uint32_t blockAlign = static_cast<std::uint32_t>(format.channels) * (format.bitsPerSample / 8);
  const std::uint32_t pad = dataBytes & 1;  // chunks are word-aligned
  std::array<std::uint8_t, kHeaderBytes> h{};
  std::memcpy(h.data(), "RIFF", 4);
  // Leaves out the 8 bytes of tag and size field but counts the pad: 5 data bytes give 36 + 5 + 1
  // = 42, while the data chunk still says 5.
  put32(&h[4], kHeaderBytes - 8 + dataBytes + pad);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  put32(&h[16], kFmtChunkBytes);
  put16(&h[20], kFormatPcm);
  put16(&h[22], format.channels);
  put32(&h[24], rate);
  put32(&h[28], rate * blockAlign);
  put16(&h[32], blockAlign);
  put16(&h[34], format.bitsPerSample);
  std::memcpy(&h[36], "data", 4);
  put32(&h[40], dataBytes);
  return h;
}

}  // namespace

WavWriter::~WavWriter() {
  if (isOpen()) close();
}

std::uint32_t WavWriter::headerRate(const machine::AudioFormat& format) {
  // A zero denominator counts as 1. Adding half of it rounds to nearest: 1000000/45 becomes
  // 1000022/45 = 22222.
  const std::uint64_t d = format.frameRate.denominator ? format.frameRate.denominator : 1;
  return static_cast<std::uint32_t>((format.frameRate.numerator + d / 2) / d);
}

bool WavWriter::open(const std::string& path) {
  if (isOpen()) close();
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
  // A block is taken whole or not at all; the limit lets close() narrow dataBytes_ to 32 bits
  // without loss.
  if (!(*format_ == format) || dataBytes_ + bytes.size() > kMaxDataBytes) {
    leftOut_ += bytes.size();
    return;
  }
  file_.write(bytes);
  dataBytes_ += bytes.size();
}

std::string WavWriter::close() {
  if (!isOpen()) return error_;
  const auto size = static_cast<std::uint32_t>(dataBytes_);
  if (size & 1) file_.write(std::span<const std::uint8_t>(std::array<std::uint8_t, 1>{0}));
  file_.writeAt(0, header(format_.value_or(kEmptyFormat), size));
  error_ = file_.commit();
  failed_ = !error_.empty();
  if (failed_) return error_;
  // The commit has succeeded by now, so this message is returned with failed_ false.
  if (leftOut_)
    return std::to_string(leftOut_) + " bytes of output could not go into " + file_.target().string() +
           " (another format than its first, or beyond the WAV size limit)";
  return "";
}

}  // namespace vorkel::host
