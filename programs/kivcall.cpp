// kivcall: ranks the users by calls, shown in three columns.
#include "run/metric_catalogue.h"
#include "run/run.h"

int main(int argc, char** argv) { return kiv::runRanking(kiv::kCallsThreeDigitSpec, argc, argv); }
