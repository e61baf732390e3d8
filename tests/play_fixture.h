// What the player's end-to-end tests share: reading back a WAV and its
// checksum, openmpt123's length of a module, and the square-wave sample
// their small songs play.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/s3m/s3m_writer.h"

namespace vorkel::tools {

inline std::vector<std::uint8_t> readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}

struct Wav {
  std::uint32_t rate = 0, channels = 0, bits = 0;
  std::vector<std::uint8_t> data;
  double seconds() const {
    const std::uint32_t bytesPerSecond = rate * channels * bits / 8;
    return bytesPerSecond ? static_cast<double>(data.size()) / bytesPerSecond : 0;
  }
  // Every sample as a signed value (8-bit ones less 128).
  std::vector<std::int32_t> samples() const {
    std::vector<std::int32_t> s;
    if (bits == 8)
      for (std::uint8_t b : data) s.push_back(b - 128);
    else
      for (std::size_t i = 0; i + 1 < data.size(); i += 2)
        s.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(data[i] | data[i + 1] << 8)));
    return s;
  }
};
inline Wav readWav(const std::filesystem::path& p) {
  const auto b = readFile(p);
  Wav w;
  if (b.size() < 44) return w;
  w.channels = b[22] | b[23] << 8;
  w.rate = u32(b, 24);
  w.bits = b[34] | b[35] << 8;
  w.data.assign(b.begin() + 44, b.begin() + 44 + u32(b, 40));
  return w;
}

// FNV-1a, 64 bits: the checksum the render tests keep of a WAV's data.
inline std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

// openmpt123's length of a module, from its --info lines ("Duration...: 04:30.366").
inline std::optional<double> openmptSeconds(const std::filesystem::path& module) {
  const std::string command = "openmpt123 --info '" + module.string() + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return std::nullopt;
  char line[512];
  while (std::fgets(line, sizeof line, pipe.get())) {
    int minutes = 0;
    double seconds = 0;
    if (std::sscanf(line, "Duration...: %d:%lf", &minutes, &seconds) == 2) return minutes * 60 + seconds;
  }
  return std::nullopt;
}

// A looped square wave. The sample runs on behind its loop, so the passes
// that overshoot the loop's end before they wrap still play the square.
inline s3m::Sample squareSample() {
  s3m::Sample square;
  for (int i = 0; i < 2048; ++i) square.data.push_back(i % 64 < 32 ? 0xE0 : 0x20);
  square.looped = true;
  square.loopBegin = 0;
  square.loopEnd = 1024;
  return square;
}

}  // namespace vorkel::tools
