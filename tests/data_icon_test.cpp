// The program's icon, drawn by `vorkel-data icon` from a data file's first
// picture: the crop that is square on a 4:3 screen, averaged down.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/record/png_reader.h"
#include "tests/data_fixture.h"
#include "tests/show_fixture.h"

namespace vorkel {
namespace {

namespace fs = std::filesystem;
using namespace resources;

// Each test works in a folder named after the process and the test, so tests run side by side as
// separate processes don't share files.
class IconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vorkel-icon-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended before TearDown may have left the same name behind; old files there would
    // upset the checks that nothing was written.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The stream is a temporary, closed at the end of the statement, so the bytes are on file before
  // the command is started.
  void write(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Standard error is joined to standard output, so the tests can look for messages in r.out.
  // Callers quote the paths in args themselves.
  testing::CommandResult icon(const std::string& args) {
    return testing::runCommand("'" VORKEL_BUILD_DIR "/vorkel-data' icon " + args + " 2>&1");
  }
  fs::path dir_;
};

// PictureA red left of column 120, blue from there to 240 (the crop's
// middle), green beyond the crop and in the rows below 200 (none).
std::vector<std::uint8_t> twoColourPicture() {
  std::vector<std::uint8_t> file = testing::fixtureDataFile();
  const std::uint32_t at = kResourceOffsets[PictureA];
  const std::uint8_t colours[3][3] = {{63, 0, 0}, {0, 0, 63}, {0, 63, 0}};
  // Colours go into entries 1 to 3, leaving entry 0 as it was. Components run to 63 here, and the
  // test below expects 63 to come out as 255.
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 3; ++c) file[at + kPicturePaletteOffset + 3 * (i + 1) + c] = colours[i][c];
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      file[at + kPicturePixelsOffset + static_cast<std::uint32_t>(y * 320 + x)] = static_cast<std::uint8_t>(x < 120 ? 1
                                                                                                            : x < 240
                                                                                                                ? 2
                                                                                                                : 3);
  return file;
}

TEST_F(IconTest, TheCropIsAveragedIntoEverySize) {
  write(dir_ / "two.dll", twoColourPicture());
  // Every size puts the edge at column 120 between two output pixels: 240 columns over 16 pixels
  // are 15 each, over 48 they are 5 each, and at 256, pixel 128 starts at 128 x 240 / 256 = 120.
  // No pixel may therefore mix red and blue.
  for (int size : {16, 48, 256}) {
    SCOPED_TRACE(size);
    const fs::path png = dir_ / (std::to_string(size) + ".png");
    const auto r = icon("'" + (dir_ / "two.dll").string() + "' '" + png.string() + "' --size " + std::to_string(size));
    ASSERT_EQ(r.status, 0) << r.out;
    std::string error;
    const host::PngImage image = host::readPng(png, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(image.kind, host::PngKind::kRgb);
    ASSERT_EQ(image.width, size);
    ASSERT_EQ(image.height, size);
    // Wrong pixels are counted, so a bad picture gives one failure and not up to 65536.
    int wrong = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const std::uint8_t* p = &image.samples[static_cast<std::size_t>((y * size + x) * 3)];
        const bool left = x < size / 2;
        if (p[0] != (left ? 255 : 0) || p[1] != 0 || p[2] != (left ? 0 : 255)) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
  }
  // The build's own icon is the planet: neither black nor one colour.
  const fs::path own = dir_ / "own.png";
  ASSERT_EQ(icon("'" VORKEL_BUILD_DIR "/vorkel.dll' '" + own.string() + "' --size 32").status, 0);
  std::string error;
  const host::PngImage image = host::readPng(own, error);
  ASSERT_EQ(image.samples.size(), 32u * 32u * 3u) << error;
  // The division drops the fraction, so the mean sample must be at least 11.
  long sum = 0;
  for (std::uint8_t v : image.samples) sum += v;
  EXPECT_GT(sum / static_cast<long>(image.samples.size()), 10);
}

TEST_F(IconTest, NoIconFromAFileThatFailsTheCheckNorAtAnOddSize) {
  std::vector<std::uint8_t> bad = testing::fixtureDataFile();
  bad[kResourceOffsets[PictureA]] = 'X';  // the signature
  write(dir_ / "bad.dll", bad);
  const fs::path png = dir_ / "icon.png";
  // Without --size the command falls back on its own default, so only the file can be at fault.
  auto r = icon("'" + (dir_ / "bad.dll").string() + "' '" + png.string() + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("bad.dll: PictureA: signature"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("no icon drawn, as it fails the check"), std::string::npos) << r.out;
  write(dir_ / "good.dll", testing::fixtureDataFile());
  // 15 is just below the accepted 16. "0x20" would be 32, a size accepted above, so here the
  // spelling is refused.
  for (const char* size : {"15", "513", "0x20"}) {
    r = icon("'" + (dir_ / "good.dll").string() + "' '" + png.string() + "' --size " + size);
    EXPECT_EQ(r.status, 2) << size;
  }
  // All four refused runs named this output, so one look at the end covers them all.
  EXPECT_FALSE(fs::exists(png));
  EXPECT_FALSE(fs::exists(dir_ / "icon.png.tmp"));
}

}  // namespace
}  // namespace vorkel
