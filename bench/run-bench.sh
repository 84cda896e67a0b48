#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures Varnox against the floor (a shell loop of the archiver itself) and
# against the front ends users would pick instead, on a corpus made here.
#
#   bench/run-bench.sh [--small] [--out DIR] [--pin CPU]
#
# --small runs a quick smoke size (20 archives, few runs); the full run uses
# 200 and 2,000 archives. Results: DIR/results.md, DIR/results.json and
# DIR/scaling.svg (when gnuplot is installed). DIR defaults to build/bench.
# --pin runs everything on that one processor (taskset), which keeps a
# shared or busy machine's noise out of the ratios.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/build/bench"
small=0
pin=""
args=("$@")
while [ $# -gt 0 ]; do
  case "$1" in
    --small) small=1 ;;
    --out) out=$(realpath -m -- "$2"); shift ;;
    --pin) pin=$2; shift ;;
    *) echo "usage: $0 [--small] [--out DIR] [--pin CPU]" >&2; exit 2 ;;
  esac
  shift
done
if [ -n "$pin" ] && [ -z "${VARNOX_BENCH_PINNED:-}" ]; then
  VARNOX_BENCH_PINNED=$pin exec taskset -c "$pin" "$0" "${args[@]}"
fi

if [ "$small" -eq 1 ]; then
  sizes=(20); runs=3; ident_files=200
else
  sizes=(20 200 1000 2000); runs=10; ident_files=10000
fi

command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }

echo "== building the release binary"
(cd "$top" && cmake --workflow --preset release >/dev/null)
varnox="$top/build/release/varnox"

mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/varnox-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
json_parts=()

# make_zips DIR N: N small zips of three text files each.
make_zips() {
  local dir=$1 count=$2 i
  mkdir -p "$dir/src"
  for i in 1 2 3; do
    seq 1 $((i * 40)) | sed "s/^/line of file $i: /" >"$dir/src/file$i.txt"
  done
  (cd "$dir/src" && zip -q -X ../template.zip file1.txt file2.txt file3.txt)
  for ((i = 0; i < count; i++)); do
    cp "$dir/template.zip" "$(printf '%s/arc%05d.zip' "$dir" "$i")"
  done
  rm -f "$dir/template.zip"
}

# measure NAME DIR RUNS SHELL COMMAND...: one hyperfine group, exported as
# JSON. SHELL is "--shell=bash" for commands that need one (the floor is a
# shell loop) or "-N" to start the commands directly, which measures
# start-up without the shell's noise; hyperfine discards their output.
measure() {
  local name=$1 dir=$2 count=$3 shell=$4
  shift 4
  (cd "$dir" && hyperfine --style basic --warmup 3 --runs "$count" "$shell" \
    --export-json "$out/$name.json" "$@" >/dev/null)
  json_parts+=("$out/$name.json")
}

echo "== 1. listing many zips"
for n in "${sizes[@]}"; do
  dir="$work/zips$n"
  make_zips "$dir" "$n"
  cmds=(
    "for f in *.zip; do unzip -l \"\$f\"; done >/dev/null 2>&1"
    "$varnox v '*.zip' >/dev/null 2>&1"
  )
  command -v atool >/dev/null && cmds+=("atool -e -l *.zip >/dev/null 2>&1")
  command -v patool >/dev/null && cmds+=("patool list *.zip >/dev/null 2>&1")
  command -v dtrx >/dev/null && cmds+=("dtrx -l *.zip >/dev/null 2>&1")
  peer_runs=$runs
  [ "$n" -ge 2000 ] && peer_runs=3
  measure "list-$n" "$dir" "$peer_runs" --shell=bash "${cmds[@]}"
done

echo "== 2. start-up"
python3 "$top/bench/make_definitions.py" config 256 >"$work/sections256.cfg"
measure "startup" "$work" $((runs * 30)) -N \
  "/bin/true" \
  "$varnox" \
  "$varnox --c sections256.cfg"

echo "== 3. identification"
mkdir -p "$work/ident"
python3 "$top/bench/make_definitions.py" files "$ident_files" "$work/ident"
cp "$work/sections256.cfg" "$work/ident/"
measure "identify" "$work/ident" "$runs" -N \
  "$varnox --c sections256.cfg" \
  "$varnox --c sections256.cfg *.dat"

echo "== 4. peak memory"
(cd "$work/zips${sizes[-1]}" && /usr/bin/time -v "$varnox" v '*.zip' >/dev/null 2>"$work/time.txt") || true
rss=$(awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}' "$work/time.txt")

python3 "$top/bench/report.py" --out "$out" --rss-kib "$rss" --ident-files "$ident_files" \
  --varnox "$varnox" "${json_parts[@]}"

if command -v gnuplot >/dev/null && [ -f "$out/scaling.dat" ]; then
  gnuplot -e "datafile='$out/scaling.dat'; outfile='$out/scaling.svg'" "$top/bench/scaling.gp"
fi
echo "== results in $out"
