// The way back from an unpacked folder to a data file: pictures as indexed
// PNGs with their palettes, the maps as images or raw words, the module as
// it is, each checked against what the show relies on.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vorkel::data {

struct PackResult {
  std::vector<std::uint8_t> file;   // the whole data file; empty when a rule is broken
  std::vector<std::string> faults;  // one line per broken rule, naming the file
  std::vector<std::string> notes;   // packed all the same, but not played as it may sound elsewhere
};

// Builds the data file from dir's NAME.png (or MapA.raw, MapB.raw) and
// Module.s3m.
PackResult packDataFile(const std::filesystem::path& dir);

}  // namespace vorkel::data
