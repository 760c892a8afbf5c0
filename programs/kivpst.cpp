// kivpst: ranks the users by message posts.
#include "run/metric_catalogue.h"
#include "run/run.h"

int main(int argc, char** argv) { return kiv::runRanking(kiv::kPostsSpec, argc, argv); }
