// A lock that two runs take on the same open file, so that they never update
// the board's history at the same time. It is advisory: it keeps out other
// runs only, never the board's own reading or writing of the file.
#pragma once

#include "platform/files.h"
#include "platform/status.h"

namespace kiv {

// Takes the file's lock, waiting up to `waitMilliseconds` while another run
// holds it. Fails with Fault::Busy when that run holds it still, and with
// Fault::Interrupted when the operator's break comes first. Closing the file
// lets the lock go.
Status lockFile(FileHandle file, int waitMilliseconds);

}  // namespace kiv
