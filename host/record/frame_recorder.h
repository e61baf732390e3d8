// Recorded frames as indexed PNG files, DIR/frames/NNNNNN.png, each with the
// palette in force when it was presented. The folder appears whole: the
// frames go into a temporary folder beside it, which takes the place of
// DIR/frames (an earlier recording's frames included) when the run ends.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/io/files.h"
#include "machine/host_interface.h"

namespace vorkel::host {

class PngFrameRecorder {
 public:
  // "" or why the frames cannot go into DIR/frames: it must be absent, or a
  // folder of frames alone (an earlier recording's).
  [[nodiscard]] std::string open(const std::filesystem::path& dir);
  void write(const machine::FrameEvent& frame);
  // Puts the frames written in place of DIR/frames; with none written,
  // DIR/frames stays as it was. "" or the error.
  [[nodiscard]] std::string finish();
  std::uint64_t written() const { return written_; }
  // Whether DIR/frames holds this run's frames now.
  bool made() const { return made_; }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path folder_;
  TemporaryFolder frames_;
  std::uint64_t written_ = 0;
  bool made_ = false;
  std::string error_;
};

// A name a recording gives a frame (000042.png), or the temporary name of
// one being written.
bool isFrameName(std::string_view name);
// "" when DIR/frames is absent or a folder that holds frames alone, else
// why it is no recording's.
[[nodiscard]] std::string checkFramesFolder(const std::filesystem::path& dir);
// Removes an earlier recording's frames from DIR/frames, and the folder
// once empty. "" or the error.
[[nodiscard]] std::string removeFrames(const std::filesystem::path& dir);

}  // namespace vorkel::host
