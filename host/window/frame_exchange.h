// Frames handed from the program's thread to the display's: three slots, so
// the program always has one to write into, the display always has one to
// read from, and the newest finished frame waits in the third. Neither side
// ever waits for the other beyond a few index swaps under a lock.
#pragma once
#include <array>
#include <cstdint>
#include <mutex>

#include "host/frame_pixels.h"
#include "machine/clock.h"
#include "machine/vga.h"

namespace vorkel::host {

struct ShownFrame {
  std::array<std::uint8_t, kFramePixels> pixels{};
  machine::DacPalette palette{};
  std::uint64_t index = 0;        // the machine's frame number
  machine::VirtualTime time = 0;  // when it was presented
};

class FrameExchange {
 public:
  // Producer: the slot to fill next. It stays the producer's until publish().
  ShownFrame& back() { return slots_[writing_]; }
  // Producer: the filled slot becomes the newest frame; a newest frame that
  // the display has not taken yet is dropped.
  void publish() {
    std::lock_guard lock(mutex_);
    std::swap(writing_, ready_);
    fresh_ = true;
  }
  // Consumer: the newest frame if one came since the last call, else
  // nullptr. The frame stays valid until the next call.
  const ShownFrame* takeNewest() {
    std::lock_guard lock(mutex_);
    if (!fresh_) return nullptr;
    std::swap(reading_, ready_);
    fresh_ = false;
    return &slots_[reading_];
  }
  // Consumer: the frame taken last (all zero before the first).
  const ShownFrame& current() const { return slots_[reading_]; }

 private:
  std::array<ShownFrame, 3> slots_{};
  std::mutex mutex_;
  int writing_ = 0;
  int ready_ = 1;
  int reading_ = 2;
  bool fresh_ = false;
};

}  // namespace vorkel::host
