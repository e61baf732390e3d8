/*
 * Stores frames as numbered PNG files; open() must come first, as it sets and creates the folder,
 * and the first failed write stops all later ones, with its reason kept in error_.
 */
#include "host/frame_recorder.h"

#include <cstdio>
#include <system_error>

#include "host/png_writer.h"

namespace vorkel::host {

std::string PngFrameRecorder::open(const std::filesystem::path& dir) {
  folder_ = dir / "frames";
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec) return "cannot create " + folder_.string() + ": " + ec.message();
  // Our own folder: frames never go through a link planted in its place.
  if (std::filesystem::is_symlink(folder_, ec))
    return "will not write into " + folder_.string() + ": it is a symbolic link, not a folder";
  return "";
}

void PngFrameRecorder::write(const machine::FrameEvent& frame) {
  if (!error_.empty()) return;
  char name[32];
  std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(written_));
  error_ = writeIndexedPng(folder_ / name, 320, 200, frame.pixels, *frame.palette);
  // Counts only successful writes, so the names run 000000.png, 000001.png and on without gaps.
  if (error_.empty()) ++written_;
}

}  // namespace vorkel::host
