#!/usr/bin/env bash
# Times whole runs against the limits each is judged by, on user files of 5
# (3 users), 1,000, 32,768, 262,144 and 1,000,000 records, in both states of
# the page cache, the limits timed in the same rounds as the runs:
#   cat       `cat USERS.DAT > /dev/null`, reading the file once;
#   hello     a static process that writes a line (bench/static_hello.cpp),
#             what a run on a small board with nothing to write costs at least;
#   replace   seven durable replacements of files of the bulletins' sizes
#             done alone (bench/durable_replacements.cpp): what a run that
#             changes its seven bulletins costs at least.
# The states of the page cache:
# "as written" (the file just made and synced) and "re-read" (evicted with
# posix_fadvise DONTNEED, then read once by cat, which caches it in larger
# chunks). The runs are kiv with a job for each of the seven programs, kiv
# with those and a period=month job for each (a night without a roll-over,
# against a month's snapshot of nine users in ten), and kivdlk alone, each as
# it comes and with KIV_THREADS=1 (the scan on one thread). Each writes its bulletins to files (synced as in any run), its
# console on standard error, which goes to /dev/null.
#
# Every command of a round runs RUNS times in turn (default 5), and ROUNDS
# rounds (default 10) alternate: each round gives a ratio of a command's
# median to cat's, and the table shows the median ratio over the rounds and
# its spread (the lowest and the highest), and the same against hello and
# replace, the median time, the page faults and the peak memory of one run.
#
# VARIANTS (default "changed") says how the bulletins fare between runs:
# "changed" alters every header template before each run, so that every run
# writes bulletins that differ from the last; "unchanged" leaves them alone.
# SIZES overrides the record counts, STATES ("written reread") the states.
# At the end of each size, the bulletins and console of a run on one thread
# must equal those of the default run, byte for byte.
# Usage: bench/run_benchmark.sh [RUNS [ROUNDS]]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
rounds=${2:-10}
sizes=${SIZES:-5 1000 32768 262144 1000000}
states=${STATES:-written reread}
variants=${VARIANTS:-changed}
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
# The seven programs, as the build lists them (kiv runs the job list).
mapfile -t programs < <(grep -vx kiv "$bin/programs.txt")

# Writes the file's pages to disk, then drops them from the page cache.
evict() {
  python3 -c 'import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
os.fdatasync(fd)
os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
os.close(fd)' "$1"
}

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds of $runs runs"
echo "kernel: $(uname -r); user file on $(df -T "$work" | awk 'NR==2 {print $2}')"
for records in $sizes; do
  d=$work/$records
  mkdir -p "$d/bull"
  printf '\r\n' >"$d/KIV.CFG"
  for p in "${programs[@]}"; do
    stem=${p^^}
    printf '\033[36m!. \033[37m@{        }.......................\033[33m#\033[0m\r\n' >"$d/${stem}2.ANS"
    printf '\033[1;30m----\033[0m\r\n' >"$d/${stem}3.ANS"
    printf '%s bull/KIV-%s.ANS 100\r\n' "$p" "$p" >>"$d/KIV.CFG"
  done
  # Before each timed run: "changed" writes every header anew, one way or
  # the other, so that no bulletin is the one its last run wrote.
  cat >"$d/changed.sh" <<EOF
#!/bin/sh
cd "$d"
if [ -e .flip ]; then rm .flip; mark=''; else : >.flip; mark=' .'; fi
for p in ${programs[*]}; do
  printf '\\033[1;33mTop users%s\\033[0m\\r\\n' "\$mark" >"\$(echo "\$p" | tr a-z A-Z)1.ANS"
done
EOF
  printf '#!/bin/sh\n' >"$d/unchanged.sh"
  chmod +x "$d/changed.sh" "$d/unchanged.sh"
  "$d/changed.sh"
  # The month's lists: the same jobs and seven of this month, on the same
  # user file and templates, against the history of a month whose snapshot
  # was taken when the file held nine users in ten.
  m=$d/month
  mkdir -p "$m/bull" "$m/data"
  for f in "$d"/KIV*.ANS; do ln -s "../$(basename "$f")" "$m/$(basename "$f")"; done
  printf 'data/\r\n' >"$m/KIV.CFG"
  tail -n +2 "$d/KIV.CFG" >>"$m/KIV.CFG"
  for p in "${programs[@]}"; do
    printf '%s bull/MONTH-%s.ANS 100 period=month\r\n' "$p" "$p" >>"$m/KIV.CFG"
  done
  "$bin/make_users" $(((records - 2) * 9 / 10)) "$m/data/USERS.DAT"
  (cd "$m" && "$bin/kiv" -q --date=2025-01-01 2>/dev/null)
  ln -sf ../../USERS.DAT "$m/data/USERS.DAT"
  # The runs on one thread take KIV_THREADS from hyperfine's environment, so
  # that no command pays for a wrapper; each set has cat of its own.
  # The limits replace copies of the bulletins, in a directory of their own,
  # made once the user file is.
  mkdir -p "$d/limit"
  limitFiles=()
  for p in "${programs[@]}"; do limitFiles+=("$d/limit/KIV-$p.ANS"); done
  names=("cat" "kiv" "kiv, month" "kivdlk" "hello" "replace")
  commands=("cat USERS.DAT" "$bin/kiv" "$bin/kiv -C month --date=2025-01-15" "$bin/kivdlk BULL.ANS 100"
    "$bin/static_hello" "$bin/durable_replacements ${limitFiles[*]}")
  for state in $states; do
    # A file just made is cached as it was written; one evicted and read
    # back is cached as the read brought it in.
    if [ "$state" = written ] || [ ! -e "$d/USERS.DAT" ]; then
      "$bin/make_users" $((records - 2)) "$d/USERS.DAT"
      sync
    fi
    if [ ! -e "${limitFiles[0]}" ]; then
      (cd "$d" && "$bin/kiv" 2>/dev/null </dev/null)
      cp "$d"/bull/KIV-*.ANS "$d/limit/"
    fi
    if [ "$state" = reread ]; then
      evict "$d/USERS.DAT"
      evict "$m/KIVHIST.DAT"
      cat "$d/USERS.DAT" "$m/KIVHIST.DAT" >/dev/null
    fi
    for variant in $variants; do
      # Without a shell, hyperfine sends standard output and standard error
      # (the console) to /dev/null, and times the commands alone; setsid:
      # no controlling terminal, so the console is standard error.
      for round in $(seq "$rounds"); do
        for threads in all one; do
          (cd "$d" && if [ $threads = one ]; then export KIV_THREADS=1; fi &&
            setsid -w hyperfine --shell=none --output=null --style none --warmup 1 \
              --runs "$runs" --prepare "$d/$variant.sh" \
              --export-json "$d/times-$state-$variant-$threads-$round.json" "${commands[@]}" \
              >/dev/null 2>&1 </dev/null)
        done
      done
      : >"$d/stats-$state-$variant.txt"
      for threads in all one; do
        for i in 1 2 3; do
          "$d/$variant.sh"
          # %R: page faults served from the page cache; %M: peak memory.
          (cd "$d" && if [ $threads = one ]; then export KIV_THREADS=1; fi &&
            setsid -w /usr/bin/time -f '%R %M' ${commands[$i]} 2>&1 >/dev/null </dev/null |
            tail -n 1) >>"$d/stats-$state-$variant.txt"
        done
      done
      python3 - "$records" "$state" "$variant" "$d/stats-$state-$variant.txt" \
        "$d"/times-"$state"-"$variant"-*.json <<'PY'
import json, statistics, sys
records, state, variant, stats_file = sys.argv[1:5]
runs = {"all": [], "one": []}
for f in sys.argv[5:]:
    runs[f.rsplit("-", 2)[1]].append(json.load(open(f))["results"])
stats = iter(line.split() for line in open(stats_file))
label = {"written": "as written", "reread": "re-read"}[state]
every = [r for rounds in runs.values() for r in rounds]
limits = {"cat": 0, "hello": 4, "replace": 5}
medians = {name: statistics.median(t for r in every for t in r[i]["times"])
           for name, i in limits.items()}
print(f"{int(records):>9,} records, {label}, bulletins {variant}: "
      + ", ".join(f"{name} {m * 1000:.2f} ms" for name, m in medians.items()))


def ratio(rounds, i, limit):
    """The median over the rounds of a command's median over its limit's, and the spread."""
    ratios = [statistics.median(r[i]["times"]) / statistics.median(r[limit]["times"])
              for r in rounds]
    return f"{statistics.median(ratios):5.2f} ({min(ratios):.2f}-{max(ratios):.2f})"


for threads, suffix in (("all", ""), ("one", ", 1 thread")):
    rounds = runs[threads]
    for i, name in ((1, "kiv"), (2, "kiv, 7 + 7 month"), (3, "kivdlk")):
        m = statistics.median(t for r in rounds for t in r[i]["times"])
        faults, rss = next(stats)
        print(f"  {name + suffix:24} {m * 1000:8.2f} ms  "
              + "  ".join(f"/{limit} {ratio(rounds, i, at)}" for limit, at in limits.items())
              + f"  page faults {faults:>6}  peak {rss:>6} KiB")
PY
    done
  done
  # One thread and many: the same bulletins, console and exit status; and
  # beside the month's lists, the same bulletins of all time.
  (cd "$d" && KIV_THREADS=1 setsid -w "$bin/kiv" 2>one.console </dev/null; echo $? >one.status)
  (cd "$m" && KIV_THREADS=1 setsid -w "$bin/kiv" --date=2025-01-15 2>/dev/null </dev/null)
  mkdir -p "$d/one" && cp "$d"/bull/* "$m"/bull/MONTH-* "$d/one/"
  (cd "$d" && setsid -w "$bin/kiv" 2>many.console </dev/null; echo $? >many.status)
  (cd "$m" && setsid -w "$bin/kiv" --date=2025-01-15 2>/dev/null </dev/null)
  for f in "$d"/bull/* "$m"/bull/MONTH-*; do
    cmp -s "$f" "$d/one/$(basename "$f")" || { echo "bench: $f differs on one thread" >&2; exit 1; }
  done
  for f in "$d"/bull/*; do
    cmp -s "$f" "$m/bull/$(basename "$f")" || { echo "bench: $f differs beside the month's lists" >&2; exit 1; }
  done
  cmp -s "$d/one.console" "$d/many.console" && cmp -s "$d/one.status" "$d/many.status" ||
    { echo "bench: the console or the exit status differs on one thread" >&2; exit 1; }
  rm -rf "$d"
done
