#include "app/sound_config.h"

#include "app/console.h"
#include "platform/platform.h"

namespace vorkel::app {

SoundConfig soundConfig;

void resetSoundConfig() { soundConfig = SoundConfig{}; }

namespace {

constexpr std::uint16_t kEnvironmentSegmentOffset = 0x2C;
constexpr std::uint32_t kEnvironmentLimit = 0x8000;  // DOS keeps an environment under 32 KB
constexpr char kVariableName[] = "ULTRASND";
constexpr int kVariableNameLength = 8;

bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Reads numbers out of one environment entry. The text position never
// leaves the entry: a number that is not there is reported missing.
class EntryReader {
 public:
  EntryReader(std::uint32_t position, std::uint32_t end) : position_(position), end_(end) {}

  // Skips to the next digit (only 0 to 9 count, also in base 16), reads the
  // digits, and passes over the character that ended the number.
  bool parseNumber(std::uint32_t base, std::uint32_t& value) {
    while (position_ < end_ && !isDigit(platform::linearPeek8(position_))) ++position_;
    if (position_ >= end_) return false;
    value = platform::linearPeek8(position_++) - '0';
    while (position_ < end_ && isDigit(platform::linearPeek8(position_))) {
      value = value * base + (platform::linearPeek8(position_++) - '0');
    }
    ++position_;
    return true;
  }

 private:
  std::uint32_t position_;
  std::uint32_t end_;
};

// End of the zero-terminated entry at `entry`, bounded by `limit`.
std::uint32_t entryEnd(std::uint32_t entry, std::uint32_t limit) {
  while (entry < limit && platform::linearPeek8(entry) != 0) ++entry;
  return entry;
}

bool namesUltraSnd(std::uint32_t entry, std::uint32_t end) {
  for (int i = 0; i < kVariableNameLength; ++i) {
    if (entry + i >= end || platform::linearPeek8(entry + i) != static_cast<std::uint8_t>(kVariableName[i]))
      return false;
  }
  return true;
}

void askUntilValid(const char* menu, std::uint8_t& choice) {
  for (;;) {
    printText(menu);
    choice = readKey();
    if (choice <= 5) return;
  }
}

}  // namespace

std::uint8_t readKey() { return static_cast<std::uint8_t>(readCharacter() - '1'); }

bool scanUltraSnd() {
  const std::uint32_t segment = platform::linearPeek16(platform::pspLinear() + kEnvironmentSegmentOffset);
  const std::uint32_t block = segment << 4;
  const std::uint32_t limit = block + kEnvironmentLimit;
  std::uint32_t entry = block;
  while (entry < limit && platform::linearPeek8(entry) != 0) {
    const std::uint32_t end = entryEnd(entry, limit);
    if (namesUltraSnd(entry, end)) {
      // Quirk: the numbers are read right behind the eight letters, so a
      // longer name such as ULTRASND2 counts too and its digit is the port.
      EntryReader reader(entry + kVariableNameLength, end);
      std::uint32_t port = 0, dma1 = 0, dma2 = 0, irq = 0;
      // A variable without its port or its IRQ does not count.
      if (!reader.parseNumber(16, port) || !reader.parseNumber(16, dma1) || !reader.parseNumber(16, dma2) ||
          !reader.parseNumber(10, irq)) {
        return true;
      }
      soundConfig.port = static_cast<std::uint16_t>(port);
      soundConfig.irq = static_cast<std::uint8_t>(irq);
      return false;
    }
    entry = end + 1;
  }
  return true;
}

void chooseSoundDevice() {
  printText(kGreeting);
  if (!scanUltraSnd()) {
    soundConfig.deviceKind = player::DEVICE_ULTRASOUND;
    return;
  }
  printText(kCardMenu);
  soundConfig.deviceKind = readKey();
  if (soundConfig.deviceKind > 2) return;  // Q, or any other key: no sound device
  std::uint8_t choice = 0;
  askUntilValid(kIrqMenu, choice);
  soundConfig.irq = IrqChoices[choice];
  askUntilValid(kPortPrompt, choice);
  soundConfig.port = PortChoices[choice];
}

}  // namespace vorkel::app
