#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes the identification corpus for the benchmark.

make_definitions.py config N     -> a configuration of N archiver sections on stdout
make_definitions.py files N DIR  -> N files DIR/fNNNNN.dat

Signatures sit at varied offsets, from the start and from the end, so that
identifying an archive tests every kind of position."""
import os
import sys

OFFSETS = [0, 2, 7, 20, 257, 512, 1000, 2049, -1, -4, -22, -100, -517, -2000]
FILE_SIZE = 4096


def signature(index):
    return bytes([(index * 37 + k * 11) % 251 + 1 for k in range(4)])


def config(count):
    lines = ["SYSTEM SECTION", "END SYSTEM SECTION", ""]
    for i in range(count):
        offset = OFFSETS[i % len(OFFSETS)]
        lines += [
            f"ARCHIVER BENCH{i:03d}",
            f"EXTENSION b{i:03d}",
            f"IDENT {offset},{signature(i).hex().upper()}",
            "VIEW true %a",
            "END ARCHIVER",
            "",
        ]
    print("\n".join(lines))


def files(count, directory):
    os.makedirs(directory, exist_ok=True)
    filler = bytes((i * 7) % 256 for i in range(FILE_SIZE))
    for n in range(count):
        data = bytearray(filler)
        # Every tenth file carries one definition's signature; the rest match
        # nothing, so all definitions are tried.
        if n % 10 == 0:
            index = (n // 10) % 256
            offset = OFFSETS[index % len(OFFSETS)]
            start = offset if offset >= 0 else FILE_SIZE + offset
            sig = signature(index)
            if start + len(sig) <= FILE_SIZE:
                data[start:start + len(sig)] = sig
        with open(os.path.join(directory, f"f{n:05d}.dat"), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "config":
        config(int(sys.argv[2]))
    elif len(sys.argv) >= 4 and sys.argv[1] == "files":
        files(int(sys.argv[2]), sys.argv[3])
    else:
        sys.exit(__doc__)
