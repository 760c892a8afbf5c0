// kivdlk: ranks the users by download kilobytes.
#include "core/metric_spec.h"
#include "core/run_ranking.h"

int main(int argc, char** argv) { return kiv::runRanking(kiv::kDownloadKbSpec, argc, argv); }
