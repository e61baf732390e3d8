#include "host/record/png_reader.h"

#include <png.h>

#include <cstring>
#include <span>

#include "host/io/files.h"

namespace vorkel::host {

namespace {

// libpng reports through longjmp; its messages go into the error text
// instead of onto the terminal.
void onPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error->empty()) *error = message;
  png_longjmp(png, 1);
}
void onPngWarning(png_structp, png_const_charp) {}

// The file's bytes as libpng reads them; a read past the end stops the
// decoding as a file cut off.
struct MemorySource {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  bool cutOff = false;
};
void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
  if (length > source->bytes.size() - source->at) {
    source->cutOff = true;
    png_error(png, "the file ends before its image does");
  }
  std::memcpy(out, source->bytes.data() + source->at, length);
  source->at += length;
}

PngKind kindOf(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_PALETTE: return PngKind::kIndexed;
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA: return PngKind::kGrey;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_RGB_ALPHA: return PngKind::kRgb;
    default: return PngKind::kOther;
  }
}

}  // namespace

PngImage readPng(const std::filesystem::path& path, std::string& error, const PngLimits& limits) {
  error.clear();
  // The file whole, if it is a regular file of a size a picture can have:
  // never a FIFO's wait or a device's endless bytes.
  const InputFile in = readInputFile(path, limits.fileBytes);
  if (!in.error.empty()) {
    error = path.string() + ": " + in.reason;
    return {};
  }
  if (in.bytes.size() < 8 || png_sig_cmp(in.bytes.data(), 0, 8) != 0) {
    error = path.string() + ": not a PNG file";
    return {};
  }
  std::string pngError;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &pngError, onPngError, onPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Declared before the jump target, so that a decoding error lands in
  // the frame that owns them and they are freed as the function returns.
  PngImage image;
  std::vector<png_bytep> rows;
  MemorySource source{in.bytes, 8};
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    // libpng says only "Read Error" when the file stops early.
    error = path.string() + ": " +
            (source.cutOff      ? "the file ends before its image does"
             : pngError.empty() ? "cannot decode"
                                : pngError);
    image = {};
    return image;
  }
  png_set_read_fn(png, &source, readFromMemory);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  const int colourType = png_get_color_type(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (width > static_cast<png_uint_32>(limits.width) || height > static_cast<png_uint_32>(limits.height)) {
    png_destroy_read_struct(&png, &info, nullptr);
    error = path.string() + ": is " + std::to_string(width) + "x" + std::to_string(height) + ", more than the " +
            std::to_string(limits.width) + "x" + std::to_string(limits.height) + " it may be";
    image = {};
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    return image;
  }
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.bitDepth = png_get_bit_depth(png, info);
  image.kind = kindOf(colourType);
  image.alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &entries, &count) != 0)
      for (int i = 0; i < count; ++i) image.palette.push_back({entries[i].red, entries[i].green, entries[i].blue});
    png_set_packing(png);  // one byte per index, whatever the stored depth
  } else if (image.bitDepth < 8) {
    png_set_expand_gray_1_2_4_to_8(png);
  }
  if (colourType & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  image.samples.resize(rowBytes * static_cast<std::size_t>(image.height));
  rows.resize(static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) rows[static_cast<std::size_t>(y)] = image.samples.data() + rowBytes * y;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

}  // namespace vorkel::host
