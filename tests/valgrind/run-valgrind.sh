#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a representative set of real varnox runs under valgrind's memcheck:
# start-up and its failures, real zip and unzip over real archives, the
# alternate tester, hostile files and arguments. Children are not traced.
# Fails when a run shows a memory error or a definite leak, or ends with
# another status than expected. Prints one line per run.
#
# Usage: run-valgrind.sh PATH/TO/varnox PATH/TO/varnox_probe
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 VARNOX PROBE" >&2
  exit 2
fi
varnox=$(realpath "$1")
probe=$(realpath "$2")
for tool in valgrind zip unzip; do
  command -v "$tool" >/dev/null || { echo "run-valgrind: $tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/varnox-valgrind-XXXXXX")
failures=0
runs=0

# ---- The files of the runs ---------------------------------------------------

cd "$work"
mkdir logs data
cat >case.lng <<'EOF'
CMD_ADD a
CMD_EXTRACT x
CMD_VIEW v
CMD_DELETE d
CMD_ADDCOMMENT c
CMD_TEST t
READLISTFILE @
ARCDETECTED "%s: %s\n"
USAGE.0 2
USAGE.1 "usage: %s command archive [files]\n"
USAGE.2 "  %n%x%s%s%s%% are not formats\n"
TESTINGWITHALTTESTER "testing %s\n"
WARN_ALTTESTERERROR "tester warned\n"
FILEPASSEDALTTEST "%s passed\n"
EOF

archivers="
ARCHIVER ZIP
EXTENSION zip
IDENT 0,504B0304
LISTPREFIX -@<
ADD zip -q -r %a %f %l
EXTRACT unzip -qq -o %a %f
VIEW unzip -Z1 %a %f
TEST unzip -tqq %a %f
END ARCHIVER

ARCHIVER PROBE
IDENT 0,5052
VIEW $probe v %a %f
END ARCHIVER

ARCHIVER MISSING
IDENT 0,4D495353
VIEW no-such-archiver-program v %a
END ARCHIVER
"
printf 'SYSTEM SECTION\nLANGUAGEFILE %s\nEND SYSTEM SECTION\n%s' "$work/case.lng" "$archivers" >case.cfg
printf 'SYSTEM SECTION\nLANGUAGEFILE %s\nALTERNATETESTERCOMMAND %s tester\nALTERNATETESTERTEMPORARYDIRECTORY %s\nEND SYSTEM SECTION\n%s' \
  "$work/case.lng" "$probe" "$work/scan" "$archivers" >tester.cfg
printf 'SYSTEM SECTION\nLANGUAGEFILE %s\nEND SYSTEM SECTION\n%s' "$work/no-such.lng" "$archivers" >nolang.cfg
# Random bytes without Ctrl-Z, which would end the file there: the whole of
# each file is read, and the valid lines after the garbage still count.
{ head -c 262144 /dev/urandom | tr -d '\032'; printf '\n%s' "$archivers"; } >random.cfg
{ head -c 262144 /dev/urandom | tr -d '\032'; printf '\n'; cat case.lng; } >random.lng
printf 'SYSTEM SECTION\nLANGUAGEFILE %s\nEND SYSTEM SECTION\n%s' "$work/random.lng" "$archivers" >randlang.cfg

(cd data && printf 'one\n' >a.txt && printf 'two\n' >'b c.txt' && mkdir sub && printf 'three\n' >sub/d.txt)
(cd data && zip -q -r ../one.zip a.txt 'b c.txt' sub && zip -q ../two.zip a.txt)
printf 'data/a.txt\ndata/sub/d.txt\n' >names.lst
printf 'PR probe archive\n' >one.prb
printf 'MISS\n' >miss.arc
long=$(head -c 131071 /dev/zero | tr '\0' 'x')
mapfile -t many < <(seq -f 'f%06g' 1 100000)

# ---- Running one case ---------------------------------------------------------

# run NAME EXPECTED-STATUS ARGUMENTS...: one varnox run in $work under memcheck.
run() {
  local name=$1 expected=$2
  shift 2
  local log="logs/$name.log" status=0 started=$SECONDS
  runs=$((runs + 1))
  valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite --show-leak-kinds=definite \
    -q --trace-children=no --log-file="$log" "$varnox" "$@" >"logs/$name.out" 2>"logs/$name.err" </dev/null ||
    status=$?
  local problem=""
  if grep -q "definitely lost" "$log"; then
    problem="definite leak"
  elif [ "$status" -eq 99 ]; then
    problem="memory error"
  elif [ "$status" -ne "$expected" ]; then
    problem="status $status, expected $expected"
  fi
  if [ -n "$problem" ]; then
    failures=$((failures + 1))
    echo "valgrind: $name: FAILED ($problem), see $work/$log and $work/logs/$name.err"
  else
    echo "valgrind: $name: ok (status $status, $((SECONDS - started)) s)"
  fi
}

run usage 0 --c case.cfg
run licence 0 --c case.cfg --L
run missing-configuration 2 --c no-such.cfg v one.zip
run missing-language-file 2 --c nolang.cfg v one.zip
run default-files 0 v one.zip
run view 0 --c case.cfg v '*.zip'
run test 0 --c case.cfg t '*.zip'
run extract 0 --c case.cfg x one.zip 'out dir/'
run add-through-list-file 0 --c case.cfg a new.zip 'data/b c.txt' @names.lst
run unsupported-command 2 --c case.cfg c one.zip
run program-that-cannot-start 255 --c case.cfg v miss.arc
run alternate-tester 0 --c tester.cfg t one.zip
run random-configuration 0 --c random.cfg v one.zip
run random-language-file 0 --c randlang.cfg v one.zip
run long-argument 0 --c case.cfg v one.prb "$long"
run many-file-arguments 0 --c case.cfg v one.prb "${many[@]}"
# Not here: a command line too long for the system. valgrind cannot go on
# after the child's execve fails (it ends with "EXEC FAILED" and status 101),
# so that refusal is covered by the test suite only.

# ---- Summary -----------------------------------------------------------------

if [ "$failures" -ne 0 ]; then
  echo "valgrind: $failures of $runs runs failed; files kept in $work"
  exit 1
fi
echo "valgrind: all $runs runs clean"
cd /
rm -rf "$work"
