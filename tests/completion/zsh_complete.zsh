# SPDX-License-Identifier: MIT
# Completes one command line in a real interactive zsh and prints what the
# completion offered, one match a line, each with the prefix and suffix it
# is added with.
#
#   zsh -f zsh_complete.zsh COMPLETION_DIR WORK_DIR LINE
#
# The shell loads the completion functions from COMPLETION_DIR through
# compinit, changes into WORK_DIR, and gets LINE and a Tab typed. A wrapper
# around compadd writes every match down while still adding it, so the
# completion system behaves as it does for a user.
emulate -L zsh
zmodload zsh/zpty || exit 77

local completion_dir=$1 work_dir=$2 line=$3
local scratch
scratch=$(mktemp -d) || exit 2
trap 'zpty -d vx 2>/dev/null; rm -rf -- $scratch' EXIT

cat >$scratch/setup.zsh <<'SETUP'
bindkey -e
PROMPT='> '
unsetopt beep
compadd() {
  local a
  for a in "$@"; do
    [[ $a == -- ]] && break
    # The completion system's own filtering calls: not matches.
    [[ $a == -[OAD] ]] && { builtin compadd "$@"; return }
  done
  local -a hits prefix_hidden prefix_shown suffix_hidden suffix_shown
  zparseopts -E p:=prefix_hidden P:=prefix_shown s:=suffix_hidden S:=suffix_shown
  builtin compadd -O hits "$@"
  local hit
  for hit in $hits; do
    print -r -- "$IPREFIX${prefix_shown[2]}${prefix_hidden[2]}$hit${suffix_hidden[2]}${suffix_shown[2]}" >>$VX_MATCHES
  done
  builtin compadd "$@"
}
SETUP

export VX_MATCHES=$scratch/matches
: >$VX_MATCHES
zpty vx zsh -f -i || exit 2
# Waits until the file $1 exists; zle drops what was typed ahead of it.
await() {
  integer tries
  for (( tries = 0; tries < 400; tries++ )); do
    [[ -e $1 ]] && return 0
    sleep 0.05
  done
  print -u2 "zsh did not get to $2"
  exit 2
}

zpty -w vx "source ${(q)scratch}/setup.zsh; fpath=(${(q)completion_dir} \$fpath); autoload -Uz compinit; compinit -u -D; cd -- ${(q)work_dir} && : >| ${(q)scratch}/ready"
await $scratch/ready "its prompt"
zpty -w -n vx "$line"$'\t'
# Ctrl-U clears the line once the completion is done; the next command
# then says so.
zpty -w vx $'\C-u'": >| ${(q)scratch}/done"
await $scratch/done "the end of the completion"
sort -u -- $VX_MATCHES
