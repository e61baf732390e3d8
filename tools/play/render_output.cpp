/*
 * Sends a render's sample bytes to either the WAV or the FLAC writer. The kind and sample format
 * given to open() steer the later calls, so open() comes before write(), close() or abort(). With
 * kS16, write() first widens 8-bit blocks; other blocks pass through unchanged.
 */
#include "tools/play/render_output.h"

#include <algorithm>
#include <cctype>

namespace vorkel::tools {

std::optional<FileKind> fileKindOf(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  // A slash after the last dot puts the dot in a directory name: "a.b/song" has no extension.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return std::nullopt;
  std::string ext = path.substr(dot + 1);
  // Taking unsigned char keeps bytes above 127 from reaching tolower as negative values, which is
  // undefined.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == "wav") return FileKind::kWav;
  if (ext == "flac") return FileKind::kFlac;
  return std::nullopt;
}

machine::AudioFormat widenedFormat(const machine::AudioFormat& format) {
  machine::AudioFormat f = format;
  f.bitsPerSample = 16;
  return f;
}

void widen(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) {
  out.resize(2 * bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // 0 gives -32768, stored as 0x8000; 255 gives 32512, 0x7F00.
    const auto v = static_cast<std::uint16_t>((bytes[i] - 128) * 256);
    out[2 * i] = static_cast<std::uint8_t>(v);
    out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
}

bool RenderOutput::open(const std::string& path, FileKind kind, SampleFormat format) {
  kind_ = kind;
  sampleFormat_ = format;
  written_.reset();
  bytes_ = 0;
  return kind == FileKind::kWav ? wav_.open(path) : flac_.open(path);
}

void RenderOutput::write(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes) {
  machine::AudioFormat f = format;
  if (sampleFormat_ == SampleFormat::kS16 && format.bitsPerSample == 8) {
    widen(bytes, wide_);
    // The span now views wide_, which the next widened block overwrites.
    bytes = wide_;
    f = widenedFormat(format);
  }
  // Keeps the first block's format, after widening; bytes_ likewise counts widened bytes.
  if (!written_) written_ = f;
  bytes_ += bytes.size();
  if (kind_ == FileKind::kWav) {
    wav_.write(f, bytes);
  } else {
    flac_.write(f, bytes);
  }
}

std::string RenderOutput::close() { return kind_ == FileKind::kWav ? wav_.close() : flac_.close(); }

void RenderOutput::abort() {
  if (kind_ == FileKind::kWav) {
    wav_.abort();
  } else {
    flac_.abort();
  }
}

}  // namespace vorkel::tools
