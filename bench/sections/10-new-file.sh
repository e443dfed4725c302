# shellcheck shell=bash disable=SC2154  # sourced by bench/run, which sets the variables used
# A new file, as a first run finds it: no file at the name, nothing dirty in the page cache. tarnwell
# with its default threads against dd writing the same bytes in the same directory. With --baseline,
# the baseline on the same command line is a third writer in the same rounds: the program's ratio to
# dd beside the baseline's is the change, within the noise of the rounds.

newfile_round() {  # REP NAME BYTES
  local rep=$1 label out="$scratch/new.out" i writers=2
  label=$(set_label "$2")
  [ -z "$baseline" ] || writers=3
  for i in $(round_order "$rep" "$writers"); do
    if [ "$i" -eq 0 ]; then
      timed "$label" "$rep" "dd bs=1M" - --new "$out" --expect "$3" -- \
        dd if=/dev/zero of="$out" bs=1M count="$3" iflag=count_bytes status=none
    elif [ "$i" -eq 1 ]; then
      timed "$label" "$rep" "tarnwell, $threads threads" "$threads" --new "$out" --expect "$3" -- \
        "${gen[@]}" --outputfile "$out"
    else
      # No thread count: the memory section's budget is the program's, not the baseline's.
      timed "$label" "$rep" "baseline, $threads threads" - --new "$out" --expect "$3" -- \
        "$baseline" "${gen[@]:1}" --outputfile "$out"
    fi
  done
}

section_newfile() {
  note "before each command its file is removed and sync run; x ref = dd's time / this time"
  [ -z "$baseline" ] || note "baseline = $baseline on the same command line, in the same rounds"
  local name records label
  for name in "${set_names[@]}"; do
    records=$(set_records "$name" "$target_bytes")
    dataset_bytes "$name" "$records"
    describe_set "$name" "$records" "$bytes"
  done
  for name in "${set_names[@]}"; do
    take_set "$name"
    ref "$label" "dd bs=1M"
    for_rounds newfile_round "$name" "$bytes"
    local least=0.9
    [ "$name" = small ] && least=0.8
    target ">=" "$least" "new file, $label: tarnwell >= $least x dd" ratio "$label" "tarnwell, $threads threads" "dd bs=1M"
  done
}

register_section newfile "A new file: tarnwell (default threads) against dd of the same bytes" section_newfile 1
