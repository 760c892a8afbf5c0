// kivrat: ranks the users by the upload/download kilobyte ratio.
#include "run/metric_spec.h"
#include "run/run_ranking.h"

int main(int argc, char** argv) {
  return kiv::runRanking(kiv::kUploadDownloadRatioSpec, argc, argv);
}
