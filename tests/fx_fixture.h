// A PC with a small stand-in data set laid out at the resource offsets, and
// a host that keeps what each presented frame showed: the frame's notes,
// VGA memory and the DAC.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fx/frame_buffer.h"
#include "machine/machine.h"
#include "machine/pc.h"
#include "platform/platform.h"
#include "resources/resources.h"
#include "timeline/timeline.h"

namespace vorkel::testing {

struct PresentedFrame {
  std::string routine;
  std::map<std::string, std::int64_t> values;
  std::vector<std::string> valueNames;  // in the order the notes carry them
  std::vector<std::uint8_t> pixels;     // empty unless the host keeps pixels
  std::uint64_t pixelHash = 0;          // FNV-1a of the 64000 bytes, always
  machine::DacPalette palette{};
  machine::VirtualTime time = 0;
};

struct FxHost : machine::MachineHost, platform::ProgramHost {
  std::vector<PresentedFrame> frames;
  bool keepPixels = true;
  std::optional<machine::VirtualTime> showStart;
  platform::FrameNotes notes;  // of the frame being presented
  void showStarted(machine::Machine&, machine::VirtualTime t) override { showStart = t; }
  void frameNotes(const platform::FrameNotes& n) override { notes = n; }
  void frameComplete(machine::Machine&, const machine::FrameEvent& e) override {
    PresentedFrame f;
    f.routine = notes.routine;
    for (const platform::FrameValue& v : notes.values) {
      f.values[v.name] = v.value;
      f.valueNames.push_back(v.name);
    }
    if (keepPixels) f.pixels.assign(e.pixels.begin(), e.pixels.end());
    f.pixelHash = 14695981039346656037ull;
    for (std::uint8_t b : e.pixels) f.pixelHash = (f.pixelHash ^ b) * 1099511628211ull;
    f.palette = *e.palette;
    f.time = e.time;
    frames.push_back(std::move(f));
    notes = {};
  }
};

// Sizes of the resources the show draws from, by id.
inline std::uint32_t resourceBytes(resources::ResourceId id) {
  return resources::kResourceOffsets[id + 1] - resources::kResourceOffsets[id];
}

// A byte pattern that differs from place to place and from seed to seed.
inline std::uint8_t patternByte(std::uint32_t i, std::uint32_t seed) {
  std::uint32_t x = i * 2654435761u + seed * 40503u;
  x ^= x >> 15;
  x *= 2246822519u;
  x ^= x >> 13;
  return static_cast<std::uint8_t>(x);
}

class FxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc_ = machine::assemblePc(config_, host_);
    platform::attach(*pc_, &host_);
    fx::resetFxState();
    timeline::resetTimelineState();
    dataFile_ = *platform::allocHigh(resources::kModuleOffset);
    for (int id = resources::MapA; id < resources::Module; ++id) {
      resources::ResourceTable[id] = dataFile_ + resources::kResourceOffsets[id];
    }
    fx::VideoMemory = machine::kVgaMemory - platform::codeBase();
  }
  void TearDown() override {
    platform::detach();
    resources::resetResourceState();
    fx::resetFxState();
    timeline::resetTimelineState();
  }

  machine::Machine& pc() { return *pc_; }

  std::span<std::uint8_t> resourceSpan(resources::ResourceId id, std::uint32_t offset, std::uint32_t length) {
    return platform::bytes(resources::resource(id) + offset, length);
  }
  std::span<std::uint8_t> wholeResource(resources::ResourceId id) { return resourceSpan(id, 0, resourceBytes(id)); }
  std::span<std::uint8_t> palette(resources::ResourceId picture) {
    return resourceSpan(picture, resources::kPicturePaletteOffset, fx::kPaletteBytes);
  }
  std::span<std::uint8_t> pixels(resources::ResourceId picture, std::uint32_t length) {
    return resourceSpan(picture, resources::kPicturePixelsOffset, length);
  }

  // Every resource filled with its own pattern; palette components 0..63.
  void fillAllResources() {
    for (int id = resources::MapA; id < resources::Module; ++id) {
      auto bytes = wholeResource(static_cast<resources::ResourceId>(id));
      for (std::uint32_t i = 0; i < bytes.size(); ++i) bytes[i] = patternByte(i, static_cast<std::uint32_t>(id));
    }
    for (resources::ResourceId id : {resources::SwirlTexture, resources::ScrollPicture, resources::TunnelTexture,
                                     resources::PictureA, resources::PictureB, resources::PictureC}) {
      fillPalette(palette(id), static_cast<std::uint32_t>(id));
    }
    fillPalette(resourceSpan(resources::Panorama, 0, fx::kPaletteBytes), resources::Panorama);
  }
  static void fillPalette(std::span<std::uint8_t> block, std::uint32_t seed) {
    for (std::uint32_t i = 0; i < block.size(); ++i) block[i] = patternByte(i, seed + 100) & 0x3F;
  }

  machine::DacPalette dac() { return pc_->vga().palette(); }
  static machine::DacPalette asDac(std::span<const std::uint8_t> block) {
    machine::DacPalette p{};
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = block[i] & 0x3F;
    return p;
  }

  machine::PcConfig config_{};
  FxHost host_;
  std::unique_ptr<machine::Machine> pc_;
  platform::ProgramAddress dataFile_ = 0;
};

}  // namespace vorkel::testing
