// kivrat: ranks the users by the upload/download kilobyte ratio.
#include "run/metric_catalogue.h"
#include "run/run.h"

int main(int argc, char** argv) {
  return kiv::runRanking(kiv::kUploadDownloadRatioSpec, argc, argv);
}
