// The example remix: in a folder that `vorkel-data unpack` wrote, replaces
// PictureA.png with a picture of its own and Module.s3m with a tune of its
// own, both made here by code. `vorkel-data pack` then makes a data file of
// the folder.
//
//   vorkel-remix-example DIR
//
// The new picture keeps palette entries 224..255 of the PictureA.png it
// replaces: the overlay draws with those, and they must look the same in all
// three pictures.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "host/io/files.h"
#include "host/record/png_reader.h"
#include "host/record/png_writer.h"
#include "machine/vga.h"
#include "tools/data/canvas.h"
#include "tools/data/content.h"
#include "tools/data/font.h"
#include "tools/s3m/s3m_writer.h"

namespace fs = std::filesystem;
namespace data = vorkel::data;
namespace s3m = vorkel::s3m;

namespace {

constexpr int kWidth = 320, kHeight = 200;
constexpr int kOverlayFirst = 224;  // entries the overlay needs, kept as they are
constexpr int kSunset = 0, kSunsetShades = 160, kText = 160, kTextShades = 64;

// ---- the picture: a plasma sunset with the word REMIX ----

data::Palette pictureColours(const vorkel::host::PngImage& old) {
  data::Palette p{};
  data::fillGradient(
      p, kSunset, kSunsetShades,
      {{0.0, {2, 0, 8}}, {0.35, {24, 4, 30}}, {0.6, {54, 14, 20}}, {0.85, {63, 40, 8}}, {1.0, {63, 60, 30}}});
  data::fillGradient(p, kText, kTextShades, {{0.0, {4, 10, 20}}, {0.5, {20, 50, 63}}, {1.0, {63, 63, 63}}});
  for (int i = kOverlayFirst; i < 256 && i < static_cast<int>(old.palette.size()); ++i)
    for (int c = 0; c < 3; ++c)
      p[static_cast<std::size_t>(3 * i + c)] = vorkel::machine::narrowToDacComponent(old.palette[i][c]);
  return p;
}

data::Canvas picturePixels() {
  data::Canvas c(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // 4:3 pixels: a row is 1.2 times as far as a column.
      const double u = x / 40.0, v = y * 1.2 / 40.0;
      const double plasma = std::sin(u + std::sin(v * 1.3)) + std::sin(v * 1.7 - u * 0.5) +
                            std::sin(std::hypot(u - 4, v - 3));
      const double t = std::clamp(0.15 + 0.55 * y / kHeight + 0.12 * plasma, 0.0, 1.0);
      c.at(x, y) = data::ditherShade(kSunset, kSunsetShades, t, x, y);
    }
  const data::BevelStyle style{static_cast<std::uint8_t>(kText + kTextShades - 1), kText + 8, kText + 1, [](double t) {
                                 return static_cast<std::uint8_t>(kText + 20 + std::lround(40 * (1 - t)));
                               }};
  constexpr int kScale = 6;
  data::drawBevelText(c, "REMIX", (kWidth - data::textWidth("REMIX", kScale)) / 2, 70, kScale, style);
  return c;
}

// ---- the tune: bass, chords and drums over four bars ----

std::vector<std::uint8_t> wave(int length, double (*shape)(double)) {
  std::vector<std::uint8_t> d;
  for (int i = 0; i < length; ++i)
    d.push_back(static_cast<std::uint8_t>(128 + std::lround(100 * shape(i / double(length)))));
  return d;
}

s3m::Sample looped(const char* name, std::vector<std::uint8_t> data, std::uint8_t volume) {
  s3m::Sample s;
  s.name = name;
  s.data = std::move(data);
  s.looped = true;
  s.loopEnd = static_cast<std::uint32_t>(s.data.size());
  s.volume = volume;
  // One period in 64 bytes: at twice the usual C2SPD a C-4 sounds as middle C.
  s.c2spd = 8363 * 2;
  return s;
}

s3m::Sample drum() {
  s3m::Sample s;
  s.name = "drum";
  std::uint32_t noise = 12345;
  for (int i = 0; i < 3000; ++i) {
    noise = noise * 1103515245 + 12345;
    const double decay = std::exp(-i / 500.0);
    const double body = std::sin(i * 0.08 * std::exp(-i / 900.0));
    const double hiss = ((noise >> 16) & 255) / 127.5 - 1.0;
    s.data.push_back(static_cast<std::uint8_t>(128 + std::lround(110 * decay * (0.7 * body + 0.3 * hiss))));
  }
  s.volume = 56;
  return s;
}

s3m::Module tune() {
  s3m::Module m;
  m.title = "Remix example";
  m.initialSpeed = 6;
  m.initialTempo = 132;
  m.channelSettings[0] = s3m::leftChannel(0);   // bass
  m.channelSettings[1] = s3m::rightChannel(0);  // chord, root
  m.channelSettings[2] = s3m::leftChannel(1);   // chord, third
  m.channelSettings[3] = s3m::rightChannel(1);  // drums
  m.samples.push_back(looped("square", wave(64, [](double t) { return t < 0.5 ? 0.8 : -0.8; }), 44));
  m.samples.push_back(looped("triangle", wave(64, [](double t) { return t < 0.5 ? 4 * t - 1 : 3 - 4 * t; }), 40));
  m.samples.push_back(drum());
  // A minor, F, C, G: roots and thirds as semitones above C.
  constexpr int kRoot[4] = {9, 5, 0, 7}, kThird[4] = {0, 9, 4, 11};
  for (int half = 0; half < 2; ++half) {
    s3m::Pattern p;
    for (int bar = 0; bar < 4; ++bar) {
      const int chord = (2 * half + bar / 2) % 4;
      const int row0 = bar * 16;
      for (int step = 0; step < 16; step += 2)
        p.rows[row0 + step].push_back(s3m::note(0, s3m::noteByte(step % 4 == 0 ? 2 : 3, kRoot[chord]), 1));
      p.rows[row0].push_back(s3m::note(1, s3m::noteByte(4, kRoot[chord]), 2, 36));
      p.rows[row0].push_back(s3m::note(2, s3m::noteByte(kThird[chord] < kRoot[chord] ? 5 : 4, kThird[chord]), 2, 30));
      for (int beat = 0; beat < 16; beat += 4) p.rows[row0 + beat].push_back(s3m::note(3, s3m::noteByte(4, 0), 3));
      if (half == 1) p.rows[row0 + 14].push_back(s3m::note(3, s3m::noteByte(4, 7), 3, 40));
    }
    m.patterns.push_back(p);
  }
  m.orders = {0, 0, 1, 1, s3m::ORDER_END};
  return m;
}

int fail(const std::string& what) {
  std::fprintf(stderr, "vorkel-remix-example: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs(
        "usage: vorkel-remix-example DIR\n"
        "  Replaces DIR/PictureA.png and DIR/Module.s3m, in a folder that vorkel-data unpack wrote.\n",
        argc == 2 && std::string(argv[1]) == "--help" ? stdout : stderr);
    return argc == 2 && std::string(argv[1]) == "--help" ? 0 : 2;
  }
  const fs::path dir = argv[1];
  std::string error;
  const auto old = vorkel::host::readPng(dir / "PictureA.png", error);
  if (!error.empty()) return fail(error);
  const data::Palette palette = pictureColours(old);
  const data::Canvas pixels = picturePixels();
  vorkel::machine::DacPalette dac{};
  std::copy(palette.begin(), palette.end(), dac.begin());
  if (const auto why = vorkel::host::writeIndexedPng(dir / "PictureA.png", kWidth, kHeight, pixels.pixels, dac);
      !why.empty())
    return fail(why);
  const auto module = s3m::writeS3m(tune());
  vorkel::host::OutputFile out;
  std::string why = out.open(dir / "Module.s3m");
  if (why.empty()) {
    out.write(module);
    why = out.commit();
  }
  if (!why.empty()) return fail(why);
  std::printf("%s\n%s\n", (dir / "PictureA.png").c_str(), (dir / "Module.s3m").c_str());
  return 0;
}
