/*
 * Runs loops at the lesser of a settable cap and the CPU's own width.
 */
#include "machine/loop_width.h"

#include <algorithm>

namespace vorkel::machine {

namespace {

LoopWidth widestAllowed = LoopWidth::kAvx512;

LoopWidth cpuWidth() {
#if defined(__x86_64__)
  // Probed once, at the first call; a CPU with BW but no VBMI falls through to the AVX2 test.
  static const LoopWidth widest = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi")
                                      ? LoopWidth::kAvx512
                                  : __builtin_cpu_supports("avx2") ? LoopWidth::kAvx2
                                                                   : LoopWidth::kPlain;
  return widest;
#else
  return LoopWidth::kPlain;
#endif
}

}  // namespace

void allowWideLoops(LoopWidth widest) { widestAllowed = widest; }

// Relies on LoopWidth's values rising with width: cap kAvx512 on an AVX2 CPU gives kAvx2.
LoopWidth wideLoopsRun() { return std::min(widestAllowed, cpuWidth()); }

}  // namespace vorkel::machine
