#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The demonstration of the quick start: makes a sample archive of every format
# the tools here can write, then has Varnox, with its shipped configuration,
# identify and list each one and test them all.
#
#   demo/demo.sh [VARNOX]     VARNOX defaults to build/default/varnox
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
varnox=$(realpath -m -- "${1:-$top/build/default/varnox}")
if [ ! -x "$varnox" ]; then
  echo "no Varnox at $varnox: build it first with 'cmake --workflow --preset default'" >&2
  exit 1
fi

samples="$top/build/demo/samples"
rm -rf "$samples"
"$top/demo/make-samples.sh" "$samples"

cd "$samples"
echo
echo "== varnox v '*': every sample identified by its contents and listed"
"$varnox" v '*'
echo
echo "== varnox t '*': every sample tested"
status=0
"$varnox" t '*' >/dev/null || status=$?
echo "varnox t '*' ended with status $status"
exit "$status"
