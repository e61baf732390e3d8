// The machine's one clock: virtual time in nanoseconds, and exact conversions
// between it and the counts of a device clock given as a rational rate.
#pragma once
#include <cstdint>
#include <limits>

namespace vorkel::machine {

using VirtualTime = std::uint64_t;             // nanoseconds since power-on
__extension__ using Wide = unsigned __int128;  // exact products of time and rate

constexpr VirtualTime kNever = std::numeric_limits<VirtualTime>::max();
constexpr std::uint64_t kNsPerSecond = 1'000'000'000;
constexpr std::uint64_t kNsPerMicrosecond = 1'000;

// The board's master crystal; every other PC clock is derived from it.
constexpr std::uint64_t kMasterCrystalHz = 14'318'180;
// The interval timer counts at a twelfth of it: 105/88 MHz, 1193181.818 Hz.
constexpr std::uint64_t kPitClockNumerator = kMasterCrystalHz;
constexpr std::uint64_t kPitClockDenominator = 12;

// A rate of numerator/denominator events per second.
struct Rate {
  std::uint64_t numerator;
  std::uint64_t denominator = 1;
};

// n / d for a divisor of 64 bits: most quotients the clocks ask for have a
// dividend of 64 bits too, and that division is several times cheaper.
constexpr std::uint64_t divide(Wide n, std::uint64_t d) {
  return n >> 64 == 0 ? static_cast<std::uint64_t>(n) / d : static_cast<std::uint64_t>(n / d);
}

// Time of event number `count` (counted from 1) of a clock started at time 0:
// the first nanosecond at or after count / rate seconds.
constexpr VirtualTime timeOfCount(std::uint64_t count, Rate rate) {
  const Wide scaled = static_cast<Wide>(count) * rate.denominator * kNsPerSecond;
  return divide(scaled + rate.numerator - 1, rate.numerator);
}

// Number of whole events of a clock started at time 0 that lie at or before t.
constexpr std::uint64_t countAt(VirtualTime t, Rate rate) {
  const Wide scaled = static_cast<Wide>(t) * rate.numerator;
  const Wide divisor = static_cast<Wide>(rate.denominator) * kNsPerSecond;
  return divisor >> 64 == 0 ? divide(scaled, static_cast<std::uint64_t>(divisor))
                            : static_cast<std::uint64_t>(scaled / divisor);
}

// The time `seconds` after `from`, for a number of seconds from outside
// (a double): never wraps; no time for a negative or NaN value, kNever for
// one beyond the clock's range.
constexpr VirtualTime timeAfterSeconds(VirtualTime from, double seconds) {
  if (!(seconds > 0)) return from;
  const double ns = seconds * static_cast<double>(kNsPerSecond);
  // 2^64 exactly; every double below it converts without overflow.
  constexpr double kRange = 18446744073709551616.0;
  if (ns >= kRange) return kNever;
  const auto delay = static_cast<VirtualTime>(ns);
  return delay > kNever - from ? kNever : from + delay;
}

// A device that turns time into events. After advanceTo(t) its next event
// lies after t; events at the same time are run in the order of the list.
class TimedDevice {
 public:
  virtual ~TimedDevice() = default;
  virtual VirtualTime nextEventTime() const = 0;
  virtual void advanceTo(VirtualTime t) = 0;
  // The time from which the machine brings the device to the time of every
  // step (a port access, a frame slot), not only to its events: 0 while it
  // changes with every moment (a voice that may raise an interrupt at any
  // frame), a later time when only what it does from then on depends on
  // the moment it is brought there (a transfer that hands its next batch of
  // bytes to the host), kNever while it has nothing of the kind. Before
  // that time the device catches up by itself when the program reaches it.
  virtual VirtualTime followsStepsFrom() const { return kNever; }
  // True when the device brings itself to the time whenever anything can
  // see what it did (its ports, the memory it reads, its accessors): the
  // machine then leaves it alone where it has nothing to do, between its
  // events and before it follows the steps.
  virtual bool catchesUpByItself() const { return false; }
  // True when the device tells the machine itself (Machine::scheduleChanged)
  // whenever its next event or followsStepsFrom may change, so that an
  // access to its ports need not make the machine look at the schedule again.
  virtual bool reportsScheduleChanges() const { return false; }
};

}  // namespace vorkel::machine
