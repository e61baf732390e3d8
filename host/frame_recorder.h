// Recorded frames as indexed PNG files, DIR/frames/NNNNNN.png, each with the
// palette in force when it was presented.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "machine/host_interface.h"

namespace vorkel::host {

class PngFrameRecorder {
 public:
  std::string open(const std::filesystem::path& dir);
  void write(const machine::FrameEvent& frame);
  std::uint64_t written() const { return written_; }
  const std::string& error() const { return error_; }
  std::filesystem::path folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::uint64_t written_ = 0;
  std::string error_;
};

}  // namespace vorkel::host
