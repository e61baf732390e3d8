// The stream an encoder reads: Matroska with one video track of raw BGR
// frames, each in a block of its own with its time stamp and length, so
// ffmpeg knows when every frame is shown. Written by hand: a fixed header,
// then one cluster per frame, every size known before the contents.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "host/frame_pixels.h"
#include "machine/host_interface.h"

namespace vorkel::host {

// The stream's unit of time: a microsecond, in ns.
constexpr machine::VirtualTime kStreamTickNs = 1000;

// The header: one video track of 320x200 BGR frames, top row first,
// microsecond time stamps.
std::vector<std::uint8_t> matroskaHeader();

// One frame's cluster into `out` (replacing what it held): shown at `shown`,
// `partStart` being the time 0 of its stream, until `until` (at least one
// microsecond), its pixels through `palette`.
void matroskaFrame(std::vector<std::uint8_t>& out, machine::VirtualTime partStart, machine::VirtualTime shown,
                   machine::VirtualTime until, const std::array<std::uint8_t, kFramePixels>& pixels,
                   const machine::DacPalette& palette);

}  // namespace vorkel::host
