// A machine host for tests: collects console text, hands out scripted keys.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "machine/machine.h"
#include "machine/pc.h"
#include "platform/platform.h"

namespace vorkel::testing {

struct TestHost : machine::MachineHost {
  std::string console;
  std::deque<std::uint8_t> keys;
  std::uint64_t frames = 0;
  void consoleWrite(std::string_view text) override { console += text; }
  std::optional<std::uint8_t> readConsoleKey(machine::Machine&) override {
    if (keys.empty()) return std::nullopt;
    const std::uint8_t k = keys.front();
    keys.pop_front();
    return k;
  }
  void frameComplete(machine::Machine&, const machine::FrameEvent&) override { ++frames; }
  void type(const std::string& text) {
    for (char c : text) keys.push_back(static_cast<std::uint8_t>(c));
  }
};

// A PC attached to the platform for the life of the object.
struct AttachedPc {
  TestHost host;
  std::unique_ptr<machine::Machine> pc;
  explicit AttachedPc(const machine::PcConfig& config = {}) {
    pc = machine::assemblePc(config, host);
    platform::attach(*pc);
  }
  ~AttachedPc() { platform::detach(); }
  machine::Machine& operator*() { return *pc; }
  machine::Machine* operator->() { return pc.get(); }
};

}  // namespace vorkel::testing
