/*
 * Hands the untouched command line to runPlay once the process is prepared, and exits with its
 * result.
 */
#include "tools/play/play.h"

#include "host/io/process.h"

int main(int argc, char** argv) {
  vorkel::host::prepareProcess();
  return vorkel::tools::runPlay(argc, argv);
}
