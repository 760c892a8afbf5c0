#include "platform/arguments.h"

// shellapi.h needs the types of windows.h.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "platform/windows/system_error.h"

namespace kiv {

namespace {

// A command line holds at most 32767 UTF-16 units, each at most 3 bytes of
// UTF-8, and at most one argument per two units.
constexpr std::size_t kCommandLineUnits = 32768;
char argumentBytes[3 * kCommandLineUnits + kCommandLineUnits / 2];
const char* argumentValues[kCommandLineUnits / 2 + 1];

}  // namespace

Arguments programArguments(int argc, const char* const* argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return Arguments{argc, argv};
  std::size_t used = 0;
  int kept = 0;
  for (; kept < count && kept < static_cast<int>(kCommandLineUnits / 2); ++kept) {
    const wchar_t* w = wide[kept];
    std::size_t units = 0;
    while (w[units] != L'\0') ++units;
    const std::size_t n =
        narrowText(w, units, argumentBytes + used, sizeof argumentBytes - used - 1);
    if (units > 0 && n == 0) break;
    argumentBytes[used + n] = '\0';
    argumentValues[kept] = argumentBytes + used;
    used += n + 1;
  }
  argumentValues[kept] = nullptr;
  LocalFree(wide);
  return Arguments{kept, argumentValues};
}

}  // namespace kiv
