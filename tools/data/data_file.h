// The data file "vorkel.dll": built from the content makers, checked
// against its fixed layout, and unpacked into pictures and the module.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "tools/data/canvas.h"

namespace vorkel::data {

// The whole file, every resource at its offset.
std::vector<std::uint8_t> buildDataFile(std::uint64_t seed);

// A PictureFile: "RIX3", width, height, AFh, 00h, palette, pixels.
std::vector<std::uint8_t> pictureFile(const Palette& palette, const Canvas& pixels);

// One line per fault of the layout, the picture headers, the palettes and
// the module; empty when the file is sound.
std::vector<std::string> checkDataFile(std::span<const std::uint8_t> file);

// Names of the files that unpacking writes, in order.
std::vector<std::string> unpackedFileNames();

// Writes every resource into dir as a PNG and the module as Module.s3m.
// Returns an empty string or what went wrong.
std::string unpackDataFile(std::span<const std::uint8_t> file, const std::filesystem::path& dir);

}  // namespace vorkel::data
