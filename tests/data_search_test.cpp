// Where the show finds its data file: each place in its order, and the
// message that names every place when none has it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/data_fixture.h"
#include "tools/show/data_search.h"

namespace vorkel {
namespace {

namespace fs = std::filesystem;
using tools::DataSearch;
using tools::DataSearchInputs;
using tools::findDataFile;

// Checks findDataFile on a small tree of folders under root_, then the real program on the same
// tree. inputs() describes the places to search as plain values, so most tests need not touch the
// process's environment. A test fills some places, runs the search and compares the file found,
// the reason given, the places looked at or the error text. SetUp and TearDown make and remove the
// tree, and one test also calls them itself between cases.
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

// A missing file and an empty one both give an empty string.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DataSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vorkel-search-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "drive");
    fs::create_directories(root_ / "prefix" / "bin");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Every place but the defaults of XDG_DATA_DIRS, all empty.
  DataSearchInputs inputs() const {
    DataSearchInputs in;
    in.drive = root_ / "drive";
    // Only the path matters to the search; most tests never put a program there.
    in.program = root_ / "prefix" / "bin" / "vorkel";
    // The relative entry in the middle must be passed over: it appears in none of the expected
    // lists.
    in.xdgDataDirs = (root_ / "xdg1").string() + ":relative/share:" + (root_ / "xdg2").string();
    return in;
  }
  // Beside the program's bin folder, so it is reached from the program's own path by going up one
  // level.
  fs::path installed() const { return root_ / "prefix" / "share" / "vorkel" / "vorkel.dll"; }
  fs::path xdg(int n) const { return root_ / ("xdg" + std::to_string(n)) / "vorkel" / "vorkel.dll"; }
  fs::path build() const { return root_ / "prefix" / "bin" / "vorkel.dll"; }
  // CMakeCache.txt next to the program is what marks a build folder. Without it the build folder
  // is not among the places named, as the last test shows.
  void makeBuildFolder() const {
    touch(root_ / "prefix" / "bin" / "CMakeCache.txt");
    touch(build());
  }

  fs::path root_;
};

// Each case fills the places from some point on; the first filled one wins.
TEST_F(DataSearchTest, TheFirstPlaceThatHoldsTheFileWins) {
  struct Case {
    const char* name;
    int firstFilled;  // 0 --data ... 6 build folder
    const char* why;
  };
  const std::vector<Case> cases = {
      {"--data before all", 0, "--data"},
      {"VORKEL_DATA_FILE before the drive", 1, "VORKEL_DATA_FILE"},
      {"the drive before the installed file", 2, "the drive folder"},
      {"beside the program before XDG_DATA_DIRS", 3, "installed with the program"},
      {"XDG_DATA_DIRS in its order", 4, "XDG_DATA_DIRS"},
      {"the second XDG folder, past a relative entry", 5, "XDG_DATA_DIRS"},
      {"the build folder last", 6, "the build folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty tree, since files touched for an earlier case would fill places
    // that this one leaves empty.
    TearDown();
    SetUp();
    DataSearchInputs in = inputs();
    // The position in this list is the rank of the place, matching firstFilled. The drive's file
    // is in capitals, so it must be found whatever its case and reported as it is spelled on disk.
    const std::vector<fs::path> files = {
        root_ / "mine.dll", root_ / "env.dll", root_ / "drive" / "VORKEL.DLL", installed(), xdg(1), xdg(2), build()};
    for (int i = c.firstFilled; i < static_cast<int>(files.size()); ++i) touch(files[static_cast<std::size_t>(i)]);
    makeBuildFolder();
    // The two named files are only set when they exist, because a named file that is missing ends
    // the search with an error. Case 1 therefore leaves chosen empty but sets the environment.
    if (c.firstFilled == 0) in.chosen = files[0];
    if (c.firstFilled <= 1) in.environment = files[1].string();
    const DataSearch s = findDataFile(in);
    ASSERT_TRUE(s.found) << s.error;
    EXPECT_EQ(s.found->file, files[static_cast<std::size_t>(c.firstFilled)]);
    EXPECT_EQ(s.found->why, c.why);
    EXPECT_EQ(s.inDrive, c.firstFilled == 2);
    EXPECT_TRUE(s.error.empty());
  }
}

TEST_F(DataSearchTest, NoPlaceHoldsItAndTheMessageNamesEveryPlaceOnce) {
  DataSearchInputs in = inputs();
  touch(root_ / "prefix" / "bin" / "CMakeCache.txt");  // a build folder without its data file
  // The installed folder also reached through XDG_DATA_DIRS is looked at once.
  in.xdgDataDirs += ":" + (root_ / "prefix" / "share").string() + "/";
  const DataSearch s = findDataFile(in);
  EXPECT_FALSE(s.found);
  const std::string expected = "no data file: vorkel.dll is in none of these places:\n  " +
                               (root_ / "drive" / "vorkel.dll").string() + " (the drive folder)\n  " +
                               installed().string() + " (installed with the program)\n  " + xdg(1).string() +
                               " (XDG_DATA_DIRS)\n  " + xdg(2).string() + " (XDG_DATA_DIRS)\n  " + build().string() +
                               " (the build folder)\nname one with --data FILE or VORKEL_DATA_FILE";
  EXPECT_EQ(s.error, expected);
  // Drive, installed, two XDG folders and build. The relative entry and the repeated folder add
  // nothing.
  EXPECT_EQ(s.looked.size(), 5u);
}

TEST_F(DataSearchTest, WithoutXdgDataDirsItsDefaultFoldersAreLookedAt) {
  DataSearchInputs in = inputs();
  in.xdgDataDirs.clear();
  const DataSearch s = findDataFile(in);
  // This machine may have vorkel installed: then the search ends there.
  const std::vector<fs::path> order = {root_ / "drive" / "vorkel.dll", installed(),
                                       "/usr/local/share/vorkel/vorkel.dll", "/usr/share/vorkel/vorkel.dll"};
  // When a file is found this compares the size with itself, and only the checks below count.
  // Otherwise all four places must have been looked at.
  ASSERT_EQ(s.looked.size(), s.found ? s.looked.size() : order.size()) << s.error;
  // The first two places lie in the empty test tree, so the search gets at least as far as the
  // third.
  ASSERT_GE(s.looked.size(), 3u);
  for (std::size_t i = 0; i < s.looked.size(); ++i) EXPECT_EQ(s.looked[i].file, order[i]);
  if (s.found) {
    // The search stops at the first hit, which is therefore the last place looked at.
    EXPECT_EQ(s.found->file, s.looked.back().file);
  }
}

TEST_F(DataSearchTest, AFileNamedOnPurposeIsNeverPassedOver) {
  // Every other place has one; a missing chosen file still ends the search.
  for (const fs::path& f : {root_ / "drive" / "vorkel.dll", installed(), xdg(1)}) touch(f);
  DataSearchInputs in = inputs();
  in.chosen = root_ / "gone.dll";
  DataSearch s = findDataFile(in);
  EXPECT_FALSE(s.found);
  EXPECT_EQ(s.error, "--data names " + (root_ / "gone.dll").string() + ", which is not a file");
  // The chosen file comes before the environment, so leaving it set would give the first error
  // again.
  in.chosen.reset();
  in.environment = (root_ / "drive").string();  // a folder is not a data file
  s = findDataFile(in);
  EXPECT_FALSE(s.found);
  EXPECT_EQ(s.error, "VORKEL_DATA_FILE names " + (root_ / "drive").string() + ", which is not a file");
}

// The real program, copied out of the build folder: it finds the installed
// file beside it, or says where it looked, before it starts anything.
TEST_F(DataSearchTest, TheProgramOutsideTheBuildFolder) {
  const fs::path program = root_ / "prefix" / "bin" / "vorkel";
  fs::copy_file(VORKEL_BUILD_DIR "/vorkel", program);
  // The program runs with the drive folder as its current folder and without the caller's own
  // ULTRASND and VORKEL_DATA_FILE, which could change the result. The key and the time limit are
  // there to end the run, and error output goes to a file that each run overwrites.
  auto run = [&](const std::string& args) {
    const std::string command = "cd '" + (root_ / "drive").string() +
                                "' && env -u ULTRASND -u VORKEL_DATA_FILE XDG_DATA_DIRS='" + (root_ / "xdg1").string() +
                                "' '" + program.string() + "' --keys q --quit-after 0.2 --trace '" +
                                (root_ / "t").string() + "' " + args + " 2>'" + (root_ / "err").string() +
                                "' >/dev/null </dev/null";
    const int raw = std::system(command.c_str());
    // A program ended by a signal gives -1, which matches neither expected status.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  };
  EXPECT_EQ(run(""), 1);
  EXPECT_EQ(readFile(root_ / "err"), "vorkel: no data file: vorkel.dll is in none of these places:\n  " +
                                         (root_ / "drive" / "vorkel.dll").string() + " (the drive folder)\n  " +
                                         installed().string() + " (installed with the program)\n  " + xdg(1).string() +
                                         " (XDG_DATA_DIRS)\n"
                                         "name one with --data FILE or VORKEL_DATA_FILE\n");
  // The trace folder must not exist yet: the search fails before anything is recorded.
  EXPECT_FALSE(fs::exists(root_ / "t"));

  fs::create_directories(installed().parent_path());
  testing::writeFixtureDataFile(installed());
  EXPECT_EQ(run(""), 0) << readFile(root_ / "err");
  EXPECT_GT(fs::file_size(root_ / "t" / "frames.bin"), 0u);

  // --data from the config file, over the installed one, which is cut short.
  fs::resize_file(installed(), 100);
  const fs::path mine = root_ / "mine.dll";
  testing::writeFixtureDataFile(mine);
  std::ofstream(root_ / "my.conf") << "data = " << mine.string() << "\n";
  // Removes the first run's trace, whose frames.bin would otherwise satisfy the check below.
  fs::remove_all(root_ / "t");
  EXPECT_EQ(run("--config '" + (root_ / "my.conf").string() + "'"), 0) << readFile(root_ / "err");
  EXPECT_GT(fs::file_size(root_ / "t" / "frames.bin"), 0u);
}

}  // namespace
}  // namespace vorkel
