#include "core/io_state.h"

#include "platform/break_signal.h"

namespace kiv {

namespace {

// Keeps the failure as the first one unless one came before it.
Diagnostic* keep(IoState& io, std::string_view file, Status status, int line) {
  // A broken run has ended: what its remaining steps still touch is no failure.
  if (io.broken) return nullptr;
  // Read before the flag is set below; the other way round no failure would count as the first.
  const bool first = !failed(io);
  io.failing = true;
  io.latest = status;
  io.firstIsLatest = first;
  if (!first) return nullptr;
  Diagnostic& d = io.first;
  d = Diagnostic{};
  assign(d.file, file);
  d.line = line;
  return &d;
}

}  // namespace

void hintAtFailure(IoState& io, std::string_view hint) {
  if (failed(io) && io.firstIsLatest) io.first.hint = hint;
}

void breakRun(IoState& io) {
  io.broken = true;
  echoBreak(io.console);
}

void testBreak(IoState& io) {
  if (!io.broken && breakRaised()) breakRun(io);
}

void clearFailure(IoState& io) {
  io.failing = false;
  io.latest = Status{};
  io.firstIsLatest = false;
}

bool goOnPastFailure(IoState& io) {
  if (!failed(io) || io.broken || io.goingOn.report == nullptr) return false;
  io.goingOn.report(io.goingOn.context, io.first);
  clearFailure(io);
  return true;
}

void noteStatus(IoState& io, std::string_view file, Status status) {
  if (status.fault == Fault::Interrupted && breakRaised()) {
    if (!io.broken) breakRun(io);
    return;
  }
  Diagnostic* d = keep(io, file, status, 0);
  if (d == nullptr) return;
  assign(d->reason, describeStatus(status));
  // A refusal of the rights to another user's file says whose it is.
  char owner[64];
  const std::size_t n = foreignOwner(file, status, owner, sizeof owner);
  if (n > 0) {
    append(d->reason, " (the file belongs to ");
    append(d->reason, std::string_view(owner, n));
    append(d->reason, ")");
  }
  if (failedWith(status, Fault::Ambiguous)) {
    d->matches.length = listCaseMatches(file, d->matches.chars, sizeof d->matches.chars);
  }
}

void noteFailure(IoState& io, std::string_view file, std::string_view reason, int line) {
  Diagnostic* d = keep(io, file, Status{}, line);
  if (d != nullptr) assign(d->reason, reason);
}

}  // namespace kiv
