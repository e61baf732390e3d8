#include "tools/data/data_tool.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/files.h"
#include "resources/resources.h"
#include "tools/data/content.h"
#include "tools/data/data_file.h"
#include "tools/s3m/s3m_check.h"

namespace vorkel::data {
namespace {

constexpr int EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2;
// Far above any data file: the show's PC has 16 MB by default, 4 GB at most.
constexpr std::uint64_t kMaxInputBytes = 256u << 20;

constexpr const char* kUsage =
    "usage: vorkel-data build OUT [--seed N]\n"
    "       vorkel-data unpack FILE DIR\n"
    "       vorkel-data check FILE\n";

int usage() {
  std::fputs(kUsage, stderr);
  return EXIT_USAGE;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "vorkel-data: %s\n", message.c_str());
  return EXIT_FAILED;
}

std::optional<std::vector<std::uint8_t>> readWhole(const std::string& path, std::string& error) {
  host::InputFile in = host::readInputFile(path, kMaxInputBytes);
  if (!in.error.empty()) {
    error = in.error;
    return std::nullopt;
  }
  return std::move(in.bytes);
}

int build(const std::string& out, std::uint64_t seed) {
  const std::vector<std::uint8_t> file = buildDataFile(seed);
  // Under a temporary name until it is whole, then renamed over OUT.
  host::OutputFile f;
  if (auto error = f.open(out); !error.empty()) return fail(error);
  f.write(file);
  if (auto error = f.commit(); !error.empty()) return fail(error);
  return EXIT_OK;
}

int unpack(const std::string& in, const std::string& dir) {
  std::string error;
  const auto file = readWhole(in, error);
  if (!file) return fail(error);
  error = unpackDataFile(*file, dir);
  if (!error.empty()) return fail(error);
  for (const std::string& name : unpackedFileNames()) std::printf("%s\n", (std::filesystem::path(dir) / name).c_str());
  return EXIT_OK;
}

int check(const std::string& in) {
  std::string error;
  const auto file = readWhole(in, error);
  if (!file) return fail(error);
  const std::vector<std::string> faults = checkDataFile(*file);
  for (const std::string& f : faults) std::printf("%s: %s\n", in.c_str(), f.c_str());
  if (!faults.empty()) return EXIT_FAILED;
  s3m::S3mSummary s;
  s3m::checkS3m(std::span(*file).subspan(resources::kModuleOffset), &s);
  std::printf("%s: ok, %zu bytes; module \"%s\": %d channels, %d orders, %d patterns, %d instruments\n", in.c_str(),
              file->size(), s.title.c_str(), s.channelCount, s.orderCount, s.patternCount, s.instrumentCount);
  return EXIT_OK;
}

std::optional<std::uint64_t> parseSeed(std::string_view s) {
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

}  // namespace

int runDataTool(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  const std::string& command = args[0];
  if (command == "build") {
    if (args.size() == 2) return build(args[1], kDefaultSeed);
    if (args.size() == 4 && args[2] == "--seed") {
      const auto seed = parseSeed(args[3]);
      if (!seed) return usage();
      return build(args[1], *seed);
    }
    return usage();
  }
  if (command == "unpack" && args.size() == 3) return unpack(args[1], args[2]);
  if (command == "check" && args.size() == 2) return check(args[1]);
  return usage();
}

}  // namespace vorkel::data
