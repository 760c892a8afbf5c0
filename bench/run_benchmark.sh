#!/usr/bin/env bash
# Times whole runs against `cat USERS.DAT > /dev/null` on user files of 32,768
# and 1,000,000 records, warm in the page cache: kiv with a job for each of the
# seven programs, kiv with those and a period=month job for each (a night
# without a roll-over, against a month's snapshot of nine users in ten), the
# seven programs run one after another, and kivdlk alone.
# Each writes its bulletins to files (synced as in any run), its console on
# standard error, which goes to /dev/null. Prints the medians, the ratio to
# cat, the page faults and the peak memory of each run. Every timed bulletin
# must equal the one a plain run writes, and kiv's must equal the programs'.
# Usage: bench/run_benchmark.sh [RUNS [ROUNDS]]
# Each round times every command RUNS times (default 20); ROUNDS rounds
# (default 3) alternate, and the medians are over all their runs.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
rounds=${2:-3}
if ! command -v hyperfine >/dev/null; then
  if [ "$(id -u)" = 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq hyperfine >/dev/null
  else
    echo "bench: hyperfine is needed (Debian package hyperfine)" >&2
    exit 1
  fi
fi
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
bin=$PWD/build
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
programs=(kivpcr kivrat kivdlk kivulk kivpst kivcal kivcall)

echo "machine: $(nproc) cores; $rounds rounds of $runs runs per command"
for records in 32768 1000000; do
  d=$work/$records
  mkdir -p "$d/bull"
  "$bin/make_users" $((records - 2)) "$d/USERS.DAT"
  printf '\r\n' >"$d/KIV.CFG"
  for p in "${programs[@]}"; do
    stem=${p^^}
    printf '\033[1;33mTop users\033[0m\r\n' >"$d/${stem}1.ANS"
    printf '\033[36m!. \033[37m@{        }.......................\033[33m#\033[0m\r\n' >"$d/${stem}2.ANS"
    printf '\033[1;30m----\033[0m\r\n' >"$d/${stem}3.ANS"
    printf '%s bull/KIV-%s.ANS 100\r\n' "$p" "$p" >>"$d/KIV.CFG"
  done
  seven="$d/seven.sh"
  {
    echo '#!/bin/sh'
    for p in "${programs[@]}"; do echo "$bin/$p bull/ONE-$p.ANS 100"; done
  } >"$seven"
  chmod +x "$seven"
  # The month's lists: the same jobs and seven more of this month, on the same
  # user file; the month's snapshot was taken when it held nine users in ten.
  p=$d/periods
  mkdir -p "$p/bull" "$p/data"
  cp "$d"/KIV*.ANS "$p/"
  printf 'data/\r\n' >"$p/KIV.CFG"
  tail -n +2 "$d/KIV.CFG" >>"$p/KIV.CFG"
  for prog in "${programs[@]}"; do
    printf '%s bull/MONTH-%s.ANS 100 period=month\r\n' "$prog" "$prog" >>"$p/KIV.CFG"
  done
  "$bin/make_users" $((records * 9 / 10)) "$p/data/USERS.DAT"
  (cd "$p" && "$bin/kiv" -q --date=2025-01-01 2>/dev/null)
  ln -sf ../../USERS.DAT "$p/data/USERS.DAT"
  periods=("$bin/kiv" -q -C "$p" --date=2025-01-15)
  cat "$d/USERS.DAT" >/dev/null
  # setsid: no controlling terminal, so the console is standard error.
  (cd "$d" && setsid -w "$bin/kivdlk" PLAIN.ANS 100 2>/dev/null </dev/null)
  commands=("cat USERS.DAT" "$bin/kiv" "${periods[*]}" "$seven" "$bin/kivdlk BULL.ANS 100")
  # Without a shell, hyperfine sends standard output and standard error (the
  # console) to /dev/null, and times the commands alone.
  for round in $(seq "$rounds"); do
    (cd "$d" && setsid -w hyperfine --shell=none --output=null --style none --warmup 3 \
      --runs "$runs" --export-json "$d/times-$round.json" "${commands[@]}" >/dev/null </dev/null)
  done
  cmp -s "$d/PLAIN.ANS" "$d/BULL.ANS" || { echo "bench: kivdlk: timed bulletin differs" >&2; exit 1; }
  for prog in "${programs[@]}"; do
    cmp -s "$d/bull/KIV-$prog.ANS" "$d/bull/ONE-$prog.ANS" ||
      { echo "bench: kiv's bulletin for $prog differs from $prog's own" >&2; exit 1; }
    cmp -s "$d/bull/KIV-$prog.ANS" "$p/bull/KIV-$prog.ANS" ||
      { echo "bench: kiv's bulletin for $prog differs beside the month's lists" >&2; exit 1; }
  done
  for i in 1 2 3 4; do
    label=(kiv periods seven kivdlk)
    cmd=("$bin/kiv" "${periods[*]}" "$seven" "$bin/kivdlk RSS.ANS 100")
    # %R: page faults served from the page cache; %M: peak memory (of the
    # largest single process).
    stats=$(cd "$d" && setsid -w /usr/bin/time -f '%R %M' ${cmd[$((i - 1))]} 2>&1 >/dev/null </dev/null |
      tail -n 1)
    echo "$records ${label[$((i - 1))]} $stats" >>"$work/stats.txt"
  done
  python3 - "$records" "$work/stats.txt" "$d"/times-*.json <<'PY'
import json, statistics, sys
records, stats_file, files = sys.argv[1], sys.argv[2], sys.argv[3:]
times = {}
for f in files:
    for r in json.load(open(f))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
commands = list(times)
cat = statistics.median(times[commands[0]])
stats = {}
for line in open(stats_file):
    n, label, faults, rss = line.split()
    if n == records:
        stats[label] = (int(faults), int(rss))
print(f"{records} records: cat {cat * 1000:.2f} ms")
for c, label in zip(commands[1:], ("kiv", "periods", "seven", "kivdlk")):
    m = statistics.median(times[c])
    faults, rss = stats[label]
    name = {"kiv": "kiv, 7 jobs", "periods": "kiv, 7 + 7 month", "seven": "7 programs",
            "kivdlk": "kivdlk"}[label]
    print(f"  {name:17} {m * 1000:8.2f} ms  run/cat {m / cat:.2f}  "
          f"page faults {faults:7}  peak memory {rss} KiB")
PY
done
