/*
 * Prepares the process, then exits with the show's own status.
 */
#include "tools/show/show.h"

#include "host/process.h"

int main(int argc, char** argv) {
  vorkel::host::prepareProcess();
  return vorkel::tools::runShow(argc, argv);
}
