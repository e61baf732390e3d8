// Where the show's data file comes from, and every place looked at when it
// is nowhere.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace vorkel::tools {

inline constexpr const char* kDataFileName = "vorkel.dll";

// What the search depends on; the front end fills it from the command line
// and the environment, tests from their own folders.
struct DataSearchInputs {
  std::optional<std::filesystem::path> chosen;  // --data FILE
  std::string environment;                      // VORKEL_DATA_FILE (empty: not set)
  std::filesystem::path drive = ".";            // the DOS current directory
  std::filesystem::path program;                // the program's real path (empty: unknown)
  std::string xdgDataDirs;                      // XDG_DATA_DIRS (empty: the default)
};

// One place the data file may be, and why it is looked at.
struct DataPlace {
  std::filesystem::path file;
  std::string why;
};

struct DataSearch {
  std::vector<DataPlace> looked;  // in order, up to and with the one found
  std::optional<DataPlace> found;
  bool inDrive = false;  // the drive folder holds it: DOS opens it there
  std::string error;     // set when there is no data file to run with
};

// The places in order: --data, VORKEL_DATA_FILE, the drive folder, the
// installed share/vorkel/ beside the program, each of XDG_DATA_DIRS'
// vorkel/ folders, and the program's own folder when it is a build folder
// (it holds CMakeCache.txt). A file named by --data or VORKEL_DATA_FILE is
// used or refused, never passed over for another.
DataSearch findDataFile(const DataSearchInputs& in);

// The inputs of this process: the environment and /proc/self/exe.
DataSearchInputs dataSearchInputs(const std::optional<std::filesystem::path>& chosen,
                                  const std::filesystem::path& drive);

// Hands the data file found to the PC (the drive folder's needs nothing).
void useDataFile(const DataSearch& search, machine::MachineConfig& machine);

// The search order in words, for --help.
extern const char* const kDataSearchHelp;

}  // namespace vorkel::tools
