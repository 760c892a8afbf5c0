// Within the POSIX platform: the named temporary files of the replacements
// in hand (platform/posix/replacement.cpp), for the handler of any signal
// that ends the process, whichever file installed it.
#pragma once

namespace kiv {

// Removes every named temporary file in hand. Safe in a signal handler.
void removeNamedTemporaries();

}  // namespace kiv
