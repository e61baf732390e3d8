// A RIFF/WAVE file of a sound device's output stream, in the format of the
// first bytes it is given (8-bit unsigned or 16-bit signed PCM, mono or
// stereo, the rate rounded to whole hertz). It is written under a temporary
// name and appears under its own only at close, with the header's sizes
// fixed then: a run that ends early, by a signal too, still closes it as a
// whole, shorter file. Past 4 GiB, where RIFF's 32-bit sizes end, the file
// is RF64 (EBU Tech 3306, read by ffmpeg and libsndfile), whole all the
// same; below, a plain RIFF file.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "host/io/files.h"
#include "machine/host_interface.h"

namespace vorkel::host {

class WavWriter {
 public:
  // The header's format when no byte came at all.
  static constexpr machine::AudioFormat kEmptyFormat{{22050, 1}, 1, 8};
  // The most data a plain RIFF file holds: its size fits 32 bits.
  static constexpr std::uint64_t kPlainDataLimit = 0xFFFFFFFFull - 44;

  WavWriter() = default;
  // A smaller limit, so that a test sees RF64 without writing 4 GiB.
  explicit WavWriter(std::uint64_t plainDataLimit) : plainDataLimit_(plainDataLimit) {}
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates the file; false if it cannot be (error() says why).
  bool open(const std::string& path);
  bool isOpen() const { return file_.isOpen(); }
  // Appends the bytes. Bytes in another format than the first are left out
  // (the file can hold one format only); close() says how many.
  void write(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes);
  // Writes the final header and puts the file in place; returns what went
  // wrong, or "". After a failure (failed()) there is no file.
  [[nodiscard]] std::string close();
  // Removes the file being written; an earlier file of the name stays.
  void abort() { file_.abort(); }
  bool failed() const { return failed_; }
  // A write has failed already: the file cannot be whole.
  bool writeFailed() const { return file_.failed(); }
  const std::string& error() const { return error_; }

  const std::optional<machine::AudioFormat>& format() const { return format_; }

  // The integer rate the header gives a format: numerator / denominator, rounded.
  static std::uint32_t headerRate(const machine::AudioFormat& format);

 private:
  OutputFile file_;
  std::optional<machine::AudioFormat> format_;
  std::uint64_t dataBytes_ = 0;
  std::uint64_t plainDataLimit_ = kPlainDataLimit;
  std::uint64_t leftOut_ = 0;  // bytes in another format
  bool failed_ = false;
  std::string error_;
};

// What closing a sound file says of the bytes that came in another format
// than its first and were left out; "" when none were.
std::string leftOutNote(std::uint64_t bytes, const std::filesystem::path& target);

}  // namespace vorkel::host
