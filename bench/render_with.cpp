// One other player's render as a program of its own, for render_bench's
// whole-process comparison: built once per library (render_with_libxmp,
// render_with_libmikmod, render_with_libopenmpt), each linking only that
// library, so that its start-up is the library's own.
//   render_with_<library> MODULE RATE wide|narrow SECONDS OUT
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "bench/library_renders.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s MODULE RATE wide|narrow SECONDS OUT\n", argv[0]);
    return 2;
  }
  const vorkel::bench::LibraryRender render{std::atoi(argv[2]), std::string_view(argv[3]) == "wide", std::atof(argv[4]),
                                            argv[5]};
  bool ok = false;
#if defined(VORKEL_HAVE_LIBXMP)
  ok = vorkel::bench::renderLibxmp(argv[1], render);
#elif defined(VORKEL_HAVE_LIBMIKMOD)
  ok = vorkel::bench::renderLibmikmod(argv[1], render);
#elif defined(VORKEL_HAVE_LIBOPENMPT)
  ok = vorkel::bench::renderLibopenmpt(argv[1], render);
#endif
  return ok ? 0 : 1;
}
