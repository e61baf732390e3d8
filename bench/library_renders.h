// The other players' renders that render_bench compares vorkel-play with:
// libopenmpt, libxmp and libmikmod, each where this build has it, rendering
// a module for a number of seconds at a rate, 16-bit stereo with linear
// interpolation ("wide") or 8-bit mono without, and writing the samples to
// a file the way vorkel-play writes its own: through a stream buffer of its
// size. render_bench calls them in its own process; render_with_<library>
// runs one as a process of its own, for the whole-process comparison.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "host/io/files.h"

#ifdef VORKEL_HAVE_LIBXMP
#include <xmp.h>
#endif
#ifdef VORKEL_HAVE_LIBMIKMOD
#include <mikmod.h>
#endif
#ifdef VORKEL_HAVE_LIBOPENMPT
#include <libopenmpt/libopenmpt.hpp>
#endif

namespace vorkel::bench {

struct LibraryRender {
  int rate;
  bool wide;  // 16-bit stereo with linear interpolation, else 8-bit mono without
  double seconds;
  std::filesystem::path out;
};

inline long framesToRender(const LibraryRender& r) { return static_cast<long>(r.seconds * r.rate); }
inline std::size_t bytesPerFrame(const LibraryRender& r) { return r.wide ? 4 : 1; }

// Pulls the render's frames from `fill` in blocks and writes them to its file.
template <typename Fill>
bool pullAndWrite(const LibraryRender& r, Fill fill) {
  std::FILE* f = std::fopen(r.out.c_str(), "wb");
  if (!f) return false;
  // Through a buffer as large as vorkel-play's own output's.
  std::vector<char> streamBuffer(host::OutputFile::kStreamBufferBytes);
  std::setvbuf(f, streamBuffer.data(), _IOFBF, streamBuffer.size());
  constexpr long kBlockFrames = 1024;
  std::vector<std::uint8_t> buffer(kBlockFrames * bytesPerFrame(r));
  bool ok = true;
  for (long done = 0; ok && done < framesToRender(r); done += kBlockFrames) {
    ok = fill(buffer.data(), kBlockFrames);
    std::fwrite(buffer.data(), 1, buffer.size(), f);
  }
  return std::fclose(f) == 0 && ok;
}

#ifdef VORKEL_HAVE_LIBXMP
inline bool renderLibxmp(const std::filesystem::path& module, const LibraryRender& r) {
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module(ctx, module.c_str()) != 0) {
    xmp_free_context(ctx);
    return false;
  }
  const int format = r.wide ? 0 : XMP_FORMAT_8BIT | XMP_FORMAT_UNSIGNED | XMP_FORMAT_MONO;
  bool ok = xmp_start_player(ctx, r.rate, format) == 0;
  xmp_set_player(ctx, XMP_PLAYER_INTERP, r.wide ? XMP_INTERP_LINEAR : XMP_INTERP_NEAREST);
  xmp_set_player(ctx, XMP_PLAYER_DSP, 0);
  ok = ok && pullAndWrite(r, [&](std::uint8_t* out, long frames) {
         return xmp_play_buffer(ctx, out, static_cast<int>(frames * bytesPerFrame(r)), 0) == 0;
       });
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  return ok;
}
#endif

#ifdef VORKEL_HAVE_LIBMIKMOD
// The library's mixer is set up once per rate and width; a change resets it.
inline bool mikmodReadyFor(const LibraryRender& r) {
  static bool initialised = false;
  static int rate = 0;
  static bool wide = false;
  if (initialised && rate == r.rate && wide == r.wide) return true;
  if (!initialised) {
    MikMod_RegisterDriver(&drv_nos);  // no device: the render pulls the mixer's output itself
    MikMod_RegisterLoader(&load_s3m);
  }
  md_mixfreq = static_cast<UWORD>(r.rate);
  md_mode = r.wide ? DMODE_SOFT_MUSIC | DMODE_16BITS | DMODE_STEREO | DMODE_INTERP : DMODE_SOFT_MUSIC;
  md_reverb = 0;
  if (initialised ? MikMod_Reset("") != 0 : MikMod_Init("") != 0) return false;
  initialised = true;
  rate = r.rate;
  wide = r.wide;
  return true;
}

inline bool renderLibmikmod(const std::filesystem::path& module, const LibraryRender& r) {
  if (!mikmodReadyFor(r)) return false;
  MODULE* m = Player_Load(module.c_str(), 64, 0);
  if (!m) return false;
  m->wrap = 1;  // play on from the start, as the others do
  Player_Start(m);
  const bool ok = pullAndWrite(r, [&](std::uint8_t* out, long frames) {
    VC_WriteBytes(reinterpret_cast<SBYTE*>(out), static_cast<ULONG>(frames * bytesPerFrame(r)));
    return true;
  });
  Player_Stop();
  Player_Free(m);
  return ok;
}
#endif

#ifdef VORKEL_HAVE_LIBOPENMPT
inline bool renderLibopenmpt(const std::filesystem::path& module, const LibraryRender& r) {
  std::ifstream file(module, std::ios::binary);
  try {
    openmpt::module mod(file, std::clog, {});
    mod.set_repeat_count(-1);  // play on from the start, as the others do
    mod.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, r.wide ? 2 : 1);
    mod.set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, r.wide ? 100 : 0);
    std::vector<std::int16_t> wide(1024 * 2);
    return pullAndWrite(r, [&](std::uint8_t* out, long frames) {
      const auto n = static_cast<std::size_t>(frames);
      if (r.wide) {
        mod.read_interleaved_stereo(r.rate, n, reinterpret_cast<std::int16_t*>(out));
        return true;
      }
      // No 8-bit output: the mono 16-bit render is cut to its top byte.
      mod.read(r.rate, n, wide.data());
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((wide[i] >> 8) + 128);
      return true;
    });
  } catch (const std::exception&) {
    return false;
  }
}
#endif

}  // namespace vorkel::bench
