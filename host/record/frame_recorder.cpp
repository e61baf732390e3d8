/*
 * Keeps a folder of numbered pictures whole and replaceable. One name test serves both sides:
 * checkFramesFolder() refuses a folder with a foreign entry before open() starts a temporary one,
 * and removeFrames() deletes only entries that pass it. write() then fills the temporary folder
 * and keeps the first error, after which further calls do nothing. finish() comes last and commits
 * or drops the folder by the count of frames written.
 */
#include "host/record/frame_recorder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <system_error>

#include "host/record/png_writer.h"

namespace vorkel::host {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kNumberDigits = 6;  // at least; more past frame 999999
constexpr std::string_view kPng = ".png";
constexpr std::size_t kSuffixLetters = 6;  // of a temporary name: .NAME.XXXXXX

// all_of is true of an empty range, so the empty string is ruled out first.
bool digitsOnly(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool numberedPng(std::string_view name) {
  // The length test comes first so that the subtraction cannot wrap. "000042.png" and
  // "1000000.png" pass, "42.png" is too short.
  if (name.size() < kNumberDigits + kPng.size() || name.substr(name.size() - kPng.size()) != kPng) return false;
  return digitsOnly(name.substr(0, name.size() - kPng.size()));
}

}  // namespace

bool isFrameName(std::string_view name) {
  if (numberedPng(name)) return true;
  // ".000042.png.AbC123": a frame that was being written when a run ended.
  if (name.size() < 1 + kSuffixLetters + 1 || name.front() != '.') return false;
  // In the 18 characters of ".000042.png.AbC123" this starts at 11 and gives ".AbC123".
  const std::string_view suffix = name.substr(name.size() - kSuffixLetters - 1);
  if (suffix.front() != '.' || !std::all_of(suffix.begin() + 1, suffix.end(),
                                            [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
    return false;
  // Drops the leading dot and the suffix: 18 - 2 - 6 leaves the 10 characters "000042.png".
  return numberedPng(name.substr(1, name.size() - 2 - kSuffixLetters));
}

std::string checkFramesFolder(const fs::path& dir) {
  const fs::path folder = dir / "frames";
  struct stat st {};
  // lstat does not follow links, so a link named frames is refused even when it leads to a folder.
  if (::lstat(folder.c_str(), &st) != 0) return "";
  if (!S_ISDIR(st.st_mode))
    return "will not replace " + folder.string() + ": it is " + describeFileKind(st.st_mode) + ", not a folder";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    // is_regular_file follows links, hence the separate test for a link.
    if (!isFrameName(name) || !e.is_regular_file(ec) || e.is_symlink(ec))
      return "will not replace " + folder.string() + ": it holds " + name + ", which is not a frame of a recording";
  }
  // A folder that cannot be opened gives an end iterator: the loop is skipped and the error shows
  // here.
  if (ec) return "cannot read " + folder.string() + ": " + ec.message();
  return "";
}

std::string removeFrames(const fs::path& dir) {
  const fs::path folder = dir / "frames";
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return "";
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (!isFrameName(e.path().filename().string()) || e.is_symlink(ec)) continue;
    if (!fs::remove(e.path(), ec)) return "cannot remove " + e.path().string() + ": " + ec.message();
  }
  if (ec) return "cannot read " + folder.string() + ": " + ec.message();
  fs::remove(folder, ec);  // left when it holds anything else
  return "";
}

std::string PngFrameRecorder::open(const fs::path& dir) {
  folder_ = dir / "frames";
  if (auto why = checkFramesFolder(dir); !why.empty()) return why;
  return frames_.open(folder_);
}

void PngFrameRecorder::write(const machine::FrameEvent& frame) {
  if (!error_.empty() || !frames_.isOpen()) return;
  char name[32];
  // Numbered by frames written, not by the machine's frame index, so the names run on from 000000
  // without gaps.
  std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(written_));
  error_ = writeIndexedPng(frames_.path() / name, 320, 200, frame.pixels, *frame.palette);
  // The message names the frame as the user will find it.
  if (!error_.empty()) {
    const std::string temporary = frames_.path().string(), shown = folder_.string();
    // The search resumes behind the inserted path, so it ends even if that path contains the
    // temporary one.
    for (std::size_t at = error_.find(temporary); at != std::string::npos;
         at = error_.find(temporary, at + shown.size()))
      error_.replace(at, temporary.size(), shown);
  }
  if (error_.empty()) ++written_;
}

std::string PngFrameRecorder::finish() {
  if (written_ == 0) {
    frames_.abort();
    return "";
  }
  // An error kept by write() is not returned here; the frames before it are still committed, and
  // the caller asks error() for it.
  std::string error = frames_.commit();
  made_ = error.empty();
  return error;
}

}  // namespace vorkel::host
