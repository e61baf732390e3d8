/*
 * Prepares the process before runShow can start its program thread; runShow's status becomes the
 * exit status.
 */
#include "tools/show/show.h"

#include "host/io/process.h"

int main(int argc, char** argv) {
  vorkel::host::prepareProcess();
  return vorkel::tools::runShow(argc, argv);
}
