#!/usr/bin/env python3
"""Rewrites the Debian packages and zips that cpack made so that the same
files give the same bytes wherever and whenever they are packed: every member
carries the given time, belongs to root, has mode 755 (directories and
programs; links 777) or 644, and follows the others in the order of their
names' bytes; each is compressed at the best level, with no time or name in
a gzip header. The files' bytes are left as they are.

Usage: reproducible_package.py EPOCH PACKAGE...   (EPOCH: seconds since 1970)
"""
import gzip
import io
import os
import stat
import struct
import sys
import tarfile
import time
import zipfile


def mode_of(is_dir, is_link, mode):
    if is_link:
        return 0o777
    return 0o755 if is_dir or mode & 0o111 else 0o644


def by_name(name):
    return name.encode()


def reproducible_tar(compressed, epoch):
    source = tarfile.open(fileobj=io.BytesIO(compressed), mode="r:gz")
    packed = io.BytesIO()
    with tarfile.open(fileobj=packed, mode="w", format=tarfile.GNU_FORMAT) as target:
        for member in sorted(source.getmembers(), key=lambda m: by_name(m.name)):
            content = source.extractfile(member) if member.isfile() else None
            member.mtime = epoch
            member.uid = member.gid = 0
            member.uname = member.gname = "root"
            member.mode = mode_of(member.isdir(), member.issym(), member.mode)
            member.pax_headers = {}
            target.addfile(member, content)
    return gzip.compress(packed.getvalue(), compresslevel=9, mtime=0)


def reproducible_deb(data, epoch):
    """An ar archive of debian-binary, control.tar.gz and data.tar.gz, in that
    order, each member's header giving the time, owner root and mode 644."""
    if data[:8] != b"!<arch>\n":
        raise ValueError("not an ar archive")
    out = [b"!<arch>\n"]
    at = 8
    while at < len(data):
        header = data[at:at + 60]
        name = header[:16]
        size = int(header[48:58])
        body = data[at + 60:at + 60 + size]
        at += 60 + size + size % 2
        plain = name.decode().rstrip(" /")
        if plain.endswith(".tar.gz"):
            body = reproducible_tar(body, epoch)
        elif plain != "debian-binary":
            raise ValueError(f"member {plain}: only gzip-compressed tar members are rewritten")
        out.append(name + b"%-12d%-6d%-6d%-8o%-10d`\n" % (epoch, 0, 0, 0o100644, len(body)))
        out.append(body + b"\n" * (len(body) % 2))
    return b"".join(out)


def reproducible_zip(data, epoch):
    """Each member's DOS time is the time in UTC (the format holds no zone and
    counts in two seconds, from 1980); an extended timestamp field holds it
    to the second, as unzip reads it. No owner is recorded; every folder has
    a member of its own, the top one too."""
    dos_time = time.gmtime(max(epoch, 315532800))[:6]
    source = zipfile.ZipFile(io.BytesIO(data))
    members = {m.filename: m for m in source.infolist()}
    folders = {name[:at + 1] for name in members for at, c in enumerate(name) if c == "/"}
    packed = io.BytesIO()
    with zipfile.ZipFile(packed, "w") as target:
        for name in sorted(members.keys() | folders, key=by_name):
            member = members.get(name)
            is_dir = name.endswith("/")
            info = zipfile.ZipInfo(name, date_time=dos_time)
            info.create_system = 3  # Unix, whose modes the next field holds
            kind = stat.S_IFDIR if is_dir else stat.S_IFREG
            mode = mode_of(is_dir, False, member.external_attr >> 16 if member else 0)
            info.external_attr = (kind | mode) << 16 | (0x10 if is_dir else 0)  # 0x10: DOS's folder
            info.extra = struct.pack("<HHBL", 0x5455, 5, 1, epoch)
            content = source.read(member) if member and not is_dir else b""
            method = zipfile.ZIP_STORED if is_dir else zipfile.ZIP_DEFLATED
            target.writestr(info, content, compress_type=method, compresslevel=9)
    return packed.getvalue()


def main(argv):
    if len(argv) < 3 or not argv[1].isdigit():
        sys.exit(__doc__)
    epoch = int(argv[1])
    for path in argv[2:]:
        with open(path, "rb") as f:
            data = f.read()
        if path.endswith(".deb"):
            data = reproducible_deb(data, epoch)
        elif path.endswith(".zip"):
            data = reproducible_zip(data, epoch)
        else:
            sys.exit(f"{path}: neither a .deb nor a .zip")
        with open(path + ".new", "wb") as f:
            f.write(data)
        os.replace(path + ".new", path)


if __name__ == "__main__":
    main(sys.argv)
