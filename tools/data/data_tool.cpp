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

#include "resources/resources.h"
#include "tools/data/content.h"
#include "tools/data/data_file.h"
#include "tools/data/pack.h"
#include "tools/s3m/s3m_check.h"

namespace vorkel::data {
namespace {

constexpr int EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2;

constexpr const char* kUsage =
    "usage: vorkel-data build OUT [--seed N]\n"
    "       vorkel-data unpack FILE DIR\n"
    "       vorkel-data pack DIR OUT\n"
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
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "cannot read " + path + ": no such file";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  return bytes;
}

int writeDataFile(const std::string& out, const std::vector<std::uint8_t>& file) {
  // Written under a temporary name and renamed, so that a failed write
  // never leaves a half file under the real name.
  const std::string tmp = out + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return fail("cannot write " + tmp);
    f.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    f.close();
    if (!f) {
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return fail("cannot write " + tmp);
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, out, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return fail("cannot write " + out + ": " + ec.message());
  }
  return EXIT_OK;
}

int build(const std::string& out, std::uint64_t seed) { return writeDataFile(out, buildDataFile(seed)); }

int pack(const std::string& dir, const std::string& out) {
  const PackResult packed = packDataFile(dir);
  for (const std::string& f : packed.faults) std::fprintf(stderr, "vorkel-data: %s\n", f.c_str());
  if (!packed.faults.empty()) return EXIT_FAILED;
  return writeDataFile(out, packed.file);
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
  if (command == "pack" && args.size() == 3) return pack(args[1], args[2]);
  if (command == "check" && args.size() == 2) return check(args[1]);
  return usage();
}

}  // namespace vorkel::data
