// kivcal: ranks the users by calls.
#include "core/metric_spec.h"
#include "core/run_ranking.h"

int main(int argc, char** argv) { return kiv::runRanking(kiv::kCallsSpec, argc, argv); }
