#include "core/io_state.h"

#include <cstring>

#include "platform/break_signal.h"

namespace kiv {

namespace {

void keep(IoState& io, std::string_view file, Failure failure, int line) {
  // A broken run has ended: what its remaining steps still touch is no failure.
  if (io.broken) return;
  if (!failed(io)) {
    io.first.failure = failure;
    io.first.line = line;
    io.first.hint = Hint::None;
    assign(io.first.file, file);
    io.first.matches.length = 0;
    if (failure.reason == Reason::System && failedWith(failure.status, Fault::Ambiguous)) {
      io.first.matches.length =
          listCaseMatches(file, io.first.matches.chars, sizeof io.first.matches.chars);
    }
    io.firstIsLatest = true;
  } else {
    io.firstIsLatest = false;
  }
  io.ioError = failure;
}

}  // namespace

void assign(PathText& t, std::string_view s) {
  t.length = s.size() < sizeof t.chars ? s.size() : sizeof t.chars;
  if (t.length > 0) std::memmove(t.chars, s.data(), t.length);
}

void hintAtFailure(IoState& io, Hint hint) {
  if (failed(io) && io.firstIsLatest) io.first.hint = hint;
}

void breakRun(IoState& io) {
  io.broken = true;
  echoBreak(io.console);
}

void testBreak(IoState& io) {
  if (!io.broken && breakRaised()) breakRun(io);
}

void noteStatus(IoState& io, std::string_view file, Status status) {
  if (status.fault == Fault::Interrupted && breakRaised()) {
    if (!io.broken) breakRun(io);
    return;
  }
  keep(io, file, Failure{Reason::System, status}, 0);
}

void noteFailure(IoState& io, std::string_view file, Reason reason, int line) {
  keep(io, file, Failure{reason, Status{}}, line);
}

const char* describeFailure(const Failure& failure) {
  switch (failure.reason) {
    case Reason::None:
      return "no failure";
    case Reason::System:
      return describeStatus(failure.status);
    case Reason::ShortUserFile:
      return "holds fewer than 2 records";
    case Reason::ShrankUserFile:
      return "shrank while it was read";
    case Reason::NameTooLong:
      return "name too long";
    case Reason::ExcludedNameTooLong:
      return "name longer than 36 characters";
    case Reason::TooManyExcluded:
      return "more than 100 names";
    case Reason::NotRegularFile:
      return "not a regular file";
    case Reason::BoardConfig:
      return "names the board's KIV.CFG; refused";
    case Reason::BoardExclusions:
      return "names the board's KIVEXCL.TXT; refused";
    case Reason::BoardTemplate:
      return "names one of the board's templates; refused";
    case Reason::BoardUserFile:
      return "names the board's user file; refused";
    case Reason::ExcludedLineTooLong:
      return "line longer than 255 characters";
    case Reason::PageTooLong:
      // kPageRows of render/terminal.h; the terminal's tests hold the two together.
      return "too long for a page (more than 4000 rows)";
  }
  return "unknown failure";
}

const char* describeHint(Hint hint) {
  switch (hint) {
    case Hint::None:
      return "";
    case Hint::RunInBoardDirectory:
      return " (run in the board's directory, or use -C DIR)";
    case Hint::DataPathLacksSlash:
      return " (the first line of KIV.CFG names a directory: end it with '/')";
  }
  return "";
}

}  // namespace kiv
