/*
 * Binds the machine and host for one program run, turns its ending into a status, and builds its
 * DOS environment strings.
 */
#include "tools/show/run_program.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/program.h"
#include "platform/platform.h"

namespace vorkel::tools {

int runProgram(machine::Machine& machine, platform::ProgramHost& host) {
  platform::attach(machine, &host);
  app::resetProgramState();
  // Stays 1 if vorkelMain simply returns; a ProgramExit brings its own status.
  int status = 1;
  try {
    app::vorkelMain();
  } catch (const machine::ProgramExit& end) {
    status = end.status;
    if (!end.message.empty()) std::fprintf(stderr, "vorkel: %s\n", end.message.c_str());
  } catch (const std::exception& fault) {
    std::fprintf(stderr, "vorkel: the program stopped on a fault: %s\n", fault.what());
    status = 1;
  } catch (...) {
    // The host ends this run to start another (a seek): the PC goes with it.
    platform::detach();
    // Reached only by types not derived from std::exception, so a seek must not derive from it;
    // programEnded is skipped.
    throw;
  }
  platform::detach();
  machine.host().programEnded(machine, status);
  return status;
}

std::vector<std::string> dosEnvironment(bool soundBlaster, std::uint16_t sbPort, std::uint8_t sbIrq,
                                        std::uint8_t sbDma) {
  std::vector<std::string> env = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G"};
  if (soundBlaster) {
    char blaster[64];
    // The port is in hex, the rest decimal: 0x220, 7, 1 gives "BLASTER=A220 I7 D1 T4".
    std::snprintf(blaster, sizeof blaster, "BLASTER=A%X I%u D%u T4", sbPort, sbIrq, sbDma);
    env.emplace_back(blaster);
  }
  if (const char* ultrasnd = std::getenv("ULTRASND")) env.push_back(std::string("ULTRASND=") + ultrasnd);
  return env;
}

}  // namespace vorkel::tools
