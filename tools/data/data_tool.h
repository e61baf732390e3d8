// The vorkel-data command line: build, unpack and check data files.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace vorkel::data {

// Exit status: 0 done, 1 failed (with a message), 2 usage error.
int runDataTool(int argc, char** argv);

// At most `lines` lines for a screen: every fault when they fit, else the
// first faults of each kind (faults that differ only in their numbers)
// and a last line counting the rest.
std::vector<std::string> faultReport(std::span<const std::string> faults, std::size_t lines);

}  // namespace vorkel::data
