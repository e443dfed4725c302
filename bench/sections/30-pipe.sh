# shellcheck shell=bash disable=SC2154  # sourced by bench/run, which sets the variables used
# A pipe: tarnwell --stdout | cat > /dev/null against dd of the same bytes | cat > /dev/null, at the
# default thread count and at 8, 4, 2 and 1 (those below it).

pipe_counts=()

pipe_round() {  # REP NAME BYTES
  local rep=$1 label i t kind
  label=$(set_label "$2")
  for i in $(round_order "$rep" $((${#pipe_counts[@]} + 1))); do
    if [ "$i" -eq 0 ]; then
      timed "$label" "$rep" "dd bs=1M | cat" - --pipe --expect "$3" -- \
        dd if=/dev/zero bs=1M count="$3" iflag=count_bytes status=none
    else
      t=${pipe_counts[$((i - 1))]}
      kind=$(pipe_kind "$t")
      timed "$label" "$rep" "$kind" "$t" --pipe --expect "$3" -- "${gen[@]}" --stdout --threads "$t"
    fi
  done
}

pipe_kind() {  # THREADS
  if [ "$1" -eq "$threads" ]; then echo "tarnwell | cat, $1 thr (default)"
  elif [ "$1" -eq 1 ]; then echo "tarnwell | cat, 1 thread"
  else echo "tarnwell | cat, $1 threads"; fi
}

section_pipe() {
  note "tarnwell --stdout, its bytes counted once per dataset; sync before each command; x ref = dd's time / this time"
  pipe_counts=("$threads")
  # shellcheck disable=SC2034  # records is set by take_set
  local t name records label
  for t in 8 4 2 1; do [ "$t" -lt "$threads" ] && pipe_counts+=("$t"); done
  for name in "${set_names[@]}"; do
    take_set "$name"
    ref "$label" "dd bs=1M | cat"
    for_rounds pipe_round "$name" "$bytes"
    target ">=" 0.9 "pipe, $label: tarnwell >= 0.9 x dd" ratio "$label" "$(pipe_kind "$threads")" "dd bs=1M | cat"
    for t in "${pipe_counts[@]:1}"; do
      # Two thread counts that both keep cat busy run at the same speed, and their ratios fall
      # either side of 1: "no slower" allows 3% for that.
      target ">=" 0.97 "pipe, $label: $threads threads no slower than $t (within 3%)" \
        ratio "$label" "$(pipe_kind "$threads")" "$(pipe_kind "$t")"
    done
  done
}

register_section pipe "A pipe: tarnwell --stdout | cat against dd | cat, by thread count" section_pipe 0 cat
