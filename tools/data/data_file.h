// The data file "vorkel.dll": built from the content makers, checked
// against its fixed layout, and unpacked into pictures and the module.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "resources/resources.h"
#include "tools/data/canvas.h"

namespace vorkel::data {

// The largest data file the tools read: far above any real one (the show's
// PC has 16 MB by default, 4 GB at most).
inline constexpr std::uint64_t kMaxDataFileBytes = 256u << 20;

// What each resource is, for checking, unpacking and packing.
enum class ResourceKind { Map, PictureFile, Panorama, Overlay, Module };
struct ResourceLayout {
  resources::ResourceId id;
  const char* name;
  ResourceKind kind;
  int width, height;
};
inline constexpr std::array<ResourceLayout, 11> kResourceLayouts = {{
    {resources::MapA, "MapA", ResourceKind::Map, 320, 200},
    {resources::MapB, "MapB", ResourceKind::Map, 320, 200},
    {resources::SwirlTexture, "SwirlTexture", ResourceKind::PictureFile, 256, 256},
    {resources::ScrollPicture, "ScrollPicture", ResourceKind::PictureFile, 320, 445},
    {resources::Panorama, "Panorama", ResourceKind::Panorama, 1280, 200},
    {resources::Overlay, "Overlay", ResourceKind::Overlay, 320, 200},
    {resources::TunnelTexture, "TunnelTexture", ResourceKind::PictureFile, 256, 256},
    {resources::PictureA, "PictureA", ResourceKind::PictureFile, 320, 200},
    {resources::PictureB, "PictureB", ResourceKind::PictureFile, 320, 200},
    {resources::PictureC, "PictureC", ResourceKind::PictureFile, 320, 200},
    {resources::Module, "Module", ResourceKind::Module, 0, 0},
}};

// The file a resource is unpacked to: NAME.png, the module as Module.s3m.
std::string unpackedFileName(const ResourceLayout& layout);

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
