#include "tools/show/show.h"

int main(int argc, char** argv) { return vorkel::tools::runShow(argc, argv); }
