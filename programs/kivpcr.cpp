// kivpcr: ranks the users by posts per 100 calls.
#include "run/metric_catalogue.h"
#include "run/run.h"

int main(int argc, char** argv) { return kiv::runRanking(kiv::kPostCallPercentSpec, argc, argv); }
