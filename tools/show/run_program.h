// Runs the DOS program on an assembled PC and gives its exit status.
#pragma once
#include <string>
#include <vector>

#include "machine/machine.h"
#include "platform/program_host.h"

namespace vorkel::tools {

// The program's whole run, from start-up to exitProgram, with `host`
// hearing what the program says beside its port accesses (frames' notes,
// the show's start). A message of the machine's own (no more keys, a fault)
// goes to standard error. What the host throws to end the run early, other
// than a ProgramExit, passes on.
int runProgram(machine::Machine& machine, platform::ProgramHost& host);

// The DOS path the program runs under (MachineConfig::programPath), the
// name DOS puts after the environment block.
inline constexpr const char* kProgramDosPath = "C:\\VORKEL.EXE";

// The DOS environment of the PC: a few usual entries, the Sound Blaster's
// BLASTER when the card is installed, and ULTRASND taken from the host's
// environment.
std::vector<std::string> dosEnvironment(bool soundBlaster, std::uint16_t sbPort, std::uint8_t sbIrq,
                                        std::uint8_t sbDma);

}  // namespace vorkel::tools
