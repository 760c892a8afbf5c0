#!/usr/bin/env python3
"""Runs the programs of two builds on the same generated boards and compares
everything a run produces: the console's bytes (on a pseudo-terminal, and on
standard error when there is no terminal), standard output, standard error,
the exit status and every file of the board afterwards, byte for byte.

For a change of structure that must change nothing: build the old tree and the
new one, then

    tools/compare_builds.py [-v] OLD_BUILD_DIR NEW_BUILD_DIR

It prints one line per case that differs, with what differs, then the count of
cases and of differences; the exit status is 1 when anything differs. Both
builds run in the same directory, one after the other, so that paths in their
output are the same. Needs only Python 3 and a Linux build of both trees.
"""

import os
import pty
import select
import shutil
import struct
import sys
import tempfile
import termios
import tty

# The seven programs, as the new build lists them (kiv runs the job list).
PROGRAMS = []
RECORD = 1567
HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "examples", "board")
SAMPLE_ASCII = os.path.join(HERE, "..", "examples", "board-ascii")


def record(name, upload=0, download=0, calls=0, posts=0, length=None):
    """One record of the user file; the bytes nobody reads hold a pattern."""
    raw = name if isinstance(name, bytes) else name.encode("latin-1")
    r = bytearray((i * 37 + 11) & 0xFF for i in range(RECORD))
    r[0] = len(raw) if length is None else length
    r[1:37] = (raw + bytes(36))[:36]
    r[409:413] = struct.pack("<i", upload)
    r[413:417] = struct.pack("<i", download)
    r[427:429] = struct.pack("<H", calls & 0xFFFF)
    r[429:431] = struct.pack("<H", posts & 0xFFFF)
    return bytes(r)


def user_file(users):
    # The two records in front would rank first if they were ever examined.
    head = record("HEAD", 2**31 - 1, 2**31 - 1, 32767, 32767) * 2
    return head + b"".join(record(*u) for u in users)


def many_users(n, seed):
    """Users with ties, zeros, negative values and counters past 32767."""
    users = []
    x = seed
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        kind = x % 11
        if kind == 0:
            users.append((f"TIE {i}", 500, 500, 50, 50))
        elif kind == 1:
            users.append((f"NEG {i}", -x % 1000, -(x % 977), 40000, 33000))
        elif kind == 2:
            users.append((f"ZERO {i}", 0, 0, 0, 0))
        elif kind == 3:
            users.append((b"\x1b[31mRED\x07\x9b" + str(i).encode(), x % 5000, x % 3000, 7, 3))
        elif kind == 4:
            users.append(("L" * 36, x % 100000, 1 + x % 97, 1 + x % 300, x % 65535))
        elif kind == 5:
            users.append((f"CUT {i}", x % 70000, x % 90000, 1, 65535, 200))
        elif kind == 6:
            users.append((f"EMPTY {i}", x % 9, x % 7, 3, 2, 0))
        else:
            users.append((f"USER {i}", x % 2000000, x % 1500000, x % 32768, x % 32768))
    return users


def board(base, users=None, config=b"\r\n", exclusions=None, jobs=None, drop=(), extra=None):
    """Files of a board: a sample board's, changed as asked."""
    files = {}
    for name in sorted(os.listdir(base)):
        # The board's own files; its bulletins in bull/ are the runs' to write.
        if not os.path.isfile(os.path.join(base, name)):
            continue
        with open(os.path.join(base, name), "rb") as f:
            files[name] = f.read()
    if users is not None:
        files["USERS.DAT"] = user_file(users)
    files["KIV.CFG"] = config + (jobs or b"")
    if exclusions is not None:
        files["KIVEXCL.TXT"] = exclusions
    for name in drop:
        files.pop(name, None)
    files.update(extra or {})
    return files


def write_board(directory, files):
    for name, data in files.items():
        path = os.path.join(directory, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if data is None:
            os.makedirs(path, exist_ok=True)
            continue
        with open(path, "wb") as f:
            f.write(data)


def snapshot(directory):
    seen = {}
    for root, dirs, names in os.walk(directory):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                seen[os.path.relpath(path, directory)] = f.read()
    return seen


def run(executable, args, directory, terminal, locale):
    """Runs one program; returns (status, console, out, err)."""
    env = {"PATH": "/usr/bin:/bin", "HOME": directory, "LANG": locale, "TMPDIR": directory}
    out_r, out_w = os.pipe()
    err_r, err_w = os.pipe()
    if terminal:
        pid, master = pty.fork()
    else:
        pid, master = os.fork(), -1
    if pid == 0:
        try:
            if terminal:
                tty.setraw(0)
            else:
                os.setsid()
            os.chdir(directory)
            os.dup2(out_w, 1)
            os.dup2(err_w, 2)
            null = os.open("/dev/null", os.O_RDONLY)
            if not terminal:
                os.dup2(null, 0)
            os.execve(executable, [os.path.basename(executable)] + args, env)
        finally:
            os._exit(127)
    os.close(out_w)
    os.close(err_w)
    streams = {out_r: b"", err_r: b""}
    if master >= 0:
        streams[master] = b""
    open_fds = set(streams)
    while open_fds:
        ready, _, _ = select.select(list(open_fds), [], [], 30)
        if not ready:
            break
        for fd in ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                chunk = b""
            if chunk:
                streams[fd] += chunk
            else:
                open_fds.discard(fd)
    _, status = os.waitpid(pid, 0)
    for fd in streams:
        os.close(fd)
    code = os.WEXITSTATUS(status) if os.WIFEXITED(status) else -os.WTERMSIG(status)
    return code, streams.get(master, b""), streams[out_r], streams[err_r]


def cases():
    """(name, board files, program, arguments, terminal, locale)"""
    many = many_users(3000, 7)
    few = [("ANN", 10, 20, 5, 1), ("BOB", 30, 10, 9, 4), ("CY", 0, 0, 0, 0)]
    excl = b"; staff\r\nTIE 11\r\nuser 8\r\n  BOB  \r\n" + b"\x1b[31mRED\x07\x9b14\r\n"
    jobs = b"".join(f"{p} bull/{p}.ans {n}\r\n".encode()
                    for p, n in zip(PROGRAMS, [10, 5, 100, 0, 3, 25, 12]))
    jobs += b"; the night's extras\r\nkivdlk -\r\nkivulk \"bull/top up.ans\" 7\r\n"
    bull = {"bull": None}
    boards = {
        "sample": board(SAMPLE),
        "ascii": board(SAMPLE_ASCII),
        "many": board(SAMPLE, many, exclusions=excl, extra=bull),
        "few": board(SAMPLE, few, extra=bull),
        "datadir": board(SAMPLE, few, config=b"data/\r\n", drop=["USERS.DAT"],
                         extra={"data/USERS.DAT": user_file(few), "bull": None}),
        "noslash": board(SAMPLE, few, config=b"data\r\n", drop=["USERS.DAT"],
                         extra={"data/USERS.DAT": user_file(few)}),
        "nocfg": board(SAMPLE, few, drop=["KIV.CFG"]),
        "nousers": board(SAMPLE, drop=["USERS.DAT"]),
        "short": board(SAMPLE, extra={"USERS.DAT": record("ONE")}),
        "missing": board(SAMPLE, few, drop=["KIVDLK2.ANS", "KIVPST1.ANS"], extra=bull),
        "ambiguous": board(SAMPLE, few, drop=["KIVDLK1.ANS"],
                           extra={"kivdlk1.ans": b"lower\r\n", "KIVdlk1.ANS": b"x", "bull": None}),
        "badexcl": board(SAMPLE, few, exclusions=b"ok\r\n" + b"N" * 40 + b"\r\n"),
        "jobs": board(SAMPLE, many, exclusions=excl, jobs=jobs, extra=bull),
        "jobsfail": board(SAMPLE, few, jobs=jobs, drop=["KIVPST1.ANS"], extra=bull),
        "jobsbad": board(SAMPLE, few, jobs=b"kivdlk bull/a.ans\r\nkivxyz bull/b.ans\r\n",
                         extra=bull),
        "jobsdup": board(SAMPLE, few, jobs=b"kivdlk bull/a.ans\r\nkivulk bull/a.ans 3\r\n",
                         extra=bull),
        "jobsnone": board(SAMPLE, few, jobs=b"; nothing\r\n"),
        "jobsboard": board(SAMPLE, few, jobs=b"kivdlk KIVULK1.ANS\r\nkivpst bull/p.ans\r\n",
                           extra=bull),
    }
    for p in PROGRAMS:
        for args in ([], ["bull/top.ans"], ["bull/top.ans", "5"], ["-", "100"],
                     ["bull/top.ans", "0"], ["bull/top.ans", "-5"], ["bull/top.ans", "$64"]):
            yield f"{p} sample {args}", boards["sample"] | bull, p, args, True, "C"
        for name in ("ascii", "many", "few"):
            yield f"{p} {name}", boards[name], p, ["bull/x.ans", "20"], True, "C"
            yield f"{p} {name} utf8", boards[name], p, ["bull/x.ans", "20"], True, "C.UTF-8"
            yield f"{p} {name} no terminal", boards[name], p, ["bull/x.ans", "20"], False, "C"
        yield f"{p} stdout", boards["many"], p, [], True, "C"
        yield f"{p} quiet", boards["many"], p, ["-q", "bull/x.ans", "3"], True, "C"
    for name in ("datadir", "noslash", "nocfg", "nousers", "short", "missing", "ambiguous",
                 "badexcl"):
        for p in ("kivdlk", "kivpst"):
            yield f"{p} {name}", boards[name], p, ["bull/x.ans"], True, "C"
            yield f"{p} {name} no terminal", boards[name], p, ["bull/x.ans"], False, "C"
    for args in (["-x"], ["--bogus"], ["-C"], ["bull/x.ans", "abc"], ["bull/x.ans", "12x"],
                 ["--help"], ["--version"], ["-C", "nowhere", "bull/x.ans"],
                 ["KIVDLK1.ANS"], ["kivdlk2.ans"], ["./KIV.CFG"], ["kivexcl.txt"],
                 ["USERS.DAT"], ["bull/../KIVULK3.ANS"], ["bull/x.ans", "1", "extra"],
                 ["--", "-"], ["x" * 300]):
        yield f"kivdlk {args}", boards["few"], "kivdlk", args, True, "C"
    for name in ("jobs", "jobsfail", "jobsbad", "jobsdup", "jobsnone", "jobsboard", "nocfg",
                 "missing", "ambiguous", "badexcl", "nousers", "short", "noslash", "sample"):
        files = dict(boards[name])
        # The boards made for the seven programs get the night's job list.
        if "KIV.CFG" in files and b"\n" not in files["KIV.CFG"].rstrip(b"\r\n"):
            files["KIV.CFG"] += jobs
            files.setdefault("bull", None)
        for terminal in (True, False):
            for locale in ("C", "C.UTF-8"):
                yield f"kiv {name} {terminal} {locale}", files, "kiv", [], terminal, locale
    for args in (["-q"], ["x"], ["--help"], ["--version"], ["-C", "nowhere"], ["-y"]):
        yield f"kiv {args}", boards["jobs"], "kiv", args, True, "C"


def main():
    args = sys.argv[1:]
    verbose = args[:1] == ["-v"]  # also shows what the new build gave in each case
    args = args[1:] if verbose else args
    if len(args) != 2:
        sys.exit("usage: compare_builds.py [-v] OLD_BUILD_DIR NEW_BUILD_DIR")
    builds = [os.path.abspath(d) for d in args]
    with open(os.path.join(builds[1], "programs.txt")) as listed:
        PROGRAMS.extend(p for p in listed.read().split() if p != "kiv")
    work = tempfile.mkdtemp(prefix="kiv-compare-")
    directory = os.path.join(work, "board")
    count = differences = 0
    try:
        for name, files, program, args, terminal, locale in cases():
            count += 1
            results = []
            for build in builds:
                shutil.rmtree(directory, ignore_errors=True)
                os.makedirs(directory)
                write_board(directory, files)
                outcome = run(os.path.join(build, program), args, directory, terminal, locale)
                results.append(outcome + (snapshot(directory),))
            labels = ["status", "console", "standard output", "standard error", "files"]
            if verbose:
                status, console, out, err = results[1][:4]
                print(f"{name}: {status} {console!r:.200} {out!r:.100} {err!r}")
            differs = [label for label, a, b in zip(labels, *results) if a != b]
            if differs:
                differences += 1
                print(f"DIFFERS: {name}: {', '.join(differs)}")
                for label, a, b in zip(labels, *results):
                    if a != b and label != "files":
                        print(f"  old {label}: {a!r:.400}")
                        print(f"  new {label}: {b!r:.400}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{count} cases, {differences} differ")
    sys.exit(1 if differences else 0)


if __name__ == "__main__":
    main()
