// What a run's exit status says, the same for all eight programs.
#pragma once

namespace kiv {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // a file or console operation failed
inline constexpr int kExitUsage = 2;    // the command line was not understood
inline constexpr int kExitBreak = 255;  // the operator broke into the run

}  // namespace kiv
