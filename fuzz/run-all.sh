#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every built fuzz target for a bounded time each, on a copy of its seed
# corpus (the repository is never written), and fails on any finding.
#
#   fuzz/run-all.sh [SECONDS] [BUILD_DIR]
#
# SECONDS per target, 60 by default; BUILD_DIR is build/fuzz of the source
# tree by default (cmake --workflow --preset fuzz). A finding's reproducer
# is kept in the reported directory.
set -euo pipefail

seconds="${1:-60}"
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${2:-$source_dir/build/fuzz}"
targets=(fuzz_config_reader fuzz_language_reader fuzz_template fuzz_ident fuzz_classification)

if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "run-all.sh: the time per target must be a whole number of seconds, not '$seconds'" >&2
  exit 2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/varnox-fuzz.XXXXXX")"
failed=()
ran=0

for target in "${targets[@]}"; do
  binary="$build_dir/$target"
  if [[ ! -x "$binary" ]]; then
    echo "$target: not built in $build_dir (cmake --workflow --preset fuzz)" >&2
    failed+=("$target")
    continue
  fi
  corpus="$work/$target/corpus"
  artifacts="$work/$target/artifacts"
  mkdir -p "$corpus" "$artifacts"
  if [[ -d "$source_dir/fuzz/corpus/$target" ]]; then
    cp -R "$source_dir/fuzz/corpus/$target/." "$corpus/"
  fi

  log="$work/$target/log"
  status=0
  "$binary" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$corpus" >"$log" 2>&1 || status=$?
  ran=$((ran + 1))
  executions="$(grep -a -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)"
  findings="$(find "$artifacts" -type f | wc -l)"
  if [[ "$status" -ne 0 || "$findings" -ne 0 || -z "$executions" ]]; then
    echo "$target: FAILED (exit status $status, ${executions:-unknown} executions); log and reproducer in $work/$target" >&2
    grep -a -E 'INFO: Seed|ERROR|SUMMARY' "$log" | head -n 5 >&2 || true
    # The log of a machine that is gone is all that is left of a finding:
    # print the target's own report and the reproducer, small ones whole.
    grep -a -B3 'property violated' "$log" | head -c 4000 >&2 || true
    for finding in "$artifacts"/*; do
      [[ -f "$finding" ]] || continue
      echo "reproducer $(basename "$finding") ($(wc -c <"$finding") bytes, base64):" >&2
      head -c 4096 "$finding" | base64 >&2
    done
    failed+=("$target")
  else
    echo "$target: $executions executions in ${seconds} s, no finding"
  fi
done

if [[ "${#failed[@]}" -ne 0 ]]; then
  echo "run-all.sh: ${#failed[@]} of ${#targets[@]} targets failed: ${failed[*]}" >&2
  exit 1
fi
rm -rf "$work"
echo "run-all.sh: $ran targets, no finding"
