#include "tools/play/play.h"

int main(int argc, char** argv) { return vorkel::tools::runPlay(argc, argv); }
