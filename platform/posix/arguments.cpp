/*
 * Wraps main's argument count and vector, uncopied, in the platform's Arguments.
 */
#include "platform/arguments.h"

namespace kiv {

Arguments programArguments(int argc, const char* const* argv) { return Arguments{argc, argv}; }

}  // namespace kiv
