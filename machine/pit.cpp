/*
 * Derives both the IRQ 0 times and the readable count from the load time and the divisor, so no
 * counter is stepped. advanceTo moves the timer's clock and calls raiseIrq0_ once for each period
 * that has ended; a port write that completes a divisor restarts the periods at that clock. The
 * caller must bring the timer up to the present before a port access, or reads and loads work from
 * a stale time.
 */
#include "machine/pit.h"

namespace vorkel::machine {

namespace {
constexpr Rate kPitRate{kPitClockNumerator, kPitClockDenominator};
constexpr std::uint16_t kChannel0 = 0x40;
constexpr std::uint16_t kControl = 0x43;
}  // namespace

void Pit::reset(VirtualTime t) {
  now_ = t;
  origin_ = t;
  periodsDone_ = 0;
  divisor_ = 65536;
  mode_ = 3;
  access_ = 3;
  highNext_ = false;
  latched_ = false;
  scheduleNext();
}

// Multiplied out from origin_ rather than added to the last event, so rounding does not build up
// over many periods.
VirtualTime Pit::periodTime(std::uint64_t k) const { return origin_ + timeOfCount(k * divisor_, kPitRate); }

VirtualTime Pit::nextEventTime() const { return nextEvent_; }

void Pit::advanceTo(VirtualTime t) {
  if (t > now_) now_ = t;
  while (nextEvent_ <= t) {
    ++periodsDone_;
    ++raised_;
    // Set before the callback runs, so the callback finds the timer already past this event.
    scheduleNext();
    raiseIrq0_();
  }
}

std::uint32_t Pit::currentCount() const {
  const std::uint64_t elapsed = countAt(now_ - origin_, kPitRate);
  const std::uint64_t into = elapsed % divisor_;
  // Mode 3 counts down by two per input clock within each half period; the
  // value read is the remaining count of the running half.
  if (mode_ == 3) {
    // With divisor 1000 and 600 clocks into the period, half is 500, inHalf is 100 and the count
    // reads 800.
    const std::uint64_t half = divisor_ / 2;
    const std::uint64_t inHalf = into < half ? into : into - half;
    return static_cast<std::uint32_t>((divisor_ - 2 * inHalf) & 0xFFFF);
  }
  return static_cast<std::uint32_t>((divisor_ - into) & 0xFFFF);
}

void Pit::load(std::uint32_t value) {
  divisor_ = value == 0 ? 65536 : value;
  origin_ = now_;
  periodsDone_ = 0;
  scheduleNext();
}

std::uint8_t Pit::readPort(std::uint16_t port) {
  if (port != kChannel0) return 0xFF;
  if (!latched_) {
    latch_ = static_cast<std::uint16_t>(currentCount());
    latchHighNext_ = false;
  }
  std::uint8_t value;
  if (!latchHighNext_) {
    value = static_cast<std::uint8_t>(latch_);
    latchHighNext_ = access_ == 3;
    if (access_ != 3) latched_ = false;
  } else {
    value = static_cast<std::uint8_t>(latch_ >> 8);
    latchHighNext_ = false;
    latched_ = false;
  }
  return value;
}

void Pit::writePort(std::uint16_t port, std::uint8_t value) {
  if (port == kControl) {
    if ((value >> 6) != 0) return;  // only channel 0 is modelled
    const std::uint8_t access = (value >> 4) & 3;
    if (access == 0) {  // counter latch command
      latch_ = static_cast<std::uint16_t>(currentCount());
      // Holds the value so that the low and high bytes of a two-byte read belong to the same
      // count.
      latched_ = true;
      latchHighNext_ = false;
      return;
    }
    access_ = access;
    mode_ = (value >> 1) & 7;
    // Modes 6 and 7 are aliases of 2 and 3.
    if (mode_ > 5) mode_ -= 4;
    highNext_ = false;
    return;
  }
  if (port != kChannel0) return;
  switch (access_) {
    case 1: load(value); break;
    case 2: load(static_cast<std::uint32_t>(value) << 8); break;
    default:
      if (!highNext_) {
        lowByte_ = value;
        highNext_ = true;
      } else {
        highNext_ = false;
        load(lowByte_ | static_cast<std::uint32_t>(value) << 8);
      }
  }
}

}  // namespace vorkel::machine
