// kivdlk: ranks the users by download kilobytes.
#include "run/metric_catalogue.h"
#include "run/run.h"

int main(int argc, char** argv) { return kiv::runRanking(kiv::kDownloadKbSpec, argc, argv); }
