// The trace of a headless run: frames.bin (each presented frame's 64000
// bytes), palettes.bin (the DAC's 768 bytes at each presentation) and
// frames.jsonl (one JSON object per presented frame). The three are written
// under temporary names and put in place together at close; a trace that
// could not be written whole leaves none of them.
#pragma once
#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "host/io/files.h"
#include "machine/host_interface.h"
#include "platform/program_host.h"

namespace vorkel::host {

class TraceWriter {
 public:
  // Creates the folder and the three files; returns an error or "".
  std::string open(const std::filesystem::path& dir);
  // Show time in seconds since the timer was hooked; frames outside
  // [from, to] are left out.
  void setRange(std::optional<double> from, std::optional<double> to) {
    from_ = from;
    to_ = to;
  }
  // The frame with the program's notes on it; hostSeconds: a window's trace
  // also notes when the frame was shown.
  void write(const machine::FrameEvent& frame, const platform::FrameNotes& notes, double showSeconds,
             std::optional<double> hostSeconds = std::nullopt);
  // A write failed: the trace cannot be whole any more.
  bool failed() const;
  // Puts the files in place; returns an error or "" (after an error none
  // of them is there).
  std::string close();

 private:
  enum { kFrames, kPalettes, kJsonl };
  std::array<OutputFile, 3> files_;
  std::optional<double> from_, to_;
};

// One frames.jsonl line (without the newline).
std::string frameJson(const machine::FrameEvent& frame, const platform::FrameNotes& notes, double showSeconds,
                      std::optional<double> hostSeconds = std::nullopt);

}  // namespace vorkel::host
