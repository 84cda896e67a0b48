# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC1003,SC2088 # literal backslashes and "~/" prefixes are meant
# bash completion for varnox.
#
# The command words and the list-file prefix come from the language file that
# varnox reads, and archive names are completed by the extensions of the
# configuration it reads. Which files those are is asked of varnox itself:
# "varnox [--c FILE] --version" names them. Without an answer the file given
# with --c is read, and the English words are used when no language file can
# be read.

# The value of a word as the shell will pass it on: quotes and backslashes
# removed, nothing expanded but a leading "~/" (left for compgen, which
# expands it itself, unless $2 is "home").
_varnox_dequote() {
  local in=$1 out="" c quote=""
  local -i i
  for ((i = 0; i < ${#in}; i++)); do
    c=${in:i:1}
    if [[ $quote == "'" ]]; then
      [[ $c == "'" ]] && quote="" || out+=$c
    elif [[ $c == '\' ]]; then
      ((i++))
      if [[ $quote == '"' && ${in:i:1} != [\"\\\$\`] ]]; then
        out+='\'
      fi
      out+=${in:i:1}
    elif [[ $quote == '"' ]]; then
      [[ $c == '"' ]] && quote="" || out+=$c
    elif [[ $c == [\"\'] ]]; then
      quote=$c
    else
      out+=$c
    fi
  done
  if [[ ${2-} == home && $in == '~/'* ]]; then
    out=${HOME-}${out:1}
  fi
  REPLY=$out
}

# Cuts a configuration value at the first ";" outside quotes; a double quote
# and an apostrophe both open and close the quotes.
_varnox_strip_comment() {
  local text=$1 c quoted=""
  local -i i
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    if [[ $c == [\"\'] ]]; then
      [[ $quoted ]] && quoted="" || quoted=1
    elif [[ $c == ';' && -z $quoted ]]; then
      text=${text:0:i}
      break
    fi
  done
  REPLY=$text
}

# The escapes of a language-file text: the one-letter C escapes and \xHH.
_varnox_decode_escapes() {
  local in=$1 out="" c code hex
  local -i i value digit k
  for ((i = 0; i < ${#in}; i++)); do
    c=${in:i:1}
    if [[ $c != '\' || $((i + 1)) -eq ${#in} ]]; then
      out+=$c
      continue
    fi
    code=${in:i+1:1}
    case $code in
    x | X)
      value=0
      for k in 2 3; do
        hex=${in:i+k:1}
        case $hex in
        [0-9]) digit=$hex ;;
        [a-f] | [A-F])
          printf -v digit '%d' "'$hex"
          digit=$(((digit | 32) - 87))
          ;;
        *) digit=0 ;;
        esac
        value=$((value * 16 + digit))
      done
      ((i += 3))
      ((value == 0)) && break
      printf -v c '%o' "$value"
      # shellcheck disable=SC2059 # an octal escape, built from digits only
      printf -v c "\\$c"
      out+=$c
      ;;
    '"' | "'" | '?' | '\') out+=$code; i+=1 ;;
    a) out+=$'\a'; i+=1 ;;
    b) out+=$'\b'; i+=1 ;;
    f) out+=$'\f'; i+=1 ;;
    n) out+=$'\n'; i+=1 ;;
    r) out+=$'\r'; i+=1 ;;
    t) out+=$'\t'; i+=1 ;;
    v) out+=$'\v'; i+=1 ;;
    *) out+='\'; i+=1 ;;
    esac
  done
  REPLY=$out
}

# Splits file $1 into the lines varnox reads: carriage returns dropped, the
# file ended at a Ctrl-Z, lines cut after 255 characters (the rest read as
# the next line), leading whitespace skipped (before the cut when $2 is
# "skip", as in a configuration file). Sets _varnox_lines.
_varnox_read_lines() {
  local line
  local -i last=0
  _varnox_lines=()
  [[ -f $1 && -r $1 ]] || return 1
  while ((!last)) && { IFS= read -r line || [[ $line ]]; }; do
    if [[ $line == *$'\x1a'* ]]; then
      line=${line%%$'\x1a'*}
      last=1
    fi
    line=${line//$'\r'/}
    while :; do
      [[ $2 == skip ]] && line=${line#"${line%%[![:space:]]*}"}
      [[ $line ]] || break
      _varnox_lines+=("${line:0:255}")
      line=${line:255}
    done
  done <"$1"
}

# Reads a configuration file: sets _varnox_exts to the extensions of its
# archiver sections (those that END ARCHIVER completes, as varnox keeps
# them) and _varnox_cfg_language to its LANGUAGEFILE setting.
_varnox_read_config() {
  local LC_ALL=C
  local line word rest staged="" section=none variant
  _varnox_exts=()
  _varnox_cfg_language=""
  local -i have_language=0
  _varnox_read_lines "$1" skip || return 1
  for line in "${_varnox_lines[@]}"; do
    [[ $line == [\;%]* ]] && continue
    word=${line%%[[:space:]]*}
    rest=${line#"$word"}
    rest=${rest#"${rest%%[![:space:]]*}"}
    if [[ ${word^^} == END ]]; then
      if [[ ${rest^^} == ARCHIVER ]]; then
        [[ $staged ]] && _varnox_exts+=("$staged")
        staged=""
      fi
      section=none
      continue
    fi
    variant=both
    if [[ ${word^^} == DOS ]]; then
      variant=dos
      word=${rest%%[[:space:]]*}
      rest=${rest#"$word"}
      rest=${rest#"${rest%%[![:space:]]*}"}
    fi
    if [[ ${word^^} == OS2 ]]; then
      variant=os2
      word=${rest%%[[:space:]]*}
      rest=${rest#"$word"}
      rest=${rest#"${rest%%[![:space:]]*}"}
    fi
    if [[ $section != archiver && ${word^^} == ARCHIVER ]]; then
      section=archiver
    elif [[ $section == archiver && ${word^^} == EXTENSION ]]; then
      if [[ $variant != os2 ]]; then
        _varnox_strip_comment "$rest"
        REPLY=${REPLY#"${REPLY%%[![:space:]]*}"}
        REPLY=${REPLY%%$'\n'*}
        staged=${REPLY%"${REPLY##*[! ]}"}
      fi
    elif [[ $section == archiver ]]; then
      :
    elif [[ ${word^^} == SYSTEM ]]; then
      [[ ${rest%%[[:space:]]*} == [Ss][Ee][Cc][Tt][Ii][Oo][Nn] ]] && section=system
    elif [[ $section == system && ${word^^} == LANGUAGEFILE ]] && ((!have_language)); then
      have_language=1
      rest=${rest%%$'\n'*}
      _varnox_cfg_language=${rest%"${rest##*[! ]}"}
    fi
  done
  return 0
}

# Reads a language file: sets _varnox_words to its command words (the
# extract word in _varnox_extract_word) and _varnox_list_prefix to its
# list-file prefix, with _varnox_has_list_prefix 1 when it has one.
_varnox_read_language() {
  local LC_ALL=C
  local line key value
  local -A texts=()
  _varnox_read_lines "$1" keep || return 1
  for line in "${_varnox_lines[@]}"; do
    line=${line#"${line%%[![:space:]]*}"}
    key=${line%%[[:space:]]*}
    key=${key^^}
    [[ $key == CMD_* || $key == READLISTFILE ]] || continue
    [[ -v "texts[$key]" ]] && continue
    value=${line#*[[:space:]]}
    [[ $value == "$line" ]] && value=""
    value=${value#"${value%%[![:space:]]*}"}
    value=${value%%$'\n'*}
    value=${value%"${value##*[! ]}"}
    if [[ $value == '"'* ]]; then
      [[ ${#value} -gt 1 && $value == *'"' ]] && value=${value%'"'}
      value=${value#'"'}
    fi
    _varnox_decode_escapes "$value"
    texts[$key]=$REPLY
  done
  _varnox_words=()
  for key in CMD_ADD CMD_EXTRACT CMD_VIEW CMD_DELETE CMD_ADDCOMMENT CMD_FRESHEN CMD_UPDATE CMD_TEST; do
    [[ ${texts[$key]-} ]] && _varnox_words+=("${texts[$key]}")
  done
  _varnox_extract_word=${texts[CMD_EXTRACT]-}
  _varnox_has_list_prefix=0
  _varnox_list_prefix=""
  if [[ -v "texts[READLISTFILE]" ]]; then
    _varnox_has_list_prefix=1
    _varnox_list_prefix=${texts[READLISTFILE]}
  fi
  return 0
}

# Finds out what the program reads: asks it (the program as typed, with the
# configuration of the line) and reads the files it names.
_varnox_load() {
  local program=$1 config=$2 have_config=$3 line config_path="" language_path=""
  local -i named=0
  if [[ $program != */* ]]; then
    program=$(type -P -- "$program") || program=""
  fi
  if [[ $program && -x $program && ! -d $program ]]; then
    local -a ask=("$program")
    ((have_config)) && ask+=(--c "$config")
    while IFS= read -r line; do
      case $line in
      [Cc]onfiguration:* | [Cc]onfiguration\ file:*)
        line=${line#*:}
        config_path=${line#"${line%%[![:space:]]*}"}
        named=1
        ;;
      [Ll]anguage\ file:*)
        line=${line#*:}
        language_path=${line#"${line%%[![:space:]]*}"}
        named=1
        ;;
      esac
    done < <("${ask[@]}" --version </dev/null 2>/dev/null)
  fi
  if ((!named && have_config)); then
    config_path=$config
  fi

  _varnox_exts=()
  _varnox_cfg_language=""
  [[ $config_path ]] && _varnox_read_config "$config_path"
  if ((!named)) && [[ $config_path ]]; then
    language_path=$_varnox_cfg_language
  fi
  if ! [[ $language_path ]] || ! _varnox_read_language "$language_path"; then
    _varnox_words=(a e v d c f u t)
    _varnox_extract_word=e
    _varnox_list_prefix=@
    _varnox_has_list_prefix=1
  fi
}

# True for a piece of COMP_WORDS that is only "@", ":" and "=".
_varnox_is_break() {
  [[ $1 && -z ${1//[@:=]/} ]]
}

# COMP_WORDS split at "@", ":" and "=" as well; glues such pieces back into
# the words the program receives. Sets _varnox_line (the words),
# _varnox_current (the index of the word being completed) and
# _varnox_replaced (the part of that word before the piece that readline
# replaces).
_varnox_join_words() {
  local rest=${COMP_LINE-} word
  local -i i glued
  _varnox_line=()
  _varnox_current=-1
  _varnox_replaced=""
  for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
    word=${COMP_WORDS[i]}
    glued=0
    if ((i > 0)); then
      # Without the line, a break character is taken to begin a word.
      if [[ -v COMP_LINE ]]; then
        [[ $rest != [[:space:]]* ]] && glued=1
      else
        _varnox_is_break "${COMP_WORDS[i - 1]}" && glued=1
      fi
      if ((glued)) && ! _varnox_is_break "$word" && ! _varnox_is_break "${COMP_WORDS[i - 1]}"; then
        glued=0
      fi
    fi
    if [[ -v COMP_LINE ]]; then
      rest=${rest#"${rest%%[![:space:]]*}"}
      rest=${rest#"$word"}
    fi
    if ((glued)); then
      if ((i == COMP_CWORD)); then
        _varnox_replaced=${_varnox_line[-1]}
      fi
      _varnox_line[-1]+=$word
    else
      _varnox_line+=("$word")
      ((i == COMP_CWORD)) && _varnox_replaced=""
    fi
    ((i == COMP_CWORD)) && _varnox_current=$((${#_varnox_line[@]} - 1))
  done
  if ((_varnox_current < 0)); then
    _varnox_line+=("")
    _varnox_current=$((${#_varnox_line[@]} - 1))
  fi
  # A piece that is only a break character is replaced from its end on.
  if _varnox_is_break "${COMP_WORDS[COMP_CWORD]-}"; then
    _varnox_replaced=${_varnox_line[_varnox_current]}
  fi
}

# Adds names to COMPREPLY, less the part of the word that readline keeps.
_varnox_reply() {
  local name
  _varnox_dequote "$_varnox_replaced"
  local kept=$REPLY
  for name in "$@"; do
    COMPREPLY+=("${name#"$kept"}")
  done
}

_varnox_is_directory() {
  local path=$1
  [[ $path == '~/'* ]] && path=${HOME-}${path:1}
  [[ -d $path ]]
}

_varnox() {
  local -a names=()
  local cur word config="" name base pattern ext
  local -i i have_config=0 archive_taken=0 extracting=0 completing_config=0
  COMPREPLY=()

  local IFS=$' \t\n'
  _varnox_join_words
  local -a line=("${_varnox_line[@]}")
  local -i current=$_varnox_current
  _varnox_dequote "${line[current]}"
  cur=$REPLY

  # The last --c on the line names the configuration, as for the program.
  for ((i = 1; i < ${#line[@]}; i++)); do
    _varnox_dequote "${line[i]}"
    [[ $REPLY == --c ]] || continue
    if ((i + 1 == current)); then
      completing_config=1
    elif ((i + 1 < ${#line[@]} && i != current)); then
      _varnox_dequote "${line[i + 1]}" home
      config=$REPLY
      have_config=1
    fi
    ((i++))
  done
  if ((completing_config)); then
    compopt -o filenames 2>/dev/null
    mapfile -t names < <(compgen -f -- "$cur")
    _varnox_reply "${names[@]}"
    return 0
  fi

  _varnox_dequote "${line[0]}" home
  _varnox_load "$REPLY" "$config" "$have_config"

  if [[ $cur == -* ]]; then
    for name in --c --L --help --version --formats; do
      [[ $name == "$cur"* ]] && names+=("$name")
    done
    if ((${#names[@]})); then
      _varnox_reply "${names[@]}"
      return 0
    fi
  fi

  # What the words before this one are, as the program tells them apart.
  for ((i = 1; i < ${#line[@]}; i++)); do
    ((i == current)) && continue
    _varnox_dequote "${line[i]}"
    word=$REPLY
    if [[ $word == --c ]]; then
      ((i++))
      continue
    fi
    [[ $word == "$_varnox_extract_word" && $word ]] && extracting=1
    ((i > current)) && continue
    case $word in
    --L | --help | --version | --formats) continue ;;
    esac
    local known=0
    for name in "${_varnox_words[@]}"; do
      [[ $word == "$name" ]] && known=1 && break
    done
    ((known)) && continue
    ((_varnox_has_list_prefix)) && [[ $word == "$_varnox_list_prefix"* ]] && continue
    if ((!archive_taken)); then
      [[ $word ]] && archive_taken=1
    fi
  done

  # A list file.
  if ((_varnox_has_list_prefix)) && [[ $_varnox_list_prefix && $cur == "$_varnox_list_prefix"* ]]; then
    local -a files=()
    mapfile -t files < <(compgen -f -- "${cur#"$_varnox_list_prefix"}")
    for name in "${files[@]}"; do
      _varnox_is_directory "$name" && name+=/
      names+=("$_varnox_list_prefix$name")
    done
    _varnox_reply "${names[@]}"
    if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == */ ]]; then
      compopt -o nospace 2>/dev/null
    fi
    return 0
  fi

  # After the archive: the target directory when extracting, else files.
  if ((archive_taken)); then
    if ((extracting)); then
      mapfile -t names < <(compgen -d -- "$cur")
      names=("${names[@]/%//}")
      compopt -o nospace 2>/dev/null
      compopt -o filenames 2>/dev/null
    else
      mapfile -t names < <(compgen -f -- "$cur")
      compopt -o filenames 2>/dev/null
    fi
    _varnox_reply "${names[@]}"
    return 0
  fi

  # Before it: command words, and archives by their extension (any file when
  # none has one); directories lead to archives elsewhere.
  for name in "${_varnox_words[@]}"; do
    [[ $name == "$cur"* ]] && names+=("$name")
  done
  local -a files=() archives=() directories=()
  mapfile -t files < <(compgen -f -- "$cur")
  local -a patterns=()
  for ext in "${_varnox_exts[@]}"; do
    pattern=""
    for ((i = 0; i < ${#ext}; i++)); do
      word=${ext:i:1}
      if [[ $word == [a-zA-Z] ]]; then
        pattern+="[${word,}${word^}]"
      else
        printf -v word '%q' "$word"
        pattern+=$word
      fi
    done
    patterns+=("$pattern")
  done
  for name in "${files[@]}"; do
    if _varnox_is_directory "$name"; then
      directories+=("$name")
      continue
    fi
    base=${name##*/}
    [[ $base == *.* ]] || continue
    ext=${base##*.}
    for pattern in "${patterns[@]}"; do
      # shellcheck disable=SC2053 # the pattern is meant to match
      if [[ $ext == $pattern ]]; then
        archives+=("$name")
        break
      fi
    done
  done
  if ((${#archives[@]} == 0)); then
    archives=("${files[@]}")
    directories=()
  fi
  names+=("${archives[@]}" "${directories[@]}")
  compopt -o filenames 2>/dev/null
  _varnox_reply "${names[@]}"
  return 0
}

complete -F _varnox varnox
