// The vorkel-data command line: build, unpack and check data files.
#pragma once

namespace vorkel::data {

// Exit status: 0 done, 1 failed (with a message), 2 usage error.
int runDataTool(int argc, char** argv);

}  // namespace vorkel::data
