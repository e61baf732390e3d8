/*
 * Turns a command line and an optional config file into values in variables that the caller owns.
 * Options, flags, operands and commands are declared first; an option or flag pairs a CLI11 option
 * with an Apply callback in its Node's entries. A run lets CLI11 split the words, answers --help
 * or --version, picks the config file, then applies the file's values before the command line's,
 * so that the latter win. A callback refuses a value by throwing Refused, which applyValue words
 * as a UsageError; the caller gets it as an Outcome holding the exit status and the text to print.
 */
#include "tools/cli/command_line.h"

#include <sys/stat.h>
#include <CLI/CLI.hpp>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <system_error>

#include "host/io/files.h"

namespace vorkel::cli {

namespace {

constexpr std::size_t kHelpColumn = 23;  // where the text of an option begins
constexpr std::size_t kHelpWidth = 79;
// 1,048,576 bytes; a file of exactly this size is still read.
constexpr std::uintmax_t kMaxConfigBytes = 1u << 20;
constexpr int kExitUsage = 2;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// %g keeps the bounds in messages short: 0.5 stays "0.5" and 3600 stays "3600", where
// std::to_string would add six decimals.
std::string numberText(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// "  --scale N" and its text, wrapped into the help's columns.
std::string helpEntry(const std::string& lead, const std::string& text, std::size_t textColumn = kHelpColumn) {
  std::string out = "  " + lead;
  // At least one space must stand between lead and text. With column 23, a lead of 20 characters
  // makes 22 with its indent and fits; one of 21 gets a line to itself.
  if (!lead.empty() && out.size() + 1 > textColumn) {
    out += "\n" + std::string(textColumn, ' ');
  } else {
    // This cuts as well as pads: with textColumn 0 it removes the two-space indent, which is how
    // wrapText gets text flush with the margin.
    out.resize(textColumn, ' ');
  }
  std::size_t column = textColumn;
  bool lineStart = true;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t space = text.find(' ', at);
    const std::string word = text.substr(at, space == std::string::npos ? std::string::npos : space - at);
    at = space == std::string::npos ? text.size() : space + 1;
    // Two spaces in a row give an empty word; skipping it makes runs of spaces count as one.
    if (word.empty()) continue;
    // The 1 is the space before the word: at column 70 a word of 8 ends at 79 and stays, one of 9
    // wraps. A word too long for a whole line is put on its own line unbroken, as lineStart then
    // holds.
    if (!lineStart && column + 1 + word.size() > kHelpWidth) {
      out += "\n" + std::string(textColumn, ' ');
      column = textColumn;
      lineStart = true;
    }
    if (!lineStart) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineStart = false;
  }
  return out + "\n";
}

// The carriage return is in the set so that lines of a file with CRLF endings, split at the
// newline, lose it here. Text of nothing but white space gives "".
std::string trim(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return "";
  const std::size_t last = s.find_last_not_of(" \t\r");
  return std::string(s.substr(first, last - first + 1));
}

// The match is exact and case counts, so "True" gives nullopt; the callers then word their own
// refusal.
std::optional<bool> readTruth(const std::string& v) {
  for (const char* yes : {"true", "yes", "on", "1"})
    if (v == yes) return true;
  for (const char* no : {"false", "no", "off", "0"})
    if (v == no) return false;
  return std::nullopt;
}

// CLI11's "The following argument was not expected: --bogus": the first
// word it names.
std::string firstUnexpected(const std::string& message) {
  const std::size_t colon = message.find(": ");
  if (colon == std::string::npos) return "";
  const std::string rest = message.substr(colon + 2);
  return rest.substr(0, rest.find(' '));
}

}  // namespace

// ---- values -----------------------------------------------------------------

std::uint64_t readWholeNumber(std::string_view text, std::uint64_t min, std::uint64_t max) {
  std::uint64_t v = 0;
  const char* end = text.data() + text.size();
  // from_chars skips no white space and takes no plus sign, and for an unsigned type no minus
  // either. A tail as in "12k" leaves stop short of end, and a number too large for 64 bits sets
  // ec, so both are refused below.
  const auto [stop, ec] = std::from_chars(text.data(), end, v, 10);
  if (text.empty() || ec != std::errc() || stop != end || v < min || v > max)
    throw Refused("a whole number from " + std::to_string(min) + " to " + std::to_string(max));
  return v;
}

double readSeconds(std::string_view text, double min, double max) {
  double v = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, v, std::chars_format::general);
  // from_chars also reads "nan" and "inf". A NaN compares false with both bounds and would pass
  // them, so isfinite has to catch it.
  if (text.empty() || ec != std::errc() || stop != end || !std::isfinite(v) || v < min || v > max)
    throw Refused("a number of seconds from " + numberText(min) + " to " + numberText(max));
  return v;
}

// The callback keeps a reference, so out must outlive the parse. readSeconds throws before the
// assignment, so a refused value leaves out as it was.
Apply seconds(std::optional<double>& out, double min, double max) {
  return [&out, min, max](const std::string& v) { out = readSeconds(v, min, max); };
}
// An empty value is accepted here, unlike in the overload for an optional string, which refuses
// it.
Apply text(std::string& out) {
  return [&out](const std::string& v) { out = v; };
}
Apply text(std::optional<std::string>& out) {
  return [&out](const std::string& v) {
    if (v.empty()) throw Refused("a name");
    out = v;
  };
}
Apply path(std::filesystem::path& out) {
  return [&out](const std::string& v) {
    if (v.empty()) throw Refused("a name");
    out = v;
  };
}
Apply path(std::optional<std::filesystem::path>& out) {
  return [&out](const std::string& v) {
    if (v.empty()) throw Refused("a name");
    out = v;
  };
}

// ---- the config file --------------------------------------------------------

std::filesystem::path userConfigFile(const std::string& name) {
  const std::filesystem::path file = std::filesystem::path(name) / (name + ".conf");
  // A relative XDG_CONFIG_HOME is to be ignored, as the base directory rules say.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg / file;
  // For the name "demo" and a HOME of /home/u this gives /home/u/.config/demo/demo.conf. With
  // neither variable usable the path is empty, which chooseConfig takes as no config file.
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".config" / file;
  return {};
}

// Entries come back in file order with duplicates kept; applyConfig applies them in turn, so for a
// plain value the last one counts. The section header is optional: entries before it, or in a file
// without one, are read too.
std::vector<ConfigEntry> parseConfig(std::string_view text, const std::string& file, const std::string& section) {
  std::vector<ConfigEntry> entries;
  int number = 0;
  // A UTF-8 byte-order mark, as some editors write one, leads the text.
  std::size_t at = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  while (at < text.size()) {
    const std::size_t newline = text.find('\n', at);
    const std::string_view raw = text.substr(at,
                                             newline == std::string_view::npos ? std::string_view::npos : newline - at);
    at = newline == std::string_view::npos ? text.size() : newline + 1;
    // Counted before blank and comment lines are skipped, so that the number in a message is the
    // one an editor shows.
    ++number;
    const auto fault = [&](const std::string& what) {
      return UsageError(file + ":" + std::to_string(number) + ": " + what);
    };
    // Where a value is used as a name, a NUL would end it unseen.
    if (raw.find('\0') != std::string_view::npos) throw fault("holds a NUL byte, which no line of a config file may");
    const std::string line = trim(raw);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      if (line != "[" + section + "]") throw fault("unknown section " + line + "; only [" + section + "] is read");
      continue;
    }
    // The split is at the first equals sign, so a value may hold more of them: "a = b=c" gives the
    // key "a" and the value "b=c".
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) throw fault("'" + line + "' is not of the form name = value");
    ConfigEntry e{number, trim(std::string_view(line).substr(0, equals)),
                  trim(std::string_view(line).substr(equals + 1))};
    if (e.key.empty()) throw fault("a value without a name");
    // A comment may follow a value after white space.
    for (std::size_t hash = e.value.find('#'); hash != std::string::npos; hash = e.value.find('#', hash + 1)) {
      // A # inside a word belongs to the value: "x#1 # note" becomes "x#1". One that starts the
      // value leaves it empty.
      if (hash == 0 || e.value[hash - 1] == ' ' || e.value[hash - 1] == '\t') {
        e.value = trim(std::string_view(e.value).substr(0, hash));
        break;
      }
    }
    // Quotes come off after the trimming and the comment, so white space just inside them
    // survives, and a quoted value may have a comment after it. The size test keeps a lone quote
    // mark from counting as both ends.
    if (e.value.size() >= 2 && e.value.front() == '"' && e.value.back() == '"')
      e.value = e.value.substr(1, e.value.size() - 2);
    entries.push_back(std::move(e));
  }
  return entries;
}

// ---- the command line -------------------------------------------------------

std::string wrapText(const std::string& text) { return helpEntry("", text, 0); }

namespace {

// The link between CLI11's view of an option and what it does here: option finds the entry for a
// parsed word, key finds it for a config file name, and apply stores the value. CLI11 owns the
// option, so the pointer lasts as long as its app.
struct Entry {
  CLI::Option* option = nullptr;
  std::string key;    // "--scale"
  std::string names;  // "-h, --help"
  std::string valueName, help;
  Apply apply;  // flags get "true"
  bool isFlag = false, configurable = false;
};

struct Operands {
  std::string name;
  std::vector<std::string>* out = nullptr;
  // Bounds on how many operands are taken, both inclusive; applyOperands checks them.
  std::size_t min = 0, max = 0;
};

}  // namespace

struct CommandLine::Node {
  // Set for the top node alone. A command's App belongs to its parent App, so its node has just
  // the plain pointer in app.
  std::unique_ptr<CLI::App> ownedApp;
  CLI::App* app = nullptr;
  std::string name, synopsis, description, footer;
  std::vector<Entry> entries;
  std::optional<Operands> operands;
  // CLI11 writes here through a reference kept since operands(), so the Node must stay at its
  // address. The caller's vector is filled from it once the count has been checked.
  std::vector<std::string> operandValues;
  std::vector<std::function<void()>> checks;
  std::vector<std::unique_ptr<CommandLine>> commands;
  bool configFile = false;
  std::filesystem::path defaultConfig;
  std::optional<std::filesystem::path> givenConfig;
  bool help = false, version = false;

  Entry* find(const std::string& key) {
    for (Entry& e : entries)
      if (e.key == key) return &e;
    return nullptr;
  }
  Entry* find(const CLI::Option* o) {
    for (Entry& e : entries)
      if (e.option == o) return &e;
    return nullptr;
  }
  // The name is "" both when no command was given and when the program has none.
  std::string chosen() const {
    for (const auto& c : commands)
      if (c->node_->app->parsed()) return c->node_->name;
    return "";
  }

  // CLI11's parse; a refusal becomes the usage error to end with.
  std::optional<Outcome> parseWords(int argc, const char* const* argv, const std::string& program);
  // The config file to read ("" for none) and a note to print before
  // anything else; throws UsageError for a bad --config.
  struct ConfigChoice {
    std::string file, note;
  };
  ConfigChoice chooseConfig(const std::string& program);
  // The values of `file`, read for the program's section; throws UsageError.
  void applyConfig(const std::string& file, const std::string& program);
  // This node and the chosen command's, in the order they are applied;
  // throws UsageError when a command must be chosen and none was.
  std::vector<Node*> nodesToApply();
  // The options given on the command line, in their order, then the
  // operands; each throws UsageError.
  void applyGiven();
  void applyOperands();
};

CommandLine::CommandLine(std::string program, std::string synopsis, std::string description)
    : program_(std::move(program)), node_(std::make_unique<Node>()) {
  node_->ownedApp = std::make_unique<CLI::App>(description, program_);
  node_->app = node_->ownedApp.get();
  // Called without a name, this removes CLI11's built-in help flag. It would clash with the
  // -h,--help added below, and CLI11 would answer it by throwing from parse.
  node_->app->set_help_flag();
  node_->synopsis = std::move(synopsis);
  node_->description = std::move(description);
  // These two callbacks hold this, so the object must not change its address. run looks both flags
  // up without a null check and relies on their being added here; a command's node does not get
  // them.
  flag("-h,--help", "this text, then ends", [this] { node_->help = true; });
  flag("--version", "the version, then ends", [this] { node_->version = true; });
}

CommandLine::CommandLine(std::string program, std::unique_ptr<Node> node)
    : program_(std::move(program)), node_(std::move(node)) {}

// Defined here, where Node is complete, as unique_ptr needs the full type to delete it.
CommandLine::~CommandLine() = default;

CommandLine& CommandLine::option(const std::string& name, const std::string& valueName, const std::string& help,
                                 Apply apply) {
  CLI::Option* o = node_->app->add_option(name);
  // Repeats are kept instead of being refused by CLI11, so that applyGiven can apply each value in
  // turn.
  o->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // The key is what follows the last comma: "-s,--scale" gives "--scale". The long name must
  // therefore come last.
  const std::string key = name.substr(name.rfind(',') == std::string::npos ? 0 : name.rfind(',') + 1);
  node_->entries.push_back({o, key, name, valueName, help, std::move(apply), false, false});
  return *this;
}

CommandLine& CommandLine::flag(const std::string& name, const std::string& help, std::function<void()> apply) {
  CLI::Option* o = node_->app->add_flag(name);
  o->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  std::string names = name;
  const std::size_t comma = name.find(',');
  if (comma != std::string::npos) names.replace(comma, 1, ", ");
  const std::string key = name.substr(comma == std::string::npos ? 0 : comma + 1);
  // The text argument is dropped: whoever calls a flag's callback has already decided that the
  // flag is on.
  node_->entries.push_back(
      {o, key, names, "", help, [apply = std::move(apply)](const std::string&) { apply(); }, true, false});
  return *this;
}

// Marks the entry added last, so it must directly follow the option() or flag() it is meant for.
CommandLine& CommandLine::configurable() {
  node_->entries.back().configurable = true;
  return *this;
}

CommandLine& CommandLine::operands(const std::string& name, std::vector<std::string>& out, std::size_t min,
                                   std::size_t max) {
  node_->operands = Operands{name, &out, min, max};
  // A name without dashes makes this a positional argument for CLI11. The count is left to
  // applyOperands, which can name the missing operand.
  node_->app->add_option("operands", node_->operandValues);
  return *this;
}

// Checks run after their node's options and operands are applied, so they can compare final
// values; one refuses by throwing UsageError.
CommandLine& CommandLine::check(std::function<void()> check) {
  node_->checks.push_back(std::move(check));
  return *this;
}

CommandLine& CommandLine::synopsis(const std::string& text) {
  node_->synopsis = text;
  return *this;
}

CommandLine& CommandLine::footer(const std::string& text) {
  node_->footer = text;
  return *this;
}

CommandLine& CommandLine::configFile(std::filesystem::path defaultFile, const std::string& shown) {
  node_->configFile = true;
  node_->defaultConfig = std::move(defaultFile);
  // The entry added here is what chooseConfig looks up, without a null check, once configFile is
  // set. The text in shown is for the help alone.
  option("--config", "FILE", "read defaults from FILE (default: " + shown + ")", path(node_->givenConfig));
  return *this;
}

CommandLine& CommandLine::command(const std::string& name, const std::string& synopsis, const std::string& help) {
  auto child = std::make_unique<Node>();
  child->app = node_->app->add_subcommand(name, help);
  // Options the command does not know are passed up to the parent, so the program's own options
  // may also stand after the command's name.
  child->app->fallthrough();
  child->name = name;
  child->synopsis = synopsis;
  child->description = help;
  node_->commands.push_back(std::unique_ptr<CommandLine>(new CommandLine(program_, std::move(child))));
  // The reference stays good when more commands are added: the vector holds pointers, so its
  // growth does not move the objects.
  return *node_->commands.back();
}

std::string CommandLine::chosen() const { return node_->chosen(); }

std::string CommandLine::help() const {
  const Node& n = *node_;
  std::string out;
  // The usual "Usage:" and "  or:" lines, which help2man turns into the man
  // page's synopsis.
  if (n.commands.empty()) {
    out = "Usage: " + program_ + " " + n.synopsis + "\n";
  } else {
    for (std::size_t i = 0; i < n.commands.size(); ++i) {
      const Node& c = *n.commands[i]->node_;
      out += (i == 0 ? "Usage: " : "  or:  ") + program_ + " " + c.name + " " + c.synopsis + "\n";
    }
  }
  out += n.description + "\n";
  // --help and --version last, as the least interesting.
  auto entries = [&out](const Node& node) {
    // Two passes over the same entries: the first prints those other than --help and --version,
    // the second those two.
    for (bool own : {true, false})
      for (const Entry& e : node.entries)
        if ((e.key != "--help" && e.key != "--version") == own)
          out += helpEntry(e.names + (e.valueName.empty() ? "" : " " + e.valueName), e.help);
  };
  for (const auto& command : n.commands) {
    const Node& c = *command->node_;
    out += "\n" + program_ + " " + c.name + " " + c.synopsis + "\n";
    out += helpEntry("", c.description, 2);
    // A paragraph of their own, so that the man page lists them as options.
    if (!c.entries.empty()) out += "\n";
    entries(c);
  }
  if (!n.commands.empty()) out += "\nOptions of every command:\n";
  entries(n);
  if (!n.footer.empty()) out += n.footer;
  return out;
}

// The names come without their leading dashes, as a config file would spell them: "--scale" gives
// "scale". Entries of the commands are not looked at.
std::vector<std::string> CommandLine::unconfigurable() const {
  std::vector<std::string> names;
  for (const Entry& e : node_->entries)
    if (!e.configurable && e.key != "--help" && e.key != "--version" && e.key != "--config")
      names.push_back(e.key.substr(2));
  return names;
}

// The message goes into the Outcome twice: with the program's name in front for stderr, and bare
// as the last field.
Outcome usageError(const std::string& program, const std::string& message, bool tryHelp) {
  Outcome o{kExitUsage, "", program + ": " + message + "\n", message};
  if (tryHelp) o.err += "try '" + program + " --help'\n";
  return o;
}

namespace {

// The config file's text; a UsageError says what stands at its name when
// that is no file to read.
std::string readConfigText(const std::filesystem::path& file) {
  struct stat st {};
  // stat follows links, so a link to a regular file is accepted. The kind is checked before the
  // file is read because opening a FIFO could wait for a writer.
  if (::stat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) throw UsageError(file.string() + ": no such config file");
    throw UsageError(file.string() + ": cannot read the config file: " + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode))
    throw UsageError(file.string() + ": it is " + host::describeFileKind(st.st_mode) + ", not a config file");
  host::InputFile in = host::readInputFile(file, kMaxConfigBytes);
  if (in.size > kMaxConfigBytes) throw UsageError(file.string() + ": too large for a config file");
  if (!in.error.empty()) throw UsageError(file.string() + ": the config file " + in.reason);
  return {in.bytes.begin(), in.bytes.end()};
}

// A link at the user's config file's place whose target is not there: no
// file, but said, as it is likely a mistake. "" when there is none.
std::string danglingLinkNote(const std::string& program, const std::filesystem::path& file) {
  std::error_code ec;
  // The error_code overloads keep a failed lookup from throwing while the note is being made.
  if (!std::filesystem::is_symlink(file, ec) || std::filesystem::exists(file, ec)) return "";
  const std::filesystem::path target = std::filesystem::read_symlink(file, ec);
  return program + ": " + file.string() + " is a link to " + target.string() +
         ", which is not there: no defaults read from it\n";
}

// Applies one value; a refused one becomes a whole sentence, led by `where`.
void applyValue(Entry& e, const std::string& value, const std::string& what, const std::string& where) {
  // For where "demo.conf:3: " and what "scale", a refusal reads "demo.conf:3: scale takes a whole
  // number from 1 to 8, not '9'". The texts given to Refused are worded to fit after "takes".
  // Other exceptions pass through.
  try {
    e.apply(value);
  } catch (const Refused& r) {
    throw UsageError(where + what + " takes " + r.what() + ", not '" + value + "'");
  }
}

}  // namespace

std::optional<Outcome> CommandLine::Node::parseWords(int argc, const char* const* argv, const std::string& program) {
  try {
    // This settles which words belong to which option; the values are not applied until
    // applyGiven. ExtrasError and ArgumentMismatch derive from ParseError, so their handlers must
    // come before it.
    app->parse(argc, argv);
  } catch (const CLI::ExtrasError& e) {
    std::string word = firstUnexpected(e.what());
    // The words CLI11 left over, commands' included, are preferred to the one cut from its
    // message. A bare "--" is skipped, as it is not what the user got wrong.
    for (const std::string& r : app->remaining(true))
      if (r != "--") {
        word = r;
        break;
      }
    // With commands on offer and none chosen, a stray word was most likely meant as one. A leading
    // dash is tested first and makes it an unknown option instead.
    const bool command = !commands.empty() && chosen().empty();
    return usageError(program, !word.empty() && word[0] == '-' ? "unknown option '" + word + "'"
                               : command                       ? "unknown command '" + word + "'"
                                                               : "unexpected argument '" + word + "'");
  } catch (const CLI::ArgumentMismatch& e) {
    const std::string message = e.what();
    // CLI11 puts the option's name before a colon, so "--scale: ..." gives "--scale". The
    // commands' entries are searched when the top node has no such option; failing those too,
    // CLI11's own message is shown.
    const std::string option = message.substr(0, message.find(':'));
    const Entry* entry = find(option);
    for (const auto& c : commands)
      if (!entry) entry = c->node_->find(option);
    return usageError(program, entry && !entry->valueName.empty() ? option + " needs " + entry->valueName : message);
  } catch (const CLI::ParseError& e) {
    return usageError(program, e.what());
  }
  return std::nullopt;
}

CommandLine::Node::ConfigChoice CommandLine::Node::chooseConfig(const std::string& program) {
  if (!configFile) return {};
  Entry* e = find("--config");
  if (!e->option->results().empty()) {
    // Applied here, ahead of the other options, because the file must be known before its values
    // can go first; applyGiven skips --config for that reason. When it is repeated, the last one
    // counts.
    applyValue(*e, e->option->results().back(), "--config", "");
    return {givenConfig->string(), ""};
  }
  // Whatever stands there is read (and a folder or a FIFO said as what it
  // is); only nothing, or a link to nothing, is no config file.
  struct stat st {};
  // lstat does not follow links, so a link whose target is gone still counts as present and gets
  // its note below. With stat it would look like no file at all.
  if (defaultConfig.empty() || ::lstat(defaultConfig.c_str(), &st) != 0) return {};
  std::string note = danglingLinkNote(program, defaultConfig);
  if (!note.empty()) return {"", std::move(note)};
  return {defaultConfig.string(), ""};
}

void CommandLine::Node::applyConfig(const std::string& file, const std::string& program) {
  for (const ConfigEntry& c : parseConfig(readConfigText(file), file, program)) {
    const std::string where = file + ":" + std::to_string(c.line) + ": ";
    // Keys are looked up among this node's own entries by long name, so an option declared on a
    // command is an unknown key here.
    Entry* e = find("--" + c.key);
    if (!e || e->key == "--help" || e->key == "--version") throw UsageError(where + "unknown key '" + c.key + "'");
    if (!e->configurable) throw UsageError(where + "'" + c.key + "' is not taken from a config file");
    if (!e->isFlag) {
      applyValue(*e, c.value, c.key, where);
      continue;
    }
    const std::optional<bool> on = readTruth(c.value);
    if (!on) throw UsageError(where + c.key + " takes true or false, not '" + c.value + "'");
    // A false value runs nothing, since a flag's callback can only switch it on.
    if (*on) e->apply("true");
  }
}

std::vector<CommandLine::Node*> CommandLine::Node::nodesToApply() {
  std::vector<Node*> nodes = {this};
  for (const auto& c : commands)
    if (c->node_->app->parsed()) nodes.push_back(c->node_.get());
  // A size of 1 means just this node was added, so no command was parsed.
  if (!commands.empty() && nodes.size() == 1) {
    std::string names;
    for (const auto& c : commands) names += (names.empty() ? "" : ", ") + c->node_->name;
    throw UsageError("needs a command: " + names);
  }
  return nodes;
}

void CommandLine::Node::applyGiven() {
  // How many values of each option have been used. parse_order lists an option once per
  // occurrence, so for "--scale 2 --full --scale 3" the second --scale takes result 1, which is
  // "3".
  std::map<const CLI::Option*, std::size_t> used;
  for (CLI::Option* o : app->parse_order()) {
    Entry* e = find(o);
    // Operands are in parse_order too but have no entry, so they are passed over here and left to
    // applyOperands.
    if (!e || e->key == "--help" || e->key == "--version" || e->key == "--config") continue;
    const std::string& value = o->results().at(used[o]++);
    if (e->isFlag) {
      // CLI11 gives a bare flag "true"; --flag=false turns it off.
      const std::optional<bool> on = readTruth(value);
      if (!on) throw UsageError(e->key + " takes no value, or true or false, not '" + value + "'");
      if (!*on) continue;
    }
    applyValue(*e, value, e->key, "");
  }
}

void CommandLine::Node::applyOperands() {
  // Where no operands were declared, CLI11 has already refused stray words as extras.
  if (!operands) return;
  const std::string who = name.empty() ? "" : name + ": ";
  const std::vector<std::string>& given = operandValues;
  if (given.size() < operands->min) {
    // "FILE DIR" with FILE given: DIR is what is missing.
    std::string missing = operands->name;
    // One leading word of the name is dropped per operand given. The last word stays, so a
    // one-word name is still shown when more are needed.
    for (std::size_t i = 0; i < given.size() && missing.find(' ') != std::string::npos; ++i)
      missing = missing.substr(missing.find(' ') + 1);
    throw UsageError(who + missing + " missing");
  }
  // The index max is the first operand too many: with max 1 and "a b" given, 'b' is named.
  if (given.size() > operands->max) throw UsageError(who + "unexpected argument '" + given[operands->max] + "'");
  *operands->out = given;
}

// The values in the order they count: the config file's, then the command
// line's, a later one over an earlier one.
Outcome CommandLine::apply(const std::string& configFile) {
  Node& top = *node_;
  try {
    // A fault in the file ends the run before the command line's values are looked at, and without
    // the hint to try --help.
    if (!configFile.empty()) top.applyConfig(configFile, program_);
  } catch (const UsageError& error) {
    return usageError(program_, error.what(), false);
  }
  try {
    for (Node* n : top.nodesToApply()) {
      n->applyGiven();
      n->applyOperands();
      for (const auto& c : n->checks) c();
    }
  } catch (const UsageError& error) {
    return usageError(program_, error.what());
  }
  // An Outcome without an exit status tells the caller to carry on with the program.
  return {};
}

std::optional<int> CommandLine::parse(int argc, const char* const* argv) {
  const Outcome o = run(argc, argv);
  std::fputs(o.out.c_str(), stdout);
  std::fputs(o.err.c_str(), stderr);
  return o.exit;
}

Outcome CommandLine::run(int argc, const char* const* argv) {
  Node& top = *node_;
  if (std::optional<Outcome> refused = top.parseWords(argc, argv, program_)) return *refused;
  // Both are answered before the config file is touched and before a command is required, so a
  // faulty file cannot keep the help from being shown. The words must still have parsed, and
  // --help wins over --version.
  for (const char* key : {"--help", "--version"}) {
    Entry* e = top.find(key);
    if (e->option->count() > 0) e->apply("true");
  }
  if (top.help) return {0, help(), "", ""};
  if (top.version) return {0, program_ + " " + kVersion + "\n", "", ""};
  Node::ConfigChoice config;
  try {
    config = top.chooseConfig(program_);
  } catch (const UsageError& error) {
    return usageError(program_, error.what());
  }
  Outcome outcome = apply(config.file);
  // The note about a dangling link is added when the program goes on; an Outcome that ends it
  // keeps just its own message.
  if (!outcome.exit) outcome.err = config.note + outcome.err;
  return outcome;
}

}  // namespace vorkel::cli
