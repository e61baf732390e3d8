// The command-line layer of vorkel, vorkel-play and vorkel-data: one way to
// declare options, read their values (decimal, range-checked), print the
// help and the version, report a usage error, and take defaults from a
// config file. Parsing itself is CLI11's; the values are read here, so a
// value means the same on the command line and in a config file.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorkel::cli {

// The version of the project, from CMake's project(... VERSION ...).
inline constexpr const char* kVersion = VORKEL_VERSION;

// The longest duration any option takes, a day (an UltraSound's sound of a
// day is 13 GB of WAV).
inline constexpr double kLongestSeconds = 86400;

// A value an option does not take. what() completes "--name takes ...",
// e.g. "a whole number from 1 to 16".
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A usage error as a whole sentence (cross-option checks, config files).
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// How an option stores a value; throws Refused for one it does not take.
using Apply = std::function<void(const std::string& value)>;

// ---- value readers: decimal only, every value range-checked --------------

std::uint64_t readWholeNumber(std::string_view text, std::uint64_t min, std::uint64_t max);
double readSeconds(std::string_view text, double min, double max);

template <class T>
Apply wholeNumber(T& out, T min, T max) {
  return [&out, min, max](const std::string& v) { out = static_cast<T>(readWholeNumber(v, min, max)); };
}
template <class T>
Apply wholeNumber(std::optional<T>& out, T min, T max) {
  return [&out, min, max](const std::string& v) { out = static_cast<T>(readWholeNumber(v, min, max)); };
}
Apply seconds(std::optional<double>& out, double min, double max);
Apply text(std::string& out);
Apply text(std::optional<std::string>& out);
Apply path(std::filesystem::path& out);
Apply path(std::optional<std::filesystem::path>& out);

// One of a fixed set of words, e.g. --device sb|sbpro|gus|none.
template <class T>
Apply choice(T& out, std::vector<std::pair<std::string, T>> words) {
  return [&out, words = std::move(words)](const std::string& v) {
    std::string all;
    for (const auto& [word, value] : words) {
      if (word == v) {
        out = value;
        return;
      }
      all += (all.empty() ? "" : ", ") + word;
    }
    throw Refused("one of " + all);
  };
}

// ---- the config file --------------------------------------------------------

// $XDG_CONFIG_HOME/NAME/NAME.conf, else ~/.config/NAME/NAME.conf; empty
// when neither can be named.
std::filesystem::path userConfigFile(const std::string& name);

struct ConfigEntry {
  int line = 0;
  std::string key, value;
};
// `name = value` lines, `#` comments, an optional [section] header and no
// other section. Throws UsageError "FILE:LINE: what is wrong".
std::vector<ConfigEntry> parseConfig(std::string_view text, const std::string& file, const std::string& section);

// ---- the command line -------------------------------------------------------

// What parsing ends with: nullopt to go on, or the exit status and what to
// print on stdout and stderr.
struct Outcome {
  std::optional<int> exit;
  std::string out, err;
  std::string error;  // a usage error's sentence alone, without the program's name
};

// Text as the help prints it: words wrapped at the terminal's 79 columns.
std::string wrapText(const std::string& text);

// A usage error as every program ends with one: exit status 2, the sentence
// on stderr after the program's name, then (tryHelp) the way to the help.
Outcome usageError(const std::string& program, const std::string& message, bool tryHelp = true);

class CommandLine {
 public:
  // synopsis: what follows the program's name in the usage line, e.g.
  // "[options]" or "MODULE [options]".
  CommandLine(std::string program, std::string synopsis, std::string description);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // An option with a value: name "--scale", valueName "N".
  CommandLine& option(const std::string& name, const std::string& valueName, const std::string& help, Apply apply);
  // An option without a value.
  CommandLine& flag(const std::string& name, const std::string& help, std::function<void()> apply);
  // The option declared last may also be set in the config file.
  CommandLine& configurable();
  // Words that are not options, between min and max of them.
  CommandLine& operands(const std::string& name, std::vector<std::string>& out, std::size_t min, std::size_t max);
  // A check over several options, run after all values are in; throws
  // UsageError.
  CommandLine& check(std::function<void()> check);
  // What the usage line shows after the name.
  CommandLine& synopsis(const std::string& text);
  // Text at the end of the help.
  CommandLine& footer(const std::string& text);
  // A config file: --config FILE, else `defaultFile` if it exists; the help
  // names the default as `shown`.
  CommandLine& configFile(std::filesystem::path defaultFile, const std::string& shown);

  // A sub-command such as `build OUT [--seed N]`: it has options and
  // operands of its own; exactly one is chosen.
  CommandLine& command(const std::string& name, const std::string& synopsis, const std::string& help);
  // The chosen sub-command's name after parse().
  std::string chosen() const;

  // Parses and applies everything. nullopt: go on. Otherwise the exit
  // status, with what was asked for printed: 0 after --help (to stdout) or
  // --version, 2 after a usage error (one line and "try 'PROG --help'" on
  // stderr).
  std::optional<int> parse(int argc, const char* const* argv);
  // The same, printing nothing.
  Outcome run(int argc, const char* const* argv);

  std::string help() const;
  // The long options, without their dashes, that a config file may not
  // set, in the order they were declared (--help, --version and --config
  // aside).
  std::vector<std::string> unconfigurable() const;

 private:
  struct Node;
  CommandLine(std::string program, std::unique_ptr<Node> node);
  Outcome apply(const std::string& configFile);
  std::string program_;
  std::unique_ptr<Node> node_;
};

}  // namespace vorkel::cli
