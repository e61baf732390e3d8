// The layers keep to their places: SDL only in host/window/, the program
// only on the platform, the machine knowing nothing of the program, and
// every file written through host/io/files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The sources of a folder: all of its tree, or for "host" the files at its
// top only (host/ is in rooms, host/io, host/live, ..., each a folder with
// rules of its own).
std::vector<fs::path> sourcesOf(const std::string& folder) {
  std::vector<fs::path> found;
  const fs::path dir = fs::path(VORKEL_SOURCE_DIR) / folder;
  auto take = [&](const fs::directory_entry& entry) {
    const auto ext = entry.path().extension();
    if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp")) found.push_back(entry.path());
  };
  if (folder == "host") {
    for (const auto& entry : fs::directory_iterator(dir)) take(entry);
  } else {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) take(entry);
  }
  return found;
}

std::vector<std::string> includesIn(const std::string& folder) {
  std::vector<std::string> found;
  const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
  for (const fs::path& file : sourcesOf(folder)) {
    std::ifstream in(file);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
      if (std::regex_search(line, m, include)) found.push_back(file.filename().string() + ": " + m[1].str());
    }
  }
  return found;
}

bool startsWithAny(const std::string& header, const std::vector<std::string>& prefixes) {
  for (const auto& p : prefixes)
    if (header.rfind(p, 0) == 0) return true;
  return false;
}

// The port maps of the PC and its cards: constants only, shared by the
// machine that answers the ports and the program that drives them.
const std::vector<std::string> kPortFacts = {"machine/pc_ports.h", "machine/gf1_ports.h"};

bool isPortFacts(const std::string& header) {
  for (const auto& h : kPortFacts)
    if (header == h) return true;
  return false;
}

// How wide the vector loops may be is the host CPU's matter, not the PC's:
// the machine's loops and the program's take it, and its one cap, from the
// same header.
bool isLoopWidth(const std::string& header) { return header == "machine/loop_width.h"; }

TEST(Layering, PortMapsHoldConstantsOnly) {
  const std::regex allowed(
      R"(^\s*($|//|#pragma once|#include <cstdint>|namespace |}|constexpr std::uint(8|16)_t k?[A-Za-z0-9_]+ = 0x[0-9A-F]+;))");
  for (const auto& header : kPortFacts) {
    std::ifstream in(fs::path(VORKEL_SOURCE_DIR) / header);
    ASSERT_TRUE(in) << header;
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
      ++lineNumber;
      EXPECT_TRUE(std::regex_search(line, allowed)) << header << ":" << lineNumber << ": " << line;
    }
  }
}

TEST(Layering, EachFolderIncludesOnlyWhatLiesBelowIt) {
  const std::vector<std::string> program = {"app/", "resources/", "timeline/", "fx/", "player/", "sound/"};
  struct Rule {
    std::string folder;
    std::vector<std::string> forbidden;
  };
  std::vector<std::string> forProgram = {"machine/", "host/", "tools/", "SDL"};
  std::vector<std::string> forMachine = {"host/", "tools/", "platform/", "SDL"};
  forMachine.insert(forMachine.end(), program.begin(), program.end());
  std::vector<std::string> forPlatform = {"host/", "tools/", "SDL"};
  forPlatform.insert(forPlatform.end(), program.begin(), program.end());
  std::vector<Rule> rules = {{"machine", forMachine}, {"platform", forPlatform}};
  for (const auto& p : program) rules.push_back({p.substr(0, p.size() - 1), forProgram});
  for (const Rule& rule : rules) {
    for (const std::string& line : includesIn(rule.folder)) {
      const std::string header = line.substr(line.find(": ") + 2);
      if (isPortFacts(header) || isLoopWidth(header)) continue;
      EXPECT_FALSE(startsWithAny(header, rule.forbidden)) << rule.folder << "/" << line;
    }
  }
}

// Each source folder's README says, on its "May include:" line, which other
// folders (or single headers) its files may include; the list is the
// folder's place in the layers. Everything crossing folders is checked
// against it, so a new upward include fails here.
struct Crossing {
  std::string file;    // relative to the source tree
  std::string header;  // as written in the #include
};

const std::vector<std::string> kSourceFolders = {"app",         "timeline",  "fx",        "player",
                                                 "sound",       "resources", "platform",  "machine",
                                                 "host",        "host/io",   "host/live", "host/record",
                                                 "host/window", "host/web",  "tools",     "fuzz"};

// The folder a header belongs to: "host/live" for host/live/osd.h, "host"
// for host/frame_pixels.h, "machine" for machine/pc.h.
std::string folderOf(const std::string& header) {
  const auto slash = header.find('/');
  if (slash == std::string::npos) return "";
  std::string first = header.substr(0, slash);
  const auto second = header.find('/', slash + 1);
  if (first == "host" && second != std::string::npos) return header.substr(0, second);
  return first;
}

TEST(Layering, EveryRoomOfHostHasItsRules) {
  for (const auto& entry : fs::directory_iterator(fs::path(VORKEL_SOURCE_DIR) / "host")) {
    if (!entry.is_directory()) continue;
    const std::string room = "host/" + entry.path().filename().string();
    EXPECT_NE(std::find(kSourceFolders.begin(), kSourceFolders.end(), room), kSourceFolders.end())
        << room << " is not among the source folders, so nothing checks what it includes";
  }
}

TEST(Layering, SdlLivesInTheWindowRoomOnly) {
  for (const std::string& folder : kSourceFolders) {
    if (folder == "host/window") continue;
    for (const std::string& line : includesIn(folder)) {
      EXPECT_EQ(line.find("SDL"), std::string::npos) << folder << "/" << line;
    }
  }
}

// Known cycles, each a named exception to go when its cycle is broken. A
// listed include that no longer exists fails too, so the list only shrinks.
// Every cycle found so far is broken; keep it empty.
const std::vector<Crossing> kKnownCycles = {};

std::vector<Crossing> crossingsOf(const std::string& folder) {
  std::vector<Crossing> found;
  const std::regex include(R"re(^\s*#\s*include\s*"([a-z]+/[^"]+)")re");
  const fs::path root(VORKEL_SOURCE_DIR);
  for (const fs::path& file : sourcesOf(folder)) {
    std::ifstream in(file);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
      if (!std::regex_search(line, m, include)) continue;
      const std::string target = folderOf(m[1].str());
      if (target == folder || std::find(kSourceFolders.begin(), kSourceFolders.end(), target) == kSourceFolders.end())
        continue;
      found.push_back({fs::relative(file, root).generic_string(), m[1].str()});
    }
  }
  return found;
}

// The entries of the README's "May include:" line: "fx/" for a folder,
// "machine/pc_ports.h" for one header, "nothing" for none.
std::vector<std::string> mayInclude(const std::string& folder, bool& found) {
  std::ifstream in(fs::path(VORKEL_SOURCE_DIR) / folder / "README.md");
  std::string line;
  const std::string tag = "May include:";
  found = false;
  while (std::getline(in, line)) {
    if (line.rfind(tag, 0) != 0) continue;
    found = true;
    std::vector<std::string> entries;
    std::stringstream rest(line.substr(tag.size()));
    std::string entry;
    while (std::getline(rest, entry, ',')) {
      entry.erase(0, entry.find_first_not_of(" `"));
      entry.erase(entry.find_last_not_of(" `.") + 1);
      if (!entry.empty() && entry != "nothing") entries.push_back(entry);
    }
    return entries;
  }
  return {};
}

bool allowedBy(const std::vector<std::string>& entries, const std::string& header) {
  for (const auto& e : entries) {
    if (e.back() == '/' ? header.rfind(e, 0) == 0 : header == e) return true;
  }
  return false;
}

bool isKnownCycle(const Crossing& c) {
  for (const auto& k : kKnownCycles)
    if (k.file == c.file && k.header == c.header) return true;
  return false;
}

TEST(Layering, EachFolderIncludesOnlyWhatItsReadmeAllows) {
  std::vector<Crossing> cyclesSeen;
  for (const auto& folder : kSourceFolders) {
    bool found = false;
    const auto entries = mayInclude(folder, found);
    EXPECT_TRUE(found) << folder << "/README.md has no \"May include:\" line";
    for (const Crossing& c : crossingsOf(folder)) {
      if (allowedBy(entries, c.header)) continue;
      if (isKnownCycle(c)) {
        cyclesSeen.push_back(c);
        continue;
      }
      ADD_FAILURE() << c.file << " includes " << c.header << ", which " << folder
                    << "/README.md does not allow (an upward include)";
    }
  }
  for (const auto& k : kKnownCycles) {
    const bool seen = std::any_of(cyclesSeen.begin(), cyclesSeen.end(),
                                  [&](const Crossing& c) { return c.file == k.file && c.header == k.header; });
    EXPECT_TRUE(seen) << k.file << ": " << k.header << " is gone: take it off the known cycles";
  }
}

// A source's text with its comments blanked out (line ends kept, so that
// positions keep their line numbers), and its string literals kept.
std::string withoutComments(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream whole;
  whole << in.rdbuf();
  std::string text = whole.str();
  enum { kCode, kString, kLineComment, kBlockComment } state = kCode;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i], next = i + 1 < text.size() ? text[i + 1] : '\0';
    switch (state) {
      case kCode:
        if (c == '"' && (i == 0 || text[i - 1] != '\'')) state = kString;
        if (c == '/' && next == '/') state = kLineComment;
        if (c == '/' && next == '*') state = kBlockComment;
        break;
      case kString:
        if (c == '\\') {
          ++i;  // an escaped character, a quote among them
        } else if (c == '"' || c == '\n') {
          state = kCode;
        }
        break;
      case kLineComment:
        if (c == '\n') state = kCode;
        break;
      case kBlockComment:
        if (c == '*' && next == '/') {
          text[i] = text[i + 1] = ' ';
          ++i;
          state = kCode;
        }
        break;
    }
    if ((state == kLineComment || state == kBlockComment) && text[i] != '\n') text[i] = ' ';
  }
  return text;
}

// Every file the programs write is made by host/io/files (a fresh temporary
// name, created exclusively, renamed over its name when whole), so no
// other source opens a file for writing, renames one or makes one by
// other means. Opening /dev/null to silence a descriptor writes no file.
struct Allowed {
  std::string file;  // relative to the source tree
  std::string why;
};
const std::vector<Allowed> kWritesAllowed = {
    {"host/io/files.cpp", "the writer itself"},
    // DOS refuses to open a read-only file for writing, as a real DOS
    // does; the PC's DOS has no write service, so nothing is written.
    {"machine/dos.cpp", "a DOS handle opened for writing, never written through"},
};

TEST(Layering, OnlyHostFilesWritesOrRenamesFiles) {
  const std::vector<std::string> folders = {"app",      "timeline", "fx",   "player", "sound",   "resources",
                                            "platform", "machine",  "host", "tools",  "examples"};
  const std::regex writes(
      R"re(\bo?fstream\s*[\w({]|\b(fopen|freopen|fdopen|popen)\s*\([^;]*"[rbxe]*[wa+][rwabxe+]*"|)re"
      R"re((\bopen(at)?|addopen)\s*\([^;]*O_(WRONLY|RDWR|CREAT|TRUNC|APPEND)|\bcreat\s*\(|\brename(at2?)?\s*\(|)re"
      R"re(\b(copy_file|resize_file|mkstemps?|mkostemps?|tmpfile|truncate|ftruncate|link|symlink)\s*\(|)re"
      R"re(\bfs::copy\s*\(|\bstd::filesystem::copy\s*\()re");
  const std::regex devNull(R"re(open\s*\(\s*"/dev/null")re");
  const fs::path root(VORKEL_SOURCE_DIR);
  std::set<std::string> allowedSeen;
  for (const std::string& folder : folders) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      const std::string file = fs::relative(entry.path(), root).generic_string();
      const bool allowed = std::any_of(kWritesAllowed.begin(), kWritesAllowed.end(),
                                       [&](const Allowed& a) { return a.file == file; });
      const std::string text = withoutComments(entry.path());
      for (auto m = std::sregex_iterator(text.begin(), text.end(), writes); m != std::sregex_iterator(); ++m) {
        const std::string found = m->str();
        if (std::regex_search(found, devNull)) continue;
        if (allowed) {
          allowedSeen.insert(file);
          continue;
        }
        const auto line = 1 + std::count(text.begin(), text.begin() + m->position(), '\n');
        ADD_FAILURE() << file << ":" << line << " writes or renames a file itself; use host/io/files.h: " << found;
      }
    }
  }
  for (const Allowed& a : kWritesAllowed)
    EXPECT_TRUE(allowedSeen.count(a.file)) << a.file << " writes nothing any more: take it off the list";
}

}  // namespace
