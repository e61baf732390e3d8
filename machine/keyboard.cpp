/*
 * Feeds queued scan codes to port 60h one at a time: advanceTo moves a due byte into data_ and
 * raises IRQ 1, and the next waits until 60h is read.
 */
#include "machine/keyboard.h"

namespace vorkel::machine {

void Keyboard::sendByte(VirtualTime when, std::uint8_t code) {
  std::lock_guard lock(mutex_);
  pending_.push_back({when, code});
  noteQueue();
}

void Keyboard::noteQueue() {
  frontWhen_.store(pending_.empty() ? kNever : pending_.front().when, std::memory_order_release);
  queued_.store(pending_.size(), std::memory_order_release);
}

void Keyboard::pressKey(VirtualTime when, std::uint8_t makeCode) {
  sendByte(when, makeCode);
  // For make code 1Eh this queues 9Eh, held back until 1Eh has been read.
  sendByte(when, static_cast<std::uint8_t>(makeCode | scancode::kBreak));
}

std::uint8_t Keyboard::readPort(std::uint16_t port) {
  if (port == 0x64) return outputFull_ ? 0x1D : 0x1C;  // system flag, keyboard enabled
  if (port != 0x60) return 0xFF;
  outputFull_ = false;
  return data_;
}

VirtualTime Keyboard::nextEventTime() const {
  // A new byte comes only once the previous one has been read.
  if (outputFull_ || !anyQueued()) return kNever;
  std::lock_guard lock(mutex_);
  if (pending_.empty()) return kNever;
  return pending_.front().when;
}

void Keyboard::advanceTo(VirtualTime t) {
  if (outputFull_ || !anyQueued()) return;
  {
    std::lock_guard lock(mutex_);
    // Only the front is checked, so a byte queued behind a later one waits for it.
    if (pending_.empty() || pending_.front().when > t) return;
    data_ = pending_.front().code;
    pending_.pop_front();
    noteQueue();
    outputFull_ = true;
  }
  // Called after the lock is released, since a callback that queued a byte would otherwise
  // deadlock.
  raiseIrq1_();
}

}  // namespace vorkel::machine
