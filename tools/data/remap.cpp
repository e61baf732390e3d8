/*
 * Rebuilds an indexed picture from an edited one. remapPicture reads the original first, then the
 * edit, and stops at the first error or size mismatch. pictureColours flattens the edit to RGB
 * triples, and remapColours turns these into indices using the original's samples and palette.
 * Only then is the output written, with the change counts passed back beside any write error.
 */
#include "tools/data/remap.h"

#include <unordered_map>

#include "host/record/png_writer.h"
#include "machine/vga.h"

namespace vorkel::data {

namespace {

using Colour = std::array<std::uint8_t, 3>;

// Packs three bytes into one integer, so equal keys mean equal colours: 1, 2, 3 gives 0x010203.
std::uint32_t key(const std::uint8_t* c) { return std::uint32_t{c[0]} << 16 | std::uint32_t{c[1]} << 8 | c[2]; }

std::uint8_t nearestEntry(const std::uint8_t* c, std::span<const Colour> palette) {
  std::size_t best = 0;
  // Larger than any possible distance, which is at most 3 * 255 * 255 = 195075, so the first entry
  // always replaces it.
  int bestDistance = 1 << 30;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    int distance = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      const int d = int{c[k]} - int{palette[i][k]};
      distance += d * d;
    }
    // Strictly less, so the earlier entry wins a tie.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return static_cast<std::uint8_t>(best);
}

}  // namespace

Remapped remapColours(std::span<const std::uint8_t> rgb, std::span<const std::uint8_t> original,
                      std::span<const Colour> palette) {
  Remapped out;
  const std::size_t pixels = original.size();
  out.indices.resize(pixels);
  // Here the indices are all 0 and both counts stay 0, so the result looks like an unchanged
  // picture.
  if (palette.empty() || rgb.size() < 3 * pixels) return out;
  // Each colour once: the palette's own (the lowest index first), then those
  // it lacks as they come.
  std::unordered_map<std::uint32_t, std::uint8_t> exact, approximated;
  // Runs downwards so that the lowest index is stored last: if entries 2 and 5 share a colour, 5
  // is written first and then replaced by 2.
  for (std::size_t i = palette.size(); i-- > 0;) exact[key(palette[i].data())] = static_cast<std::uint8_t>(i);
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::uint8_t* c = &rgb[3 * p];
    const std::uint32_t k = key(c);
    const std::uint8_t was = original[p];
    // The range test must come first, since an original sample may lie beyond the palette; such a
    // pixel counts as changed.
    if (was < palette.size() && key(palette[was].data()) == k) {
      out.indices[p] = was;
      continue;
    }
    ++out.changed;
    if (const auto found = exact.find(k); found != exact.end()) {
      out.indices[p] = found->second;
      continue;
    }
    ++out.nearest;
    auto [at, isNew] = approximated.try_emplace(k, 0);
    // The palette is searched once per missing colour; later pixels of that colour reuse the
    // stored index, though each still counts in `nearest`.
    if (isNew) at->second = nearestEntry(c, palette);
    out.indices[p] = at->second;
  }
  return out;
}

std::vector<std::uint8_t> pictureColours(const host::PngImage& png, std::string& error) {
  const std::size_t pixels = static_cast<std::size_t>(png.width) * static_cast<std::size_t>(png.height);
  std::vector<std::uint8_t> rgb(3 * pixels);
  // Bytes from one sample to the next. With 16-bit samples, RGB value p starts at byte 2 * p.
  const std::size_t bytes = png.kind == host::PngKind::kIndexed || png.bitDepth <= 8 ? 1 : 2;
  switch (png.kind) {
    case host::PngKind::kIndexed: {
      std::size_t beyond = 0;
      for (std::size_t p = 0; p < pixels; ++p) {
        const std::uint8_t i = png.samples[p];
        if (i >= png.palette.size()) {
          ++beyond;
          continue;
        }
        for (std::size_t k = 0; k < 3; ++k) rgb[3 * p + k] = png.palette[i][k];
      }
      if (beyond != 0) error = std::to_string(beyond) + " pixels use indices beyond its palette";
      break;
    }
    case host::PngKind::kGrey:
      for (std::size_t p = 0; p < pixels; ++p) rgb[3 * p] = rgb[3 * p + 1] = rgb[3 * p + 2] = png.samples[bytes * p];
      break;
    case host::PngKind::kRgb:
      for (std::size_t p = 0; p < 3 * pixels; ++p) rgb[p] = png.samples[bytes * p];  // the high byte first
      break;
    case host::PngKind::kOther: error = "is an image of a kind that cannot be read as colours"; break;
  }
  // `error` must be empty on entry, or a good picture would be thrown away too.
  if (!error.empty()) rgb.clear();
  return rgb;
}

RemapResult remapPicture(const std::filesystem::path& edited, const std::filesystem::path& original,
                         const std::filesystem::path& out) {
  RemapResult result;
  std::string error;
  const host::PngImage before = host::readPng(original, error);
  if (!error.empty()) return {error};
  if (before.kind != host::PngKind::kIndexed)
    return {original.string() + ": is not an indexed picture, so it has no palette to map onto"};
  const host::PngImage after = host::readPng(edited, error);
  if (!error.empty()) return {error};
  if (after.width != before.width || after.height != before.height)
    return {edited.string() + ": is " + std::to_string(after.width) + "x" + std::to_string(after.height) + ", " +
            original.string() + " " + std::to_string(before.width) + "x" + std::to_string(before.height)};
  const std::vector<std::uint8_t> rgb = pictureColours(after, error);
  if (!error.empty()) return {edited.string() + ": " + error};
  // Matching uses the full 8-bit palette; the components are narrowed only afterwards, for
  // writing.
  const Remapped mapped = remapColours(rgb, before.samples, before.palette);
  // The palette as the VGA holds it, which is what pack keeps of it.
  machine::DacPalette palette{};
  // Slots past the original's last entry keep their zeros, which is black.
  for (std::size_t i = 0; i < before.palette.size(); ++i)
    for (std::size_t k = 0; k < 3; ++k) palette[3 * i + k] = machine::narrowToDacComponent(before.palette[i][k]);
  result.error = host::writeIndexedPng(out, before.width, before.height, mapped.indices, palette);
  result.changed = mapped.changed;
  result.nearest = mapped.nearest;
  return result;
}

}  // namespace vorkel::data
