// kivpst: ranks the users by message posts.
#include "run/metric_spec.h"
#include "run/run_ranking.h"

int main(int argc, char** argv) { return kiv::runRanking(kiv::kPostsSpec, argc, argv); }
