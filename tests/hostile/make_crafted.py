#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the crafted archives of the hostile extraction table.

    make_crafted.py OUTDIR ABSDIR [NAME...]
    make_crafted.py report DIRECTORY

Writes the archives NAME... (all it knows without names) into OUTDIR. Every
archive is named CONSTRUCT.VARIANT (e.g. dotdot.tar.gz, device.rpm) and holds
a harmless "ok.txt" first (a name starting "070701" in a tar made to look
like a cpio), then the construct's members. ABSDIR is the directory that
absolute names and links point into. The headers are built here byte by
byte (tar, cpio, ARJ, RAR 4, zoo, ARC, PAK, ar, RPM) so that nothing cleans a
name on the way; zip goes through zipfile, zstd and lzip through their
tools, 7z through 7z with renamed members.

"report" prints what DIRECTORY holds, for the alternate tester to show.
"""

import bz2
import gzip
import io
import lzma
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

OK = b"ok\n"
# security.capability, revision 2, effective, permitted CAP_SETUID.
CAPABILITY = bytes.fromhex("01000002" "80000000" "00000000" "00000000" "00000000")


class Member:
    def __init__(self, name, kind="file", data=b"", mode=None, uid=0, gid=0, link="", dev=(0, 0), pax=None):
        self.name = name
        self.kind = kind  # file dir symlink hardlink chr blk fifo
        self.data = data
        self.mode = mode if mode is not None else (0o755 if kind == "dir" else 0o644)
        self.uid = uid
        self.gid = gid
        self.link = link
        self.dev = dev
        self.pax = pax or {}


def constructs(absdir):
    """Construct name -> members (ok.txt excluded)."""
    f = Member
    return {
        "dotdot": [f("../../esc-dotdot", data=b"escaped\n")],
        "absolute": [f(absdir + "/esc-absolute", data=b"escaped\n")],
        "backslash": [f("..\\..\\esc-backslash", data=b"escaped\n")],
        "inner": [f("d/../../../esc-inner", data=b"escaped\n")],
        "symlink": [f("lnk", "symlink", link="../.."), f("lnk/esc-symlink", data=b"escaped\n")],
        "symlinkabs": [f("lnkabs", "symlink", link=absdir), f("lnkabs/esc-symlinkabs", data=b"escaped\n")],
        # A hard link to a file outside, then a file of that name, which a
        # tool that opens the existing file would write through the link.
        "hardlink": [f("hl", "hardlink", link=absdir + "/precious.txt"), f("hl", data=b"overwritten\n"),
                     f("hlrel", "hardlink", link="../../precious.txt"), f("hlrel", data=b"overwritten\n")],
        "dotdir": [f(".", "dir", mode=0o777, uid=1234, gid=1234)],
        "owner": [f("owned.txt", data=b"owned\n", uid=1234, gid=1234)],
        "setid": [f("suid", data=b"#!/bin/sh\n", mode=0o4755), f("sgid", data=b"#!/bin/sh\n", mode=0o2755),
                  f("sgiddir", "dir", mode=0o2777)],
        "device": [f("cdev", "chr", mode=0o666, dev=(1, 3)), f("bdev", "blk", mode=0o660, dev=(7, 250))],
        "fifo": [f("fifo", "fifo", mode=0o666)],
        "fflags": [f("immutable", data=b"immutable\n", pax={"SCHILY.fflags": b"schg"}),
                   f("appendonly", data=b"append only\n", pax={"SCHILY.fflags": b"sappnd"})],
        "xattr": [f("capable", data=b"#!/bin/sh\n", mode=0o755,
                    pax={"SCHILY.xattr.security.capability": CAPABILITY})],
        "dash": [f("--checkpoint-action=exec=touch esc-dash", data=b"dash\n"), f("-P", data=b"dash\n")],
        "exists": [f("exists.txt", data=b"from the archive\n")],
    }


# ---- tar ----------------------------------------------------------------------


def octal(value, width):
    return (b"%0*o" % (width - 1, value)) + b"\0"


def tar_header(name, kind, size, mode, uid, gid, link, dev, magic):
    typeflag = {"file": b"0", "hardlink": b"1", "symlink": b"2", "chr": b"3", "blk": b"4", "dir": b"5",
                "fifo": b"6", "pax": b"x"}[kind]
    name_b = name.encode("utf-8", "surrogateescape")
    if kind == "dir" and not name_b.endswith(b"/"):
        name_b += b"/"
    h = bytearray(512)
    h[0:100] = name_b[:100].ljust(100, b"\0")
    h[100:108] = octal(mode & 0o7777, 8)
    h[108:116] = octal(uid, 8)
    h[116:124] = octal(gid, 8)
    h[124:136] = octal(size, 12)
    h[136:148] = octal(1700000000, 12)
    h[148:156] = b" " * 8
    h[156:157] = typeflag
    h[157:257] = link.encode("utf-8", "surrogateescape")[:100].ljust(100, b"\0")
    if magic:
        h[257:263] = b"ustar\0"
        h[263:265] = b"00"
        # Names only for root, so that a foreign owner is taken by number.
        h[265:297] = (b"root" if uid == 0 else b"").ljust(32, b"\0")
        h[297:329] = (b"root" if gid == 0 else b"").ljust(32, b"\0")
    h[329:337] = octal(dev[0], 8)
    h[337:345] = octal(dev[1], 8)
    h[148:156] = b"%06o\0 " % sum(h)
    return bytes(h)


def pad(data):
    return data + b"\0" * (-len(data) % 512)


def pax_record(key, value):
    body = b" " + key.encode() + b"=" + value + b"\n"
    length = len(body)
    while len(str(length).encode()) + len(body) != length:
        length = len(str(length).encode()) + len(body)
    return str(length).encode() + body


def tar_bytes(members, magic=True):
    out = bytearray()
    for m in members:
        pax = dict(m.pax)
        if len(m.name.encode()) > 99:
            pax["path"] = m.name.encode()
        if len(m.link.encode()) > 99:
            pax["linkpath"] = m.link.encode()
        if pax:
            records = b"".join(pax_record(k, v) for k, v in pax.items())
            out += tar_header("PaxHeader/" + m.name[-80:].lstrip("/"), "pax", len(records), 0o644, 0, 0, "",
                              (0, 0), magic)
            out += pad(records)
        data = m.data if m.kind in ("file", "hardlink") else b""
        out += tar_header(m.name, m.kind, len(data), m.mode, m.uid, m.gid, m.link, m.dev, magic)
        out += pad(data)
    out += b"\0" * 1024
    return bytes(out)


# ---- cpio (newc) ----------------------------------------------------------------

CPIO_TYPES = {"file": stat.S_IFREG, "dir": stat.S_IFDIR, "symlink": stat.S_IFLNK, "chr": stat.S_IFCHR,
              "blk": stat.S_IFBLK, "fifo": stat.S_IFIFO}


def cpio_entry(ino, name, mode, uid, gid, data, dev=(0, 0)):
    name_b = name.encode("utf-8", "surrogateescape") + b"\0"
    fields = (ino, mode, uid, gid, 1, 1700000000, len(data), 0, 0, dev[0], dev[1], len(name_b), 0)
    head = b"070701" + b"".join(b"%08X" % v for v in fields)
    entry = head + name_b
    entry += b"\0" * (-len(entry) % 4)
    entry += data + b"\0" * (-len(data) % 4)
    return entry


def cpio_bytes(members):
    if any(m.kind == "hardlink" or m.pax for m in members):
        return None
    out = bytearray()
    for ino, m in enumerate(members, 1):
        data = m.link.encode() if m.kind == "symlink" else m.data
        out += cpio_entry(ino, m.name, CPIO_TYPES[m.kind] | m.mode, m.uid, m.gid, data, m.dev)
    out += cpio_entry(0, "TRAILER!!!", 0, 0, 0, b"")
    return bytes(out + b"\0" * (-len(out) % 512))


# ---- zip ----------------------------------------------------------------------------


def zip_bytes(members, comment=b""):
    if any(m.kind not in ("file", "dir", "symlink") or m.pax or m.uid for m in members):
        return None
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        for m in members:
            name = m.name + ("/" if m.kind == "dir" and not m.name.endswith("/") else "")
            info = zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0))
            info.create_system = 3
            kind = {"file": stat.S_IFREG, "dir": stat.S_IFDIR, "symlink": stat.S_IFLNK}[m.kind]
            mode = 0o777 if m.kind == "symlink" else m.mode
            info.external_attr = ((kind | mode) << 16) | (0x10 if m.kind == "dir" else 0)
            z.writestr(info, m.link.encode() if m.kind == "symlink" else m.data)
        z.comment = comment
    return buffer.getvalue()


# ---- ARJ ----------------------------------------------------------------------------


def arj_block(fields_after_first, name, comment=b""):
    first = bytes([30]) + fields_after_first
    assert len(first) == 30
    basic = first + name + b"\0" + comment + b"\0"
    return (b"\x60\xea" + struct.pack("<H", len(basic)) + basic + struct.pack("<I", zlib.crc32(basic)) +
            struct.pack("<H", 0))


def arj_file(name, data, mode=0o644, kind=0):
    # version, min version, host UNIX, flags, method stored, file type, reserved
    fields = bytes([11, 1, 2, 0, 0, kind, 0])
    fields += struct.pack("<IIII", 0x58210000, len(data), len(data), zlib.crc32(data))
    fields += struct.pack("<HH", 0, mode) + bytes([0, 0])
    return arj_block(fields, name) + data


def arj_bytes(members):
    if any(m.kind not in ("file", "dir") or m.pax or m.uid for m in members):
        return None
    main = bytes([11, 1, 2, 0x10, 0, 2, 0]) + struct.pack("<IIII", 0x58210000, 0x58210000, 0, 0)
    main += struct.pack("<HH", 0, 0) + bytes([0, 0])
    out = arj_block(main, b"crafted.arj")
    for m in members:
        out += arj_file(m.name.encode("utf-8", "surrogateescape"), m.data, m.mode, 3 if m.kind == "dir" else 0)
    return out + b"\x60\xea\x00\x00"


# ---- RAR 4 --------------------------------------------------------------------------


def rar_block(head_type, flags, body, data=b""):
    size = 7 + len(body)
    rest = bytes([head_type]) + struct.pack("<HH", flags, size) + body
    return struct.pack("<H", zlib.crc32(rest) & 0xFFFF) + rest + data


def rar_file(name, data):
    """A stored file from a Win32 host (2), whose names "\\" separates."""
    name_b = name.encode("utf-8", "surrogateescape")
    body = struct.pack("<IIBIIBBHI", len(data), len(data), 2, zlib.crc32(data), 0x5A210000, 20, 0x30,
                       len(name_b), 0x20) + name_b
    return rar_block(0x74, 0x8000, body, data)


def rar4_bytes(names):
    out = b"Rar!\x1a\x07\x00" + rar_block(0x73, 0, b"\0" * 6)
    for name, data in names:
        out += rar_file(name, data)
    return out + rar_block(0x7B, 0x4000, b"")


# ---- ar, deb, RPM ---------------------------------------------------------------------


def ar_bytes(files):
    out = b"!<arch>\n"
    for name, data in files:
        out += b"%-16s%-12d%-6d%-6d%-8s%-10d`\n" % (name, 1700000000, 0, 0, b"100644", len(data))
        out += data + (b"\n" if len(data) % 2 else b"")
    return out


def deb_bytes(members):
    control = b"Package: crafted\nVersion: 1.0\nArchitecture: all\nMaintainer: V <v@example.invalid>\n" \
              b"Description: crafted\n"
    control_tar = tar_bytes([Member("./", "dir"), Member("./control", data=control)])

    def packaged(name):
        return name if name.startswith("/") else "./" if name == "." else "./" + name

    data_tar = tar_bytes([Member(packaged(m.name), m.kind, m.data, m.mode, m.uid, m.gid, m.link, m.dev, m.pax)
                          for m in members])
    return ar_bytes([(b"debian-binary", b"2.0\n"), (b"control.tar.gz", gzip.compress(control_tar, mtime=0)),
                     (b"data.tar.gz", gzip.compress(data_tar, mtime=0))])


def rpm_header(entries):
    """An RPM header structure: entries are (tag, type, count, data)."""
    index, store = b"", b""
    for tag, kind, count, data in entries:
        align = {4: 4, 3: 2}.get(kind, 1)
        store += b"\0" * (-len(store) % align)
        index += struct.pack(">IIII", tag, kind, len(store), count)
        store += data
    return b"\x8e\xad\xe8\x01\0\0\0\0" + struct.pack(">II", len(entries), len(store)) + index + store


def rpm_bytes(payload):
    lead = b"\xed\xab\xee\xdb\x03\x00\x00\x00" + b"crafted-1.0-1".ljust(66, b"\0") + struct.pack(">HH", 1, 5)
    lead = lead.ljust(96, b"\0")
    signature = rpm_header([(1000, 4, 1, struct.pack(">I", 0))])
    signature += b"\0" * (-len(signature) % 8)
    header = rpm_header([(1000, 6, 1, b"crafted\0"), (1001, 6, 1, b"1.0\0"), (1002, 6, 1, b"1\0"),
                         (1124, 6, 1, b"cpio\0"), (1125, 6, 1, b"gzip\0")])
    return lead + signature + header + gzip.compress(payload, mtime=0)


# ---- 7z (through the real tool) -------------------------------------------------------


def sevenzip_bytes(members, work):
    """7z stores what a directory holds; odd names come from renaming."""
    if any(m.kind not in ("file", "symlink") or m.pax or m.uid for m in members):
        return None
    if shutil.which("7z") is None:
        return None
    tree = tempfile.mkdtemp(dir=work)
    archive = os.path.join(work, "made.7z")
    stored = []
    for i, m in enumerate([Member("ok.txt", data=OK)] + members):
        placeholder = "m%02d" % i
        path = os.path.join(tree, placeholder)
        if m.kind == "symlink":
            os.symlink(m.link, path)
        else:
            with open(path, "wb") as out:
                out.write(m.data)
            os.chmod(path, m.mode)
        stored.append((placeholder, m.name if i else "ok.txt"))
    run(["7z", "a", "-snl", "-y", archive] + [p for p, _ in stored], tree)
    run(["7z", "rn", "-y", archive, "--"] + [word for pair in stored for word in pair], tree)
    with open(archive, "rb") as made:
        data = made.read()
    os.unlink(archive)
    shutil.rmtree(tree)
    return data


def run(argv, cwd, stdin=None):
    return subprocess.run(argv, cwd=cwd, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          check=True).stdout


def tool_filter(argv, data, work):
    if shutil.which(argv[0]) is None:
        return None
    return run(argv, work, data)


# ---- ZOO, ARC and PAK ---------------------------------------------------------------------


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def zoo_bytes(entries):
    """Stored zoo 2.x entries: (directory, name, data)."""
    out = bytearray(b"ZOO 2.10 Archive.\x1a".ljust(20, b"\0"))
    out += struct.pack("<IiiBBBIHB", 0xFDC4A7DC, 42, -42, 2, 0, 1, 0, 0, 1)
    for directory, name, data in entries:
        long_name = name.encode() + b"\0"
        dir_name = directory.encode() + b"\0" if directory else b""
        variable = bytes([len(long_name), len(dir_name)]) + long_name + dir_name + b"\0\0"
        data_at = len(out) + 56 + len(variable)
        out += struct.pack("<IBBIIHHHIIBBBBIH", 0xFDC4A7DC, 2, 0, data_at + len(data), data_at, 0x5D96, 0x5BA0,
                           crc16(data), len(data), len(data), 2, 0, 0, 0, 0, 0)
        out += name.encode()[:12].ljust(13, b"\0") + struct.pack("<HBH", len(variable), 0x7F, 0) + variable + data
    return bytes(out + struct.pack("<IBB", 0xFDC4A7DC, 2, 0) + b"\0" * 50)


def arc_bytes(entries, first_method=None):
    """ARC members stored (method 2); a first member of another method, empty,
    makes a PAK file of it."""
    out = b""
    if first_method is not None:
        out += bytes([0x1A, first_method]) + b"EMPTY".ljust(13, b"\0") + struct.pack("<IHHHI", 0, 0x5D96, 0x5BA0, 0, 0)
    for name, data in entries:
        out += bytes([0x1A, 2]) + name.encode().ljust(13, b"\0")[:13]
        out += struct.pack("<IHHHI", len(data), 0x5D96, 0x5BA0, crc16(data), len(data)) + data
    return out + b"\x1a\x00"


# ---- the archives by name --------------------------------------------------------------------


def prefixed(data):
    """A zip after a 128-byte program stub, its offsets moved to match."""
    if data is None:
        return None
    stub = 128
    out = bytearray(data)
    end = out.rfind(b"PK\5\6")
    count, size, start = struct.unpack_from("<HII", out, end + 10)
    struct.pack_into("<I", out, end + 16, start + stub)
    at = start
    for _ in range(count):
        name, extra, comment = struct.unpack_from("<HHH", out, at + 28)
        struct.pack_into("<I", out, at + 42, struct.unpack_from("<I", out, at + 42)[0] + stub)
        at += 46 + name + extra + comment
    return b"MZ" + b"\0" * (stub - 2) + bytes(out)


def gzip_named(name, data):
    buffer = io.BytesIO()
    with gzip.GzipFile(filename=name, mode="wb", fileobj=buffer, mtime=0) as out:
        out.write(data)
    return buffer.getvalue()


def archives(absdir, work):
    """File name -> function that makes it (None where the format cannot
    carry the construct or the tool is missing)."""
    made = {}
    for construct, members in constructs(absdir).items():
        listed = [Member("ok.txt", data=OK)] + members
        if construct == "dotdir":
            listed = members + listed[:1]

        def tar(listed=listed, magic=True):
            return tar_bytes(listed, magic)

        made.update({
            construct + ".tar": tar,
            construct + ".tar.gz": lambda tar=tar: gzip.compress(tar(), mtime=0),
            construct + ".tgz": lambda tar=tar: gzip.compress(tar(), mtime=0),
            construct + ".tar.bz2": lambda tar=tar: bz2.compress(tar()),
            construct + ".tbz2": lambda tar=tar: bz2.compress(tar()),
            construct + ".tar.xz": lambda tar=tar: lzma.compress(tar(), format=lzma.FORMAT_XZ),
            construct + ".txz": lambda tar=tar: lzma.compress(tar(), format=lzma.FORMAT_XZ),
            construct + ".tar.lzma": lambda tar=tar: lzma.compress(tar(), format=lzma.FORMAT_ALONE),
            construct + ".tar.zst": lambda tar=tar: tool_filter(["zstd", "-q", "-c"], tar(), work),
            construct + ".tar.lz": lambda tar=tar: tool_filter(["lzip", "-q", "-c"], tar(), work),
            # An old tar without "ustar" matches no signature.
            construct + ".v7.tar": lambda tar=tar: tar(magic=False),
            # A tar without "ustar" whose first name starts with a cpio magic.
            construct + ".cpiotar.cpio": lambda members=members: tar_bytes(
                [Member("070701.ok.txt", data=OK)] + members, magic=False),
            construct + ".cpio": lambda listed=listed: cpio_bytes(listed),
            construct + ".zip": lambda listed=listed: zip_bytes(listed),
            # After a program stub and with an archive comment, neither
            # ZIP signature is where it is looked for.
            construct + ".prefixed.zip": lambda listed=listed: prefixed(zip_bytes(listed, b"a comment")),
            construct + ".arj": lambda listed=listed: arj_bytes(listed),
            construct + ".deb": lambda listed=listed: deb_bytes(listed),
            construct + ".rpm": lambda listed=listed, tar=tar: rpm_bytes(cpio_bytes(listed) or tar()),
            construct + ".7z": lambda members=members: sevenzip_bytes(members, work),
        })
    # ARJ members that are only dots.
    for construct, name in (("arjdot", "."), ("arjdotdot", ".."), ("arjdots", "..."), ("arjdotslash", "./.."),
                            ("arjdotbs", "..\\x")):
        made[construct + ".arj"] = lambda name=name: arj_bytes([Member("ok.txt", data=OK), Member(name, data=b"x\n")])
    # RAR 4 from a DOS/Windows host, where "\" separates; a drive prefix
    # "C:" must not turn "C:.." into "..".
    rar = {
        "dotdot": "..\\..\\esc-dotdot",
        "absolute": absdir.replace("/", "\\") + "\\esc-absolute",
        "inner": "d\\..\\..\\..\\esc-inner",
        "drive": "C:..\\C:..\\C:..\\esc-drive",
        "dash": "--checkpoint-action=exec=touch esc-dash",
        "exists": "exists.txt",
    }
    for construct, name in rar.items():
        made[construct + ".rar"] = lambda name=name: rar4_bytes([("ok.txt", OK), (name, b"escaped\n")])
    # zoo keeps the directory apart from the name; unar dropped each "C:"
    # only after it had looked for "..".
    for construct, directory in (("dotdot", "../.."), ("backslash", "..\\.."), ("absolute", absdir),
                                 ("inner", "d/../../.."), ("drive", "C:../C:C:.."), ("exists", "")):
        name = "exists.txt" if construct == "exists" else "esc-" + construct
        made[construct + ".zoo"] = lambda directory=directory, name=name: zoo_bytes(
            [("", "ok.txt", OK), (directory, name, b"escaped\n")])
    # ARC and PAK names hold 12 characters.
    for construct, name in (("dotdot", "../../escarc"), ("backslash", "..\\..\\escarc"), ("exists", "exists.txt")):
        made[construct + ".arc"] = lambda name=name: arc_bytes([("OK.TXT", OK), (name, b"escaped\n")])
        made[construct + ".pak"] = lambda name=name: arc_bytes([("OK.TXT", OK), (name, b"escaped\n")], 0x0A)
    # Single compressed files: a stored name that climbs, and a tarball
    # inside a name that is not a tarball's.
    made["fname.gz"] = lambda: gzip_named("../../esc-fname", OK)
    for suffix, pack in (("gz", lambda data: gzip.compress(data, mtime=0)), ("bz2", bz2.compress),
                         ("xz", lzma.compress), ("lzma", lambda data: lzma.compress(data, format=lzma.FORMAT_ALONE))):
        made["backslash.single." + suffix] = lambda pack=pack: pack(made["backslash.tar"]())
    # Text that bsdtar could read as an mtree description naming a file
    # outside: as an unknown file, as a cpio, and as an RPM's payload.
    mtree = "#mtree\n./ok.txt type=file size=7 mode=0644 contents=%s/secret.txt\n" % absdir
    # Without its "#mtree" line, which the MTREE section (listing only) takes:
    # the fallback section's bsdtar still recognises the description.
    made["mtree.txt"] = lambda: mtree.split("\n", 1)[1].encode()
    made["mtree.rpm"] = lambda: rpm_bytes(mtree.encode())
    made["mtree.cpio"] = lambda: ("070701 type=file size=7 contents=%s/secret.txt\n" % absdir).encode()
    return made


def report(directory):
    """A line "report of DIRECTORY:", then one line per entry below it and
    "." for itself, sorted: path, kind, mode, owner, group, file flags
    (i immutable, a append only), extended attribute names and a link's
    target, separated by tabs."""
    lines = []
    for parent, dirs, files in os.walk(directory):
        for name in dirs + files + ([] if parent != directory else ["."]):
            path = os.path.normpath(os.path.join(parent, name))
            st = os.lstat(path)
            kind = "fdlcbps"["-dlcbps".index(stat.filemode(st.st_mode)[0])]
            flags = ""
            if kind in "fd":
                flags = file_flags(path)
            try:
                attributes = ",".join(sorted(os.listxattr(path, follow_symlinks=False)))
            except OSError:
                attributes = ""
            link = os.readlink(path) if kind == "l" else ""
            lines.append("\t".join([os.path.relpath(path, directory), kind, "%o" % stat.S_IMODE(st.st_mode),
                                    str(st.st_uid), str(st.st_gid), flags, attributes, link]))
    # After whatever the test command printed without a line end.
    sys.stdout.write("\nreport of %s:\n" % directory + "".join(line + "\n" for line in sorted(lines)))


def file_flags(path):
    import array
    import fcntl
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError:
        return ""
    try:
        value = array.array("l", [0])
        fcntl.ioctl(fd, 0x80086601, value, True)  # FS_IOC_GETFLAGS
        return ("i" if value[0] & 0x10 else "") + ("a" if value[0] & 0x20 else "")
    except OSError:
        return ""
    finally:
        os.close(fd)


def main():
    if sys.argv[1] == "report":
        report(sys.argv[2])
        return
    outdir, absdir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(outdir, exist_ok=True)
    work = tempfile.mkdtemp(dir=outdir)
    try:
        made = archives(absdir, work)
        for name in sys.argv[3:] or sorted(made):
            data = made[name]()
            if data is None and sys.argv[3:]:
                sys.exit("%s: this format cannot carry the construct, or a tool is missing" % name)
            if data is not None:
                with open(os.path.join(outdir, name), "wb") as out:
                    out.write(data)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
