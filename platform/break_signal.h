// The operator's break, and the one policy that every part of the system
// follows for it.
//
// When the flag is raised: on the terminal's Ctrl-C (SIGINT) and on SIGTERM.
// A SIGINT that was ignored when the run started (a background job) stays
// ignored. A hangup is no break: SIGHUP is ignored, the console's writes then
// fail, and the run ends as after any failure, its earlier bulletin kept.
//
// Where it is tested: after every console write that takes place, and once
// more when the console is closed at the end of the run (core's console
// output). Nothing else polls it.
//
// What an interrupted call does: the handler does not ask for interrupted
// calls to be restarted, so a call blocked on a terminal, a FIFO or a pipe
// returns. The platform makes such a call again unless the flag is raised;
// then the call fails with Fault::Interrupted, and the run ends as broken.
#pragma once

namespace kiv {

void installBreakHandler();
bool breakRaised();
// Whether the first break was the interrupt key of a terminal (on POSIX a
// SIGINT that the terminal sent, not one that a process sent with kill).
// False while no break has been raised.
bool breakFromTerminalKey();
// Gives the break signals back their default action, so that a second break
// while the first is being echoed ends the process.
void releaseBreakHandler();

}  // namespace kiv
