/*
 * Writes three parallel files: each frame kept adds its pixels, its palette and a JSON line, so
 * the same position in each belongs to the same frame. open comes first, then write per frame,
 * then close. write returns no error; a failure stays with its file, stops further frames and is
 * reported by close.
 */
#include "host/record/trace_writer.h"

#include <cinttypes>
#include <system_error>

namespace vorkel::host {

namespace fs = std::filesystem;

namespace {
// In the order of kFrames, kPalettes and kJsonl, because open pairs name i with files_[i].
constexpr const char* kNames[] = {"frames.bin", "palettes.bin", "frames.jsonl"};
}  // namespace

std::string TraceWriter::open(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return "cannot create " + dir.string() + ": " + ec.message();
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (auto error = files_[i].open(dir / kNames[i]); !error.empty()) {
      for (OutputFile& f : files_) f.abort();
      return error;
    }
  }
  return "";
}

bool TraceWriter::failed() const {
  for (const OutputFile& f : files_)
    if (f.failed()) return true;
  return false;
}

// Frame 7 at 0.1 s without routine, values or host time gives
// {"frame":7,"time":0.100000,"routine":""}. Names go in as they are, so they must need no JSON
// escaping.
std::string frameJson(const machine::FrameEvent& frame, const platform::FrameNotes& notes, double showSeconds,
                      std::optional<double> hostSeconds) {
  char number[64];
  std::string line = "{\"frame\":" + std::to_string(frame.index);
  std::snprintf(number, sizeof number, "%.6f", showSeconds);
  line += ",\"time\":";
  line += number;
  line += ",\"routine\":\"";
  line += notes.routine ? notes.routine : "";
  line += "\"";
  for (const platform::FrameValue& v : notes.values) {
    std::snprintf(number, sizeof number, "%" PRId64, v.value);
    line += ",\"";
    line += v.name;
    line += "\":";
    line += number;
  }
  if (hostSeconds) {
    std::snprintf(number, sizeof number, "%.6f", *hostSeconds);
    line += ",\"hostTime\":";
    line += number;
  }
  line += "}";
  return line;
}

void TraceWriter::write(const machine::FrameEvent& frame, const platform::FrameNotes& notes, double showSeconds,
                        std::optional<double> hostSeconds) {
  // frames.jsonl is opened last, so its being open means that open got through all three.
  if (!files_[kJsonl].isOpen() || failed()) return;
  // Both bounds are inclusive, and an unset one does not limit.
  if (from_ && showSeconds < *from_) return;
  if (to_ && showSeconds > *to_) return;
  const std::string line = frameJson(frame, notes, showSeconds, hostSeconds) + "\n";
  // The JSON line goes last and only after both binary writes succeeded, so it never describes a
  // frame whose bytes were refused.
  if (files_[kFrames].write(frame.pixels) && files_[kPalettes].write(*frame.palette)) files_[kJsonl].write(line);
}

std::string TraceWriter::close() {
  if (!files_[kJsonl].isOpen()) return "";
  // The trace is one whole: if any file cannot be written, none stays.
  std::string error;
  // Earlier write failures are looked for before the first commit, while nothing has been put in
  // place yet.
  for (OutputFile& f : files_) {
    if (f.failed()) {
      error = f.commit();
      break;
    }
  }
  std::size_t committed = 0;
  // committed counts the files already in place: if the third commit fails it stays 2, and the
  // loop below removes the first two.
  for (; error.empty() && committed < files_.size(); ++committed) {
    error = files_[committed].commit(OutputFile::Sync::kNo);
    if (!error.empty()) break;
  }
  for (OutputFile& f : files_) f.abort();
  if (!error.empty()) {
    std::error_code ec;
    for (std::size_t i = 0; i < committed; ++i) fs::remove(files_[i].target(), ec);
  }
  return error.empty() ? "" : error + " (so no trace is left)";
}

}  // namespace vorkel::host
