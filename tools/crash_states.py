#!/usr/bin/env python3
"""What a power cut can leave of a run, explored from its system calls.

    tools/crash_states.py BUILD_DIR

For each scenario (a bulletin written in place, a hard-linked history's
month's roll-over), the run is recorded with strace on a board of its own;
then every crash state is made from the record: each prefix of the run's
operations, and for each prefix the weaker orders a file system may persist
it in: of the writes to a file since its last sync, any first few reach the
disk, the last of them whole, cut short, or with its length and no bytes; of
the changes to a directory since its last sync, any of them. Each state is
laid out on a copy of the board, the next run is started on it, and what
both leave is checked: each file old or new, whole, and after the next run
as a clean run leaves it, with no temporary file or journal left. Prints the
states tried and the faults found; exits 1 on any fault, 77 without strace.
"""

import itertools
import os
import re
import subprocess
import sys
import tempfile

CALLS = "openat,write,pwrite64,ftruncate,fdatasync,fsync,linkat,renameat,renameat2,unlinkat"


def parse_string(text):
    """A strace -xx string literal's bytes."""
    out = bytearray()
    i = 0
    while i < len(text):
        if text[i] == "\\" and text[i + 1] == "x":
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        else:
            out.append(ord(text[i]))
            i += 1
    return bytes(out)


class Model:
    """Inodes and names, as the recorded operations change them."""

    def __init__(self, root):
        self.root = root
        self.content = {}  # inode: bytes
        self.names = {}  # path relative to root: inode
        self.fds = {}  # fd: (inode, position)
        self.system_ino = {}  # inode: the system's number for it
        by_ino = {}
        for base, dirs, files in os.walk(root):
            for f in files:
                path = os.path.join(base, f)
                st = os.lstat(path)
                if not os.path.isfile(path) or os.path.islink(path):
                    continue
                ino = by_ino.setdefault(st.st_ino, len(by_ino))
                self.system_ino[ino] = st.st_ino
                self.content[ino] = open(path, "rb").read()
                self.names[os.path.relpath(path, root)] = ino
        self.next_inode = len(by_ino) + 1000

    def rel(self, path):
        path = path.split(" (deleted)")[0]
        return os.path.relpath(path, self.root) if path.startswith(self.root) else None


def record(build, board, command, env):
    trace = os.path.join(tempfile.mkdtemp(), "trace")
    subprocess.run(["strace", "-f", "-qq", "-y", "-xx", "-s", "1000000", "-o", trace,
                    "-e", "trace=" + CALLS, os.path.join(build, command[0])] + command[1:],
                   cwd=board, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return open(trace).read().splitlines()


def operations(lines, model):
    """The record as operations: ('data', inode, fn) or ('sync', inode) or
    ('dir', directory, fn) or ('dirsync', directory)."""
    ops = []
    fd_path = re.compile(r"(-?\d+|AT_FDCWD)<([^>]*)>")

    def fd_and_path(match):
        fd = match.group(1)
        return (-100 if fd == "AT_FDCWD" else int(fd)), parse_string(match.group(2)).decode()
    for line in lines:
        m = re.match(r"\d+\s+(\w+)\((.*)\) = (.*)$", line)
        if not m:
            continue
        call, args, result = m.groups()
        if result.startswith("-1"):
            continue
        if call == "openat":
            r = fd_path.match(result)
            if not r:
                continue
            fd, path = fd_and_path(r)
            rel = model.rel(path)
            if "O_DIRECTORY" in args and "O_TMPFILE" not in args:
                continue
            if "O_TMPFILE" in args:
                ino = model.next_inode
                model.next_inode += 1
                model.content[ino] = b""
                model.fds[fd] = [ino, 0]
            elif rel is not None and "O_CREAT" in args and rel not in model.names:
                ino = model.next_inode
                model.next_inode += 1
                model.content[ino] = b""
                model.fds[fd] = [ino, 0]
                ops.append(("dir", os.path.dirname(rel), ("name", rel, ino)))
                model.names[rel] = ino
            elif rel is not None and rel in model.names:
                model.fds[fd] = [model.names[rel], 0]
            continue
        first = fd_path.match(args)
        if call in ("write", "pwrite64", "ftruncate", "fdatasync", "fsync") and first:
            fd, path = fd_and_path(first)
            rel = model.rel(path)
            if call == "fsync" and fd not in model.fds and rel is not None:
                ops.append(("dirsync", rel))
                continue
            if fd not in model.fds:
                continue
            ino = model.fds[fd][0]
            if call in ("write", "pwrite64"):
                data = parse_string(re.search(r'"((?:[^"\\]|\\.)*)"', args).group(1))
                if call == "pwrite64":
                    offset = int(args.rsplit(",", 1)[1])
                else:
                    offset = model.fds[fd][1]
                    model.fds[fd][1] += len(data)
                ops.append(("data", ino, ("write", offset, data)))
            elif call == "ftruncate":
                ops.append(("data", ino, ("truncate", int(args.rsplit(",", 1)[1]))))
            else:
                ops.append(("sync", ino))
            continue
        if call in ("linkat", "renameat", "renameat2", "unlinkat"):
            parts = [p.strip() for p in args.split(", ")]
            def path_of(dirarg, name):
                name = parse_string(name.strip('"')).decode()
                d = fd_path.match(dirarg)
                base = fd_and_path(d)[1] if d else model.root
                return model.rel(os.path.join(base, name)) if not name.startswith("/") else name
            if call == "linkat":
                source = parse_string(parts[1].strip('"')).decode()
                target = path_of(parts[2], parts[3])
                m2 = re.match(r"/proc/self/fd/(\d+)", source)
                if m2 and int(m2.group(1)) in model.fds:
                    ino = model.fds[int(m2.group(1))][0]
                else:
                    ino = model.names.get(path_of(parts[0], parts[1]))
                if ino is not None and target is not None:
                    ops.append(("dir", os.path.dirname(target), ("name", target, ino)))
            elif call.startswith("renameat"):
                old, new = path_of(parts[0], parts[1]), path_of(parts[2], parts[3])
                ops.append(("dir", os.path.dirname(new), ("rename", old, new)))
            else:
                name = path_of(parts[0], parts[1])
                ops.append(("dir", os.path.dirname(name), ("unlink", name)))
    return ops


def apply_data(content, op, cut=None):
    kind = op[0]
    if kind == "write":
        offset, data = op[1], op[2]
        if cut == "short":
            data = data[: len(data) // 2]
        elif cut == "sized":
            data = b"\0" * len(data)
        if len(content) < offset:
            content += b"\0" * (offset - len(content))
        return content[:offset] + data + content[offset + len(data):]
    return content[: op[1]] + b"\0" * max(0, op[1] - len(content))


def states(model0, ops):
    """Every crash state: (prefix, names, content) laid out."""
    for k in range(len(ops) + 1):
        prefix = ops[:k]
        # What each inode and directory last synced within the prefix.
        synced_data, synced_dir = {}, {}
        for i, op in enumerate(prefix):
            if op[0] == "sync":
                synced_data[op[1]] = i
            if op[0] == "dirsync":
                synced_dir[op[1]] = i
        pending_data, pending_dir = {}, {}
        for i, op in enumerate(prefix):
            if op[0] == "data":
                if i > synced_data.get(op[1], -1):
                    pending_data.setdefault(op[1], []).append(i)
            elif op[0] == "dir":
                if i > synced_dir.get(op[1], -1):
                    pending_dir.setdefault(op[1], []).append(i)
        data_choices = []
        for ino, idx in pending_data.items():
            choice = [(ino, n, None) for n in range(len(idx) + 1)]
            choice += [(ino, n, cut) for n in range(1, len(idx) + 1) for cut in ("short", "sized")
                       if prefix[idx[n - 1]][2][0] == "write"]
            data_choices.append(choice)
        # A directory's changes since its last sync: any of them may be lost.
        dir_choices = [[(d, kept) for n in range(len(idx) + 1)
                        for kept in itertools.combinations(idx, n)]
                       for d, idx in pending_dir.items()]
        for data_pick in itertools.product(*data_choices):
            for dir_pick in itertools.product(*dir_choices):
                lost = set()
                cuts = {}
                for ino, n, cut in data_pick:
                    lost.update(pending_data[ino][n:])
                    if cut:
                        cuts[pending_data[ino][n - 1]] = cut
                for d, kept in dir_pick:
                    lost.update(i for i in pending_dir[d] if i not in kept)
                content = dict(model0.content)
                names = dict(model0.names)
                for i, op in enumerate(prefix):
                    if i in lost:
                        continue
                    if op[0] == "data":
                        content[op[1]] = apply_data(content.get(op[1], b""), op[2], cuts.get(i))
                    elif op[0] == "dir":
                        what = op[2]
                        if what[0] == "name":
                            names[what[1]] = what[2]
                        elif what[0] == "rename":
                            if what[1] in names:
                                names[what[2]] = names.pop(what[1])
                        elif what[0] == "unlink":
                            names.pop(what[1], None)
                yield k, names, content


class Stage:
    """A copy of the board on which each crash state is laid out in turn, on
    the very inodes the recorded run found, so that what identifies a file
    (a journal names its file so) stays as a power cut leaves it. A second
    name of each, in a directory beside, keeps every inode while a state
    has no name for it."""

    def __init__(self, recorded, initial):
        self.where = recorded
        self.anchors = self.where + ".anchors"
        os.makedirs(self.anchors)
        self.anchor = {}
        for rel, ino in initial.names.items():
            path = os.path.join(self.where, rel)
            if ino in self.anchor or not os.path.isfile(path):
                continue
            if os.lstat(path).st_ino == initial.system_ino[ino]:
                target = os.path.join(self.anchors, str(ino))
                os.link(path, target)
                self.anchor[ino] = target

    def lay_out(self, names, content):
        for base, dirs, files in os.walk(self.where):
            for f in files:
                os.remove(os.path.join(base, f))
        made = {}
        for rel, ino in sorted(names.items()):
            path = os.path.join(self.where, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if ino in made:
                os.link(made[ino], path)
                continue
            if ino in self.anchor:
                os.link(self.anchor[ino], path)
                with open(path, "r+b") as f:
                    f.write(content.get(ino, b""))
                    f.truncate()
            else:
                with open(path, "wb") as f:
                    f.write(content.get(ino, b""))
            made[ino] = path
        return self.where

def explore(build, name, board, command, next_command, watched, env, in_place=(), gone=()):
    """Each of `watched` must be old or new in every state, but those of
    `in_place`, which a reader may see torn until the next run; the files of
    `gone` are removed before the next run, which then fails."""
    model0 = Model(board)
    start = {w: model0.content.get(model0.names.get(w)) for w in watched}
    clean = clean_copy(board)
    subprocess.run([os.path.join(build, command[0])] + command[1:], cwd=clean, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    fresh = {w: open(os.path.join(clean, w), "rb").read() for w in watched}
    # The board as the recorded run finds it, read before the run.
    recorded = clean_copy(board)
    initial, parsing = Model(recorded), Model(recorded)
    lines = record(build, recorded, command, env)
    ops = operations(lines, parsing)
    stage = Stage(recorded, initial)
    tried = faults = 0
    seen = set()
    for k, names, content in states(initial, ops):
        key = (tuple(sorted(names.items())), tuple(sorted((i, content.get(i, b"")) for i in set(names.values()))))
        if key in seen:
            continue
        seen.add(key)
        tried += 1
        where = stage.lay_out(names, content)
        for w in watched:
            now = content.get(names.get(w), b"" if w in names else None)
            if w not in in_place and now not in (start[w], fresh[w]):
                faults += 1
                print(f"{name}: after {k} of {len(ops)} operations, {w} is neither old nor new")
        for g in gone:
            os.remove(os.path.join(where, g))
        subprocess.run([os.path.join(build, next_command[0])] + next_command[1:], cwd=where,
                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for w in watched:
            now = open(os.path.join(where, w), "rb").read() if os.path.exists(os.path.join(where, w)) else None
            if now not in (start[w], fresh[w]):
                faults += 1
                print(f"{name}: after {k} operations and the next run, {w} is neither old nor new")
        for base, dirs, files in os.walk(where):
            for f in files:
                if f.startswith(".kiv"):
                    faults += 1
                    print(f"{name}: after {k} operations and the next run, "
                          f"{os.path.relpath(os.path.join(base, f), where)} is left")
    print(f"{name}: {len(ops)} operations, {tried} crash states, {faults} faults")
    return faults


def shutil_which(program):
    for directory in os.environ.get("PATH", "").split(os.pathsep):
        if os.access(os.path.join(directory, program), os.X_OK):
            return os.path.join(directory, program)
    return None


def clean_copy(board):
    """A copy of the board, its hard links kept."""
    where = tempfile.mkdtemp()
    os.rmdir(where)
    subprocess.run(["cp", "-a", board, where], check=True)
    return where


def main():
    build = os.path.abspath(sys.argv[1])
    if shutil_which("strace") is None:
        print("strace is not installed (Debian package strace)")
        sys.exit(77)
    env = dict(os.environ)
    # The leak checker of a sanitized build cannot work under a tracer.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    faults = 0
    with tempfile.TemporaryDirectory() as top:
        board = os.path.join(top, "inplace")
        os.makedirs(os.path.join(board, "bull"))
        subprocess.run([os.path.join(build, "make_users"), "40", os.path.join(board, "USERS.DAT")],
                       check=True, stdout=subprocess.DEVNULL)
        for digit, text in (("1", b"header\r\n"), ("2", b"! @   #\r\n"), ("3", b"footer\r\n")):
            open(os.path.join(board, "KIVDLK" + digit + ".ANS"), "wb").write(text)
        open(os.path.join(board, "KIV.CFG"), "wb").write(b"\r\n")
        open(os.path.join(board, "bull", "top.ans"), "wb").write(b"yesterday " * 40 + b"\r\n")
        os.link(os.path.join(board, "bull", "top.ans"), os.path.join(board, "bull", "link.ans"))
        faults += explore(build, "in place", board, ["kivdlk", "-q", "bull/top.ans", "5"],
                          ["kivdlk", "-q", "bull/top.ans", "5"], ["bull/top.ans", "bull/link.ans"],
                          env, in_place=("bull/top.ans", "bull/link.ans"), gone=("USERS.DAT",))
        # A month's roll-over, of a history alone and of one with a second
        # hard link (a backup made with ln).
        for linked in (False, True):
            board = os.path.join(top, "history-linked" if linked else "history")
            os.makedirs(os.path.join(board, "bull"))
            subprocess.run([os.path.join(build, "make_users"), "40",
                            os.path.join(board, "USERS.DAT")], check=True,
                           stdout=subprocess.DEVNULL)
            for digit, text in (("1", b"header\r\n"), ("2", b"! @   #\r\n"),
                                ("3", b"footer\r\n")):
                open(os.path.join(board, "KIVDLK" + digit + ".ANS"), "wb").write(text)
            open(os.path.join(board, "KIV.CFG"), "wb").write(
                b"\r\nkivdlk bull/month.ans 5 period=month\r\n"
                b"kivdlk bull/last.ans 5 period=lastmonth\r\n")
            subprocess.run([os.path.join(build, "kiv"), "-q", "--date=2025-01-05"], cwd=board,
                           env=env, check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            subprocess.run([os.path.join(build, "make_users"), "--sample",
                            os.path.join(board, "USERS.DAT")], check=True,
                           stdout=subprocess.DEVNULL)
            watched = ["KIVHIST.DAT", "bull/month.ans", "bull/last.ans"]
            if linked:
                os.link(os.path.join(board, "KIVHIST.DAT"), os.path.join(board, "KIVHIST.LNK"))
                watched.append("KIVHIST.LNK")
            faults += explore(build, "hard-linked roll-over" if linked else "roll-over", board,
                              ["kiv", "-q", "--date=2025-02-01"],
                              ["kiv", "-q", "--date=2025-02-01"], watched, env)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
