// A PC with an UltraSound and nothing else of interest, driven from the
// processor's side through the card's ports, with the card's output caught.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "machine/gf1.h"
#include "machine/machine.h"
#include "machine/pc.h"

namespace vorkel::testing {

struct AudioCapture : machine::MachineHost {
  void audioOutput(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes,
                   machine::VirtualTime first) override {
    times.push_back(first);
    sizes.push_back(bytes.size() / 4);
    formats.push_back(format);
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
      left.push_back(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8));
      right.push_back(static_cast<std::int16_t>(bytes[i + 2] | bytes[i + 3] << 8));
    }
  }
  void clear() {
    times.clear();
    sizes.clear();
    formats.clear();
    left.clear();
    right.clear();
  }
  std::vector<machine::VirtualTime> times;  // each batch's first frame
  std::vector<std::size_t> sizes;           // and its frames
  std::vector<machine::AudioFormat> formats;
  std::vector<std::int16_t> left, right;
};

class Gf1Fixture : public ::testing::Test {
 protected:
  static constexpr std::uint16_t kBase = 0x240;
  static constexpr std::uint8_t kStopVoice = 0x03;

  explicit Gf1Fixture(std::uint32_t dramBytes = 1u << 20) {
    machine::PcConfig cfg;
    cfg.soundBlaster.installed = false;
    cfg.ultraSound.port = kBase;
    cfg.ultraSound.dramBytes = dramBytes;
    pc = machine::assemblePc(cfg, host);
    gf1 = machine::ultraSoundAt(*pc, kBase);
  }

  void out(std::uint16_t offset, std::uint8_t v) { pc->out8(static_cast<std::uint16_t>(kBase + offset), v); }
  std::uint8_t in(std::uint16_t offset) { return pc->in8(static_cast<std::uint16_t>(kBase + offset)); }
  void select(std::uint8_t voice) { out(0x102, voice); }
  void writeByte(std::uint8_t reg, std::uint8_t v) {
    out(0x103, reg);
    out(0x105, v);
  }
  void writeWord(std::uint8_t reg, std::uint16_t v) {
    out(0x103, reg);
    pc->out16(kBase + 0x104, v);
  }
  std::uint8_t readByte(std::uint8_t reg) {
    out(0x103, reg);
    return in(0x105);
  }
  std::uint16_t readWord(std::uint8_t reg) {
    out(0x103, reg);
    return pc->in16(kBase + 0x104);
  }

  // Out of reset, `active` in register 0Eh, DAC and interrupts on.
  void startChip(std::uint8_t active = 0xCF) {
    writeByte(0x4C, 0x00);
    writeByte(0x4C, 0x01);
    writeByte(0x0E, active);
    writeByte(0x4C, 0x07);
  }

  void poke(std::uint32_t address, std::uint8_t value) {
    writeWord(0x43, static_cast<std::uint16_t>(address));
    writeByte(0x44, static_cast<std::uint8_t>(address >> 16));
    out(0x107, value);
  }
  void pokeSigned(std::uint32_t address, std::span<const std::int8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
      poke(static_cast<std::uint32_t>(address + i), static_cast<std::uint8_t>(bytes[i]));
  }

  // A 20-bit address and a fraction in 1/512 of a sample, as a high/low
  // register pair.
  void writeAddress(std::uint8_t highReg, std::uint32_t address, std::uint32_t fraction = 0) {
    const std::uint32_t value = address << 9 | fraction;
    writeWord(highReg, static_cast<std::uint16_t>(value >> 16));
    writeWord(static_cast<std::uint8_t>(highReg + 1), static_cast<std::uint16_t>(value));
  }

  // Sets up voice `v` stopped, ready to play [start, end] from start.
  void prepareVoice(std::uint8_t v, std::uint32_t start, std::uint32_t end, std::uint16_t frequency,
                    std::uint16_t volume = 0xF000, std::uint8_t pan = 0) {
    select(v);
    writeByte(0x00, kStopVoice);
    writeByte(0x0D, kStopVoice);
    writeAddress(0x0A, start);
    writeAddress(0x02, start);
    writeAddress(0x04, end);
    writeWord(0x01, frequency);
    writeWord(0x09, volume);
    writeByte(0x0C, pan);
  }

  // Writes voice control with the output of the frames so far thrown away,
  // so that the first frame caught afterwards is the first one played.
  void startVoice(std::uint8_t v, std::uint8_t control) {
    select(v);
    out(0x103, 0x00);
    gf1->flushAudio();
    host.clear();
    out(0x105, control);
  }

  // Lets the chip serve `frames` more frames (a frame takes over 19 us).
  void runFrames(std::uint64_t frames) {
    const std::uint64_t target = gf1->framesProduced() + frames;
    while (gf1->framesProduced() < target) pc->advanceTo(pc->now() + 1000);
  }
  void runFor(machine::VirtualTime ns) { pc->advanceTo(pc->now() + ns); }

  std::uint32_t position(std::uint8_t v) const { return gf1->voice(v).position; }

  AudioCapture host;
  std::unique_ptr<machine::Machine> pc;
  machine::Gf1* gf1 = nullptr;
};

}  // namespace vorkel::testing
