// The text screen handed from the program's thread to the display's: the
// cells at B8000h, the cursor and the DAC as they stood after the last
// change, under a lock (it changes a few times a second at most).
#pragma once
#include <array>
#include <cstdint>
#include <mutex>

#include "machine/text_mode.h"
#include "machine/vga.h"

namespace vorkel::host {

struct TextScreen {
  std::array<std::uint8_t, machine::kTextBytes> cells{};
  machine::TextCursor cursor;
  machine::DacPalette palette{};
  std::uint64_t version = 0;  // counts the changes
};

class TextExchange {
 public:
  void publish(const TextScreen& screen) {
    std::lock_guard lock(mutex_);
    const std::uint64_t version = screen_.version + 1;
    screen_ = screen;
    screen_.version = version;
  }
  // A copy of the newest screen if it is newer than `seen`; updates `seen`.
  bool takeNewer(std::uint64_t& seen, TextScreen& out) const {
    std::lock_guard lock(mutex_);
    if (screen_.version == seen) return false;
    out = screen_;
    seen = screen_.version;
    return true;
  }

 private:
  mutable std::mutex mutex_;
  TextScreen screen_;
};

}  // namespace vorkel::host
