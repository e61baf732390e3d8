// Where a render goes: a WAV or a FLAC file, chosen by the name's
// extension, holding the card's stream in its own format or widened to
// 16-bit. Widening keeps every value: an 8-bit unsigned sample u becomes
// (u - 128) * 256, so the 16-bit file sounds and measures as the 8-bit one.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/record/flac_writer.h"
#include "host/record/wav_writer.h"
#include "machine/host_interface.h"

namespace vorkel::tools {

enum class SampleFormat { kCard, kS16 };
enum class FileKind { kWav, kFlac };

// The kind the extension names (either case), or nullopt.
std::optional<FileKind> fileKindOf(const std::string& path);

// 8-bit unsigned bytes as 16-bit signed little-endian ones; other formats as they are.
machine::AudioFormat widenedFormat(const machine::AudioFormat& format);
void widen(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out);

class RenderOutput {
 public:
  bool open(const std::string& path, FileKind kind, SampleFormat format);  // false: error()
  void write(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes);
  std::string close();  // "" or a note; failed() when there is no file
  void abort();
  bool failed() const { return kind_ == FileKind::kWav ? wav_.failed() : flac_.failed(); }
  bool writeFailed() const { return kind_ == FileKind::kWav ? wav_.writeFailed() : flac_.writeFailed(); }
  const std::string& error() const { return kind_ == FileKind::kWav ? wav_.error() : flac_.error(); }
  // The format the file holds, once bytes came.
  const std::optional<machine::AudioFormat>& format() const { return written_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  FileKind kind_ = FileKind::kWav;
  SampleFormat sampleFormat_ = SampleFormat::kCard;
  host::WavWriter wav_;
  host::FlacWriter flac_;
  std::vector<std::uint8_t> wide_;
  std::optional<machine::AudioFormat> written_;
  std::uint64_t bytes_ = 0;
};

}  // namespace vorkel::tools
