/*
 * Finds the data file by trying places in a fixed order, noting each before it is tested so that a
 * failure can list them. dataSearchInputs gathers what depends on the process, findDataFile
 * decides from those inputs and the disk, and useDataFile passes the result to the emulated PC. A
 * file named by the user ends the search whether it exists or not.
 */
#include "tools/show/data_search.h"

#include <cstdlib>
#include <string_view>

#include "machine/dos.h"

namespace vorkel::tools {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultXdgDataDirs = "/usr/local/share:/usr/share";
constexpr const char* kBuildFolderMark = "CMakeCache.txt";
constexpr const char* kDosName = "VORKEL.DLL";

// The error_code form makes a missing or unreachable path count as no file instead of throwing.
bool isFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::vector<fs::path> xdgDataFolders(std::string_view dirs) {
  if (dirs.empty()) dirs = kDefaultXdgDataDirs;
  std::vector<fs::path> folders;
  while (!dirs.empty()) {
    // An empty part is not absolute and drops out like a relative one: "/a::b:/c" leaves /a and
    // /c.
    const std::size_t colon = dirs.find(':');
    const fs::path folder(dirs.substr(0, colon));
    // Relative entries are not taken, as the base-directory rules say.
    if (folder.is_absolute()) folders.push_back(folder);
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return folders;
}

// The places after the drive folder, each once.
std::vector<DataPlace> installedPlaces(const DataSearchInputs& in) {
  std::vector<DataPlace> places;
  auto add = [&places](const fs::path& file, std::string why) {
    // Normalized as text so that the same place reached twice compares equal. A program in
    // /usr/bin gives /usr/bin/../share, which becomes /usr/share and matches the default XDG
    // folder; the first reason is the one kept.
    const fs::path normal = file.lexically_normal();
    for (const DataPlace& p : places)
      if (p.file == normal) return;
    places.push_back({normal, std::move(why)});
  };
  const fs::path bin = in.program.parent_path();
  if (!in.program.empty()) add(bin / ".." / "share" / "vorkel" / kDataFileName, "installed with the program");
  for (const fs::path& folder : xdgDataFolders(in.xdgDataDirs)) add(folder / "vorkel" / kDataFileName, "XDG_DATA_DIRS");
  // Without the mark the program's own folder is not listed at all, so a file beside an installed
  // program is not picked up.
  if (!in.program.empty() && isFile(bin / kBuildFolderMark)) add(bin / kDataFileName, "the build folder");
  return places;
}

std::string notFound(const std::vector<DataPlace>& looked) {
  std::string text = "no data file: " + std::string(kDataFileName) + " is in none of these places:";
  for (const DataPlace& p : looked) text += "\n  " + p.file.string() + " (" + p.why + ")";
  text += "\nname one with --data FILE or VORKEL_DATA_FILE";
  return text;
}

}  // namespace

const char* const kDataSearchHelp =
    "The data file vorkel.dll is the one --data names, else the one\n"
    "VORKEL_DATA_FILE names, else the drive folder's, else the installed\n"
    "share/vorkel/vorkel.dll beside the program (../share/vorkel from its real\n"
    "path), else vorkel/vorkel.dll in each folder of XDG_DATA_DIRS (default:\n"
    "/usr/local/share:/usr/share), else the build folder's when the program runs\n"
    "from one. A file named by --data or VORKEL_DATA_FILE must be there; when no\n"
    "place has one, the message names every place looked at.\n";

DataSearch findDataFile(const DataSearchInputs& in) {
  DataSearch s;
  // Records first and tests second. The place is copied into looked and only then moved into
  // found, so the order of these lines matters.
  auto take = [&s](DataPlace place) {
    s.looked.push_back(place);
    if (isFile(place.file)) s.found = std::move(place);
    return s.found.has_value();
  };
  if (in.chosen) {
    if (!take({*in.chosen, "--data"})) s.error = "--data names " + in.chosen->string() + ", which is not a file";
    return s;
  }
  if (!in.environment.empty()) {
    if (!take({in.environment, "VORKEL_DATA_FILE"}))
      s.error = "VORKEL_DATA_FILE names " + in.environment + ", which is not a file";
    return s;
  }
  const auto inDrive = machine::findDosName(in.drive, kDataFileName);
  std::error_code ec;
  const fs::path driveFile = fs::absolute(in.drive / kDataFileName, ec).lexically_normal();
  // When the lookup finds nothing, the absolute path is listed instead, so that the message still
  // shows which folder was meant.
  s.looked.push_back({inDrive.value_or(driveFile), "the drive folder"});
  if (inDrive && isFile(*inDrive)) {
    s.found = s.looked.back();
    // Tells useDataFile to leave the configuration alone.
    s.inDrive = true;
    return s;
  }
  for (DataPlace& place : installedPlaces(in))
    if (take(std::move(place))) return s;
  s.error = notFound(s.looked);
  return s;
}

DataSearchInputs dataSearchInputs(const std::optional<fs::path>& chosen, const fs::path& drive) {
  DataSearchInputs in;
  in.chosen = chosen;
  in.drive = drive;
  // getenv gives null for an unset variable, which must not reach a std::string. A variable set to
  // nothing ends up the same as an unset one.
  if (const char* env = std::getenv("VORKEL_DATA_FILE")) in.environment = env;
  if (const char* dirs = std::getenv("XDG_DATA_DIRS")) in.xdgDataDirs = dirs;
  std::error_code ec;
  // The link is read because the search goes by the program's real folder. If that fails, program
  // stays empty and the two places derived from it are left out.
  in.program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) in.program.clear();
  return in;
}

void useDataFile(const DataSearch& search, machine::MachineConfig& machine) {
  if (!search.found || search.inDrive) return;
  machine.chosenFiles[kDosName] = search.found->file;
}

}  // namespace vorkel::tools
