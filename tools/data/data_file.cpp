/*
 * Lays the data file out as one run of bytes and reads it back by position. Building appends the
 * resources in offset order, and append throws when one would start or end off its slot. Checking
 * and unpacking both walk kLayouts and slice the file from a resource's offset to the end of the
 * file, so the helpers take what they need from the front of a longer span. Both test the file's
 * length before slicing, because the helpers index without bounds checks of their own. Check
 * faults are gathered in a vector, while the first write error ends unpacking and is returned as
 * text.
 */
#include "tools/data/data_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

#include "host/io/files.h"
#include "host/record/png_writer.h"
#include "resources/resources.h"
#include "tools/data/content.h"
#include "tools/s3m/s3m_check.h"

namespace vorkel::data {
namespace {

namespace res = vorkel::resources;

// The array holds a fifth byte, the terminating zero, so its users name the length 4 themselves.
constexpr char kSignature[] = "RIX3";
constexpr std::uint8_t kPaletteType = 0xAF, kStorageType = 0x00;
constexpr std::uint32_t kPaletteBytes = 768;

using Kind = ResourceKind;
using Layout = ResourceLayout;
constexpr const auto& kLayouts = kResourceLayouts;

std::uint32_t offsetOf(res::ResourceId id) { return res::kResourceOffsets[static_cast<std::size_t>(id)]; }
// A slot ends where the next one starts, so this needs an offset after id's own.
std::uint32_t sizeOf(res::ResourceId id) { return offsetOf(static_cast<res::ResourceId>(id + 1)) - offsetOf(id); }

// Calls must come in offset order: out has to end exactly where id begins. The module is the one
// resource of free length, and the short circuit keeps sizeOf from being evaluated for it.
void append(std::vector<std::uint8_t>& out, res::ResourceId id, const std::vector<std::uint8_t>& bytes) {
  if (out.size() != offsetOf(id) || (id != res::Module && bytes.size() != sizeOf(id)))
    throw std::logic_error("resource " + std::to_string(id) + " does not fit its slot");
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// The panorama has no header: its 768 palette bytes come first, then 1280 * 200 = 256000 pixels.
// The checker and the unpacker split it at the same place.
std::vector<std::uint8_t> panoramaBytes(const Picture& p) {
  std::vector<std::uint8_t> v(p.palette.begin(), p.palette.end());
  v.insert(v.end(), p.pixels.pixels.begin(), p.pixels.pixels.end());
  return v;
}

// Low byte first: the bytes 64, 1 give 64 + 256 = 320. The caller makes sure that at + 1 is inside
// d.
std::uint32_t u16(std::span<const std::uint8_t> d, std::size_t at) { return d[at] | (d[at + 1] << 8); }

// Adds at most one fault per palette, however many components are too large. Three components make
// an entry, so a first bad byte at index 7 is reported as entry 2.
void checkPalette(std::span<const std::uint8_t> palette, const std::string& who, std::vector<std::string>& faults) {
  int bad = 0, first = -1;
  for (std::size_t i = 0; i < palette.size(); ++i)
    if (palette[i] > 63) {
      if (bad++ == 0) first = static_cast<int>(i);
    }
  if (bad != 0)
    faults.push_back(who + ": " + std::to_string(bad) + " palette components above 63, the first at entry " +
                     std::to_string(first / 3));
}

// The tests are independent, so one damaged header can give several faults. The pixels are not
// looked at, since every byte value is an index into the 256 entries.
void checkPictureFile(std::span<const std::uint8_t> r, const Layout& l, std::vector<std::string>& faults) {
  const std::string who = l.name;
  if (std::memcmp(r.data(), kSignature, 4) != 0) faults.push_back(who + ": signature is not \"RIX3\"");
  if (static_cast<int>(u16(r, 4)) != l.width || static_cast<int>(u16(r, 6)) != l.height)
    faults.push_back(who + ": header says " + std::to_string(u16(r, 4)) + "x" + std::to_string(u16(r, 6)) +
                     ", the layout needs " + std::to_string(l.width) + "x" + std::to_string(l.height));
  if (r[8] != kPaletteType) faults.push_back(who + ": palette type is not AFh");
  if (r[9] != kStorageType) faults.push_back(who + ": storage type is not 00h");
  checkPalette(r.subspan(res::kPicturePaletteOffset, kPaletteBytes), who, faults);
}

// Copies as many components as DacPalette holds, so p must be at least that long.
machine::DacPalette dacPalette(std::span<const std::uint8_t> p) {
  machine::DacPalette d{};
  std::copy_n(p.begin(), d.size(), d.begin());
  return d;
}

// Each file is written under a temporary name and renamed when whole
// (host/io/files.h), so a failed write leaves no partial file.
std::string writePng(const std::filesystem::path& dir, const std::string& name, int w, int h,
                     std::span<const std::uint8_t> pixels, std::span<const std::uint8_t> palette) {
  return host::writeIndexedPng(dir / name, w, h, pixels, dacPalette(palette));
}

// A map as colour: the texture column in red, the row in green.
std::string writeMapPng(const std::filesystem::path& dir, const std::string& name, std::span<const std::uint8_t> map) {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(3 * 64000);
  // The span runs on past the map into the resources behind it, so the count ends the loop: 320 *
  // 200 = 64000 words, 128000 bytes.
  for (std::size_t i = 0; i < 64000; ++i) {
    rgb.push_back(map[2 * i]);
    rgb.push_back(map[2 * i + 1]);
    rgb.push_back(0);
  }
  return host::writeRgbPng(dir / name, 320, 200, rgb);
}

std::string writeBytes(const std::filesystem::path& dir, const std::string& name, std::span<const std::uint8_t> bytes) {
  host::OutputFile out;
  if (auto error = out.open(dir / name); !error.empty()) return error;
  out.write(bytes);
  return out.commit();
}

}  // namespace

// The 10 header bytes are the ones checkPictureFile reads back: signature at 0, width at 4, height
// at 6, the two types at 8 and 9. The casts keep the low byte, so a width of 320 is written as 64,
// 1.
std::vector<std::uint8_t> pictureFile(const Palette& palette, const Canvas& pixels) {
  std::vector<std::uint8_t> v(kSignature, kSignature + 4);
  v.push_back(static_cast<std::uint8_t>(pixels.width));
  v.push_back(static_cast<std::uint8_t>(pixels.width >> 8));
  v.push_back(static_cast<std::uint8_t>(pixels.height));
  v.push_back(static_cast<std::uint8_t>(pixels.height >> 8));
  v.push_back(kPaletteType);
  v.push_back(kStorageType);
  v.insert(v.end(), palette.begin(), palette.end());
  v.insert(v.end(), pixels.pixels.begin(), pixels.pixels.end());
  return v;
}

std::vector<std::uint8_t> buildDataFile(std::uint64_t seed) {
  const Palette ramp = brightnessRamp();
  std::vector<std::uint8_t> out;
  // The 256 KiB for the module is only a reservation; a longer one makes the vector grow.
  out.reserve(res::kModuleOffset + 256 * 1024);
  append(out, res::MapA, makeMapA());
  append(out, res::MapB, makeMapB());
  append(out, res::SwirlTexture, pictureFile(ramp, makeSwirlTexture(seed)));
  append(out, res::ScrollPicture, pictureFile(ramp, makeScrollPicture(seed)));
  append(out, res::Panorama, panoramaBytes(makePanorama(seed)));
  append(out, res::Overlay, makeOverlay().pixels);
  append(out, res::TunnelTexture, pictureFile(ramp, makeTunnelTexture(seed)));
  // The pictures with palettes of their own; the textures and the scroll picture above share the
  // brightness ramp.
  for (auto [id, make] : {std::pair{res::PictureA, &makePictureA}, std::pair{res::PictureB, &makePictureB},
                          std::pair{res::PictureC, &makePictureC}}) {
    const Picture p = make(seed);
    append(out, id, pictureFile(p.palette, p.pixels));
  }
  append(out, res::Module, s3m::writeS3m(makeModule(seed)));
  return out;
}

std::vector<std::string> checkDataFile(std::span<const std::uint8_t> file) {
  std::vector<std::string> faults;
  // A file that ends inside the module's header still has all its pictures, so they are checked as
  // well. One that ends before the module returns at once, since the slices below would run past
  // its end.
  if (file.size() < res::kModuleOffset + s3m::S3M_HEADER_BYTES) {
    faults.push_back("file is " + std::to_string(file.size()) + " bytes; the layout needs at least " +
                     std::to_string(res::kModuleOffset) + " plus a module");
    if (file.size() < res::kModuleOffset) return faults;
  }
  // Maps and the overlay match no branch: they have neither a header nor a palette to test.
  for (const Layout& l : kLayouts) {
    const auto r = file.subspan(offsetOf(l.id));
    if (l.kind == Kind::PictureFile) checkPictureFile(r, l, faults);
    if (l.kind == Kind::Panorama) checkPalette(r.first(kPaletteBytes), l.name, faults);
    if (l.kind == Kind::Module)
      for (const std::string& f : s3m::checkS3m(r)) faults.push_back(std::string("Module: ") + f);
  }
  return faults;
}

std::string unpackedFileName(const ResourceLayout& layout) {
  return std::string(layout.name) + (layout.kind == Kind::Module ? ".s3m" : ".png");
}

std::vector<std::string> unpackedFileNames() {
  std::vector<std::string> names;
  for (const Layout& l : kLayouts) names.push_back(unpackedFileName(l));
  return names;
}

// Only the length is tested here. Positions and dimensions come from the layout table and not from
// the picture headers, so a file with a wrong header can still be unpacked. A file that ends right
// at the module's offset gives an empty Module.s3m.
std::string unpackDataFile(std::span<const std::uint8_t> file, const std::filesystem::path& dir) {
  if (file.size() < res::kModuleOffset)
    return "file is " + std::to_string(file.size()) + " bytes, shorter than the layout's " +
           std::to_string(res::kModuleOffset);
  std::error_code ec;
  // A folder that already exists is not an error.
  std::filesystem::create_directories(dir, ec);
  if (ec) return "cannot make " + dir.string() + ": " + ec.message();
  // Textures are shown as the tunnels show them: in ScrollPicture's palette.
  const auto scrollPalette = file.subspan(offsetOf(res::ScrollPicture) + res::kPicturePaletteOffset, kPaletteBytes);
  // The overlay has no palette of its own; it is seen in the pictures'.
  const auto overlayPalette = file.subspan(offsetOf(res::PictureA) + res::kPicturePaletteOffset, kPaletteBytes);
  for (const Layout& l : kLayouts) {
    const auto r = file.subspan(offsetOf(l.id));
    const std::string name = unpackedFileName(l);
    std::string error;
    switch (l.kind) {
      case Kind::Map: error = writeMapPng(dir, name, r); break;
      case Kind::PictureFile: {
        // Width alone tells the two textures from the other picture files, which are all 320 wide
        // and keep their own palette.
        const bool texture = l.width == 256;
        const auto palette = texture ? scrollPalette : r.subspan(res::kPicturePaletteOffset, kPaletteBytes);
        error = writePng(dir, name, l.width, l.height,
                         r.subspan(res::kPicturePixelsOffset, static_cast<std::size_t>(l.width * l.height)), palette);
        break;
      }
      case Kind::Panorama:
        error = writePng(dir, name, l.width, l.height, r.subspan(kPaletteBytes, 256000), r.first(kPaletteBytes));
        break;
      case Kind::Overlay: error = writePng(dir, name, l.width, l.height, r.first(64000), overlayPalette); break;
      case Kind::Module: error = writeBytes(dir, name, r); break;
    }
    // Stops at the first failure; files written before it stay in dir.
    if (!error.empty()) return error;
  }
  return "";
}

}  // namespace vorkel::data
