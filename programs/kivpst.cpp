// kivpst: ranks the users by message posts.
#include "core/metric_spec.h"
#include "core/run_ranking.h"

int main(int argc, char** argv) { return kiv::runRanking(kiv::kPostsSpec, argc, argv); }
