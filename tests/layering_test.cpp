// The layers keep to their places: SDL only in host/, the program only on
// the platform, the machine knowing nothing of the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> includesIn(const std::string& folder) {
  std::vector<std::string> found;
  const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(VORKEL_SOURCE_DIR) / folder)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension();
    if (ext != ".h" && ext != ".cpp") continue;
    std::ifstream in(entry.path());
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
      if (std::regex_search(line, m, include)) found.push_back(entry.path().filename().string() + ": " + m[1].str());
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

TEST(Layering, PortMapsHoldConstantsOnly) {
  const std::regex allowed(R"(^\s*($|//|#pragma once|#include <cstdint>|namespace |}|constexpr std::uint(8|16)_t k?[A-Za-z0-9_]+ = 0x[0-9A-F]+;))");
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
      if (isPortFacts(header)) continue;
      EXPECT_FALSE(startsWithAny(header, rule.forbidden)) << rule.folder << "/" << line;
    }
  }
}

TEST(Layering, SdlLivesInHostOnly) {
  for (const std::string& folder : std::vector<std::string>{"app", "resources", "timeline", "fx", "player", "sound", "machine", "platform", "tools"}) {
    for (const std::string& line : includesIn(folder)) {
      EXPECT_EQ(line.find("SDL"), std::string::npos) << folder << "/" << line;
    }
  }
}

}  // namespace
