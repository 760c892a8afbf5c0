// Within the platform: what both systems' replacements do with files they
// already have open.
#pragma once

#include "platform/files.h"
#include "platform/status.h"

namespace kiv {

// Copies what is left of `from` into `to`, from where each stands, to the end.
Status copyRest(FileHandle from, FileHandle to);
// Closes the file when it is open, and forgets it either way.
Status closeChecked(FileHandle& file);

}  // namespace kiv
