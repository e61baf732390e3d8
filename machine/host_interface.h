// What the virtual PC needs from the world around it: a console, keys for
// DOS, a screen, a clock in real-time runs and an ear for its sound devices.
// host/ implements it; the machine never sees SDL or a terminal.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "machine/clock.h"
#include "machine/vga.h"

namespace vorkel::machine {

class Machine;

// A presented frame: VGA memory and the DAC as they stand at presentation.
struct FrameEvent {
  std::uint64_t index;
  VirtualTime time;
  std::span<const std::uint8_t> pixels;  // 64000 bytes of mode 13h memory
  const DacPalette* palette;
};

// The format of a sound device's output stream.
struct AudioFormat {
  Rate frameRate;              // frames per second
  std::uint8_t channels;       // 1 or 2
  std::uint8_t bitsPerSample;  // 8 (unsigned) or 16 (signed, little-endian)
  bool operator==(const AudioFormat& o) const {
    return frameRate.numerator * o.frameRate.denominator == o.frameRate.numerator * frameRate.denominator &&
           channels == o.channels && bitsPerSample == o.bitsPerSample;
  }
};

class MachineHost {
 public:
  virtual ~MachineHost() = default;

  // DOS text output, as the program wrote it (a host without a console drops it).
  virtual void consoleWrite(std::string_view /*text*/) {}
  // DOS key input without echo: a key that the host has for DOS now (keys
  // given in advance, a terminal), after waiting a short while for one
  // where it can; nullopt when it has none.
  virtual std::optional<std::uint8_t> readConsoleKey(Machine& /*machine*/) { return std::nullopt; }
  // Whether a key for DOS can still come, from the host or from the PC's
  // own keyboard (a window). False ends a program that waits for a key.
  virtual bool moreKeysCanCome() { return false; }
  // DOS handed this key byte to the program (a key without a character
  // comes as two: 0, then its scan code), wherever it came from.
  virtual void consoleKeyTaken(std::uint8_t /*key*/) {}
  // The BIOS set a video mode.
  virtual void videoModeSet(std::uint8_t /*mode*/) {}
  // The text screen at B8000h or its cursor changed (BIOS or DOS output).
  virtual void textScreenChanged(Machine& /*machine*/) {}
  // A frame was presented: VGA memory holds a finished picture.
  virtual void frameComplete(Machine& /*machine*/, const FrameEvent& /*frame*/) {}
  // A sound device produced output frames, one after the other without a
  // gap: the first fell due at `firstFrame` on the machine clock, each next
  // one a frame of `format` later. Between two batches the device may have
  // produced nothing (a transfer that stopped, a DAC turned off).
  virtual void audioOutput(const AudioFormat& /*format*/, std::span<const std::uint8_t> /*bytes*/,
                           VirtualTime /*firstFrame*/) {}
  // Real-time runs: the virtual time that the host clock stands for now.
  virtual std::optional<VirtualTime> realTimeNow() { return std::nullopt; }
  // The program ended with this exit status.
  virtual void programEnded(Machine& /*machine*/, int /*status*/) {}
};

}  // namespace vorkel::machine
