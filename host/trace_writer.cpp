/*
 * Writes presented frames to three files that grow in step: the nth pixel block, the nth palette
 * and the nth JSON line belong to the same frame. A failed write is remembered, stops the later
 * ones and is reported by close(), which the destructor calls too.
 */
#include "host/trace_writer.h"

#include <cinttypes>
#include <system_error>

namespace vorkel::host {

namespace fs = std::filesystem;

TraceWriter::~TraceWriter() { close(); }

std::string TraceWriter::open(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return "cannot create " + dir.string() + ": " + ec.message();
  frames_ = std::fopen((dir / "frames.bin").c_str(), "wb");
  palettes_ = std::fopen((dir / "palettes.bin").c_str(), "wb");
  jsonl_ = std::fopen((dir / "frames.jsonl").c_str(), "w");
  if (!frames_ || !palettes_ || !jsonl_) return "cannot write the trace files in " + dir.string();
  return "";
}

// Frame 3 at 1.5 s with no routine and one value x of -2 gives
// {"frame":3,"time":1.500000,"routine":"","x":-2}.
std::string frameJson(const machine::FrameEvent& frame, double showSeconds) {
  char number[64];
  std::string line = "{\"frame\":" + std::to_string(frame.index);
  std::snprintf(number, sizeof number, "%.6f", showSeconds);
  line += ",\"time\":";
  line += number;
  line += ",\"routine\":\"";
  line += frame.notes.routine ? frame.notes.routine : "";
  line += "\"";
  for (const machine::FrameValue& v : frame.notes.values) {
    std::snprintf(number, sizeof number, "%" PRId64, v.value);
    line += ",\"";
    line += v.name;
    line += "\":";
    line += number;
  }
  line += "}";
  return line;
}

void TraceWriter::write(const machine::FrameEvent& frame, double showSeconds) {
  if (!jsonl_ || failed_) return;
  // A frame outside the range goes into none of the files, so a line's position, not its "frame"
  // number, finds its pixels.
  if (from_ && showSeconds < *from_) return;
  if (to_ && showSeconds > *to_) return;
  bool ok = std::fwrite(frame.pixels.data(), 1, frame.pixels.size(), frames_) == frame.pixels.size();
  ok = ok && std::fwrite(frame.palette->data(), 1, frame.palette->size(), palettes_) == frame.palette->size();
  const std::string line = frameJson(frame, showSeconds) + "\n";
  ok = ok && std::fwrite(line.data(), 1, line.size(), jsonl_) == line.size();
  if (!ok) failed_ = true;
}

std::string TraceWriter::close() {
  bool ok = !failed_;
  for (std::FILE** f : {&frames_, &palettes_, &jsonl_}) {
    if (*f) {
      // fclose stands before ok so that it runs even after an earlier failure; it also flushes, so
      // a full disk may show only here.
      ok = std::fclose(*f) == 0 && ok;
      *f = nullptr;
    }
  }
  return ok ? "" : "writing the trace failed";
}

}  // namespace vorkel::host
