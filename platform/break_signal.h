// The operator's break, and the one policy that every part of the system
// follows for it.
//
// When the flag is raised: on the terminal's Ctrl-C (SIGINT) and its quit
// key (SIGQUIT), on SIGTERM, and on a hangup (SIGHUP), so that a run whose
// terminal is gone still ends. A signal that was ignored when the run started
// (nohup, a background job) stays ignored. Any later break signal only raises
// the flag again: the process always ends by its own path, which removes its
// temporary file. SIGPIPE and SIGXFSZ are ignored, so that a broken pipe or a
// file over the size limit is the failure of the write it hit.
//
// Where it is tested: after every console write that takes place, after every
// block read from or written to a file (KIV.CFG, KIVEXCL.TXT, the templates,
// the user file, the bulletin) and once more just before the bulletin is
// committed. A break found before the commit leaves the earlier bulletin as it
// was and ends the run with 255; one that arrives once the commit has begun
// is too late to undo anything: the run completes with its own status. That
// holds for a bulletin written in place too: once its old content is cut,
// the copy of the new one runs to its end, since a half-copied bulletin would
// lose both.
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

}  // namespace kiv
