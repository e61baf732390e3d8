// Helpers for the tests that run the real `vorkel` and look at what it
// wrote: files, PNG pictures (indexed with their palette, or RGB), child
// processes with their output, and ffprobe's view of a video.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/record/png_reader.h"

namespace vorkel::testing {

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A command's exit status and standard output (standard error to a file
// beside, when asked).
struct CommandResult {
  int status = -1;
  std::string out;
};

inline CommandResult runCommand(const std::string& command) {
  CommandResult r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
  const int raw = ::pclose(p);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

inline bool haveProgram(const std::string& name) {
  return runCommand("command -v " + name + " >/dev/null 2>&1").status == 0;
}

// A decoded PNG: 8-bit indexed (pixels are indices, palette RGB triples)
// or 8-bit RGB (pixels are RGB triples).
struct Png {
  int width = 0, height = 0;
  bool indexed = false;
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> palette;
};

// The host's reader, limited to what the program writes: 8-bit indexed
// pictures and 8-bit RGB without alpha.
inline std::optional<Png> readPng(const std::filesystem::path& path) {
  std::string error;
  host::PngImage image = host::readPng(path, error);
  if (!error.empty() || image.bitDepth != 8) return std::nullopt;
  const bool indexed = image.kind == host::PngKind::kIndexed;
  if (!indexed && (image.kind != host::PngKind::kRgb || image.alpha)) return std::nullopt;
  Png out;
  out.width = image.width;
  out.height = image.height;
  out.indexed = indexed;
  out.pixels = std::move(image.samples);
  for (const auto& colour : image.palette) out.palette.insert(out.palette.end(), colour.begin(), colour.end());
  return out;
}

// A PNG's pHYs chunk, read from the file's bytes as they stand: pixels per
// unit across and down, and the unit (0: none, the aspect only).
struct PngPhys {
  std::uint32_t across = 0, down = 0;
  int unit = -1;
  bool operator==(const PngPhys&) const = default;
};
inline std::optional<PngPhys> readPngPhys(const std::filesystem::path& path) {
  const std::string bytes = readFile(path);
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return v;
  };
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::uint32_t length = u32(at);
    const std::string type = bytes.substr(at + 4, 4);
    if (type == "IDAT") break;  // pHYs comes before the image data or not at all
    if (type == "pHYs" && length == 9 && at + 17 <= bytes.size())
      return PngPhys{u32(at + 8), u32(at + 12), static_cast<std::uint8_t>(bytes[at + 16])};
    at += 12 + std::size_t{length};
  }
  return std::nullopt;
}

// One value of ffprobe for a file: e.g. ("format=duration", "") or
// ("stream=width", "v:0").
inline std::string probe(const std::filesystem::path& file, const std::string& entries, const std::string& streams,
                         const std::string& extra = "") {
  std::string command = "ffprobe -v error " + extra + " ";
  if (!streams.empty()) command += "-select_streams " + streams + " ";
  command += "-show_entries " + entries + " -of default=nw=1:nk=1 " + shellQuote(file.string()) + " 2>/dev/null";
  std::string out = runCommand(command).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A trace's frames (frames.bin with palettes.bin) as a video holds them:
// each picture once, from the frame where it first shows (the index of
// that frame in the trace).
inline std::vector<std::size_t> distinctFrames(const std::filesystem::path& traceDir) {
  const std::string frames = readFile(traceDir / "frames.bin"), palettes = readFile(traceDir / "palettes.bin");
  std::vector<std::size_t> firsts;
  for (std::size_t i = 0; (i + 1) * 64000 <= frames.size() && (i + 1) * 768 <= palettes.size(); ++i) {
    const bool same = i > 0 && frames.compare(i * 64000, 64000, frames, (i - 1) * 64000, 64000) == 0 &&
                      palettes.compare(i * 768, 768, palettes, (i - 1) * 768, 768) == 0;
    if (!same) firsts.push_back(i);
  }
  return firsts;
}

}  // namespace vorkel::testing
