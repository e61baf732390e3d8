/*
 * Turns the input into an edited sound file, checks it in memory, then writes it to disk and runs
 * the unpack command on that copy. The unedited file and the work folder are built on first use
 * and kept for later inputs. Both results are discarded, so a refusal ends the run normally.
 */
#include "fuzz/data_file_input.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "resources/resources.h"
#include "tools/data/data_file.h"
#include "tools/data/data_tool.h"

namespace vorkel::fuzz {

namespace {

const std::vector<std::uint8_t>& soundFile() {
  static const std::vector<std::uint8_t> file = data::buildDataFile(1);
  return file;
}

std::vector<std::uint8_t> edited(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file = soundFile();
  if (size == 0) return file;
  if ((data[0] & 1) == 0) {
    file.resize(resources::kModuleOffset);
    file.insert(file.end(), data + 1, data + size);
    return file;
  }
  // Fewer than four bytes left cannot form an edit header and are ignored.
  for (std::size_t i = 1; i + 4 <= size;) {
    const std::uint32_t at = data[i] | data[i + 1] << 8 | (data[i + 2] & 0x7F) << 16;
    const bool cut = data[i + 2] & 0x80;
    const std::size_t length = data[i + 3];
    i += 4;
    // The modulus follows the current size, so an edit can start up to 63 bytes past the end:
    // after a cut to 60 bytes, 130 becomes 130 % 124 = 6.
    const std::size_t offset = at % (file.size() + 64);
    if (cut) {
      // A cut never grows the file, and its length byte is read but unused.
      file.resize(std::min(offset, file.size()));
      continue;
    }
    for (std::size_t k = 0; k < length && i < size; ++k, ++i) {
      if (offset + k >= file.size()) file.resize(offset + k + 1, 0);
      file[offset + k] = data[i];
    }
  }
  return file;
}

// A folder of this process for the file and its unpacking, gone at exit.
struct WorkDir {
  std::filesystem::path path;
  WorkDir() {
    const char* base = std::getenv("TMPDIR");
    path = std::filesystem::path(base && *base ? base : "/tmp") / ("vorkel-data-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
  }
  ~WorkDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

const std::filesystem::path& workDir() {
  static const WorkDir dir;
  return dir.path;
}

}  // namespace

void unpackDataFileInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> file = edited(data, size);
  (void)data::checkDataFile(file);
  const auto path = workDir() / "vorkel.dll";
  // The temporary stream closes when this statement ends, so the bytes are flushed before the tool
  // runs.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  const std::string out = (workDir() / "unpacked").string();
  std::string in = path.string();
  char name[] = "vorkel-data", command[] = "unpack";
  char* argv[] = {name, command, in.data(), const_cast<char*>(out.c_str()), nullptr};
  (void)data::runDataTool(4, argv);
}

}  // namespace vorkel::fuzz
