// kivulk: ranks the users by upload kilobytes.
#include "run/metric_spec.h"
#include "run/run_ranking.h"

int main(int argc, char** argv) { return kiv::runRanking(kiv::kUploadKbSpec, argc, argv); }
