// The inputs kept for the fuzz targets in fuzz/corpus: the seeds the fuzzers
// start from, the modules and data files with each kind of fault, and every
// input that once made a target crash or hang; each is run here as its
// target runs it, so that a fault found once stays found (under CI's
// sanitizer build too, which runs this suite).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/data_file_input.h"
#include "fuzz/player_input.h"

namespace vorkel {
namespace {

namespace fs = std::filesystem;

fs::path corpus(const char* target) { return fs::path(VORKEL_SOURCE_DIR) / "fuzz" / "corpus" / target; }

std::vector<fs::path> inputs(const char* target) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(corpus(target), ec))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::uint8_t> bytesOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A test name from a file name: its letters and digits, the rest as _.
std::string nameOf(const ::testing::TestParamInfo<fs::path>& info) {
  std::string name = info.param.filename().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// The corpus is there, with its seeds and its faulty inputs: a folder that
// went missing would otherwise leave nothing to run.
TEST(FuzzCorpus, HoldsTheSeedsAndTheFaultyInputsOfBothTargets) {
  const auto has = [](const char* target, const char* file) { return fs::exists(corpus(target) / file); };
  EXPECT_GE(inputs("player").size(), 13u);
  EXPECT_TRUE(has("player", "all_commands.s3m"));
  EXPECT_TRUE(has("player", "samples_past_the_end.s3m"));
  EXPECT_GE(inputs("data_file").size(), 7u);
  EXPECT_TRUE(has("data_file", "with_a_faulty_module"));
}

class PlayerInput : public ::testing::TestWithParam<fs::path> {};

TEST_P(PlayerInput, LoadsAndPlaysOnEveryCardOrIsRefused) {
  const std::vector<std::uint8_t> bytes = bytesOf(GetParam());
  fuzz::playModuleInput(bytes.data(), bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Corpus, PlayerInput, ::testing::ValuesIn(inputs("player")), nameOf);

class DataFileInput : public ::testing::TestWithParam<fs::path> {};

TEST_P(DataFileInput, IsCheckedAndUnpackedOrRefused) {
  const std::vector<std::uint8_t> bytes = bytesOf(GetParam());
  fuzz::unpackDataFileInput(bytes.data(), bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Corpus, DataFileInput, ::testing::ValuesIn(inputs("data_file")), nameOf);

}  // namespace
}  // namespace vorkel
