// The one line on standard error that ends a failed run:
//   program: file: reason
//   program: file: line N: reason
// the reason followed by a hint where one helps, and after a name that
// matches several files by those files' names. The file is named whole, as
// the run named it. When the console's last line is unfinished on the device
// that standard error shares, a line end comes first, so that the line begins
// with the program's name in a terminal and in a log.
#pragma once

#include <string_view>

#include "core/io_state.h"

namespace kiv {

// REQUIRES: failed(io).
void writeFailureDiagnostic(std::string_view program, const IoState& io);

}  // namespace kiv
