#!/usr/bin/env bash
# The tools' bash completion, through bash-completion as an interactive shell loads it: each
# row is a command line being typed (the last word the one completed, the cursor at its end)
# and the words the completion must offer. The option names come from the README and the
# formats from libsndfile's names the README lists, not from the completion's own reading.
#   completion_test.sh COMPLETION BUILD_DIR
set -uo pipefail
completion=$(realpath "$1") build_dir=$(realpath "$2")
source /usr/share/bash-completion/bash_completion || { echo "FAIL: bash-completion is not installed" >&2; exit 1; }
source "$completion"
export PATH="$build_dir:$PATH"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir frames songs
touch song.xm notes.txt

failures=0
# Completes the words of a command line as bash would on Tab; the offers in $offered, sorted.
complete_line() {
  local line=$1
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  local command
  command=$(complete -p "${COMP_WORDS[0]}" 2>/dev/null) || { offered="(no completion for ${COMP_WORDS[0]})"; return; }
  command=${command#complete -F }
  command=${command%% *}
  "$command" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  offered=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  offered=${offered% }
}

while IFS='|' read -r line expected; do
  [[ -n $line ]] || continue
  complete_line "$line"
  expected=$(tr ' ' '\n' <<<"$expected" | sed '/^$/d' | sort | tr '\n' ' ')
  expected=${expected% }
  if [[ $offered != "$expected" ]]; then
    echo "FAIL: [$line] offers [$offered], expected [$expected]"
    ((failures++))
  else
    echo "ok: [$line] -> [$offered]"
  fi
done <<'ROWS'
quillor-play --fo|--force --format
quillor-play --format |flac ogg wav wav-float wav24
quillor-play --format w|wav wav-float wav24
quillor-play --timing |timer tracker
quillor-play --stereo |
quillor-play so|song.xm songs
quillor-play song.xm --render |frames notes.txt song.xm songs
quillor-modconv --|--force --help --version
quillor-modconv song.xm |frames notes.txt song.xm songs
quillor-capture --st|--step
quillor-capture --dump |frames songs
quillor-capture --data |frames notes.txt song.xm songs
quillor-capture |
quillor-capture --scale |
ROWS
((failures == 0))
