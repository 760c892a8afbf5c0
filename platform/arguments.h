// The program's arguments, in the form the rest of the system takes paths in.
#pragma once

namespace kiv {

struct Arguments {
  int count = 0;
  const char* const* values = nullptr;  // values[0] is the program
};

// What main was given, as the system's own paths: on Windows the arguments are
// taken from the UTF-16 command line and converted to UTF-8; elsewhere they
// are the bytes main was given.
Arguments programArguments(int argc, const char* const* argv);

}  // namespace kiv
