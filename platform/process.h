// What leaves the process besides the console and the bulletin.
#pragma once

#include <string_view>

namespace kiv {

// One line on standard error: "program: file: reason".
void writeDiagnostic(std::string_view program, std::string_view file, std::string_view reason);

}  // namespace kiv
