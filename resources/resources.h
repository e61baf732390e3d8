// The data file "vorkel.dll", read whole into one block, and the fixed
// table of resource offsets that loading turns into addresses.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace vorkel::resources {

using platform::ProgramAddress;

constexpr int RESOURCE_SLOTS = 30;

enum ResourceId : int {
  MapA = 0,
  MapB = 1,
  SwirlTexture = 2,
  ScrollPicture = 3,
  Panorama = 4,
  Overlay = 5,
  TunnelTexture = 6,
  PictureA = 7,
  PictureB = 8,
  PictureC = 9,
  Module = 10,
};

// Byte offsets of the resources in the file, and their sizes.
constexpr std::array<std::uint32_t, 11> kResourceOffsets = {0,      128000, 256000, 322314, 465492, 722260,
                                                            786260, 852574, 917352, 982130, 1046908};
constexpr std::uint32_t kModuleOffset = 1046908;
constexpr std::uint32_t kMapBytes = 128000;
constexpr std::uint32_t kTextureFileBytes = 66314;         // PictureFile of 256x256
constexpr std::uint32_t kScrollPictureFileBytes = 143178;  // PictureFile of 320x445
constexpr std::uint32_t kPanoramaBytes = 256768;           // palette + 1280x200
constexpr std::uint32_t kOverlayBytes = 64000;
constexpr std::uint32_t kPictureFileBytes = 64778;  // PictureFile of 320x200

// PictureFile layout: "RIX3", width, height, AFh, 00h, palette, pixels.
constexpr std::uint32_t kPictureHeaderBytes = 10;
constexpr std::uint32_t kPicturePaletteOffset = 10;
constexpr std::uint32_t kPicturePixelsOffset = 778;

// Before loading: byte offsets into the file; after: addresses of those bytes.
extern std::array<std::uint32_t, RESOURCE_SLOTS> ResourceTable;
// The block that holds the file, and its length.
extern ProgramAddress DataFile;
extern std::uint32_t DataFileLength;

// Why the data file did not load. The resources print nothing: the caller
// tells the user and ends the program.
struct LoadFault {
  bool outOfMemory = false;  // no block of the file's size was to be had
  std::string message;       // otherwise the fault of the file: "vorkel.dll: " and what went wrong
};

// Reads "vorkel.dll" whole and converts ResourceTable; nullopt when it did.
// On a fault the table keeps its offsets.
std::optional<LoadFault> loadDataFile();

// Address of a resource after loading.
inline ProgramAddress resource(ResourceId id) { return ResourceTable[id]; }
// Length of the Module resource: the rest of the file.
inline std::uint32_t moduleLength() { return DataFileLength - kModuleOffset; }

// Puts the table back to its offsets (program start).
void resetResourceState();

}  // namespace vorkel::resources
