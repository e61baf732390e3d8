// The trace of a headless run: frames.bin (each presented frame's 64000
// bytes), palettes.bin (the DAC's 768 bytes at each presentation) and
// frames.jsonl (one JSON object per presented frame).
#pragma once
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "machine/host_interface.h"

namespace vorkel::host {

class TraceWriter {
 public:
  ~TraceWriter();
  // Creates the folder and the three files; returns an error or "".
  std::string open(const std::filesystem::path& dir);
  // Show time in seconds since the timer was hooked; frames outside
  // [from, to] are left out.
  void setRange(std::optional<double> from, std::optional<double> to) {
    from_ = from;
    to_ = to;
  }
  void write(const machine::FrameEvent& frame, double showSeconds);
  std::string close();

 private:
  std::FILE* frames_ = nullptr;
  std::FILE* palettes_ = nullptr;
  std::FILE* jsonl_ = nullptr;
  std::optional<double> from_, to_;
  bool failed_ = false;
};

// One frames.jsonl line (without the newline).
std::string frameJson(const machine::FrameEvent& frame, double showSeconds);

}  // namespace vorkel::host
