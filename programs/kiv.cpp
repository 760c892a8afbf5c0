// kiv: writes all of the board's bulletins, as KIV.CFG lists them, in one scan.
#include "run/run.h"

int main(int argc, char** argv) { return kiv::runJobs(argc, argv); }
