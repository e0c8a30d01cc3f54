# bash completion for quillor-play, quillor-modconv and quillor-capture.
# The options, and what each one's value is, are read from the tool's own --help, so the
# completion knows every option the tool at hand knows.

# Prints one line per option of the tool's --help, "NAME VALUE [CHOICE...]": VALUE is what the
# usage calls its value ("OUT", "N"; "-" for an option without one), and the CHOICEs are the
# words its description lists after a colon, when they are all plain words ("the render's
# format: wav, wav24 or flac"; not "stereo width: 0 mono, 100 as the module pans").
_quillor_tool_options()
{
    local line form forms names value choices choice
    LC_ALL=C "$1" --help 2>/dev/null | while IFS= read -r line; do
        [[ $line =~ ^\ +(-[^ ].*) ]] || continue
        line=${BASH_REMATCH[1]}
        IFS=, read -ra forms <<<"${line%%  *}"
        value=-
        names=()
        for form in "${forms[@]}"; do
            form=${form# }
            names+=("${form%% *}")
            [[ $form == *" "* ]] && value=${form#* }
        done
        choices=
        if [[ $value != - && $line == *"  "*": "* ]]; then
            choices=${line##*: }
            choices=${choices//(default)/}
            choices=${choices//,/ }
            choices=${choices// or / }
            for choice in $choices; do
                [[ $choice =~ ^[a-z][a-z0-9-]*$ ]] || choices=
            done
        fi
        for form in "${names[@]}"; do
            printf '%s %s %s\n' "$form" "$value" "$choices"
        done
    done
}

_quillor_tools()
{
    local cur prev words cword
    _init_completion -s || return

    local option value choices
    if [[ $prev == -* ]]; then
        while read -r option value choices; do
            [[ $option == "$prev" && $value != - ]] || continue
            case $value in
                DIR) _filedir -d ;;
                OUT | FILE | IN) _filedir ;;
                NAME)
                    # ALSA's device names, as aplay lists them.
                    COMPREPLY=($(compgen -W "$(aplay -L 2>/dev/null | grep -v '^[[:space:]]')" -- "$cur"))
                    ;;
                *) [[ -n $choices ]] && COMPREPLY=($(compgen -W "$choices" -- "$cur")) ;;
            esac
            return
        done < <(_quillor_tool_options "$1")
    fi

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_quillor_tool_options "$1" | cut -d' ' -f1)" -- "$cur"))
        return
    fi
    # quillor-capture takes options only; the others take files.
    [[ ${1##*/} == quillor-capture ]] || _filedir
} &&
    complete -F _quillor_tools quillor-play quillor-modconv quillor-capture
