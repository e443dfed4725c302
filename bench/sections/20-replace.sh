# shellcheck shell=bash disable=SC2154  # sourced by bench/run, which sets the variables used
# Replacing a file of the same size: before each command the file is made a copy of the dataset and
# sync run. dd overwrites that same file in place, as a plain `dd of=FILE` does (truncating it, which
# frees the old blocks as any replacement does); tarnwell writes the dataset to that name in its own
# way (a temporary file swapped in): the whole command is timed, and the result must have the
# dataset's size. dd conv=notrunc, which rewrites blocks that are already allocated and cached, is
# shown beside them as a bound that no writer of new blocks reaches.

replace_round() {  # REP NAME BYTES
  local rep=$1 label seed="$scratch/seed.csv" file="$scratch/replaced.csv" i left
  label=$(set_label "$2")
  for i in $(round_order "$rep" 3); do
    if [ "$i" -eq 0 ]; then
      timed "$label" "$rep" "dd bs=1M" - --replace "$seed" "$file" --expect "$3" -- \
        dd if=/dev/zero of="$file" bs=1M count="$3" iflag=count_bytes status=none
    elif [ "$i" -eq 1 ]; then
      timed "$label" "$rep" "dd bs=1M conv=notrunc" - --replace "$seed" "$file" --expect "$3" -- \
        dd if=/dev/zero of="$file" bs=1M count="$3" iflag=count_bytes conv=notrunc status=none
    else
      timed "$label" "$rep" "tarnwell, $threads threads" "$threads" --replace "$seed" "$file" --expect "$3" -- \
        "${gen[@]}" --outputfile "$file"
      # A finished run leaves the dataset and nothing beside it.
      left=$(find "$scratch" -mindepth 1 ! -name seed.csv ! -name replaced.csv -printf '%f ')
      if [ -n "$left" ]; then
        echo "bench/run: tarnwell left $left beside the file it replaced" >&2
        note "WARNING: tarnwell left $left beside the file it replaced"
        find "$scratch" -mindepth 1 ! -name seed.csv ! -name replaced.csv -delete
      fi
    fi
  done
}

section_replace() {
  note "before each command the file is made a copy of the dataset and sync run; x ref = dd's time / this time"
  # shellcheck disable=SC2034  # records is set by take_set
  local name records label
  for name in "${set_names[@]}"; do
    take_set "$name"
    "${gen[@]}" --outputfile "$scratch/seed.csv" >/dev/null
    ref "$label" "dd bs=1M"
    for_rounds replace_round "$name" "$bytes"
    target ">=" 0.7 "replacing, $label: tarnwell >= 0.7 x dd" ratio "$label" "tarnwell, $threads threads" "dd bs=1M"
    rm -f "$scratch/seed.csv" "$scratch/replaced.csv"
  done
}

# The copy, the file being replaced and a temporary file beside it.
register_section replace "Replacing a file of the same size: tarnwell against dd overwriting it in place" section_replace 3
