// One input of the player's fuzz target, as the fuzzer and the suite's
// regression test run it: the bytes as an S3M module image,
// PLAYER_LOAD_MODULE, and when it loads, the song played for a few
// thousand ticks, first without a sound device (the ticks driven from
// here), then on the UltraSound with its GF1 installed (the samples
// uploaded, the card's timer started and its interrupts driving the ticks,
// every row and effect turned into register writes the chip carries out),
// and last on the Sound Blaster Pro, mono or stereo, at an amplification the
// input chooses, whose mixer reads every voice's sample as it plays. Every
// read of the image is bounded by its length, so no input may fault.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vorkel::fuzz {

// Inputs longer than the largest image (1 MiB) are passed over.
void playModuleInput(const std::uint8_t* data, std::size_t size);

}  // namespace vorkel::fuzz
