/*
 * Prepares the process first, then exits with the status runDataTool returns.
 */
#include "tools/data/data_tool.h"

#include "host/io/process.h"

int main(int argc, char** argv) {
  vorkel::host::prepareProcess();
  return vorkel::data::runDataTool(argc, argv);
}
