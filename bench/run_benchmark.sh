#!/usr/bin/env bash
# Times whole runs of kivdlk, kivpcr and kivcall against `cat USERS.DAT >
# /dev/null` (each program's console on standard error, also /dev/null, and its
# bulletin to a file, templates present) on user files of 32,768 and 1,000,000 records, and prints the
# medians, the ratio run/cat, the cost per record and peak memory. The
# bulletin of every timed run must equal the one a plain run writes.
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
programs=(kivdlk kivpcr kivcall)

echo "machine: $(nproc) cores; $rounds rounds of $runs runs per command"
for records in 32768 1000000; do
  d=$work/$records
  mkdir -p "$d"
  "$bin/make_users" $((records - 2)) "$d/USERS.DAT"
  printf '\r\n' >"$d/KIV.CFG"
  for p in "${programs[@]}"; do
    stem=${p^^}
    printf '\033[1;33mTop users\033[0m\r\n' >"$d/${stem}1.ANS"
    printf '\033[36m!. \033[37m@{        }.......................\033[33m#\033[0m\r\n' >"$d/${stem}2.ANS"
    printf '\033[1;30m----\033[0m\r\n' >"$d/${stem}3.ANS"
  done
  cat "$d/USERS.DAT" >/dev/null
  commands=("cat USERS.DAT")
  for p in "${programs[@]}"; do
    (cd "$d" && setsid -w "$bin/$p" "PLAIN-$p.ANS" 100 2>/dev/null </dev/null)
    commands+=("$bin/$p BULL-$p.ANS 100")
  done
  # setsid: no controlling terminal, so the console is standard error. Without
  # a shell, hyperfine sends standard output (cat's) and standard error (the
  # console) to /dev/null, and times the commands alone.
  for round in $(seq "$rounds"); do
    (cd "$d" && setsid -w hyperfine --shell=none --output=null --style none --warmup 5 \
      --runs "$runs" --export-json "$d/times-$round.json" "${commands[@]}" >/dev/null </dev/null)
  done
  for p in "${programs[@]}"; do
    cmp -s "$d/PLAIN-$p.ANS" "$d/BULL-$p.ANS" || { echo "bench: $p: timed bulletin differs" >&2; exit 1; }
    rss=$(cd "$d" && setsid -w /usr/bin/time -f %M "$bin/$p" RSS.ANS 100 2>&1 >/dev/null </dev/null | tail -n 1)
    echo "$records $p $rss" >>"$work/rss.txt"
  done
  python3 - "$records" "$work/medians.txt" "$d"/times-*.json <<'PY'
import json, statistics, sys
records, medians_file, files = sys.argv[1], sys.argv[2], sys.argv[3:]
times = {}
for f in files:
    for r in json.load(open(f))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
commands = list(times)
cat = statistics.median(times[commands[0]])
print(f"{records} records: cat {cat * 1000:.2f} ms")
with open(medians_file, "a") as out:
    for c in commands[1:]:
        program = c.split("/")[-1].split()[0]
        m = statistics.median(times[c])
        print(f"  {program:8} {m * 1000:8.2f} ms  run/cat {m / cat:.2f}")
        out.write(f"{records} {program} {m}\n")
PY
done
python3 - "$work/medians.txt" "$work/rss.txt" <<'PY'
import sys
medians = {}
for line in open(sys.argv[1]):
    records, program, median = line.split()
    medians[(records, program)] = float(median)
rss = {}
for line in open(sys.argv[2]):
    records, program, kb = line.split()
    rss[(records, program)] = int(kb)
for program in ("kivdlk", "kivpcr", "kivcall"):
    flat = medians[("1000000", program)] / medians[("32768", program)]
    print(f"{program:8} 1,000,000/32,768 records: {flat:.1f} times the time; "
          f"peak memory {rss[('32768', program)]} KiB and {rss[('1000000', program)]} KiB")
PY
