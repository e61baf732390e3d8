// How wide the vector loops may be. The passes built in several widths by
// hand (the GF1's mixing and packing, the tunnels' rows) take the widest
// this build has and the CPU runs, capped by allowWideLoops, so that a test
// can compare every width's bytes on one machine: the same integer steps,
// the same bytes. Loops the compiler builds in two widths by itself
// (VORKEL_AVX2_CLONES) are chosen by the CPU alone when the program starts:
// one source for both.
#pragma once
#include <cstdint>

namespace vorkel::machine {

enum class LoopWidth : std::uint8_t { kPlain, kAvx2, kAvx512 };

// At most this wide from now on (kAvx512 lifts the cap).
void allowWideLoops(LoopWidth widest);
// The width the loops take now: the cap, or less where the CPU or the
// build (AVX-512 with BW and VBMI, AVX2 on x86-64 only) has less.
LoopWidth wideLoopsRun();

}  // namespace vorkel::machine

#if defined(__x86_64__)
#define VORKEL_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VORKEL_AVX2_CLONES
#endif
