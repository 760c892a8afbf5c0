#!/usr/bin/env bash
# Runs every program of the Linux build and its Windows build (under Wine) on
# copies of the same generated boards, and requires the same outcome from
# both: the same files in the board afterwards, byte for byte, the same
# standard output, the same exit status, and the same console and diagnostic
# on standard error. A diagnostic that gives the operating system's own
# message must name the same file; the message itself is the system's.
# Usage: windows_differential.sh LINUX_DIR WINDOWS_DIR SAMPLE_BOARD EMULATOR...
set -euo pipefail
host=$(cd "$1" && pwd) win=$(cd "$2" && pwd) sample=$(cd "$3" && pwd)
shift 3
emulator=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The seven programs, as the build lists them (kiv runs the job list).
mapfile -t programs < <(grep -vx kiv "$host/programs.txt")
# The reasons of the system's own, which must match word for word.
own='holds fewer than 2 records|shrank while it was read|is an input file of this run|: name too long$'
own+='|name longer than 36 characters|more than 100 names|unknown program|no bulletin path'
own+='|written by line|no job|quote|line longer than|options go on'
own+='|unknown job option|unknown period|template stem|given twice|after the job options'
own+='|KIVHIST.DAT|invalid date|unknown format|too long for a page|invalid title|needs format'
cases=0
failures=0

fail() {
  echo "DIFFERS: $1: $2" >&2
  failures=$((failures + 1))
}

# The diagnostic lines agree when they are equal, or when both give a system
# message after the same "program: file: " (and line) and the Linux one is no
# reason of the system's own. The console's lines in a log end in CR LF on
# Windows and in LF alone on Linux.
same_diagnostics() {
  local -a a b
  mapfile -t a <"$1"
  mapfile -t b < <(sed 's/\r$//' "$2")
  [ "${#a[@]}" -eq "${#b[@]}" ] || return 1
  local i
  for i in "${!a[@]}"; do
    [ "${a[i]}" == "${b[i]}" ] && continue
    [[ "${a[i]}" =~ $own ]] && return 1
    [ "${a[i]%: *}" == "${b[i]%: *}" ] || return 1
  done
}

# fresh_copies BOARD: one case more, and a copy of the board for each side.
fresh_copies() {
  cases=$((cases + 1))
  local side
  for side in linux windows; do
    rm -rf "${work:?}/$side"
    cp -r "$1" "$work/$side"
  done
}

# check NAME BOARD PROGRAM ARGUMENTS...
check() {
  local name=$1 board=$2 program=$3
  shift 3
  fresh_copies "$board"
  run_both "$name" "$program" "$@"
  diff -r "$work/linux" "$work/windows" >"$work/files.diff" 2>&1 ||
    fail "$name" "files: $(head -c 400 "$work/files.diff")"
}

# check_nights NAME BOARD NIGHT...: on one copy of the board for each side,
# one run a night, each NIGHT as USERS:DATE:PROGRAM[:ARGUMENT...], USERS a user
# file that the board takes first. The board's files, KIVHIST.DAT among them,
# must be the same on both sides after every night.
check_nights() {
  local name=$1 board=$2
  shift 2
  fresh_copies "$board"
  local night
  for night in "$@"; do
    local -a fields
    IFS=: read -r -a fields <<<"$night"
    cp "${fields[0]}" "$work/linux/USERS.DAT"
    cp "${fields[0]}" "$work/windows/USERS.DAT"
    run_both "$name, ${fields[1]}" "${fields[2]}" "--date=${fields[1]}" "${fields[@]:3}"
    diff -r "$work/linux" "$work/windows" >"$work/files.diff" 2>&1 ||
      fail "$name, ${fields[1]}" "files: $(head -c 400 "$work/files.diff")"
  done
}

# run_both NAME PROGRAM ARGUMENTS...: runs the program on each side's copy.
run_both() {
  local name=$1 program=$2
  shift 2
  local linux_rc=0 windows_rc=0
  # No terminal for either: the console goes to standard error, as UTF-8.
  (cd "$work/linux" && LC_ALL=C.UTF-8 setsid -w "$host/$program" "$@" \
    </dev/null >"$work/linux.out" 2>"$work/linux.err") || linux_rc=$?
  (cd "$work/windows" && "${emulator[@]}" "$win/$program.exe" "$@" \
    </dev/null >"$work/windows.out" 2>"$work/windows.err") || windows_rc=$?
  # A failing program always says why; a failure without a word is Wine
  # failing to start it (seen once on a prefix just made), so it runs again.
  if [ "$windows_rc" -ne 0 ] && [ ! -s "$work/windows.err" ] && [ -s "$work/linux.err" ]; then
    echo "note: $name: Wine ended with $windows_rc and said nothing; run again" >&2
    windows_rc=0
    (cd "$work/windows" && "${emulator[@]}" "$win/$program.exe" "$@" \
      </dev/null >"$work/windows.out" 2>"$work/windows.err") || windows_rc=$?
  fi
  [ "$linux_rc" -eq "$windows_rc" ] || fail "$name" "exit status $linux_rc on Linux, $windows_rc on Windows"
  cmp -s "$work/linux.out" "$work/windows.out" || fail "$name" "standard output"
  if ! same_diagnostics "$work/linux.err" "$work/windows.err"; then
    fail "$name" "standard error: Linux '$(tail -c 300 "$work/linux.err")' Windows '$(tail -c 300 "$work/windows.err")'"
  fi
}

# The console on a terminal: on Linux the terminal itself, on Windows the
# console window that Wine keeps on the terminal, written as UTF-16 text. The
# text shown must be the same once the cursor controls of Wine's console are
# taken out.
shown() { sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$1" | tr -d '\r'; }

# check_console NAME BOARD PROGRAM ARGUMENTS...
check_console() {
  local name=$1 board=$2 program=$3
  shift 3
  fresh_copies "$board"
  local quoted=""
  [ "$#" -eq 0 ] || quoted=$(printf ' %q' "$@")
  (cd "$work/linux" && LC_ALL=C.UTF-8 script -qec "$(printf '%q' "$host/$program")$quoted" /dev/null \
    </dev/null >"$work/linux.tty") || true
  (cd "$work/windows" && script -qec "$(printf ' %q' "${emulator[@]}" "$win/$program.exe")$quoted" \
    /dev/null </dev/null >"$work/windows.tty") || true
  shown "$work/linux.tty" >"$work/linux.shown"
  shown "$work/windows.tty" >"$work/windows.shown"
  grep -q CALCULATING "$work/linux.shown" || fail "$name" "no console on Linux"
  cmp -s "$work/linux.shown" "$work/windows.shown" ||
    fail "$name" "console: $(diff "$work/linux.shown" "$work/windows.shown" | head -c 400)"
  diff -r "$work/linux" "$work/windows" >"$work/files.diff" 2>&1 ||
    fail "$name" "files: $(head -c 400 "$work/files.diff")"
}

crlf() { printf '%s\r\n' "$@"; }

# The boards.
boards=$work/boards
mkdir -p "$boards"
cp -r "$sample" "$boards/sample"

cp -r "$sample" "$boards/many"
"$host/make_users" 5000 "$boards/many/USERS.DAT"
crlf "; invented users that are not callers" "USER 17" "user 4242" "USER 3999" \
  >"$boards/many/KIVEXCL.TXT"

# Above the size at which the scan goes in parts, one thread each.
cp -r "$sample" "$boards/large"
"$host/make_users" 44000 "$boards/large/USERS.DAT"
crlf "USER 1500" "user 6000" "USER 9001" >"$boards/large/KIVEXCL.TXT"

cp -r "$sample" "$boards/edge"
"$host/make_users" --edge "$boards/edge/USERS.DAT"
crlf "GUEST" "tie b" "RATIO 3" >"$boards/edge/KIVEXCL.TXT"

mkdir "$boards/nested"
cp -r "$sample" "$boards/nested/BBS"

cp -r "$sample" "$boards/replace"
printf 'the bulletin of last night\r\n' >"$boards/replace/BULLETIN.ANS"
cp -r "$boards/replace" "$boards/replace-failing"
rm "$boards/replace-failing/"KIV*2.ANS

cp -r "$sample" "$boards/no-template"
rm "$boards/no-template/KIVDLK2.ANS" "$boards/no-template/KIVPCR1.ANS" \
  "$boards/no-template/KIVPCR2.ANS" "$boards/no-template/KIVPCR3.ANS"

cp -r "$sample" "$boards/data-dir"
mkdir "$boards/data-dir/DATA"
mv "$boards/data-dir/USERS.DAT" "$boards/data-dir/DATA/"
crlf "DATA/" >"$boards/data-dir/KIV.CFG"

cp -r "$sample" "$boards/no-users"
crlf "NOWHERE/" >"$boards/no-users/KIV.CFG"

cp -r "$sample" "$boards/short"
head -c 1567 "$sample/USERS.DAT" >"$boards/short/USERS.DAT"

cp -r "$sample" "$boards/bad-exclusion"
crlf "GUEST" "A NAME OF THIRTY-SEVEN CHARACTERS !!!" >"$boards/bad-exclusion/KIVEXCL.TXT"

cp -r "$sample" "$boards/no-config"
rm "$boards/no-config/KIV.CFG"

cp -r "$sample" "$boards/lower-case"
(cd "$boards/lower-case" && mv KIV.CFG kiv.cfg && mv USERS.DAT users.dat && mv KIVEXCL.TXT kivexcl.txt)

cp -r "$sample" "$boards/jobs"
{
  crlf "" "; the nightly bulletins" "kivpcr PCR.ANS 5" 'kivdlk "TOP DL.ANS" 10' "kivrat RAT.ANS"
  crlf "kivulk UL.ANS 3" "kivpst PST.ANS 0" "kivcal CAL.ANS 99" "kivcall - 3"
} >"$boards/jobs/KIV.CFG"

cp -r "$boards/jobs" "$boards/jobs-missing-template"
rm "$boards/jobs-missing-template/KIVRAT2.ANS"

cp -r "$sample" "$boards/jobs-bad"
crlf "" "kivpcr PCR.ANS" "kivnone X.ANS" >"$boards/jobs-bad/KIV.CFG"

cp -r "$sample" "$boards/jobs-template"
crlf "" "kivpcr PCR.ANS" "kivdlk KIVDLK3.ANS" >"$boards/jobs-template/KIV.CFG"

cp -r "$sample" "$boards/jobs-twice"
crlf "" "kivpcr SAME.ANS" "kivdlk SAME.ANS" "kivpst same.ans" "kivcal ./SAME.ANS" >"$boards/jobs-twice/KIV.CFG"

cp -r "$sample" "$boards/no-jobs"
crlf "" "; no job yet" >"$boards/no-jobs/KIV.CFG"

# KIV.CFG as the DOS board wrote it, on a board whose directories are in
# lower case. (Windows gives a bulletin it replaces the case of the job line's
# name, Linux keeps the name found: the old bulletin's name is as written.)
cp -r "$sample" "$boards/dos-paths"
mkdir "$boards/dos-paths/data"
mv "$boards/dos-paths/USERS.DAT" "$boards/dos-paths/data/"
rm "$boards/dos-paths/bull/"*
printf 'earlier\r\n' >"$boards/dos-paths/bull/TOPDL.ANS"
crlf 'DATA\' 'kivdlk BULL\TOPDL.ANS 15' 'kivpst bull\..\BULL\POSTS.ANS' >"$boards/dos-paths/KIV.CFG"

cp -r "$sample" "$boards/jobs-option"
crlf "" "kivpcr PCR.ANS" "kivdlk -q DL.ANS" >"$boards/jobs-option/KIV.CFG"

# Web pages: beside the bulletins, in a directory of their own, one too long.
cp -r "$sample" "$boards/pages"
mkdir "$boards/pages/WWW"
crlf "" "kivdlk DL.ANS 7" "kivdlk WWW/DL.HTM 7 format=html" "kivcall - 3 format=HTML" \
  $'kivpst WWW/PST.HTM format=html "title=Top \xb0 <posters> & more"' >"$boards/pages/KIV.CFG"
cp -r "$boards/pages" "$boards/pages-too-long"
for _ in {1..4000}; do printf '\r\n'; done >"$boards/pages-too-long/KIVPST1.ANS"

long_name=$(printf 'L%.0s' {1..300}).ANS
# A path longer than either system takes, of names that each would take.
too_long=$(for _ in {1..25}; do printf 'D%.0s' {1..199}; printf '/'; done).ANS

# Period lists: a job for every kind of period, and user files for the nights.
cp -r "$sample" "$boards/periods"
{
  crlf "" "kivulk UL.ANS 5" "kivulk ULM.ANS 5 period=month templates=KIVDLK"
  crlf "kivdlk DLL.ANS 5 period=lastmonth" "kivcal CALD.ANS 5 period=day"
  crlf "kivcall CALW.ANS 5 period=lastweek" "kivpst PSTY.ANS 5 period=year"
  crlf "kivrat RATLY.ANS 5 period=lastyear" "kivpcr PCRLD.ANS period=lastday"
  crlf "kivdlk DLL.HTM 5 period=lastmonth format=html"
} >"$boards/periods/KIV.CFG"
cp -r "$boards/periods" "$boards/periods-damaged"
printf 'KIVHIST\032 not a history' >"$boards/periods-damaged/KIVHIST.DAT"
cp -r "$sample" "$boards/periods-bad"
crlf "" "kivulk UL.ANS 5 period=fortnight" >"$boards/periods-bad/KIV.CFG"
for n in 600 650 44500; do "$host/make_users" "$n" "$work/users-$n"; done
# The same lists above the size at which the scan goes in parts.
cp -r "$boards/large" "$boards/large-periods"
cp "$boards/periods/KIV.CFG" "$boards/large-periods/"
"$host/make_users" --edge "$work/users-edge"

# The cases.
for program in "${programs[@]}"; do
  stem=${program^^}
  check "$program sample" "$boards/sample" "$program" BULLETIN.ANS
  check "$program sample to standard output" "$boards/sample" "$program" "" 7
  for count in 0 1 3 25 x -4; do
    check "$program count $count" "$boards/sample" "$program" BULLETIN.ANS "$count"
  done
  check "$program replacing its bulletin" "$boards/replace" "$program" BULLETIN.ANS 5
  check "$program failing, its bulletin kept" "$boards/replace-failing" "$program" BULLETIN.ANS
  check "$program many users" "$boards/many" "$program" BULLETIN.ANS 40
  check "$program in parts" "$boards/large" "$program" BULLETIN.ANS 100
  KIV_THREADS=7 check "$program in seven parts" "$boards/large" "$program" BULLETIN.ANS 100
  check "$program edge values" "$boards/edge" "$program" BULLETIN.ANS 60
  check "$program missing template" "$boards/no-template" "$program" BULLETIN.ANS
  check "$program bulletin names its template" "$boards/sample" "$program" "${stem}1.ANS"
  check "$program data directory" "$boards/data-dir" "$program" BULLETIN.ANS 4
  check "$program no user file" "$boards/no-users" "$program" BULLETIN.ANS
  check "$program short user file" "$boards/short" "$program" BULLETIN.ANS
  check "$program exclusion list too long a name" "$boards/bad-exclusion" "$program" BULLETIN.ANS
  check "$program no KIV.CFG" "$boards/no-config" "$program" BULLETIN.ANS
  check "$program missing directory" "$boards/sample" "$program" NODIR/BULLETIN.ANS
  check "$program name too long" "$boards/sample" "$program" "$long_name"
  check "$program path too long" "$boards/sample" "$program" "$too_long"
  check "$program quiet" "$boards/sample" "$program" -q BULLETIN.ANS 5
  check "$program in another directory" "$boards/nested" "$program" -C BBS BULLETIN.ANS
  check "$program into a missing directory" "$boards/nested" "$program" --directory=NONE B.ANS
  check "$program dash for standard output" "$boards/sample" "$program" - 2
  check "$program unknown option" "$boards/sample" "$program" --bogus BULLETIN.ANS
  check "$program too many operands" "$boards/sample" "$program" BULLETIN.ANS 3 4
  check "$program a web page" "$boards/sample" "$program" --format=html BULLETIN.HTM
done
check "kivdlk a web page in a directory" "$boards/pages" kivdlk --format html WWW/TOP.HTM 3
check "kivpst a web page on standard output" "$boards/pages" kivpst --format=html
check "kivulk an unknown format" "$boards/sample" kivulk --format=pdf BULLETIN.HTM
check "kivdlk a titled web page" "$boards/pages" kivdlk --format=html "--title=Top <3> & more" \
  WWW/TOP.HTM 3
check "kivulk a title without a page" "$boards/sample" kivulk --title=Top BULLETIN.ANS
check "kivpst a web page too long" "$boards/pages-too-long" kivpst --format=html WWW/PST.HTM
check "kiv web pages beside bulletins" "$boards/pages" kiv
check "kiv a web page too long" "$boards/pages-too-long" kiv
check "kivpcr bulletin names the user file" "$boards/sample" kivpcr USERS.DAT
check "kivdlk bulletin names KIV.CFG" "$boards/sample" kivdlk KIV.CFG
check "kivrat bulletin names the exclusion list" "$boards/sample" kivrat KIVEXCL.TXT
check "kivpst board files in lower case" "$boards/lower-case" kivpst BULLETIN.ANS
check "kivcal --version" "$boards/sample" kivcal --version
check "kivcall --help" "$boards/sample" kivcall --help

check "kiv jobs" "$boards/jobs" kiv
cp "$boards/jobs/KIV.CFG" "$boards/large/"
check "kiv jobs in parts" "$boards/large" kiv
KIV_THREADS=5 check "kiv jobs in five parts" "$boards/large" kiv
cp "$boards/replace/BULLETIN.ANS" "$boards/jobs/PCR.ANS"
check "kiv jobs replacing a bulletin" "$boards/jobs" kiv
check "kiv jobs, one template missing" "$boards/jobs-missing-template" kiv
check "kiv unknown program" "$boards/jobs-bad" kiv
check "kiv job names a template" "$boards/jobs-template" kiv
check "kiv one bulletin twice" "$boards/jobs-twice" kiv
check "kiv no job" "$boards/no-jobs" kiv
check "kiv --check" "$boards/jobs" kiv --check
check "kiv --check, one template missing" "$boards/jobs-missing-template" kiv --check
check "kivdlk --check, its bulletin names its template" "$boards/no-template" kivdlk --check KIVDLK3.ANS
check "kiv DOS paths" "$boards/dos-paths" kiv
check "kiv an option in a job line" "$boards/jobs-option" kiv
check "kiv no user file" "$boards/no-users" kiv
check "kiv --help" "$boards/sample" kiv --help
check "kiv quiet" "$boards/jobs" kiv -q
check "kiv an operand" "$boards/jobs" kiv PCR.ANS
mkdir "$boards/nested-jobs"
cp -r "$boards/jobs" "$boards/nested-jobs/BBS"
check "kiv in another directory" "$boards/nested-jobs" kiv -C BBS

check_nights "kiv period lists" "$boards/periods" \
  "$sample/USERS.DAT:2024-12-28:kiv" "$work/users-600:2024-12-30:kiv" \
  "$work/users-650:2025-01-01:kiv" "$work/users-edge:2025-01-01:kiv" \
  "$work/users-600:2025-03-02:kiv" "$work/users-650:2025-02-27:kiv" \
  "$work/users-650:2025-03-03:kivulk:--period=lastmonth:SOLO.ANS:7" \
  "$work/users-edge:2026-01-01:kivcal:-q:--period=week:--templates=KIVPST:SOLO.ANS"
KIV_THREADS=5 check_nights "kiv period lists in five parts" "$boards/large-periods" \
  "$boards/large/USERS.DAT:2025-01-01:kiv" "$work/users-44500:2025-01-15:kiv" \
  "$work/users-44500:2025-02-01:kiv" "$boards/large/USERS.DAT:2025-02-02:kiv"
check "kiv a damaged history" "$boards/periods-damaged" kiv --date=2025-01-01
check "kiv an unknown period" "$boards/periods-bad" kiv
check "kivdlk an unknown period" "$boards/sample" kivdlk --period=fortnight BULLETIN.ANS
check "kivdlk bulletin names KIVHIST.DAT" "$boards/sample" kivdlk kivhist.dat

check_console "kivdlk on a console" "$boards/sample" kivdlk BULLETIN.ANS 12
check_console "kivpcr on a console, edge values" "$boards/edge" kivpcr BULLETIN.ANS 60
check_console "kivcall on a console, edge values" "$boards/edge" kivcall BULLETIN.ANS 60
# Without the job for standard output: a bulletin's raw bytes on a terminal
# show as each terminal takes them.
cp -r "$boards/jobs" "$boards/jobs-console"
grep -v '^kivcall - ' "$boards/jobs/KIV.CFG" >"$boards/jobs-console/KIV.CFG"
check_console "kiv on a console" "$boards/jobs-console" kiv

echo "$cases cases, $failures differing"
[ "$failures" -eq 0 ]
