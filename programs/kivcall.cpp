// kivcall: ranks the users by calls, shown in three columns.
#include "run/metric_spec.h"
#include "run/run_ranking.h"

int main(int argc, char** argv) { return kiv::runRanking(kiv::kCallsThreeDigitSpec, argc, argv); }
