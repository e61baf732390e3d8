// The data file as a whole: layout, determinism, the check and the unpack,
// and the vorkel-data command line around them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>

#include "resources/resources.h"
#include "tools/data/content.h"
#include "tools/data/data_file.h"
#include "tools/data/data_tool.h"

namespace fs = std::filesystem;
namespace res = vorkel::resources;
using vorkel::data::buildDataFile;
using vorkel::data::checkDataFile;

namespace {

// Reads a little-endian 16-bit number: the bytes 40 01 (hex) give 0x140, a width of 320. at()
// throws past the end, so a short file fails the test instead of being read out of bounds.
std::uint32_t u16(const std::vector<std::uint8_t>& d, std::size_t at) { return d.at(at) | (d.at(at + 1) << 8); }

// Builds the data file once for the whole suite and gives each test an empty directory of its own.
// The shared bytes are handed out as const; a test that wants a damaged file works on a copy.
class DataFile : public testing::Test {
 protected:
  static void SetUpTestSuite() { file_ = new std::vector<std::uint8_t>(buildDataFile(vorkel::data::kDefaultSeed)); }
  static void TearDownTestSuite() {
    delete file_;
    file_ = nullptr;
  }
  static const std::vector<std::uint8_t>& file() { return *file_; }

  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("data_file_test_" + std::to_string(::getpid()) + "_" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed may have left a directory of the same name, and some tests count the
    // files they find, so they must start from nothing.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    fs::path p = dir_ / name;
    // The temporary stream is closed when this statement ends, so the path returned can be handed
    // straight to another process.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
  }

  fs::path dir_;

 private:
  // A pointer, so that the file is built when the suite starts and freed when it ends, not during
  // static initialisation.
  static inline std::vector<std::uint8_t>* file_ = nullptr;
};

// True if one single line holds both texts; hits spread over two lines do not count. The default b
// is empty and found in every line, which leaves a to decide.
bool mentions(const std::vector<std::string>& lines, const std::string& a, const std::string& b = "") {
  for (const auto& l : lines)
    if (l.find(a) != std::string::npos && l.find(b) != std::string::npos) return true;
  return false;
}

// Offsets as the program's loader knows them, and the picture headers found there.
struct PictureAt {
  res::ResourceId id;
  std::uint32_t offset;
  int width, height;
};
// The offsets follow from the sizes: 10 bytes of header, 768 of palette, then one byte per pixel.
// SwirlTexture takes 10 + 768 + 256 * 256 = 66314 bytes (0x1030A), and 0x3E800 + 0x1030A =
// 0x4EB0A, where ScrollPicture begins. A change of any size moves everything after it.
constexpr PictureAt kPictures[] = {
    {res::SwirlTexture, 0x3E800, 256, 256},  {res::ScrollPicture, 0x4EB0A, 320, 445},
    {res::TunnelTexture, 0xBFF54, 256, 256}, {res::PictureA, 0xD025E, 320, 200},
    {res::PictureB, 0xDFF68, 320, 200},      {res::PictureC, 0xEFC72, 320, 200},
};

TEST_F(DataFile, EveryPictureFileSitsAtItsOffsetWithItsHeader) {
  for (const PictureAt& p : kPictures) {
    SCOPED_TRACE(p.id);
    // Holds this table against the loader's own, so that the two cannot drift apart unnoticed; the
    // raw bytes are then read at the agreed place.
    ASSERT_EQ(res::kResourceOffsets[static_cast<std::size_t>(p.id)], p.offset);
    EXPECT_EQ(std::memcmp(file().data() + p.offset, "RIX3", 4), 0);
    EXPECT_EQ(static_cast<int>(u16(file(), p.offset + 4)), p.width);
    EXPECT_EQ(static_cast<int>(u16(file(), p.offset + 6)), p.height);
    EXPECT_EQ(file()[p.offset + 8], 0xAF);
    EXPECT_EQ(file()[p.offset + 9], 0x00);
  }
  // The module takes the rest of the file.
  ASSERT_GT(file().size(), 0xFF97Cu + 0x60u);
  // An S3M module carries its "SCRM" signature 0x2C bytes into a header of 0x60 bytes.
  EXPECT_EQ(std::memcmp(file().data() + 0xFF97C + 0x2C, "SCRM", 4), 0);
  EXPECT_TRUE(checkDataFile(file()).empty());
}

// Building again must give the same bytes, so nothing but the seed may influence the content. A
// different seed changes the bytes but still has to satisfy the check.
TEST_F(DataFile, SameSeedSameBytesOtherSeedOtherBytes) {
  EXPECT_EQ(buildDataFile(vorkel::data::kDefaultSeed), file());
  const auto other = buildDataFile(vorkel::data::kDefaultSeed + 1);
  EXPECT_NE(other, file());
  EXPECT_TRUE(checkDataFile(other).empty());
}

TEST_F(DataFile, CheckNamesEachFault) {
  struct Case {
    const char* name;
    // Spoils a copy of the good file in one place; expect1 and expect2 must then turn up together
    // in one reported line.
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* expect1;
    const char* expect2;
  };
  // The places follow from the layout. 0xFF97C is 1046908, the start of the module, and 0x40 bytes
  // more still end inside its header. Byte 6 of a picture is the low byte of its height, so 199
  // turns 320x200 into 320x199. Panorama has no header: byte 30 is the first component of entry 30
  // / 3 = 10. 255 marks the end of an S3M order list, here in its first place.
  const Case cases[] = {
      {"truncated into the pictures", [](auto& f) { f.resize(1000000); }, "1000000 bytes", "1046908"},
      {"truncated before the module's header ends", [](auto& f) { f.resize(0xFF97C + 0x40); }, "Module", "header"},
      {"broken signature", [](auto& f) { f[0x4EB0A + 1] = 'x'; }, "ScrollPicture", "RIX3"},
      {"wrong height", [](auto& f) { f[0xEFC72 + 6] = 199; }, "PictureC", "320x199"},
      {"palette component above 63", [](auto& f) { f[0x71A54 + 30] = 64; }, "Panorama", "entry 10"},
      {"module signature", [](auto& f) { f[0xFF97C + 0x2C] = 'X'; }, "Module", "SCRM"},
      {"module order list without a pattern", [](auto& f) { f[0xFF97C + 0x60] = 255; }, "Module", "no pattern"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // auto drops the const reference and makes a copy, so the damage does not reach the file the
    // other tests share.
    auto damaged = file();
    c.damage(damaged);
    const auto faults = checkDataFile(damaged);
    ASSERT_FALSE(faults.empty());
    EXPECT_TRUE(mentions(faults, c.expect1, c.expect2)) << faults.front();
  }
}

TEST_F(DataFile, UnpackWritesEveryResource) {
  // An empty string means success; otherwise the string says what went wrong and is shown by the
  // failed assertion.
  ASSERT_EQ(vorkel::data::unpackDataFile(file(), dir_ / "out"), "");
  const char* names[] = {"MapA.png",     "MapB.png",     "SwirlTexture.png",  "ScrollPicture.png",
                         "Panorama.png", "Overlay.png",  "TunnelTexture.png", "PictureA.png",
                         "PictureB.png", "PictureC.png", "Module.s3m"};
  for (const char* n : names) {
    SCOPED_TRACE(n);
    std::ifstream in(dir_ / "out" / n, std::ios::binary);
    ASSERT_TRUE(in);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (std::string(n).ends_with(".png")) {
      ASSERT_GT(bytes.size(), 8u);
      EXPECT_EQ(std::memcmp(bytes.data(), "\x89PNG", 4), 0);
    } else {
      // The module is not converted: its bytes must come out exactly as they stand from 0xFF97C to
      // the end. With both ends given, std::equal also fails on a difference in length; the next
      // line then shows the two sizes.
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file().begin() + 0xFF97C, file().end()));
      EXPECT_EQ(bytes.size(), file().size() - 0xFF97C);
    }
  }
  // Counts whatever lies in the directory, so an extra file fails the test as a missing one does
  // above.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_ / "out")) ++files;
  EXPECT_EQ(files, std::size(names)) << "no temporary files left behind";
}

// ---- The command line ----

struct ToolRun {
  // The exit status, or -1 if the program could not be started or did not exit by itself, for
  // example after a signal.
  int status;
  std::string output;
};

// Runs vorkel-data through a shell with stderr joined to stdout, so output holds both. Paths
// inside args need their own quotes.
ToolRun run(const std::string& args) {
  const std::string cmd = std::string(VORKEL_BUILD_DIR) + "/vorkel-data " + args + " 2>&1";
  ToolRun r{-1, ""};
  if (FILE* pipe = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, pipe)) r.output += buf;
    // pclose returns a wait status, not an exit code; WEXITSTATUS has a meaning only where
    // WIFEXITED holds.
    const int st = pclose(pipe);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  return r;
}

// Counts newlines, so a last line without one would not be counted.
int lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

TEST_F(DataFile, CommandLineBuildsChecksAndUnpacks) {
  const fs::path out = dir_ / "vorkel.dll";
  ASSERT_EQ(run("build '" + out.string() + "'").status, 0);
  std::ifstream in(out, std::ios::binary);
  const std::vector<std::uint8_t> built((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Without --seed the command must use the default seed and write the very bytes buildDataFile
  // returns.
  EXPECT_EQ(built, file());
  EXPECT_FALSE(fs::exists(dir_ / "vorkel.dll.tmp"));
  ASSERT_EQ(run("build '" + (dir_ / "seeded.dll").string() + "' --seed 7").status, 0);
  EXPECT_NE(fs::file_size(dir_ / "seeded.dll"), 0u);

  const ToolRun ok = run("check '" + out.string() + "'");
  EXPECT_EQ(ok.status, 0) << ok.output;
  EXPECT_NE(ok.output.find("11 channels"), std::string::npos) << ok.output;

  const ToolRun unpacked = run("unpack '" + out.string() + "' '" + (dir_ / "u").string() + "'");
  EXPECT_EQ(unpacked.status, 0) << unpacked.output;
  EXPECT_TRUE(fs::exists(dir_ / "u" / "Panorama.png"));
}

// Two faults in two different pictures must give exactly two lines. 200 is above 63, the highest
// value a palette component may have. The status is 1, for a file that fails the check, and not
// the 2 of a usage error.
TEST_F(DataFile, CommandLineReportsFaultsOneLineEach) {
  auto damaged = file();
  damaged[0xBFF54] = 'X';       // TunnelTexture signature
  damaged[0x3E800 + 10] = 200;  // SwirlTexture palette
  const fs::path bad = write("bad.dll", damaged);
  const ToolRun r = run("check '" + bad.string() + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines(r.output), 2) << r.output;
  EXPECT_NE(r.output.find("TunnelTexture"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("SwirlTexture"), std::string::npos) << r.output;
}

TEST_F(DataFile, CommandLineFailuresAndUsage) {
  struct Case {
    std::string args;
    int status;
    const char* says;
  };
  const std::string missing = (dir_ / "missing.dll").string();
  // Status 2 stands for a command line that cannot be understood, 1 for a sound one whose work
  // failed. 18446744073709551616 is 2^64, one more than a 64-bit seed can hold.
  const Case cases[] = {
      {"", 2, "needs a command"},
      {"frobnicate x", 2, "unknown command 'frobnicate'"},
      {"build", 2, "OUT missing"},
      {"build x --seed", 2, "--seed needs N"},
      {"build x --seed twelve", 2, "--seed takes a whole number"},
      {"build x --seed -1", 2, "--seed takes a whole number"},
      {"build x --seed 18446744073709551616", 2, "--seed takes a whole number"},
      {"check a b", 2, "unexpected argument 'b'"},
      {"unpack a", 2, "vorkel-data: unpack: DIR missing\n"},
      {"check '" + missing + "'", 1, "missing.dll"},
      {"unpack '" + missing + "' '" + dir_.string() + "/u'", 1, "missing.dll"},
      {"build '" + (dir_ / "no" / "such" / "dir" / "x.dll").string() + "'", 1, "cannot write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    // Only usage errors are held to two lines, the fault and the hint to --help.
    if (c.status == 2) {
      EXPECT_EQ(lines(r.output), 2) << r.output;
    }
  }
  // A build that cannot write must not create the missing directories on its way.
  EXPECT_FALSE(fs::exists(dir_ / "no"));
}

TEST_F(DataFile, UnpackRefusesAShortFileAndWritesNothing) {
  auto shortFile = file();
  shortFile.resize(500000);
  const ToolRun r = run("unpack '" + write("short.dll", shortFile).string() + "' '" + (dir_ / "u").string() + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("500000"), std::string::npos) << r.output;
  // The refusal has to come before the output directory is made.
  EXPECT_FALSE(fs::exists(dir_ / "u"));
}

// 1.2 MB of noise: every resource broken in many ways at once.
std::vector<std::uint8_t> noise() {
  // The seed is fixed and the standard prescribes this generator's sequence, so each call returns
  // the same bytes: the tests may call noise() once for a file and again for a direct check.
  std::mt19937 random(12);
  std::vector<std::uint8_t> bytes(1200000);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// Counts the entries below dir, subdirectories included. Errors go to ec instead of being thrown,
// so a directory that does not exist counts as 0.
std::size_t filesIn(const fs::path& dir) {
  std::error_code ec;
  std::size_t n = 0;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

TEST_F(DataFile, CheckOfNoiseFillsAtMostAScreen) {
  const fs::path bad = write("noise.dll", noise());
  ASSERT_GT(checkDataFile(noise()).size(), 1000u);  // so the report has something to leave out
  const ToolRun r = run("check '" + bad.string() + "'");
  EXPECT_EQ(r.status, 1);
  // The limit of 25 includes the closing line that counts the faults left out.
  EXPECT_EQ(lines(r.output), 25) << r.output;
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) EXPECT_EQ(line.rfind(bad.string() + ": ", 0), 0u) << line;
  // The pictures' faults and the module's both show.
  EXPECT_NE(r.output.find(": SwirlTexture: "), std::string::npos) << r.output;
  // Instruments and patterns must both appear although the pictures alone have faults enough to
  // fill the report; that is why it takes turns between the kinds.
  EXPECT_NE(r.output.find(": Module: instrument "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(": Module: pattern "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("more faults not shown"), std::string::npos) << r.output;
}

TEST_F(DataFile, UnpackRefusesAFileThatFailsTheCheckUnlessForced) {
  const fs::path bad = write("noise.dll", noise());
  const fs::path out = dir_ / "out";
  const ToolRun refused = run("unpack '" + bad.string() + "' '" + out.string() + "'");
  EXPECT_EQ(refused.status, 1);
  EXPECT_LE(lines(refused.output), 25) << refused.output;
  EXPECT_NE(refused.output.find("--force"), std::string::npos) << refused.output;
  EXPECT_NE(refused.output.find(bad.string() + ": SwirlTexture: "), std::string::npos) << refused.output;
  EXPECT_FALSE(fs::exists(out));
  // Nothing may be left beside the input either, such as a temporary file or a half-made
  // directory.
  EXPECT_EQ(filesIn(dir_), 1u);  // the input alone

  const ToolRun forced = run("unpack '" + bad.string() + "' '" + out.string() + "' --force");
  // With --force the same faults no longer stop the command: it reports success and writes the
  // full set of files, even from noise.
  EXPECT_EQ(forced.status, 0) << forced.output;
  EXPECT_EQ(filesIn(out), vorkel::data::unpackedFileNames().size());
}

// The kind of a fault does not depend on its number or on the picture's name: 100 pattern lines
// are one kind, 100 instrument lines another, and the two signature lines together the third.
TEST(FaultReport, ShowsTheFirstOfEachKindThenCountsTheRest) {
  std::vector<std::string> faults;
  for (int i = 0; i < 100; ++i) faults.push_back("Module: pattern " + std::to_string(i) + ": row 3 runs past the end");
  for (int i = 0; i < 100; ++i) faults.push_back("Module: instrument " + std::to_string(i) + ": C2SPD is 0");
  faults.push_back("PictureA: signature is not \"RIX3\"");
  faults.push_back("PictureB: signature is not \"RIX3\"");

  const auto few = vorkel::data::faultReport(std::span(faults).first(5), 25);
  EXPECT_EQ(few, std::vector<std::string>(faults.begin(), faults.begin() + 5));  // all of them when they fit

  // With 202 faults and a limit of 7, one line goes to the count and six are left for three kinds,
  // two each. That leaves 202 - 6 = 196 not shown.
  const auto report = vorkel::data::faultReport(faults, 7);
  ASSERT_EQ(report.size(), 7u);
  // Two rounds over the three kinds, in the file's order, then the count.
  const std::vector<std::string> expected = {faults[0],
                                             faults[1],
                                             faults[100],
                                             faults[101],
                                             faults[200],
                                             faults[201],
                                             "196 more faults not shown (202 in all, of 3 kinds)"};
  EXPECT_EQ(report, expected);
}

}  // namespace
