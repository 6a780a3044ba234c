# bash completion for plintago: the modes, the list names, the options of
# each mode, the generation numbers of a list's history (as plintago
# --history lists them, on the host that CONCORD names) for --restore and
# --list --backup, and files for --order.
#
# Installed as share/bash-completion/completions/plintago, where
# bash-completion finds it; or source it from ~/.bashrc.

# The generation numbers of list $1, the first field of --history.
_plintago_generations() {
  local line
  [[ -n ${CONCORD:-} ]] || return 0
  command plintago --history "$1" 2>/dev/null | while IFS=$'\t' read -r line _; do
    [[ $line == [0-9]* ]] && printf '%s\n' "$line"
  done
}

_plintago() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev= i word
  local -a words=("${COMP_WORDS[@]}")
  local cword=$COMP_CWORD
  ((cword > 0)) && prev=${words[cword - 1]}
  # bash splits "--list=fareas" at the "=": the option stands before it.
  if [[ $cur == = ]]; then
    cur= prev=${words[cword - 1]}
  elif [[ $prev == = ]] && ((cword > 1)); then
    prev=${words[cword - 2]}
  fi

  # The mode given so far, its list, and what stands behind it.
  local mode= list= numbered=
  for ((i = 1; i < cword; i++)); do
    word=${words[i]}
    case $word in
      --list | --order | --restore | --history | --check)
        mode=$word
        list=${words[i + 1]}
        [[ $list == = ]] && list=${words[i + 2]}
        ;;
      [0-9]*) [[ ${words[i - 1]} != --keep ]] && numbered=yes ;;
    esac
  done
  list=${list,,}

  case $prev in
    --list | --order | --restore | --history | --check)
      COMPREPLY=($(compgen -W "fareas mareas" -- "${cur,,}"))
      return
      ;;
    --keep)
      return
      ;;
    --backup)
      COMPREPLY=($(compgen -W "$(_plintago_generations "$list")" -- "$cur"))
      return
      ;;
  esac

  if [[ -z $mode ]]; then
    COMPREPLY=($(compgen -W "--list --order --restore --history --check --help --version" -- "$cur"))
    return
  fi
  local options=
  case $mode in
    --list) options="--backup" ;;
    --order) options="--partial --last --keep --dry-run" ;;
    --restore) options="--keep --dry-run" ;;
  esac
  if [[ $cur == -* || $mode == --list || $mode == --history || $mode == --check ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  case $mode in
    --order)
      if declare -F _filedir >/dev/null; then
        _filedir
      else
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
    --restore)
      [[ -z $numbered ]] && COMPREPLY=($(compgen -W "$(_plintago_generations "$list")" -- "$cur"))
      ;;
  esac
}
complete -F _plintago plintago
