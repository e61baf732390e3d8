// The program's entry routine: start-up, the main loop, shut-down.
#pragma once

namespace vorkel::app {

// Runs the whole program on the attached machine; ends through exitProgram.
[[noreturn]] void vorkelMain();
// Puts the program's state back to its start values (for tests and for a
// second run in one process).
void resetProgramState();

}  // namespace vorkel::app
