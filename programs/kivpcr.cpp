// kivpcr: ranks the users by posts per 100 calls.
#include "core/metric_spec.h"
#include "core/run_ranking.h"

int main(int argc, char** argv) { return kiv::runRanking(kiv::kPostCallPercentSpec, argc, argv); }
