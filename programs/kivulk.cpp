// kivulk: ranks the users by upload kilobytes.
#include "run/metric_catalogue.h"
#include "run/run.h"

int main(int argc, char** argv) { return kiv::runRanking(kiv::kUploadKbSpec, argc, argv); }
