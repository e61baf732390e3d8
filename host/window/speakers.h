// Live sound through SDL2: the speakers of a window and of vorkel-play. The
// sound queue (host/live/sound_queue.h) feeds SDL's callback thread.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "host/live/sound_queue.h"
#include "machine/host_interface.h"

namespace vorkel::host {

class AudioOut {
 public:
  AudioOut() = default;
  ~AudioOut();
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  // Opens the default output device; returns why it could not, or "".
  std::string open();
  bool isOpen() const { return device_ != 0; }
  // From the machine's thread: the device's output as it comes.
  void write(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes);
  // Lets the queue play out, closes the device; returns a note on
  // underruns or lost frames if there were any, or "".
  std::string close();

  std::uint32_t deviceRate() const { return deviceRate_; }
  std::uint64_t underruns() const { return queue_ ? queue_->underruns() : 0; }
  std::size_t queued() const { return queue_ ? queue_->queued() : 0; }
  std::size_t target() const { return queue_ ? queue_->target() : 0; }
  // From the machine's thread: pause and resume without a click, the
  // show's speed (pitched), and a jump (the queued sound is dropped).
  void hold(bool held) {
    if (queue_) queue_->hold(held);
  }
  void setSpeed(double speed) {
    if (queue_) queue_->setSpeed(speed);
  }
  void discard() {
    if (queue_) queue_->discard();
  }

 private:
  static void callback(void* self, std::uint8_t* stream, int length);

  std::uint32_t device_ = 0;
  std::uint32_t deviceRate_ = 0;
  std::unique_ptr<AudioStreamQueue> queue_;
};

}  // namespace vorkel::host
