#include "tools/data/pack.h"

#include <optional>
#include <system_error>

#include "host/io/files.h"
#include "host/record/png_reader.h"
#include "machine/vga.h"
#include "tools/data/data_file.h"
#include "tools/play/module_probe.h"
#include "tools/s3m/s3m_check.h"

namespace vorkel::data {
namespace {

namespace fs = std::filesystem;
namespace res = vorkel::resources;

// One word for each screen pixel, 64000 in all, so a map takes twice as many bytes, 128000.
constexpr std::size_t kMapWords = 320 * 200;

struct Indexed {
  // Starts zeroed, and readIndexed relies on that: it writes only the entries the PNG has.
  Palette palette{};
  Canvas pixels;
};

// Collects the fault lines, and the notes on what is packed all the same,
// each beginning with the file it is about.
struct Faults {
  std::vector<std::string> lines, notes;
  void add(const fs::path& file, const std::string& what) { lines.push_back(file.string() + ": " + what); }
  void note(const fs::path& file, const std::string& what) { notes.push_back(file.string() + ": " + what); }
};

std::string sizeText(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// The bit depth is named for grey and RGB because readMap accepts just one depth of each, 16 for
// grey and 8 for RGB; without it a fault about an 8-bit grey map would not show what is wrong.
std::string kindText(const host::PngImage& p) {
  switch (p.kind) {
    case host::PngKind::kIndexed: return "an indexed image";
    case host::PngKind::kGrey: return "a " + std::to_string(p.bitDepth) + "-bit grey image";
    case host::PngKind::kRgb: return "a " + std::to_string(p.bitDepth) + "-bit RGB image";
    case host::PngKind::kOther: break;
  }
  return "an image of another kind";
}

// Whether there is something at the name to read (a dangling link is not):
// never throws, and what cannot even be looked at (a loop of links) counts
// as there, so that reading it says why.
bool present(const fs::path& file) {
  std::error_code ec;
  return fs::exists(file, ec) || ec;
}

// The largest PNG a picture or map may come as: its pixels uncompressed at
// the deepest format (16-bit RGBA, 8 bytes), a filter byte a row, and room
// for what else image editors put in (colour profiles, text, thumbnails).
constexpr std::uint64_t kPngRoomBeyondPixels = 8u << 20;
host::PngLimits pngLimits(const ResourceLayout& l) {
  const auto w = static_cast<std::uint64_t>(l.width), h = static_cast<std::uint64_t>(l.height);
  return {w * h * 8 + h + kPngRoomBeyondPixels, l.width, l.height};
}

std::optional<host::PngImage> readSized(const fs::path& file, const ResourceLayout& l, Faults& faults) {
  if (!present(file)) {
    faults.add(file, "missing");
    return std::nullopt;
  }
  std::string error;
  host::PngImage png = host::readPng(file, error, pngLimits(l));
  // A larger image is refused before it is decoded, with its header's size.
  if (png.width != 0 && (png.width != l.width || png.height != l.height)) {
    faults.add(file, "is " + sizeText(png.width, png.height) + "; the show needs " + sizeText(l.width, l.height));
    return std::nullopt;
  }
  if (!error.empty()) {
    faults.lines.push_back(error);
    return std::nullopt;
  }
  return png;
}

std::optional<Indexed> readIndexed(const fs::path& file, const ResourceLayout& l, Faults& faults) {
  auto png = readSized(file, l, faults);
  if (!png) return std::nullopt;
  if (png->kind != host::PngKind::kIndexed) {
    faults.add(file, "is " + kindText(*png) + "; it must be an indexed image (a palette of at most 256 colours)");
    return std::nullopt;
  }
  Indexed out{{}, Canvas(l.width, l.height)};
  // Moves the samples out of the PNG, so from here on the pixels must be read from out; the PNG's
  // palette stays usable.
  out.pixels.pixels = std::move(png->samples);
  const auto colours = static_cast<int>(png->palette.size());
  int beyond = 0, first = -1;
  // The count goes up only for a bad pixel, and the test sees its old value, so first keeps the
  // earliest one. With 16 colours an index of 16 is already beyond; in a picture 320 wide, i = 643
  // is reported as (3, 2).
  for (std::size_t i = 0; i < out.pixels.pixels.size(); ++i)
    if (out.pixels.pixels[i] >= colours && beyond++ == 0) first = static_cast<int>(i);
  if (beyond != 0) {
    faults.add(file, std::to_string(beyond) + " pixels use indices beyond its palette of " + std::to_string(colours) +
                         " colours, the first at (" + std::to_string(first % l.width) + ", " +
                         std::to_string(first / l.width) + ")");
    return std::nullopt;
  }
  // Entries the PNG leaves out are black, as the DAC holds them.
  for (int i = 0; i < colours; ++i)
    for (int c = 0; c < 3; ++c)
      out.palette[static_cast<std::size_t>(3 * i + c)] = machine::narrowToDacComponent(png->palette[i][c]);
  return out;
}

// A file of at most maxBytes, read only if it is a regular file of that
// size at most (checked before a byte is read).
std::optional<std::vector<std::uint8_t>> readBytes(const fs::path& file, std::uint64_t maxBytes, Faults& faults) {
  if (!present(file)) {
    faults.add(file, "missing");
    return std::nullopt;
  }
  host::InputFile in = host::readInputFile(file, maxBytes);
  if (!in.error.empty()) {
    faults.add(file, in.reason);
    return std::nullopt;
  }
  return std::move(in.bytes);
}

// A map from an RGB image: red the texture column, green its row, blue 0.
std::optional<std::vector<std::uint8_t>> mapFromRgb(const fs::path& file, const host::PngImage& png, Faults& faults) {
  std::vector<std::uint8_t> map(2 * kMapWords);
  int blue = 0, first = -1;
  for (std::size_t i = 0; i < kMapWords; ++i) {
    // Red lands in the low byte and green in the high byte of a little-endian word: column 5, row
    // 2 is stored as 5, 2 and reads as 2 x 256 + 5 = 517. The loop takes 64000 pixels without
    // looking at the image's size, so readSized must have passed it first.
    map[2 * i] = png.samples[3 * i];
    map[2 * i + 1] = png.samples[3 * i + 1];
    if (png.samples[3 * i + 2] != 0 && blue++ == 0) first = static_cast<int>(i);
  }
  if (blue != 0) {
    faults.add(file, std::to_string(blue) + " pixels have blue above 0, the first at (" + std::to_string(first % 320) +
                         ", " + std::to_string(first / 320) +
                         "); a map's red is the texture column, its green the row and its blue 0");
    return std::nullopt;
  }
  return map;
}

// A map from a 16-bit grey image: each value is row x 256 + column, the
// texel's index in the 256x256 texture.
std::vector<std::uint8_t> mapFromGrey16(const host::PngImage& png) {
  std::vector<std::uint8_t> map(2 * kMapWords);
  for (std::size_t i = 0; i < kMapWords; ++i) {
    // Swapping the pair gives the same layout as mapFromRgb: the value 517 arrives as 2, 5 and is
    // stored as 5, 2.
    map[2 * i] = png.samples[2 * i + 1];  // PNG samples are stored high byte first
    map[2 * i + 1] = png.samples[2 * i];
  }
  return map;
}

std::optional<std::vector<std::uint8_t>> readMap(const fs::path& dir, const ResourceLayout& l, Faults& faults) {
  const fs::path png = dir / (std::string(l.name) + ".png"), raw = dir / (std::string(l.name) + ".raw");
  const bool havePng = present(png), haveRaw = present(raw);
  if (havePng && haveRaw) {
    faults.add(raw, std::string("and ") + png.filename().string() + " are both there; keep one");
    return std::nullopt;
  }
  if (haveRaw) {
    // Never more than a map's bytes are read; a longer file is said by its size.
    constexpr std::uint64_t kRawBytes = 2 * kMapWords;
    host::InputFile in = host::readInputFile(raw, kRawBytes);
    const std::uint64_t size = in.error.empty() ? in.bytes.size() : in.size;
    if (in.error.empty() ? size != kRawBytes : size > kRawBytes) {
      faults.add(raw, "is " + std::to_string(size) + " bytes; a raw map is 128000 (320x200 words)");
      return std::nullopt;
    }
    if (!in.error.empty()) {
      faults.add(raw, in.reason);
      return std::nullopt;
    }
    return std::move(in.bytes);
  }
  if (!havePng) {
    faults.add(png, "missing (or " + raw.filename().string() + ")");
    return std::nullopt;
  }
  auto image = readSized(png, l, faults);
  if (!image) return std::nullopt;
  if (image->kind == host::PngKind::kRgb && image->bitDepth == 8) return mapFromRgb(png, *image, faults);
  if (image->kind == host::PngKind::kGrey && image->bitDepth == 16) return mapFromGrey16(*image);
  faults.add(png, "is " + kindText(*image) +
                      "; a map is an 8-bit RGB image (red the texture column, green its row) or a 16-bit grey image "
                      "(row x 256 + column)");
  return std::nullopt;
}

// The module is the data file's last resource: it may be as long as the
// rest of the largest data file the tools read back.
constexpr std::uint64_t kMaxModuleBytes = kMaxDataFileBytes - res::kModuleOffset;

std::optional<std::vector<std::uint8_t>> readModule(const fs::path& file, Faults& faults) {
  auto bytes = readBytes(file, kMaxModuleBytes, faults);
  if (!bytes) return std::nullopt;
  const auto structural = s3m::checkS3m(*bytes);
  for (const std::string& f : structural) faults.add(file, f);
  if (!structural.empty()) return std::nullopt;
  if (const std::string why = tools::moduleLoadFault(*bytes); !why.empty()) {
    faults.add(file, why);
    return std::nullopt;
  }
  for (const std::string& n : tools::sampleKindNotes(*bytes)) faults.note(file, n);
  return bytes;
}

// The overlay is stamped over the three pictures in their own palettes:
// every index it draws with must look the same in all three.
void checkOverlayColours(const fs::path& dir, const Canvas& overlay, const Indexed* const pictures[3], Faults& faults) {
  bool used[256] = {};
  // Index 0 is left unmarked, so the pictures may differ in that entry. Repeated values are
  // harmless, as a given v always stores the same result.
  for (std::uint8_t v : overlay.pixels) used[v] = v != 0;
  const char* names[3] = {"PictureA.png", "PictureB.png", "PictureC.png"};
  // Comparing B and C with A is enough: if both equal A, they equal each other.
  for (int p = 1; p < 3; ++p) {
    int differ = 0, first = -1;
    for (int i = 1; i < 256; ++i) {
      if (!used[i]) continue;
      const auto* a = &pictures[0]->palette[static_cast<std::size_t>(3 * i)];
      const auto* b = &pictures[p]->palette[static_cast<std::size_t>(3 * i)];
      if ((a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) && differ++ == 0) first = i;
    }
    if (differ != 0)
      faults.add(dir / "Overlay.png", "draws with " + std::to_string(differ) + " indices that " + names[p] +
                                          " colours differently from " + names[0] +
                                          " (the first: " + std::to_string(first) +
                                          "); the overlay's entries must be the same in the three pictures' palettes");
  }
}

void append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

PackResult packDataFile(const fs::path& dir) {
  Faults faults;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    faults.add(dir, "not a folder");
    return {{}, faults.lines};
  }
  std::optional<std::vector<std::uint8_t>> maps[2], module;
  std::optional<Indexed> pictures[11];
  for (const ResourceLayout& l : kResourceLayouts) {
    const fs::path file = dir / unpackedFileName(l);
    switch (l.kind) {
      case ResourceKind::Map: maps[l.id] = readMap(dir, l, faults); break;
      case ResourceKind::Module: module = readModule(file, faults); break;
      default: pictures[l.id] = readIndexed(file, l, faults); break;
    }
  }
  const Indexed* stills[3] = {pictures[res::PictureA] ? &*pictures[res::PictureA] : nullptr,
                              pictures[res::PictureB] ? &*pictures[res::PictureB] : nullptr,
                              pictures[res::PictureC] ? &*pictures[res::PictureC] : nullptr};
  if (pictures[res::Overlay] && stills[0] && stills[1] && stills[2])
    checkOverlayColours(dir, pictures[res::Overlay]->pixels, stills, faults);
  if (!faults.lines.empty()) return {{}, faults.lines};

  std::vector<std::uint8_t> out;
  out.reserve(res::kModuleOffset + module->size());
  for (const ResourceLayout& l : kResourceLayouts) {
    const auto& p = pictures[l.id];
    switch (l.kind) {
      case ResourceKind::Map: append(out, *maps[l.id]); break;
      case ResourceKind::PictureFile: append(out, pictureFile(p->palette, p->pixels)); break;
      case ResourceKind::Panorama:
        out.insert(out.end(), p->palette.begin(), p->palette.end());
        append(out, p->pixels.pixels);
        break;
      case ResourceKind::Overlay: append(out, p->pixels.pixels); break;
      case ResourceKind::Module: append(out, *module); break;
    }
  }
  // What the layout check finds is a fault of this code, not of the folder;
  // it is reported all the same rather than written.
  for (const std::string& f : checkDataFile(out)) faults.lines.push_back(f);
  if (!faults.lines.empty()) return {{}, faults.lines};
  return {std::move(out), {}, std::move(faults.notes)};
}

}  // namespace vorkel::data
