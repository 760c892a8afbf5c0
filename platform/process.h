// What the process was started with and what leaves it besides the console
// and the bulletin.
#pragma once

#include <string_view>

namespace kiv {

struct StandardStreams {
  bool output = true;
  bool error = true;
};

// Which of the standard streams were open at start. A closed one is held by
// /dev/null from then on, so that no file the run opens takes its number and
// a bulletin meant for standard output never lands in another file.
StandardStreams claimStandardStreams();

void writeStandardOutput(std::string_view text);

// One line on standard error: "program: file: reason", or with a line number
// above 0 "program: file: line N: reason".
void writeDiagnostic(std::string_view program, std::string_view file, int line,
                     std::string_view reason);

}  // namespace kiv
