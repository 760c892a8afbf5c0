// The run's failure rules. The first operation that fails makes the run's
// pending failure (ioError); from then on every text read finds the end of its
// file and every text write (console, bulletin, standard output) is dropped,
// while opening, creating and closing files and reading user records still
// happen. A break found by the console silences the run the same way.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/diagnostic.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/status.h"

namespace kiv {

// A name that does not fit whole where the system keeps it.
inline constexpr std::string_view kNameTooLong = "name too long";

// A check (--check) goes on past a failure to find the next: at each point
// where a step can go on, goOnPastFailure hands the failure to `report`, which
// reports it, and forgets it. A run has no report: its failures stay.
struct FailureReport {
  void (*report)(void* context, const Diagnostic& failure) = nullptr;
  void* context = nullptr;
};

struct IoState {
  bool failing = false;        // ioError: an operation has failed
  Status latest;               // the latest failure's refusal by the system, when it was one
  Diagnostic first;            // the first failure, for the one line that reports it
  bool broken = false;         // the operator broke into the run
  bool firstIsLatest = false;  // no failure came after the first one
  FailureReport goingOn;       // a check's
  Console console;
};

inline bool failed(const IoState& io) { return io.failing; }
inline bool silenced(const IoState& io) { return failed(io) || io.broken; }
// Whether the latest failure is a refusal of the operating system with that fault.
inline bool latestFailureIs(const IoState& io, Fault fault) {
  return failed(io) && failedWith(io.latest, fault);
}

// Records a failure of a rule of the system's own, whose text the layer that
// checks the rule owns (e.g. "holds fewer than 2 records"): ioError takes it,
// and the first one is kept.
void noteFailure(IoState& io, std::string_view file, std::string_view reason, int line = 0);
// Records a refusal of the operating system; a blocked call that the
// operator's break interrupted breaks the run instead.
void noteStatus(IoState& io, std::string_view file, Status status);
// Ends the run as broken by the operator: the console shows the break.
void breakRun(IoState& io);
// Breaks the run when the operator's break has been raised.
void testBreak(IoState& io);
// Forgets the failure: what comes next starts clean. For a run whose parts
// fail alone, once the failure is reported.
void clearFailure(IoState& io);

// In a check, reports the failure, if any, and forgets it, so that the step
// goes on; returns whether it did. In a run it does nothing.
bool goOnPastFailure(IoState& io);

// Gives the run's first failure a hint (a text of static storage, e.g. " (use
// -C DIR)"), when that failure is the latest one.
void hintAtFailure(IoState& io, std::string_view hint);

}  // namespace kiv
