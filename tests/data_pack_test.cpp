// Packing an unpacked folder back into a data file: the round trip gives the
// same bytes, the other forms of the maps give the same maps, and each broken
// rule is refused with one line naming its file.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "resources/resources.h"
#include "tools/data/content.h"
#include "tools/data/data_file.h"
#include "tools/data/pack.h"
#include "tools/play/module_probe.h"
#include "tools/s3m/s3m_writer.h"

namespace fs = std::filesystem;
namespace res = vorkel::resources;
using vorkel::data::packDataFile;

namespace {

// A file that cannot be opened reads as an empty vector, so a missing output shows up as a failed
// comparison.
std::vector<std::uint8_t> readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whatever the file held is replaced. An empty vector leaves an empty file, which the sparse map
// case below then stretches.
void writeAll(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Any PNG the rules may meet: rows of raw samples, an optional palette.
void writePng(const fs::path& path, int w, int h, int colourType, int depth, const std::vector<std::uint8_t>& rows,
              int paletteEntries = 0) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // ASSERT_NE returns from this helper only, which is why it must return void; the calling test
  // carries on with the failure recorded.
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, depth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // At least one entry is kept, so the vector is not empty when no palette is wanted.
  std::vector<png_color> colours(static_cast<std::size_t>(std::max(paletteEntries, 1)));
  // Entry i is the colour (i, i, 0), so a test can work out the packed value from the index alone.
  for (int i = 0; i < paletteEntries; ++i) colours[i] = {static_cast<png_byte>(i), static_cast<png_byte>(i), 0};
  if (paletteEntries > 0) png_set_PLTE(png, info, colours.data(), paletteEntries);
  png_write_info(png, info);
  // The row length comes from the data, which lets one helper serve every depth: 320 pixels of
  // 16-bit grey make 640 bytes, 256 pixels of 4 bits make 128. rows must hold h full rows of the
  // length libpng expects for this width, depth and kind, as libpng reads that many bytes from
  // each pointer.
  const std::size_t rowBytes = rows.size() / static_cast<std::size_t>(h);
  for (int y = 0; y < h; ++y) png_write_row(png, rows.data() + rowBytes * y);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// A PNG whose header claims width x height 8-bit RGB pixels, with no more
// than an empty compressed stream behind it (a decoder that believes the
// header before its size is checked takes width x height x 3 bytes).
std::vector<std::uint8_t> pngThatClaims(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // PNG stores its numbers with the high byte first.
  auto be32 = [](std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  // The length counts the body alone, so it is written before the four type letters are put in
  // front. The checksum covers type and body but not the length, hence the order of the steps.
  auto chunk = [&](const char* type, std::vector<std::uint8_t> body) {
    be32(out, static_cast<std::uint32_t>(body.size()));
    body.insert(body.begin(), type, type + 4);
    // The bitwise CRC-32 that PNG uses, starting from all ones and inverted when written. With
    // correct checksums the chunks are well formed, so the refusal can come from the claimed size
    // and not from a damaged header.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t byte : body) {
      crc ^= byte;
      for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    out.insert(out.end(), body.begin(), body.end());
    be32(out, ~crc);
  };
  std::vector<std::uint8_t> header;
  be32(header, width);
  be32(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no interlace
  chunk("IHDR", header);
  chunk("IDAT", {0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01});  // an empty stream
  chunk("IEND", {});
  return out;
}

// The map's words as a 16-bit grey image: value row x 256 + column, high byte first.
std::vector<std::uint8_t> greyRows(std::span<const std::uint8_t> map) {
  // The map keeps each word low byte first, while PNG wants the high byte first, so every pair is
  // swapped: the word 1234h, stored as 34 12, goes out as 12 34. The map must have an even number
  // of bytes.
  std::vector<std::uint8_t> rows;
  for (std::size_t i = 0; i < map.size(); i += 2) {
    rows.push_back(map[i + 1]);
    rows.push_back(map[i]);
  }
  return rows;
}

// The data file is built and unpacked once for the whole suite. Each test then gets its own copy
// of the unpacked folder to damage, and the clean one must stay untouched, since later tests copy
// from it.
class Pack : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    file_ = new std::vector<std::uint8_t>(vorkel::data::buildDataFile(vorkel::data::kDefaultSeed));
    unpacked_ = new fs::path(fs::temp_directory_path() / ("data_pack_test_" + std::to_string(::getpid())));
    fs::remove_all(*unpacked_);
    // unpackDataFile answers with the fault as text; an empty string means that it worked.
    ASSERT_EQ(vorkel::data::unpackDataFile(*file_, *unpacked_ / "clean"), "");
  }
  static void TearDownTestSuite() {
    // The folder goes first, while the path that names it still exists.
    fs::remove_all(*unpacked_);
    delete file_;
    delete unpacked_;
  }
  void SetUp() override {
    // The test's folder lies inside the suite's, so TearDownTestSuite clears it too and no
    // TearDown is needed for each test.
    dir_ = *unpacked_ / testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The copy goes one level down, into "d", so that the rest of dir_ holds only what the test
    // itself puts there; the command line test counts those entries.
    fs::copy(*unpacked_ / "clean", dir_ / "d", fs::copy_options::recursive);
  }
  static const std::vector<std::uint8_t>& file() { return *file_; }
  static fs::path unpackedClean() { return *unpacked_ / "clean"; }  // as unpack wrote it
  // A view into the shared data file, not a copy: it is good until TearDownTestSuite deletes the
  // file.
  std::span<const std::uint8_t> resource(res::ResourceId id, std::size_t bytes) const {
    return std::span(file()).subspan(res::kResourceOffsets[static_cast<std::size_t>(id)], bytes);
  }
  fs::path folder() const { return dir_ / "d"; }

  fs::path dir_;

 private:
  // Both are null until SetUpTestSuite has run, so file() and unpackedClean() may be called only
  // from within the suite's tests.
  static inline std::vector<std::uint8_t>* file_ = nullptr;
  static inline fs::path* unpacked_ = nullptr;
};

TEST_F(Pack, UnpackThenPackGivesBackTheSameBytes) {
  const auto packed = packDataFile(folder());
  // The streamed front() is evaluated only if the assertion fails, and so only when there is a
  // fault to show.
  ASSERT_TRUE(packed.faults.empty()) << packed.faults.front();
  // Compared with == inside EXPECT_TRUE, so a mismatch does not print two whole data files.
  EXPECT_TRUE(packed.file == file());
}

TEST_F(Pack, MapsAlsoComeAsSixteenBitGreyOrRawWords) {
  // This replaces the MapA.png that unpack wrote, so the map still comes in one form only.
  writePng(folder() / "MapA.png", 320, 200, PNG_COLOR_TYPE_GRAY, 16, greyRows(resource(res::MapA, res::kMapBytes)));
  // The PNG has to go before the raw file is added, since a map present in both forms is refused.
  fs::remove(folder() / "MapB.png");
  const auto mapB = resource(res::MapB, res::kMapBytes);
  // The raw form is the map's bytes as the data file holds them, with no swap as in greyRows.
  writeAll(folder() / "MapB.raw", {mapB.begin(), mapB.end()});
  const auto packed = packDataFile(folder());
  ASSERT_TRUE(packed.faults.empty()) << packed.faults.front();
  EXPECT_TRUE(packed.file == file());
}

TEST_F(Pack, AShortPaletteLeavesTheRestBlack) {
  // Index 3 lies well within the 224 entries, so the pixels pass while entries 224 to 255 are left
  // for the packer to fill.
  std::vector<std::uint8_t> pixels(320 * 200, 3);
  writePng(folder() / "PictureA.png", 320, 200, PNG_COLOR_TYPE_PALETTE, 8, pixels, 224);
  // Four bits a pixel: index 3 and index 5 in each byte.
  writePng(folder() / "TunnelTexture.png", 256, 256, PNG_COLOR_TYPE_PALETTE, 4,
           std::vector<std::uint8_t>(128 * 256, 0x35), 16);
  // The overlay's colours are gone from PictureA, so keep them out of the others' way.
  std::vector<std::uint8_t> noOverlay(64000, 0);
  // One palette entry is enough, as every pixel is index 0.
  writePng(folder() / "Overlay.png", 320, 200, PNG_COLOR_TYPE_PALETTE, 8, noOverlay, 1);
  const auto packed = packDataFile(folder());
  ASSERT_TRUE(packed.faults.empty()) << packed.faults.front();
  const std::size_t a = res::kResourceOffsets[res::PictureA];
  // The palette starts 10 bytes into the picture with 3 bytes an entry, and its 768 bytes end at
  // 778, where the pixels begin. A PNG component of 0 to 255 is brought down to 0 to 63: 200 x 63
  // / 255 = 49.4, stored as 49.
  EXPECT_EQ(packed.file[a + 10 + 3 * 200], 49) << "entry 200's red: 200 of 255 is 49.4 of 63";
  EXPECT_EQ(packed.file[a + 10 + 3 * 223 + 1], 55) << "223 of 255 is 55.1 of 63";
  // Entry 255 is past the 224 given, so it must be filled with black.
  EXPECT_EQ(packed.file[a + 10 + 3 * 255], 0);
  EXPECT_EQ(packed.file[a + 778 + 1234], 3);
  const std::size_t t = res::kResourceOffsets[res::TunnelTexture] + 778;
  // PNG keeps the left pixel of a byte in its high four bits, so 35h unpacks to 3 at even columns
  // and 5 at odd ones.
  EXPECT_EQ(packed.file[t + 1000], 3);
  EXPECT_EQ(packed.file[t + 1001], 5);
}

// The player takes every sample as 8-bit mono bytes: a module with other
// kinds is packed as it is, with one note for each such instrument, as
// vorkel-play gives them.
TEST_F(Pack, SamplesOfOtherKindsArePackedWithANoteEach) {
  std::vector<std::uint8_t> module = readAll(folder() / "Module.s3m");
  // In an S3M file the order list starts at 60h, its length is the little-endian word at 20h, and
  // the instrument pointers follow it directly. With 4 orders they would start at 64h.
  const std::size_t pointers = 0x60 + (module[0x20] | module[0x21] << 8);
  // Pointers count units of 16 bytes, so a pointer of 0010h means byte 100h of the file. i counts
  // from 0, whereas the notes count instruments from 1.
  auto header = [&](int i) {
    return static_cast<std::size_t>(module[pointers + 2 * i] | module[pointers + 2 * i + 1] << 8) * 16;
  };
  // Byte 1Fh of an instrument header holds the sample's flags. The bit is added with |=, leaving
  // the others, and the sample data stay as they were.
  module[header(0) + 0x1F] |= 0x04;  // 16-bit
  module[header(2) + 0x1F] |= 0x02;  // stereo
  writeAll(folder() / "Module.s3m", module);
  const auto packed = packDataFile(folder());
  ASSERT_TRUE(packed.faults.empty()) << packed.faults.front();
  const std::string file = (folder() / "Module.s3m").string();
  EXPECT_EQ(packed.notes,
            (std::vector<std::string>{
                file + ": instrument 1 has 16-bit sample data, which the player takes as 8-bit mono bytes",
                file + ": instrument 3 has stereo sample data, which the player takes as 8-bit mono bytes"}));
  // A note is no fault: the module must arrive byte for byte, flags included.
  EXPECT_TRUE(std::equal(module.begin(), module.end(), packed.file.begin() + res::kModuleOffset));
  // The clean folder is packed here because the test's own copy has been altered.
  EXPECT_TRUE(packDataFile(unpackedClean()).notes.empty()) << "our own module has none";
}

TEST_F(Pack, RefusesEachBrokenRuleWithOneLineNamingItsFile) {
  struct Case {
    const char* rule;
    std::function<void(const fs::path&)> damage;
    // The file the fault line must begin with. It need not be the one damaged: recolouring
    // PictureC.png is reported under Overlay.png, whose pixels use the colours in question.
    const char* file;
    const char* says;
  };
  // Shared sample data for the cases with a wrong kind of PNG. Both have the right number of
  // pixels, so the kind is the only thing to refuse.
  const std::vector<std::uint8_t> rgb(320 * 445 * 3, 9), grey8(320 * 200, 1);
  const Case cases[] = {
      {"a picture missing", [](const fs::path& d) { fs::remove(d / "PictureB.png"); }, "PictureB.png", "missing"},
      {"a map missing in both forms", [](const fs::path& d) { fs::remove(d / "MapB.png"); }, "MapB.png", "MapB.raw"},
      {"not a PNG",
       [](const fs::path& d) {
         writeAll(d / "PictureC.png", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0});
       },
       "PictureC.png", "not a PNG"},
      {"a cut-off PNG",
       [](const fs::path& d) {
         auto b = readAll(d / "Panorama.png");
         // Half the file keeps the PNG header, so the size check passes and the fault lies in the
         // image data that follow.
         b.resize(b.size() / 2);
         writeAll(d / "Panorama.png", b);
       },
       "Panorama.png", "ends before its image does"},
      {"wrong size",
       [](const fs::path& d) {
         writePng(d / "PictureA.png", 300, 200, PNG_COLOR_TYPE_PALETTE, 8, std::vector<std::uint8_t>(300 * 200), 256);
       },
       "PictureA.png", "300x200; the show needs 320x200"},
      {"not indexed",
       [&](const fs::path& d) { writePng(d / "ScrollPicture.png", 320, 445, PNG_COLOR_TYPE_RGB, 8, rgb); },
       "ScrollPicture.png", "indexed"},
      {"index beyond the palette",
       [](const fs::path& d) {
         std::vector<std::uint8_t> px(256 * 256, 1);
         // Offset 256 x 7 + 5 is column 5 of row 7, reported as (5, 7). A palette of 16 ends at
         // index 15, so 16 is the smallest index beyond it.
         px[256 * 7 + 5] = 16;
         writePng(d / "TunnelTexture.png", 256, 256, PNG_COLOR_TYPE_PALETTE, 8, px, 16);
       },
       "TunnelTexture.png", "beyond its palette of 16 colours, the first at (5, 7)"},
      {"a map with blue",
       [&](const fs::path& d) {
         std::vector<std::uint8_t> px(320 * 200 * 3, 0);
         // Three samples a pixel, blue last: this is the blue of column 1 in row 2, and the value
         // 1 is the least that can be wrong.
         px[3 * (320 * 2 + 1) + 2] = 1;
         writePng(d / "MapA.png", 320, 200, PNG_COLOR_TYPE_RGB, 8, px);
       },
       "MapA.png", "blue above 0, the first at (1, 2)"},
      {"a map of another kind",
       [&](const fs::path& d) { writePng(d / "MapB.png", 320, 200, PNG_COLOR_TYPE_GRAY, 8, grey8); }, "MapB.png",
       "8-bit grey"},
      {"a raw map of the wrong length",
       [](const fs::path& d) {
         // The PNG is removed so that the raw file is the map's only form and its length is what
         // gets refused. 127999 is one byte short of 320 x 200 words.
         fs::remove(d / "MapA.png");
         writeAll(d / "MapA.raw", std::vector<std::uint8_t>(127999));
       },
       "MapA.raw", "127999 bytes"},
      {"a map in two forms", [](const fs::path& d) { writeAll(d / "MapA.raw", std::vector<std::uint8_t>(128000)); },
       "MapA.raw", "both"},
      {"overlay colours that differ between the pictures",
       [](const fs::path& d) {
         // PictureC's own pixels with a palette whose overlay range is shifted.
         std::string error;
         const auto pixels = vorkel::data::makePictureC(vorkel::data::kDefaultSeed).pixels.pixels;
         std::vector<std::uint8_t> rows(pixels.begin(), pixels.end());
         // The indices stay those of the real PictureC; only the colours change, to writePng's (i,
         // i, 0) for entry i.
         writePng(d / "PictureC.png", 320, 200, PNG_COLOR_TYPE_PALETTE, 8, rows, 256);
       },
       "Overlay.png", "PictureC.png colours differently from PictureA.png"},
      {"a module that is no S3M",
       [](const fs::path& d) {
         auto m = readAll(d / "Module.s3m");
         // The signature "SCRM" starts at 2Ch in an S3M header.
         m[0x2C] = 'X';
         writeAll(d / "Module.s3m", m);
       },
       "Module.s3m", "SCRM"},
      {"a module without a pattern to play",
       [](const fs::path& d) {
         auto m = readAll(d / "Module.s3m");
         const int orders = m[0x20] | (m[0x21] << 8);
         // The patterns remain in the file, but with every order an end mark none of them would be
         // played.
         for (int i = 0; i < orders; ++i) m[0x60 + i] = vorkel::s3m::ORDER_END;
         writeAll(d / "Module.s3m", m);
       },
       "Module.s3m", "no pattern"},
      // Hostile folders: sizes and kinds are checked before a byte is read.
      {"a PNG that claims a million by a million pixels",
       [](const fs::path& d) { writeAll(d / "Panorama.png", pngThatClaims(1000000, 1000000)); }, "Panorama.png",
       "is 1000000x1000000; the show needs 1280x200"},
      {"a PNG that claims more than its picture",
       [](const fs::path& d) { writeAll(d / "PictureA.png", pngThatClaims(20000, 20000)); }, "PictureA.png",
       "is 20000x20000; the show needs 320x200"},
      {"a folder as the module",
       [](const fs::path& d) {
         // remove comes first because a directory cannot be made where a file of that name stands.
         fs::remove(d / "Module.s3m");
         fs::create_directory(d / "Module.s3m");
       },
       "Module.s3m", "it is a directory, not a regular file"},
      {"a loop of links as the module",
       [](const fs::path& d) {
         fs::remove(d / "Module.s3m");
         // The relative target is looked up in the link's own folder, so the link leads to itself.
         // The expected text is the system's message for ELOOP.
         fs::create_symlink("Module.s3m", d / "Module.s3m");
       },
       "Module.s3m", "cannot be read: Too many levels of symbolic links"},
      {"a loop of links as a map",
       [](const fs::path& d) {
         fs::remove(d / "MapA.png");
         fs::create_symlink("MapA.png", d / "MapA.png");
       },
       "MapA.png", "cannot be read: Too many levels of symbolic links"},
      {"a device without end as the module",
       [](const fs::path& d) {
         fs::remove(d / "Module.s3m");
         // Reading this to its end would never finish. The message names a character device, so
         // the kind has to be that of the link's target and not of the link.
         fs::create_symlink("/dev/zero", d / "Module.s3m");
       },
       "Module.s3m", "it is a character device, not a regular file"},
      {"a FIFO as a map",
       [](const fs::path& d) {
         fs::remove(d / "MapB.png");
         // Opening a FIFO to read normally waits for a writer, and none comes here: unless the
         // kind is checked first, the test would hang instead of failing. MapB.png is gone, so the
         // raw form is the one looked for.
         ASSERT_EQ(::mkfifo((d / "MapB.raw").c_str(), 0600), 0);
       },
       "MapB.raw", "it is a FIFO, not a regular file"},
      {"a FIFO as a picture",
       [](const fs::path& d) {
         fs::remove(d / "Overlay.png");
         ASSERT_EQ(::mkfifo((d / "Overlay.png").c_str(), 0600), 0);
       },
       "Overlay.png", "it is a FIFO, not a regular file"},
      {"a sparse 8 GB map",
       [](const fs::path& d) {
         fs::remove(d / "MapA.png");
         writeAll(d / "MapA.raw", {});
         // Stretching an empty file gives it the length without writing data, so it takes next to
         // no disk space where files may be sparse. The ull matters: 8 << 30 does not fit a 32-bit
         // int.
         fs::resize_file(d / "MapA.raw", 8ull << 30);
       },
       "MapA.raw", "is 8589934592 bytes; a raw map is 128000"},
      {"a sparse 8 GB module", [](const fs::path& d) { fs::resize_file(d / "Module.s3m", 8ull << 30); }, "Module.s3m",
       "is too large: 8589934592 bytes, at most"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // Every case starts from a fresh copy of the undamaged folder, so damage does not add up.
    // remove_all takes away links themselves, not what they lead to.
    fs::remove_all(dir_ / "case");
    fs::copy(folder(), dir_ / "case", fs::copy_options::recursive);
    c.damage(dir_ / "case");
    const auto packed = packDataFile(dir_ / "case");
    // A fault means no file at all, not a partly filled one.
    EXPECT_TRUE(packed.file.empty());
    // Exactly one fault: a missing PictureB, say, must not also bring a complaint about its
    // colours.
    ASSERT_EQ(packed.faults.size(), 1u) << testing::PrintToString(packed.faults);
    const std::string& line = packed.faults.front();
    // rfind with position 0 can match only at the start, so this asks whether the line begins with
    // the full path and a colon.
    EXPECT_EQ(line.rfind((dir_ / "case" / c.file).string() + ": ", 0), 0u) << line;
    EXPECT_NE(line.find(c.says), std::string::npos) << line;
  }
}

// Builds about the least a module needs to play: one sample, one pattern with a single note, and
// an order list that names the pattern.
TEST(ModuleProbe, TheShowsPlayerLoadsAGoodModuleAndRefusesOneWithNothingToPlay) {
  vorkel::s3m::Module m;
  m.title = "probe";
  m.channelSettings[0] = vorkel::s3m::leftChannel(0);
  vorkel::s3m::Sample tone;
  // A ramp of 32 bytes from 0 to 248 in steps of 8.
  for (int i = 0; i < 32; ++i) tone.data.push_back(static_cast<std::uint8_t>(i * 8));
  m.samples.push_back(tone);
  vorkel::s3m::Pattern p;
  p.rows[0].push_back(vorkel::s3m::note(0, vorkel::s3m::noteByte(4, 0), 1));
  m.patterns.push_back(p);
  m.orders = {0, vorkel::s3m::ORDER_END};
  EXPECT_EQ(vorkel::tools::moduleLoadFault(vorkel::s3m::writeS3m(m)), "");
  // Pattern and sample stay as they were; only the order list no longer names the pattern, so the
  // refusal must come from the orders.
  m.orders = {vorkel::s3m::ORDER_END};
  EXPECT_NE(vorkel::tools::moduleLoadFault(vorkel::s3m::writeS3m(m)).find("no pattern"), std::string::npos);
}

// ---- The command line ----

int runTool(const std::string& args, std::string* output = nullptr) {
  // The line is run by the shell, so callers put quotes round their paths. Standard error is
  // joined in, as the faults are looked for in the output.
  const std::string cmd = std::string(VORKEL_BUILD_DIR) + "/vorkel-data " + args + " 2>&1";
  std::string text;
  // Stays -1 if the pipe cannot be opened; WIFEXITED is false for that value, so the result is -1,
  // as it is for a tool ended by a signal.
  int st = -1;
  if (FILE* pipe = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, pipe)) text += buf;
    st = pclose(pipe);
  }
  if (output) *output = text;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST_F(Pack, CommandLinePacksAndRefusesWithoutTouchingTheOutput) {
  const fs::path out = dir_ / "out.dll";
  std::string said;
  ASSERT_EQ(runTool("pack '" + folder().string() + "' '" + out.string() + "'", &said), 0) << said;
  EXPECT_TRUE(readAll(out) == file());

  fs::remove(folder() / "PictureB.png");
  fs::remove(folder() / "Module.s3m");
  // Known bytes in place of the good file, so that a later change to OUT would show.
  writeAll(out, {'o', 'l', 'd'});
  EXPECT_EQ(runTool("pack '" + folder().string() + "' '" + out.string() + "'", &said), 1);
  // Two missing files, two lines: the packer goes on after the first fault and reports both in one
  // run.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
  EXPECT_NE(said.find("PictureB.png: missing"), std::string::npos) << said;
  EXPECT_NE(said.find("Module.s3m: missing"), std::string::npos) << said;
  EXPECT_TRUE(readAll(out) == (std::vector<std::uint8_t>{'o', 'l', 'd'})) << "a refused pack leaves OUT alone";
  // The two entries are the folder "d" and out.dll.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2) << "no temporary file left";

  // Status 2 stands for a wrong command line, 1 for input that was refused.
  EXPECT_EQ(runTool("pack '" + folder().string() + "'", &said), 2);
  EXPECT_NE(said.find("OUT missing"), std::string::npos) << said;
  EXPECT_EQ(runTool("pack '" + (dir_ / "nowhere").string() + "' '" + out.string() + "'", &said), 1);
  EXPECT_NE(said.find("nowhere: not a folder"), std::string::npos) << said;
}

// `pack mine/ mydrive/vorkel.dll` as the remix recipe has it: OUT's folder
// is made (as unpack makes its own); a folder that cannot be made is
// refused with nothing written. A note leaves the exit status 0.
TEST_F(Pack, CommandLineMakesTheOutputsFolder) {
  // Two levels are missing, so making only the last folder would not be enough.
  const fs::path out = dir_ / "mydrive" / "deeper" / "vorkel.dll";
  std::string said;
  ASSERT_EQ(runTool("pack '" + folder().string() + "' '" + out.string() + "'", &said), 0) << said;
  // A pack without notes says nothing at all.
  EXPECT_EQ(said, "");
  EXPECT_TRUE(readAll(out) == file());

  // A regular file where a folder is needed, so creating the folder fails.
  writeAll(dir_ / "a-file", {'x'});
  EXPECT_EQ(runTool("pack '" + folder().string() + "' '" + (dir_ / "a-file" / "vorkel.dll").string() + "'", &said), 1);
  EXPECT_EQ(said.rfind("vorkel-data: cannot create " + (dir_ / "a-file").string() + ": ", 0), 0u) << said;

  std::vector<std::uint8_t> module = readAll(folder() / "Module.s3m");
  // The same walk as in the sample test above: past the orders to the pointers, then to instrument
  // 1.
  const std::size_t pointers = 0x60 + (module[0x20] | module[0x21] << 8);
  module[static_cast<std::size_t>(module[pointers] | module[pointers + 1] << 8) * 16 + 0x1F] |= 0x04;
  writeAll(folder() / "Module.s3m", module);
  EXPECT_EQ(runTool("pack '" + folder().string() + "' '" + out.string() + "'", &said), 0) << said;
  // The whole output is compared, so the note must be the only line, with the program's name in
  // front.
  EXPECT_EQ(said, "vorkel-data: " + (folder() / "Module.s3m").string() +
                      ": instrument 1 has 16-bit sample data, which the player takes as 8-bit mono bytes\n");
}

}  // namespace
