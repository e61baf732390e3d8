#include "tools/data/data_tool.h"

int main(int argc, char** argv) { return vorkel::data::runDataTool(argc, argv); }
