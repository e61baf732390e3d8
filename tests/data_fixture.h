// A small data file of the right layout for tests that run the whole
// program: plain pictures and maps, and a short looping module.
#pragma once
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "resources/resources.h"
#include "tools/s3m/s3m_writer.h"

namespace vorkel::testing {

// Builds the bytes of a whole data file in memory and can write them to disk. The buffer starts as
// zeros up to kModuleOffset; pictures, maps, panorama and overlay are written in place at their
// kResourceOffsets, and the module is appended last, which puts it exactly at kModuleOffset.
// Nothing random goes in, so two calls give equal bytes and a test can damage single bytes of its
// own copy.
inline std::vector<std::uint8_t> fixtureModule() {
  s3m::Module m;
  m.title = "fixture";
  m.channelSettings[0] = s3m::leftChannel(0);
  m.channelSettings[1] = s3m::rightChannel(0);
  s3m::Sample tone;
  tone.name = "tone";
  // A square wave around 128, the middle of unsigned samples: 32 bytes of 188, then 32 of 68.
  for (int i = 0; i < 64; ++i) tone.data.push_back(static_cast<std::uint8_t>(128 + (i < 32 ? 60 : -60)));
  tone.looped = true;
  tone.loopBegin = 0;
  tone.loopEnd = 64;
  m.samples.push_back(tone);
  s3m::Pattern p;
  for (int row = 0; row < 64; row += 8) {
    p.rows[row].push_back(s3m::note(0, s3m::noteByte(4, (row / 8) % 12), 1, 48));
    p.rows[row + 4].push_back(s3m::note(1, s3m::noteByte(5, 0), 1, 32));
  }
  m.patterns.push_back(p);
  m.orders = {0, s3m::ORDER_END};
  return s3m::writeS3m(m);
}

// Every picture gets a grey ramp palette and a gradient; maps point at the
// texel of their own pixel.
inline std::vector<std::uint8_t> fixtureDataFile() {
  using namespace resources;
  std::vector<std::uint8_t> file(kModuleOffset, 0);
  // Lays out 10 header bytes, 768 palette bytes and then the pixels, hence 778 below. Sizes go low
  // byte first: 320 is stored as 64, 1.
  auto picture = [&](std::uint32_t offset, int width, int height) {
    const char header[] = {'R', 'I', 'X', '3'};
    for (int i = 0; i < 4; ++i) file[offset + i] = static_cast<std::uint8_t>(header[i]);
    file[offset + 4] = static_cast<std::uint8_t>(width);
    file[offset + 5] = static_cast<std::uint8_t>(width >> 8);
    file[offset + 6] = static_cast<std::uint8_t>(height);
    file[offset + 7] = static_cast<std::uint8_t>(height >> 8);
    file[offset + 8] = 0xAF;
    file[offset + 9] = 0x00;
    // Dividing by 4 keeps the components within 0 to 63.
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < 3; ++c) file[offset + 10 + i * 3 + c] = static_cast<std::uint8_t>(i / 4);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) file[offset + 778 + y * width + x] = static_cast<std::uint8_t>((x + y) & 0xFF);
  };
  // One loop fills both maps, MapA with the first 64000 steps. Each pixel takes two bytes, column
  // then row: pixel 321 gives 1, 1. Columns from 256 on wrap, so 319 is stored as 63.
  for (std::uint32_t i = 0; i < 2 * 320 * 200; ++i) {
    const std::uint32_t pixel = i % (320 * 200);
    file[kResourceOffsets[i < 320 * 200 ? MapA : MapB] + 2 * pixel] = static_cast<std::uint8_t>(pixel % 320);
    file[kResourceOffsets[i < 320 * 200 ? MapA : MapB] + 2 * pixel + 1] = static_cast<std::uint8_t>(pixel / 320);
  }
  picture(kResourceOffsets[SwirlTexture], 256, 256);
  picture(kResourceOffsets[ScrollPicture], 320, 445);
  picture(kResourceOffsets[TunnelTexture], 256, 256);
  picture(kResourceOffsets[PictureA], 320, 200);
  picture(kResourceOffsets[PictureB], 320, 200);
  picture(kResourceOffsets[PictureC], 320, 200);
  // The panorama has no header: its palette comes first and the pixels follow at 768.
  for (int i = 0; i < 768; ++i) file[kResourceOffsets[Panorama] + i] = static_cast<std::uint8_t>(i % 64);
  for (std::uint32_t i = 0; i < 1280 * 200; ++i)
    file[kResourceOffsets[Panorama] + 768 + i] = static_cast<std::uint8_t>(i);
  for (std::uint32_t i = 0; i < 64000; ++i) file[kResourceOffsets[Overlay] + i] = (i % 320) < 8 ? 200 : 0;
  const auto module = fixtureModule();
  file.insert(file.end(), module.begin(), module.end());
  return file;
}

inline void writeFixtureDataFile(const std::filesystem::path& path) {
  const auto bytes = fixtureDataFile();
  // The temporary stream closes at the end of this statement, so the file is complete on return.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vorkel::testing
