// The operator's break: SIGINT (the terminal's Ctrl-C) and SIGTERM only raise
// a flag, which the console tests whenever it has written.
#pragma once

namespace kiv {

// Takes over SIGINT and SIGTERM (a SIGINT ignored by whoever started the run,
// as for a background job, stays ignored). Interrupted system calls are not
// restarted, so a console write blocked on a stopped terminal returns.
// A hangup is no break: SIGHUP is ignored, the console's writes then fail, and
// the run ends as after any failure, its earlier bulletin kept.
void installBreakHandler();
bool breakRaised();
// Gives SIGINT and SIGTERM back their default action, so that a second break
// while the first is being echoed ends the process.
void releaseBreakHandler();

}  // namespace kiv
