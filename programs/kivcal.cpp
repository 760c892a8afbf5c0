// kivcal: ranks the users by calls.
#include "run/metric_spec.h"
#include "run/run_ranking.h"

int main(int argc, char** argv) { return kiv::runRanking(kiv::kCallsSpec, argc, argv); }
