// The cost of a process and nothing more: a static program that writes one
// line and ends, the limit a run on a small board with nothing to write is
// judged by.
#include <unistd.h>

int main() { return write(STDOUT_FILENO, "hello\n", 6) == 6 ? 0 : 1; }
