// Where DOS's console text goes and where its keys come from: keys given on
// the command line first, then (where allowed) the terminal.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/io/terminal.h"

namespace vorkel::host {

class ConsoleKeys {
 public:
  ConsoleKeys(std::string scripted, bool terminalAllowed)
      : scripted_(std::move(scripted)), terminalAllowed_(terminalAllowed) {}

  // The next key for DOS function 08h: a scripted one, else one from the
  // terminal if allowed, waiting a moment for it. nullopt: none for now.
  std::optional<std::uint8_t> next();
  bool scriptedLeft() const { return position_ < scripted_.size(); }
  // Whether the terminal may still give keys.
  bool terminalUsable() const;

 private:
  std::string scripted_;
  std::size_t position_ = 0;
  bool terminalAllowed_;
  TerminalKeyDecoder decoder_;
  int quietMs_ = 0;
};

// DOS text output goes to standard output as it is.
void writeConsole(std::string_view text);

}  // namespace vorkel::host
