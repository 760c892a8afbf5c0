// kivulk: ranks the users by upload kilobytes.
#include "core/metric_spec.h"
#include "core/run_ranking.h"

int main(int argc, char** argv) { return kiv::runRanking(kiv::kUploadKbSpec, argc, argv); }
