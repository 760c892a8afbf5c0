// kivrat: ranks the users by the upload/download kilobyte ratio.
#include "core/metric_spec.h"
#include "core/run_ranking.h"

int main(int argc, char** argv) {
  return kiv::runRanking(kiv::kUploadDownloadRatioSpec, argc, argv);
}
