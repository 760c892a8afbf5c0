#!/usr/bin/env bash
# Runs every fuzz target for the given number of seconds, all at once, and
# prints each one's executions and findings. New inputs collect in
# build-fuzz/corpus/<target>; a crash leaves its input in build-fuzz/artifacts/.
# Usage: tools/run_fuzzers.sh SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD  # the scan target changes directory, so every path is absolute
seconds=${1:?usage: tools/run_fuzzers.sh SECONDS}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

declare -A max_len=([user_scan_fuzz]=20000 [text_line_fuzz]=12000)
targets=(line_template_fuzz value_field_fuzz text_line_fuzz rank_count_fuzz user_scan_fuzz terminal_fuzz
  job_line_fuzz)
mkdir -p build-fuzz/artifacts
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t"
  "$root/build-fuzz/fuzz/$t" -max_total_time="$seconds" -max_len="${max_len[$t]:-4096}" \
    -print_final_stats=1 -artifact_prefix="$root/build-fuzz/artifacts/$t-" \
    "$root/build-fuzz/corpus/$t" "$root/fuzz/corpus/$t" >"build-fuzz/$t.log" 2>&1 &
done
status=0
wait || status=1
for t in "${targets[@]}"; do
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/$t.log" | grep -o '[0-9]*$' || echo '?')
  crashes=$(ls build-fuzz/artifacts/ | grep -c "^$t-" || true)
  echo "$t: $runs executions, $crashes findings"
  [ "$crashes" = 0 ] || status=1
done
exit $status
