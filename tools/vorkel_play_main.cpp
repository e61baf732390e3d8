/*
 * Prepares the process, then exits with the status runPlay returns.
 */
#include "tools/play/play.h"

#include "host/process.h"

int main(int argc, char** argv) {
  vorkel::host::prepareProcess();
  return vorkel::tools::runPlay(argc, argv);
}
