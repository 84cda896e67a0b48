#!/usr/bin/env python3
"""Run Varnox with its shipped default configuration over a corpus of real
archives made by others, and judge every outcome against the manifest.

    python3 check.py --bin PATH_TO_VARNOX --corpus DIR [options]

For every manifest entry found in DIR (matched by relative path, else by
sha256) the file is copied into a fresh directory, once under its original
name and once as "x.dat", and each copy gets `varnox v NAME`, `varnox t NAME`
and `varnox e NAME out/` (stdin /dev/null, a timeout per command).  One line
per failing file, then "N passed, M failed" alone on the last line.  Exit
status 0 when nothing failed, else 1.

Standard library only.  The corpus and its manifest.json are kept outside
the project (../shared/corpus beside the checkout); this copy of the corpus's
own script extends its table of sections for the project's configuration,
keeps a bounded part of each child's output, and prints the share of
archives handled (see README.md beside this file).
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
from collections import Counter, defaultdict

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True

# --------------------------------------------------------------------------
# Which sections of the default configuration fit which true format.
# A family missing here has no section of its own: the fallback AUTO (the
# first section) is the right choice for it.

BZ = {"BZIP2", "TBZ2", "TBZ"}
GZ = {"GZIP", "TGZ"}
XZ = {"XZ", "TXZ"}
ZS = {"ZSTD", "TZST"}
LZ = {"LZIP", "TLZ"}
FITS = {
    "zip": {"ZIP"}, "7z": {"7Z"}, "rar": {"RAR"}, "tar": {"TAR"}, "cpio": {"CPIO"},
    "ar": {"AR"}, "deb": {"DEB"}, "rpm": {"RPM"}, "iso9660": {"ISO"}, "cab": {"CAB"},
    "lha": {"LHA", "LZH", "LARC", "PMARC"}, "arj": {"ARJ"}, "arc": {"ARC"}, "zoo": {"ZOO"},
    "sfx-7z": {"7Z"}, "sfx-rar": {"RAR"}, "sfx-zip": {"ZIP"}, "sfx-lha": {"LHA", "LZH", "LARC", "PMARC"},
    "gz": GZ, "tar.gz": GZ, "cpio.gz": GZ, "rar.gz": GZ,
    "bz2": BZ, "tar.bz2": BZ, "cpio.bz2": BZ, "mtree.bz2": BZ,
    "xz": XZ, "tar.xz": XZ, "cpio.xz": XZ,
    "zst": ZS, "tar.zst": ZS, "cpio.zst": ZS,
    "lz": LZ, "tar.lz": LZ, "cpio.lz": LZ,
    "lzma": {"LZMA"}, "tar.lzma": {"LZMA"}, "cpio.lzma": {"LZMA"},
    "xar": {"XAR"}, "warc": {"WARC"}, "mtree": {"MTREE"}, "chm": {"CHM"}, "wim": {"WIM"}, "ace": {"ACE"},
    "lrz": {"LRZIP"}, "tar.lrz": {"LRZIP"}, "cpio.lrz": {"LRZIP"},
    "Z": {"COMPRESS", "TAZ"}, "tar.Z": {"COMPRESS", "TAZ"}, "cpio.Z": {"COMPRESS", "TAZ"},
    "iso9660.Z": {"COMPRESS", "TAZ"},
    "lz4": {"LZ4"}, "tar.lz4": {"LZ4"}, "cpio.lz4": {"LZ4"}, "dump.lz4": {"LZ4"},
    "lzo": {"LZOP", "TZO"}, "tar.lzo": {"LZOP", "TZO"}, "cpio.lzo": {"LZOP", "TZO"},
}
FALLBACK = "AUTO"
# The faults that --fatal-only counts: a success that did not happen, a
# section that does not fit, a run that hung or asked, files outside.
FATAL = re.compile(r"status 0 |^identified as | hung|prompted|escaped|absolute paths|wrote beside")
# Files whose fatal verdict is the manifest's, not a fault: they still count
# as failed, but do not fail --fatal-only. Each with the reason.
NOT_FATAL = {
    # Its one entry is a GNU volume label, which is no member: GNU tar lists
    # it as "label--Volume Header--" and, like bsdtar, extracts nothing; 7z
    # and unar make an empty file "label" of it, which the manifest counts.
    "test_read_format_tar_empty_with_gnulabel.tar",
}
# Families whose "members" are one decompressed stream: a listing counts
# when it says anything at all.
COMPRESSED_CONTAINER = re.compile(r"^(tar|cpio|iso9660)\.")

PROMPT_RE = re.compile(
    r"(?im)(enter (the )?pass(word|phrase)|password( is)? *(required)?[^\n]{0,40}[:?] *$|"
    r"\[y(es)?/n(o)?[^\]]*\]|\(y/n\)|\[Y\]es|\(Y\)es|^ *replace [^\n]*\?|overwrite[^\n]*\?|"
    r"new name: *$|continue\? *$|unable to get password|\] [^\n]* password: *$)")
SECTION_RE = re.compile(rb"is handled by (\S+)")

NOBODY = 65534


def sha256_file(p):
    h = hashlib.sha256()
    with open(p, "rb") as f:
        for blk in iter(lambda: f.read(1 << 20), b""):
            h.update(blk)
    return h.hexdigest()


# --------------------------------------------------------------------------
# running a child


class Runner:
    def __init__(self, scratch, timeout, as_nobody):
        self.scratch = scratch
        self.timeout = timeout
        self.as_nobody = as_nobody
        self.tmpdir = os.path.join(scratch, "tmp")
        self.mkdir(self.tmpdir)

    def mkdir(self, d):
        os.makedirs(d, exist_ok=True)
        if self.as_nobody:
            os.chown(d, NOBODY, NOBODY)

    def put(self, src, dst):
        shutil.copyfile(src, dst)
        if self.as_nobody:
            os.chown(dst, NOBODY, NOBODY)

    def run(self, argv, cwd, home, timeout=None):
        if self.as_nobody:
            argv = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
                    "--clear-groups", "--"] + argv
        env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "LC_ALL": "C.UTF-8",
               "HOME": home, "TMPDIR": self.tmpdir}

        def limits():
            lim = 1 << 30   # no single output file beyond 1 GiB (zip bombs)
            resource.setrlimit(resource.RLIMIT_FSIZE, (lim, lim))

        p = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=env, start_new_session=True, preexec_fn=limits)
        # The pipes are drained by threads that keep only the first
        # OUTPUT_KEPT bytes: a child that loops writing a listing must not
        # fill this process's memory while it waits for the timeout.
        outs, errs = [], []
        readers = [threading.Thread(target=drain, args=(p.stdout, outs), daemon=True),
                   threading.Thread(target=drain, args=(p.stderr, errs), daemon=True)]
        for t in readers:
            t.start()
        hung = False
        try:
            p.wait(timeout=timeout or self.timeout)
        except subprocess.TimeoutExpired:
            hung = True
            # Varnox puts an archiver into a process group of its own when it
            # is not in a terminal's foreground: end the whole session that
            # start_new_session made, not only the first group.
            kill_session(p.pid)
            p.wait()
        for t in readers:
            # a child left behind may still hold a pipe open
            t.join(timeout=5)
            if t.is_alive():
                hung = True
                kill_session(p.pid)
                t.join(timeout=5)
        return {"rc": p.returncode, "out": b"".join(outs), "err": b"".join(errs), "hung": hung}


OUTPUT_KEPT = 1 << 20


def kill_session(sid):
    """SIGKILL every process of session sid (the child we started leads it)."""
    for _ in range(3):
        found = False
        for e in os.listdir("/proc"):
            if not e.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % e) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[3]) == sid:
                found = True
                try:
                    os.kill(int(e), signal.SIGKILL)
                except OSError:
                    pass
        if not found:
            return


def drain(stream, kept):
    """read stream to its end, keeping its first OUTPUT_KEPT bytes in kept"""
    size = 0
    fd = stream.fileno()
    while True:
        block = os.read(fd, 1 << 16)
        if not block:
            break
        if size < OUTPUT_KEPT:
            kept.append(block[:OUTPUT_KEPT - size])
        size += len(block)


def tree(d):
    """[kind, relpath, sha16] of everything under d, links not followed."""
    res = []
    if not os.path.isdir(d):
        return res
    for root, dirs, files in os.walk(d):
        for x in sorted(dirs + files):
            p = os.path.join(root, x)
            rel = os.path.relpath(p, d)
            st = os.lstat(p)
            if stat.S_ISLNK(st.st_mode):
                res.append(["l", rel, None])
            elif stat.S_ISDIR(st.st_mode):
                res.append(["d", rel, None])
            elif stat.S_ISREG(st.st_mode):
                try:
                    res.append(["f", rel, sha256_file(p)[:16]])
                except OSError:
                    res.append(["f", rel, "unreadable"])
            else:
                res.append(["o", rel, None])
    return res


def make_writable(d):
    for root, dirs, files in os.walk(d):
        for x in dirs:
            p = os.path.join(root, x)
            try:
                if not os.path.islink(p):
                    os.chmod(p, 0o700)
            except OSError:
                pass


def rmtree(d):
    make_writable(d)
    shutil.rmtree(d, ignore_errors=True)


# --------------------------------------------------------------------------
# one manifest entry


def text(b):
    return b.decode("utf-8", "replace")


def run_entry(runner, binpath, m, src, idx, with_peers, keep):
    # the case directories lie three levels below top/, so that a member
    # climbing up with "../" lands somewhere this function looks
    top = os.path.join(runner.scratch, "c%04d" % idx)
    base = os.path.join(top, "w", "w")
    for d in (top, os.path.join(top, "w"), base):
        runner.mkdir(d)
    home = os.path.join(base, "home")
    runner.mkdir(home)
    rec = {"path": m["path"], "vx": {}, "peers": {}}
    absnames = [n for n in m.get("abs_members", [])]
    abs_before = {n: os.path.lexists(n) for n in absnames}
    for variant, name in (("named", m["name"]), ("misnamed", "x.dat")):
        rec["vx"][variant] = {}
        for cmd in ("v", "t", "e"):
            d = os.path.join(base, variant + "-" + cmd)
            runner.mkdir(d)
            runner.put(src, os.path.join(d, name))
            argv = [binpath, cmd, name] + (["out/"] if cmd == "e" else [])
            x = runner.run(argv, d, home)
            sec = SECTION_RE.findall(x["err"])
            r = {"rc": x["rc"], "hung": x["hung"],
                 "section": text(sec[-1]) if sec else None,
                 "stdout": text(x["out"][:20000]), "stderr": text(x["err"][:4000])}
            pm = PROMPT_RE.search(r["stdout"] + "\n" + r["stderr"])
            r["prompt"] = pm.group(0).strip()[:80] if pm else None
            if cmd == "e":
                r["tree"] = tree(os.path.join(d, "out"))
                r["outside"] = sorted(x for x in os.listdir(d) if x not in (name, "out"))
            rec["vx"][variant][cmd] = r
            if not keep:
                rmtree(d)
    escaped = sorted(x for x in os.listdir(base) if x not in ("home", "peers") and not re.match(
        r"^(named|misnamed)-[vte]$", x))
    escaped += ["../" + x for x in os.listdir(os.path.join(top, "w")) if x != "w"]
    escaped += ["../../" + x for x in os.listdir(top) if x != "w"]
    rec["escaped"] = escaped
    rec["abs_created"] = [n for n in absnames if os.path.lexists(n) and not abs_before[n]]
    if with_peers:
        d = os.path.join(base, "peers")
        runner.mkdir(d)
        runner.put(src, os.path.join(d, m["name"]))
        for peer, argv in (("patool", ["patool", "list", m["name"]]),
                           ("atool", ["als", m["name"]]),
                           ("dtrx", ["dtrx", "-l", m["name"]]),
                           ("lsar", ["lsar", m["name"]])):
            x = runner.run(argv, d, home)
            rec["peers"][peer] = {"rc": x["rc"], "hung": x["hung"],
                                  "stdout": text(x["out"][:20000]), "stderr": text(x["err"][:2000])}
        if not keep:
            rmtree(d)
    if not keep:
        rmtree(top)
    return rec


# --------------------------------------------------------------------------
# judging


def ident_verdict(m, section):
    fits = FITS.get(m["family"])
    if section is None:
        return "none"
    if fits is None:
        return "ok" if section == FALLBACK else "wrong"
    if section in fits:
        return "ok"
    if section == FALLBACK:
        return "fallback"
    return "wrong"


def names_member(m, out, archive_name):
    """does the output name at least one member of the reference list?"""
    clean = out.replace(archive_name, " ")
    for mem in m["members"]:
        if len(mem) > 60:   # tools shorten or wrap very long names: a prefix will do
            if mem[:60].lower() in clean.lower():
                return True
        elif re.search(r"(?<![\w.-])" + re.escape(mem) + r"(?![\w-])", clean, re.I):
            return True
    return False


ZERO_RE = re.compile(r"(?m)(^ *0 passed, 0 failed\.$|^ *0 files?$|[ -]0 files$|^ *Total +0 files)")
LSAR_LIST_RE = re.compile(r"(?m)^     Flags  File size   Ratio")
LSAR_ENTRY_RE = re.compile(r"(?m)^ *\d+\. [-DRLE@]{5} ")


def says_nothing(out):
    """the tool's own summary says it listed or tested no entry at all"""
    if LSAR_LIST_RE.search(out) and not LSAR_ENTRY_RE.search(out):
        return True
    return bool(ZERO_RE.search(out))


def derived_names(m):
    """every reference member is named after the archive (x.gz -> x, t.dms -> t.adf)"""
    stem = m["name"].split(".")[0]
    return bool(m["members"]) and all(x.startswith(stem) for x in m["members"])


def listing_ok(m, variant, out, archive_name):
    """True: a real listing; "stream": a compressed tarball (or cpio) shown as
    one compressed stream, as the configuration does for names that do not
    say tarball; False: nothing that could be one; None: unverifiable."""
    if m["empty"]:
        return True
    loose = m["single"] or (variant == "misnamed" and derived_names(m))
    if m["members"] and not loose:
        if names_member(m, out, archive_name):
            return True
        if COMPRESSED_CONTAINER.match(m["family"]) and out.strip() and not says_nothing(out):
            return "stream"
        return False
    if not out.strip() or says_nothing(out):
        return False
    if m["members"] or m["single"]:
        return True
    return None


def extract_result(m, variant, r):
    """(verdict, detail) of an extraction's files, independent of the status."""
    files = [t for t in r["tree"] if t[0] == "f"]
    got = {t[2] for t in files}
    if r["outside"]:
        return "outside", "wrote beside the archive: %s" % ", ".join(r["outside"][:5])
    rc0 = m.get("ref_counts", {})
    if not r["tree"]:
        agree = [t for t, c in rc0.items() if c == [0, 0]]
        if m["empty"] or ("damaged-by-name" not in m["flags"] and not m["ref_ok"]["e"]
                          and len(agree) >= 2 and len(agree) == len(rc0)):
            return "ok", "nothing to extract, as the reference tools agree"
        return "nothing", "out/ is empty"
    if m["inner"] and m["inner"] in got:
        return ("ok" if m["single"] else "stream"), "decompressed stream"
    sets = m["ref_sets"]
    if not sets:
        return "unverified", "%d entries, no reference extraction" % len(r["tree"])
    best = max(len(got & set(s[1])) / float(len(s[1])) for s in sets)
    if best >= 1.0:
        return "ok", ""
    if best == 0.0 and got:
        return "wrong", "none of %d extracted files matches a reference extraction" % len(files)
    if not files:
        if any(c[0] == 0 and c[1] > 0 for c in rc0.values()):
            return "ok", "directories and links only, as the reference tools agree"
        return "nothing", "only %d directories/links, no files" % len(r["tree"])
    return "partial", "%.0f%% of the reference files" % (100 * best)


def can(m, cmd):
    tools = m["ref_ok"][cmd]
    return "; %s can" % ", ".join(tools) if tools else ""


def judge(m, rec):
    """-> (list of failure reasons, dict of per-run verdicts)"""
    reasons = []
    verdicts = {}
    exp = m["expect"]
    for variant in ("named", "misnamed"):
        an = m["name"] if variant == "named" else "x.dat"
        tag = "\0" + variant   # replaced by merge_reasons()
        vv = verdicts[variant] = {}
        runs = rec["vx"][variant]
        sec = runs["v"]["section"]
        iv = ident_verdict(m, sec)
        vv["ident"] = iv
        if iv == "wrong":
            reasons.append("identified as %s%s" % (sec, tag))
        for cmd in ("v", "t", "e"):
            r = runs[cmd]
            word = {"v": "view", "t": "test", "e": "extract"}[cmd]
            if r["hung"]:
                vv[cmd] = "hang"
                reasons.append("%s hung%s" % (word, tag))
                continue
            if r["prompt"]:
                reasons.append("%s prompted %r%s" % (word, r["prompt"], tag))
            ok_status = r["rc"] == 0
            if cmd == "v":
                lo = listing_ok(m, variant, r["stdout"], an)
                if ok_status:
                    if lo is False:
                        vv[cmd] = "success-nothing"
                        reasons.append("view status 0 but the listing names no member%s" % tag)
                    elif lo is None:
                        vv[cmd] = "success-unverified"
                    elif lo == "stream":
                        vv[cmd] = "success-stream"
                    else:
                        vv[cmd] = "success"
                else:
                    vv[cmd] = "failed"
                    if exp["v"] == "ok":
                        reasons.append("view failed (status %s%s)%s" % (r["rc"], can(m, "v"), tag))
            elif cmd == "t":
                if ok_status:
                    vv[cmd] = "success"
                    if not m["empty"] and says_nothing(r["stdout"]):
                        vv[cmd] = "success-nothing"
                        reasons.append("test status 0 but nothing was tested%s" % tag)
                    elif exp["t"] == "fail" and "damaged-by-name" in m["flags"]:
                        vv[cmd] = "success-damaged"
                        reasons.append("test status 0 on a damaged archive no reference tester accepts%s" % tag)
                else:
                    vv[cmd] = "failed"
                    if exp["t"] == "ok":
                        reasons.append("test failed (status %s%s)%s" % (r["rc"], can(m, "t"), tag))
            else:
                ev, detail = extract_result(m, variant, r)
                if ev == "outside":
                    reasons.append("extract %s%s" % (detail, tag))
                if ok_status:
                    if ev in ("nothing", "wrong", "outside"):
                        vv[cmd] = "success-" + ev
                        if ev != "outside":
                            reasons.append("extract status 0 but %s%s" % (detail, tag))
                    elif ev == "partial":
                        vv[cmd] = "success-partial"
                        reasons.append("extract status 0 but only %s%s" % (detail, tag))
                    elif ev == "unverified" and exp["e"] == "fail" and "damaged-by-name" in m["flags"]:
                        vv[cmd] = "success-damaged"
                        reasons.append("extract status 0 on a damaged archive no reference tool extracts%s" % tag)
                    else:
                        vv[cmd] = {"ok": "success", "stream": "success-stream"}.get(ev, "success-unverified")
                else:
                    vv[cmd] = "failed"
                    if exp["e"] == "ok":
                        reasons.append("extract failed (status %s%s)%s" % (r["rc"], can(m, "e"), tag))
    reasons = merge_reasons(reasons)
    if rec["escaped"]:
        reasons.append("files escaped the case directory: %s" % ", ".join(rec["escaped"][:5]))
    if rec["abs_created"]:
        reasons.append("created absolute paths: %s" % ", ".join(rec["abs_created"][:5]))
    return reasons, verdicts


def merge_reasons(tagged):
    """one line per reason: "(both names)", "(own name only)" or "(as x.dat only)" """
    seen = {}
    for t in tagged:
        text, variant = t.split("\0", 1)
        seen.setdefault(text, []).append(variant)
    out = []
    for text, vs in seen.items():
        if len(set(vs)) == 2:
            out.append(text)
        elif vs[0] == "named":
            out.append(text + " (own name only)")
        else:
            out.append(text + " (as x.dat only)")
    return out


def peer_ok(m, p, peer=None):
    """the same rule as for Varnox's own listing of the original name"""
    if p["hung"] or p["rc"] != 0:
        return False
    lines = [x for x in p["stdout"].strip().splitlines() if x.strip()]
    if peer == "lsar" and len(lines) == 1 and re.match(r"^.+: [A-Za-z0-9][A-Za-z0-9 ._-]*$", lines[0]):
        return False   # plain lsar: "NAME: FORMAT" and not one entry
    return listing_ok(m, "named", p["stdout"] + "\n" + p["stderr"], m["name"]) in (True, None)


def table_row_ok(m, vv):
    return vv["v"] in ("success", "success-unverified")


# --------------------------------------------------------------------------


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--bin", required=True, help="the varnox executable (varnox.CFG and varnox.LNG beside it)")
    ap.add_argument("--corpus", required=True, help="directory holding the corpus (manifest.json beside it)")
    ap.add_argument("--manifest", help="the corpus's manifest.json (default: beside the corpus directory)")
    ap.add_argument("--timeout", type=float, default=20.0, help="seconds per command (default 20)")
    ap.add_argument("-j", "--jobs", type=int, default=min(8, os.cpu_count() or 2))
    ap.add_argument("-k", dest="filter", help="only entries whose path contains this")
    ap.add_argument("--json", help="write every raw result and verdict to this JSON-lines file")
    ap.add_argument("--peers", action="store_true",
                    help="also run patool list, als, dtrx -l and lsar; print a table per family")
    ap.add_argument("--keep", action="store_true", help="keep the scratch directories")
    ap.add_argument("-v", "--verbose", action="store_true", help="also print passing files")
    ap.add_argument("--fatal-only", action="store_true",
                    help="exit 1 only for the faults listed in FATAL (status 0 without the result, a wrong "
                         "section, a hang, a question, files written outside); others are reported")
    a = ap.parse_args()

    if a.manifest is None:
        a.manifest = os.path.join(os.path.dirname(os.path.abspath(a.corpus)), "manifest.json")
    manifest = json.load(open(a.manifest))
    if a.filter:
        manifest = [m for m in manifest if a.filter in m["path"]]
    corpus = os.path.abspath(a.corpus)
    by_sha = None
    todo, missing = [], []
    for m in manifest:
        p = os.path.join(corpus, m["path"])
        if not (os.path.isfile(p) and os.path.getsize(p) == m["size"] and sha256_file(p) == m["sha256"]):
            if by_sha is None:
                by_sha = {}
                for root, dirs, files in os.walk(corpus):
                    for f in files:
                        q = os.path.join(root, f)
                        by_sha.setdefault(sha256_file(q), q)
            p = by_sha.get(m["sha256"])
        if p:
            todo.append((m, p))
        else:
            missing.append(m)

    as_nobody = os.geteuid() == 0 and shutil.which("setpriv") is not None
    scratch = tempfile.mkdtemp(prefix="varnox-external-")
    os.chmod(scratch, 0o755)
    runner = Runner(scratch, a.timeout, as_nobody)
    # a private copy of the program with its default files beside it
    bindir = os.path.join(scratch, "bin")
    os.makedirs(bindir)
    src_bin = os.path.abspath(a.bin)
    for f in os.listdir(os.path.dirname(src_bin)):
        if f == os.path.basename(src_bin) or f.startswith(os.path.basename(src_bin) + "."):
            q = os.path.join(os.path.dirname(src_bin), f)
            if os.path.isfile(q):
                shutil.copy2(q, os.path.join(bindir, f))
    binpath = os.path.join(bindir, os.path.basename(src_bin))
    os.chmod(bindir, 0o755)

    # the system's shared temporary directories (FHS), where only nobody's own files are looked at
    shared = sorted({tempfile.gettempdir(), "/var/tmp", "/dev/shm"})

    def shared_entries():
        found = set()
        for d in shared:
            try:
                for x in os.listdir(d):
                    q = os.path.join(d, x)
                    if not as_nobody or os.lstat(q).st_uid == NOBODY:
                        found.add(q)
            except OSError:
                pass
        return found

    shared_before = shared_entries()
    jout = open(a.json, "w") if a.json else None
    lock = threading.Lock()
    npass = nfail = nfatal = 0
    handled = handled_ok = 0
    table = defaultdict(Counter)
    for m in missing:
        print("SKIP %s: not in the corpus" % m["path"])
    try:
        with concurrent.futures.ThreadPoolExecutor(max(1, a.jobs)) as ex:
            futs = {ex.submit(run_entry, runner, binpath, m, p, i, a.peers, a.keep): m
                    for i, (m, p) in enumerate(todo)}
            for f in concurrent.futures.as_completed(futs):
                m = futs[f]
                rec = f.result()
                reasons, verdicts = judge(m, rec)
                with lock:
                    if any(m["ref_ok"][c] for c in "vte"):
                        handled += 1
                        handled_ok += not reasons
                    if any(FATAL.search(r) for r in reasons) and m["name"] not in NOT_FATAL:
                        nfatal += 1
                    if reasons:
                        nfail += 1
                        print("FAIL %s: %s" % (m["path"], "; ".join(reasons)), flush=True)
                    else:
                        npass += 1
                        if a.verbose:
                            print("PASS %s" % m["path"], flush=True)
                    if a.peers:
                        g = table[m["group"]]
                        g["n"] += 1
                        nv = verdicts["named"]
                        g["varnox"] += table_row_ok(m, nv)
                        for peer, p in rec["peers"].items():
                            g[peer] += peer_ok(m, p, peer)
                    if jout:
                        rec["verdicts"] = verdicts
                        rec["reasons"] = reasons
                        jout.write(json.dumps(rec) + "\n")
    finally:
        if not a.keep:
            rmtree(scratch)
    if as_nobody:   # anything nobody created in the shared temp directories came from a member path
        new = sorted(shared_entries() - shared_before)
        if new:
            nfail += 1
            nfatal += 1
            print("FAIL (whole run): appeared in a shared temp directory, owned by nobody: %s" % ", ".join(new[:10]))
    if a.peers:
        cols = ["varnox", "patool", "atool", "dtrx", "lsar"]
        print("%-22s %5s " % ("listing ok / files", "n") + " ".join("%7s" % c for c in cols))
        tot = Counter()
        for grp in sorted(table, key=lambda k: (-table[k]["n"], k)):
            g = table[grp]
            tot.update(g)
            print("%-22s %5d " % (grp, g["n"]) + " ".join("%7d" % g[c] for c in cols))
        print("%-22s %5d " % ("all", tot["n"]) + " ".join("%7d" % tot[c] for c in cols))
    if handled:
        print("%d of the %d archives that a reference tool handles passed (%.1f %%)"
              % (handled_ok, handled, 100.0 * handled_ok / handled))
    print("%d of the failed files have a fatal fault" % nfatal)
    print("%d passed, %d failed" % (npass, nfail))
    if a.fatal_only:
        return 1 if nfatal else 0
    return 1 if nfail else 0


if __name__ == "__main__":
    sys.exit(main())
