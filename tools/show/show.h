// The show's front end: the command line, the machine it assembles, the
// host it runs on (a window, or headless recording and tracing).
#pragma once

namespace vorkel::tools {

int runShow(int argc, char** argv);

}  // namespace vorkel::tools
