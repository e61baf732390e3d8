// A FLAC file of a sound device's output stream, through libFLAC: the
// samples as they are (8-bit unsigned ones become the signed values FLAC
// holds, u - 128, as every decoder reads the same 8-bit WAV), the format of
// the first bytes, the rate rounded to whole hertz. Written under a
// temporary name like every output (host/io/files.h); the encoder's closing
// rewrite of the stream information goes to the bytes already written.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/io/files.h"
#include "machine/host_interface.h"

namespace vorkel::host {

class FlacWriter {
 public:
  FlacWriter() = default;
  ~FlacWriter();
  FlacWriter(const FlacWriter&) = delete;
  FlacWriter& operator=(const FlacWriter&) = delete;

  bool open(const std::string& path);  // false: error() says why
  bool isOpen() const { return file_.isOpen(); }
  // Bytes in another format than the first are left out; close() says how many.
  void write(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes);
  // Finishes the stream and puts the file in place; "" or what went wrong.
  [[nodiscard]] std::string close();
  void abort();
  bool failed() const { return failed_; }
  bool writeFailed() const { return file_.failed() || encoderFailed_; }
  const std::string& error() const { return error_; }

 private:
  bool startEncoder(const machine::AudioFormat& format);
  void encode(std::span<const std::uint8_t> bytes);
  void release();
  // libFLAC's stream callbacks.
  static int writeBytes(const void*, const unsigned char* data, std::size_t bytes, void* self);
  static int seek(const void*, std::uint64_t offset, void* self);
  static int tell(const void*, std::uint64_t* offset, void* self);

  OutputFile file_;
  void* encoder_ = nullptr;  // FLAC__StreamEncoder
  std::optional<machine::AudioFormat> format_;
  std::vector<std::int32_t> samples_;
  std::vector<std::uint8_t> partial_;  // a frame cut by the end of a batch
  std::uint64_t written_ = 0, position_ = 0, leftOut_ = 0;
  bool encoderFailed_ = false, failed_ = false;
  std::string error_;
};

}  // namespace vorkel::host
