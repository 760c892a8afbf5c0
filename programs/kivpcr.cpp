// kivpcr: ranks the users by posts per 100 calls.
#include "run/metric_spec.h"
#include "run/run_ranking.h"

int main(int argc, char** argv) { return kiv::runRanking(kiv::kPostCallPercentSpec, argc, argv); }
