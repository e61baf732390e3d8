// The keyboard controller's data port 60h (and its status port 64h). Set-1
// scan codes arrive from the host at given times; port 60h returns the last
// byte the keyboard sent, again and again until a new one comes.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "machine/clock.h"
#include "machine/port_bus.h"

namespace vorkel::machine {

namespace scancode {
constexpr std::uint8_t kEscape = 0x01;
constexpr std::uint8_t kBreak = 0x80;  // break code = make code + 80h
constexpr std::uint8_t kExtended = 0xE0;
}  // namespace scancode

class Keyboard final : public PortDevice, public TimedDevice {
 public:
  explicit Keyboard(std::function<void()> raiseIrq1) : raiseIrq1_(std::move(raiseIrq1)) {}

  // Queues a byte that the keyboard sends at time `when` (or as soon as the
  // previous byte has been read). Safe to call from another thread.
  void sendByte(VirtualTime when, std::uint8_t code);
  // Make and break code of a key, both at `when`.
  void pressKey(VirtualTime when, std::uint8_t makeCode);

  std::uint8_t lastByte() const { return data_; }
  // True if some byte waits to be sent (read without taking the lock).
  bool anyQueued() const { return queued_.load(std::memory_order_acquire) != 0; }
  // True if a byte falls due by t: the machine's thread asks it at every
  // step, without taking the lock, since the host may queue bytes at any
  // moment.
  bool sendsBy(VirtualTime t) const { return !outputFull_ && frontWhen_.load(std::memory_order_acquire) <= t; }

  std::uint8_t readPort(std::uint16_t port) override;
  void writePort(std::uint16_t, std::uint8_t) override {}

  VirtualTime nextEventTime() const override;
  void advanceTo(VirtualTime t) override;

 private:
  struct Pending {
    VirtualTime when;
    std::uint8_t code;
  };
  std::function<void()> raiseIrq1_;
  mutable std::mutex mutex_;
  std::deque<Pending> pending_;
  std::atomic<std::size_t> queued_{0};          // pending_.size(), readable without the lock
  std::atomic<VirtualTime> frontWhen_{kNever};  // pending_.front().when, or kNever
  void noteQueue();                             // with the lock held: the two atomics above follow the queue
  std::uint8_t data_ = 0;
  bool outputFull_ = false;
};

}  // namespace vorkel::machine
