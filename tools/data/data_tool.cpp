/*
 * Runs the vorkel-data program: it declares the sub-commands, parses the arguments and calls the
 * chosen command. The kCommands table drives both the declaring and the dispatch, and parsing
 * fills one DataArgs that the chosen command then reads. The commands return the exit status;
 * those that need a data file read it whole first, and unpack, icon and check share one fault
 * report. That report is cut to a screenful by faultReport, which prefers faults of different
 * kinds over repeats of one kind.
 */
#include "tools/data/data_tool.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/io/files.h"
#include "resources/resources.h"
#include "tools/cli/command_line.h"
#include "tools/data/content.h"
#include "tools/data/data_file.h"
#include "tools/data/icon.h"
#include "tools/data/pack.h"
#include "tools/data/remap.h"
#include "tools/s3m/s3m_check.h"

namespace vorkel::data {
namespace {

// Usage errors end with status 2, which comes from the command-line layer.
constexpr int kExitOk = 0, kExitFailed = 1;
// check gives its report the whole screen. unpack and icon ask for one line less, 24, to keep room
// for their closing sentence.
constexpr std::size_t kScreenLines = 25;

// Returns the status, so that a command can print its message and leave in one statement.
int fail(const std::string& message) {
  std::fprintf(stderr, "vorkel-data: %s\n", message.c_str());
  return kExitFailed;
}

// Sets error only when it returns nullopt. A file larger than kMaxDataFileBytes is not read as a
// data file.
std::optional<std::vector<std::uint8_t>> readWhole(const std::string& path, std::string& error) {
  host::InputFile in = host::readInputFile(path, kMaxDataFileBytes);
  if (!in.error.empty()) {
    error = in.error;
    return std::nullopt;
  }
  // Returning a member does not move by itself, and without std::move the whole file would be
  // copied.
  return std::move(in.bytes);
}

int writeDataFile(const std::string& out, const std::vector<std::uint8_t>& file) {
  // Under a temporary name until it is whole, then renamed over OUT.
  host::OutputFile f;
  if (auto error = f.open(out); !error.empty()) return fail(error);
  f.write(file);
  if (auto error = f.commit(); !error.empty()) return fail(error);
  return kExitOk;
}

int build(const std::string& out, std::uint64_t seed) { return writeDataFile(out, buildDataFile(seed)); }

// Faults stop the command before any folder or file is made, and they are all printed, without the
// screen limit. Notes are printed too but do not stop it.
int pack(const std::string& dir, const std::string& out) {
  const PackResult packed = packDataFile(dir);
  for (const std::string& f : packed.faults) std::fprintf(stderr, "vorkel-data: %s\n", f.c_str());
  if (!packed.faults.empty()) return kExitFailed;
  for (const std::string& n : packed.notes) std::fprintf(stderr, "vorkel-data: %s\n", n.c_str());
  // OUT's folder is made as unpack makes its folder: the remix's `pack mine/
  // mydrive/vorkel.dll` needs no mkdir first.
  const std::filesystem::path folder = std::filesystem::path(out).parent_path();
  std::error_code ec;
  // A bare file name such as vorkel.dll has an empty parent path and needs no folder; ec then
  // stays clear for the test below.
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  if (ec) return fail("cannot create " + folder.string() + ": " + ec.message());
  return writeDataFile(out, packed.file);
}

// The check's faults, each line naming the file; empty when it is sound.
std::vector<std::string> checkReport(const std::string& in, std::span<const std::uint8_t> file, std::size_t room) {
  // The file's name is put in front only after the report is shortened: kindOf drops what stands
  // before the first colon, which has to be the resource's name.
  std::vector<std::string> lines = faultReport(checkDataFile(file), room);
  for (std::string& line : lines) line = in + ": " + line;
  return lines;
}

int unpack(const std::string& in, const std::string& dir, bool force) {
  std::string error;
  const auto file = readWhole(in, error);
  if (!file) return fail(error);
  // With --force the check is not run at all; unpackDataFile still turns down a file that ends
  // before the module.
  if (!force) {
    const std::vector<std::string> faults = checkReport(in, *file, kScreenLines - 1);
    if (!faults.empty()) {
      for (const std::string& f : faults) std::fprintf(stderr, "vorkel-data: %s\n", f.c_str());
      return fail(in + ": not unpacked, as it fails the check; --force unpacks it all the same");
    }
  }
  error = unpackDataFile(*file, dir);
  if (!error.empty()) return fail(in + ": " + error);
  // The names go to stdout only once every file has been written.
  for (const std::string& name : unpackedFileNames()) std::printf("%s\n", (std::filesystem::path(dir) / name).c_str());
  return kExitOk;
}

// Colours replaced by their nearest are reported but are not a failure: the exit status is still
// 0.
int remap(const std::string& edited, const std::string& original, const std::string& out) {
  const RemapResult r = remapPicture(edited, original, out);
  if (!r.error.empty()) return fail(r.error);
  std::printf("%s: %zu pixels differ from %s, %zu of them in colours its palette lacks, given the nearest\n",
              out.c_str(), r.changed, original.c_str(), r.nearest);
  return kExitOk;
}

// A data file that fails the check gives no icon: its picture may be
// anything.
int icon(const std::string& in, const std::string& out, int size) {
  std::string error;
  const auto file = readWhole(in, error);
  if (!file) return fail(error);
  const std::vector<std::string> faults = checkReport(in, *file, kScreenLines - 1);
  if (!faults.empty()) {
    for (const std::string& f : faults) std::fprintf(stderr, "vorkel-data: %s\n", f.c_str());
    return fail(in + ": no icon drawn, as it fails the check");
  }
  // By here the file has passed the check, so its length and picture headers match the layout.
  error = writeIcon(*file, size, out);
  return error.empty() ? kExitOk : fail(error);
}

int check(const std::string& in) {
  std::string error;
  const auto file = readWhole(in, error);
  if (!file) return fail(error);
  const std::vector<std::string> faults = checkReport(in, *file, kScreenLines);
  // The faults are this command's result, so they go to stdout; unpack and icon print theirs to
  // stderr.
  for (const std::string& f : faults) std::printf("%s\n", f.c_str());
  if (!faults.empty()) return kExitFailed;
  s3m::S3mSummary s;
  // Runs the module check a second time, now to fill the summary. Its faults are not looked at, as
  // checkReport has just found none, and the offset is inside the file because a shorter one would
  // have been reported.
  s3m::checkS3m(std::span(*file).subspan(resources::kModuleOffset), &s);
  std::printf("%s: ok, %zu bytes; module \"%s\": %d channels, %d orders, %d patterns, %d instruments\n", in.c_str(),
              file->size(), s.title.c_str(), s.channelCount, s.orderCount, s.patternCount, s.instrumentCount);
  return kExitOk;
}

// What a fault is apart from the resource and its numbers: "pattern #: row
// # runs past the end of the image", "signature is not \"RIX#\"".
std::string kindOf(const std::string& fault) {
  // Works on whole runs of letters and digits: a run with a digit anywhere in it becomes one "#".
  // So "PictureA: header says 64x480, the layout needs 320x200" becomes "header says #, the layout
  // needs #", the same as for PictureB with other sizes.
  std::string kind;
  const std::size_t colon = fault.find(": ");
  std::size_t i = colon == std::string::npos ? 0 : colon + 2;
  while (i < fault.size()) {
    std::size_t end = i;
    bool digit = false;
    // The cast is needed because isalnum and isdigit are undefined for negative char values, which
    // bytes above 127 can be.
    while (end < fault.size() && std::isalnum(static_cast<unsigned char>(fault[end]))) {
      digit = digit || std::isdigit(static_cast<unsigned char>(fault[end]));
      ++end;
    }
    // An empty run means a space or punctuation mark, which is copied as it is. Either way i moves
    // forward, so the loop ends.
    if (end == i) {
      kind += fault[i++];
      continue;
    }
    kind += digit ? std::string("#") : fault.substr(i, end - i);
    i = end;
  }
  return kind;
}

// What the command line gives a sub-command.
struct DataArgs {
  // One vector serves all the sub-commands, as only the chosen one puts its words here.
  std::vector<std::string> operands;
  std::uint64_t seed = kDefaultSeed;
  bool force = false;
  int iconSize = 256;
};

// The sub-commands. A new one is one line here; its options, if it has
// any, go into defineCommandOptions.
struct Command {
  const char* name;
  const char* operands;  // their names, as the usage shows them
  std::size_t count;     // how many
  const char* help;
  // May index operands up to count - 1 without a test, since count is declared as both the least
  // and the most the command takes.
  int (*run)(const DataArgs&);
};
// The lambdas capture nothing, which lets them convert to plain function pointers. An entry's
// operand indices must stay below its count.
constexpr Command kCommands[] = {
    {"build", "OUT", 1, "makes the data file OUT from code",
     [](const DataArgs& a) { return build(a.operands[0], a.seed); }},
    {"unpack", "FILE DIR", 2,
     "writes every resource of FILE into DIR: the pictures as PNG files, the module as Module.s3m; a file that "
     "fails the check is not unpacked without --force",
     [](const DataArgs& a) { return unpack(a.operands[0], a.operands[1], a.force); }},
    {"pack", "DIR OUT", 2, "packs the files of DIR (as unpack writes them) into the data file OUT, every rule checked",
     [](const DataArgs& a) { return pack(a.operands[0], a.operands[1]); }},
    {"remap", "EDITED ORIGINAL OUT", 3,
     "maps EDITED, a picture edited from the indexed picture ORIGINAL and saved as RGB or with a palette of its "
     "own, back onto ORIGINAL's palette (each pixel to its colour's index, or the nearest) and writes it to OUT as "
     "an indexed PNG, as pack needs it; OUT may be ORIGINAL",
     [](const DataArgs& a) { return remap(a.operands[0], a.operands[1], a.operands[2]); }},
    {"icon", "FILE OUT", 2, "draws the program's icon from FILE's ringed planet into the PNG file OUT",
     [](const DataArgs& a) { return icon(a.operands[0], a.operands[1], a.iconSize); }},
    {"check", "FILE", 1, "checks FILE's layout, pictures, palettes and module; exit status 1 when it finds a fault",
     [](const DataArgs& a) { return check(a.operands[0]); }},
};

// Returns the options as the usage line shows them, with a leading space so they can follow the
// operand names, or nothing for a command without options. The declared options keep references
// into a, so it must outlive parsing.
std::string defineCommandOptions(const std::string& name, cli::CommandLine& c, DataArgs& a) {
  if (name == "build") {
    c.option("--seed", "N",
             "the seed of the pictures' noise, a whole number (default: " + std::to_string(kDefaultSeed) + ")",
             cli::wholeNumber(a.seed, std::uint64_t{0}, ~std::uint64_t{0}));
    return " [--seed N]";
  }
  if (name == "icon") {
    // The default in the help text is written out by hand and has to change together with
    // DataArgs::iconSize.
    c.option("--size", "N",
             "width and height in pixels, " + std::to_string(kSmallestIcon) + " to " + std::to_string(kLargestIcon) +
                 " (default: 256)",
             cli::wholeNumber(a.iconSize, kSmallestIcon, kLargestIcon));
    return " [--size N]";
  }
  if (name == "unpack") {
    c.flag("--force", "unpack a file that fails the check", [&a] { a.force = true; });
    return " [--force]";
  }
  return "";
}

}  // namespace

// Gives the faults unchanged when they fit, otherwise lines - 1 of them and a closing count. lines
// must be at least 1, as one is set aside for that count. With faults of kinds A, A, A, B, C and 4
// lines, it shows the first A, then B and C, then "2 more faults not shown (5 in all, of 3
// kinds)".
std::vector<std::string> faultReport(std::span<const std::string> faults, std::size_t lines) {
  if (faults.size() <= lines) return {faults.begin(), faults.end()};
  // The kinds in the order they first appear, each with its faults.
  std::vector<std::string> kinds;
  // Runs parallel to kinds: members[k] holds the indices of the faults of kinds[k], in ascending
  // order.
  std::vector<std::vector<std::size_t>> members;
  for (std::size_t i = 0; i < faults.size(); ++i) {
    const std::string kind = kindOf(faults[i]);
    const auto at = std::find(kinds.begin(), kinds.end(), kind);
    if (at == kinds.end()) {
      kinds.push_back(kind);
      members.push_back({i});
    } else {
      members[static_cast<std::size_t>(at - kinds.begin())].push_back(i);
    }
  }
  // The first of each kind, then the second of each, while there is room.
  std::vector<bool> shown(faults.size(), false);
  std::size_t room = lines - 1, taken = 0;
  // Each round takes the next fault of every kind that still has one. A kind with hundreds of
  // faults therefore cannot push out a kind with a single one.
  for (std::size_t round = 0; room > 0; ++round) {
    bool any = false;
    for (const auto& m : members) {
      if (round >= m.size() || room == 0) continue;
      shown[m[round]] = true;
      --room;
      ++taken;
      any = true;
    }
    if (!any) break;
  }
  std::vector<std::string> report;
  // Walks the faults in their given order, so the report keeps that order and not the order in
  // which the rounds picked them.
  for (std::size_t i = 0; i < faults.size(); ++i)
    if (shown[i]) report.push_back(faults[i]);
  // At least two faults are left out here: there are more than lines of them and only lines - 1
  // were taken. The plural therefore fits.
  report.push_back(std::to_string(faults.size() - taken) + " more faults not shown (" + std::to_string(faults.size()) +
                   " in all, of " + std::to_string(kinds.size()) + " kinds)");
  return report;
}

int runDataTool(int argc, char** argv) {
  cli::CommandLine c("vorkel-data", "COMMAND ...",
                     "Builds the data file vorkel.dll from code, checks a file's layout, unpacks\n"
                     "any data file into PNG pictures and an S3M module, packs such a folder back\n"
                     "into a data file, maps an edited picture back onto its palette, and draws\n"
                     "the program's icon.");
  // Must live until the command has run: the options and operands store straight into it while
  // parsing.
  DataArgs args;
  for (const Command& command : kCommands) {
    cli::CommandLine& sub = c.command(command.name, command.operands, command.help);
    sub.operands(command.operands, args.operands, command.count, command.count);
    // Replaces the synopsis given to command() above, since the option text is known only once the
    // options are declared. build, for example, ends up with "OUT [--seed N]".
    sub.synopsis(std::string(command.operands) + defineCommandOptions(command.name, sub, args));
  }
  // A value means the program is done, with 0 after help or version and 2 after a usage error;
  // what there was to say is already printed.
  if (const auto exit = c.parse(argc, argv)) return *exit;
  // The names compared are the ones declared from this same table, so the chosen command is found
  // here.
  for (const Command& command : kCommands)
    if (c.chosen() == command.name) return command.run(args);
  return kExitFailed;
}

}  // namespace vorkel::data
