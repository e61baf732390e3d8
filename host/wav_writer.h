// A RIFF/WAVE file of a sound device's output stream, in the format of the
// first bytes it is given (8-bit unsigned or 16-bit signed PCM, mono or
// stereo, the rate rounded to whole hertz). The sizes in the header are
// fixed when the file is closed.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "machine/host_interface.h"

namespace vorkel::host {

class WavWriter {
 public:
  // The header's format when no byte came at all.
  static constexpr machine::AudioFormat kEmptyFormat{{22050, 1}, 1, 8};

  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates the file; false if it cannot be.
  bool open(const std::string& path);
  bool isOpen() const { return file_ != nullptr; }
  // Appends the bytes. Bytes in another format than the first are left out
  // (the file can hold one format only); close() says how many.
  void write(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes);
  // Writes the final header and closes; returns what went wrong, or "".
  std::string close();

  std::uint64_t dataBytes() const { return dataBytes_; }
  const std::optional<machine::AudioFormat>& format() const { return format_; }

  // The integer rate the header gives a format: numerator / denominator, rounded.
  static std::uint32_t headerRate(const machine::AudioFormat& format);

 private:
  bool writeHeader(const machine::AudioFormat& format, std::uint32_t dataBytes);

  std::FILE* file_ = nullptr;
  std::string path_;
  std::optional<machine::AudioFormat> format_;
  std::uint64_t dataBytes_ = 0;
  std::uint64_t leftOut_ = 0;  // bytes in another format, or beyond the size limit
  bool failed_ = false;
};

}  // namespace vorkel::host
