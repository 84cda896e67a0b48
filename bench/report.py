#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns the benchmark's hyperfine exports into a table (Markdown and JSON)."""
import argparse
import json
import os
import re


def medians(path):
    with open(path) as f:
        results = json.load(f)["results"]
    return [(r["command"], r["median"]) for r in results]


def label(command, varnox):
    command = command.replace(varnox, "varnox")
    return re.sub(r"\s*>/dev/null 2>&1", "", command).replace("; done", "; done")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--rss-kib", type=int, default=0)
    parser.add_argument("--ident-files", type=int, required=True)
    parser.add_argument("--varnox", required=True)
    parser.add_argument("parts", nargs="+")
    args = parser.parse_args()

    data = {"listing": [], "startup": {}, "identification": {}, "peak_rss_kib": args.rss_kib}
    md = ["# Benchmark results", ""]
    scaling = []
    for part in args.parts:
        name = os.path.basename(part)[:-5]
        rows = medians(part)
        if name.startswith("list-"):
            n = int(name[5:])
            floor = rows[0][1]
            varnox = rows[1][1]
            overhead = (varnox - floor) / n
            md += [f"## Listing {n} zips", "",
                   "| command | median (s) | per archive (ms) | overhead above floor per archive (ms) |",
                   "|---|---|---|---|"]
            entry = {"archives": n, "commands": []}
            for command, t in rows:
                md.append(f"| `{label(command, args.varnox)}` | {t:.4f} | {t / n * 1000:.3f} | "
                          f"{(t - floor) / n * 1000:.3f} |")
                entry["commands"].append({"command": label(command, args.varnox), "median_s": t})
            peers = [t for _, t in rows[2:]]
            md.append("")
            md.append(f"- varnox / floor: **{varnox / floor:.3f}**")
            if peers:
                quickest = min(peers)
                if varnox <= floor:
                    md.append(f"- varnox is below the floor; the quickest peer adds "
                              f"**{(quickest - floor) / n * 1000:.3f} ms** per archive")
                else:
                    md.append(f"- quickest peer's overhead / varnox's overhead: "
                              f"**{(quickest - floor) / (varnox - floor):.1f}**")
            md.append("")
            entry["varnox_over_floor"] = varnox / floor
            entry["varnox_overhead_ms_per_archive"] = overhead * 1000
            data["listing"].append(entry)
            scaling.append([n] + [t for _, t in rows])
        elif name == "startup":
            true_t = rows[0][1]
            md += ["## Start-up", "", "| command | median (ms) | × /bin/true |", "|---|---|---|"]
            for command, t in rows:
                md.append(f"| `{label(command, args.varnox)}` | {t * 1000:.3f} | {t / true_t:.2f} |")
                data["startup"][label(command, args.varnox)] = t
            md.append("")
        elif name == "identify":
            base, full = rows[0][1], rows[1][1]
            per = (full - base) / args.ident_files * 1e6
            md += ["## Identification", "",
                   f"{args.ident_files} files against 256 definitions, no command word: "
                   f"{full:.4f} s in all, **{per:.2f} µs per archive** above start-up.", ""]
            data["identification"] = {"files": args.ident_files, "median_s": full,
                                      "startup_s": base, "us_per_archive": per}
    by_size = {entry["archives"]: entry for entry in data["listing"]}
    if 200 in by_size and 2000 in by_size:
        first, last = by_size[200], by_size[2000]
        ratio = last["commands"][1]["median_s"] / first["commands"][1]["median_s"]
        md.append(f"Scaling: varnox over {last['archives']} archives costs **{ratio:.2f} ×** "
                  f"its time over {first['archives']}.")
        md.append("")
        data["scaling_ratio"] = ratio
    md.append(f"Peak resident memory of varnox: **{args.rss_kib / 1024:.2f} MiB**.")
    md.append("")

    with open(os.path.join(args.out, "results.md"), "w") as f:
        f.write("\n".join(md))
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump(data, f, indent=2)
    if scaling:
        with open(os.path.join(args.out, "scaling.dat"), "w") as f:
            f.write("# archives floor varnox peers...\n")
            for row in scaling:
                f.write(" ".join(str(v) for v in row) + "\n")
    print("\n".join(md))


if __name__ == "__main__":
    main()
