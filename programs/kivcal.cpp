// kivcal: ranks the users by calls.
#include "run/metric_catalogue.h"
#include "run/run.h"

int main(int argc, char** argv) { return kiv::runRanking(kiv::kCallsSpec, argc, argv); }
