# shellcheck shell=bash disable=SC2154  # sourced by bench/run, which sets the variables used
# A new file, as a first run finds it: no file at the name, nothing dirty in the page cache. tarnwell
# with its default threads against dd writing the same bytes in the same directory, and against the
# two shapes of bench/writeShapes.c, threads that fill 1 MiB blocks and do nothing else: each writing
# its own block in its turn (own), or one writer fed by the others (queue), what this machine allows
# a pipeline of either shape. With --baseline, the baseline on the same command line is one more
# writer in the same rounds: the program's ratio to dd beside the baseline's is the change, within
# the noise of the rounds.

newfile_round() {  # REP NAME BYTES
  local rep=$1 label out="$scratch/new.out" i writers=4 shape
  label=$(set_label "$2")
  [ -z "$baseline" ] || writers=5
  for i in $(round_order "$rep" "$writers"); do
    if [ "$i" -eq 0 ]; then
      timed "$label" "$rep" "dd bs=1M" - --new "$out" --expect "$3" -- \
        dd if=/dev/zero of="$out" bs=1M count="$3" iflag=count_bytes status=none
    elif [ "$i" -eq 1 ]; then
      timed "$label" "$rep" "tarnwell, $threads threads" "$threads" --new "$out" --expect "$3" -- \
        "${gen[@]}" --outputfile "$out"
    elif [ "$i" -le 3 ]; then
      shape=own
      [ "$i" -eq 3 ] && shape=queue
      timed "$label" "$rep" "shape $shape, $shape_threads threads" - --new "$out" --expect "$3" -- \
        "$shapes" "$shape" "$shape_threads" "$3" "$out"
    else
      # No thread count: the memory section's budget is the program's, not the baseline's.
      timed "$label" "$rep" "baseline, $threads threads" - --new "$out" --expect "$3" -- \
        "$baseline" "${gen[@]:1}" --outputfile "$out"
    fi
  done
}

section_newfile() {
  note "before each command its file is removed and sync run; x ref = dd's time / this time"
  # The shapes with at most 8 threads, as many as fill blocks faster than one thread writes them.
  local shapes="$scratch/writeShapes" shape_threads
  shape_threads=$((threads < 8 ? threads : 8))
  cc -O2 -pthread -o "$shapes" "$here/writeShapes.c"
  note "shape own / queue: bench/writeShapes.c, $shape_threads threads filling 1 MiB blocks and each writing its own in turn / one writer fed by the others"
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
    # The shortest records (c = 2..10) ask the most of the formatting threads.
    local least=0.95
    [ "$name" = small ] && least=0.9
    target ">=" "$least" "new file, $label: tarnwell >= $least x dd" ratio "$label" "tarnwell, $threads threads" "dd bs=1M"
    target ">=" 1 "new file, $label: tarnwell no slower than the own-writes shape" ratio "$label" \
      "tarnwell, $threads threads" "shape own, $shape_threads threads"
  done
}

register_section newfile "A new file: tarnwell (default threads) against dd and two pipeline shapes of the same bytes" \
  section_newfile 1 cc
