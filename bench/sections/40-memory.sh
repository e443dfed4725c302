# shellcheck shell=bash disable=SC2154  # sourced by bench/run, which sets the variables used
# Peak resident memory of tarnwell (ru_maxrss of its own process) for two record counts ten times
# apart, at the default thread count and at one thread, into a file and into a pipe: it must not grow
# with the dataset, and stay within 64 MiB + 4 MiB per thread.

section_memory() {
  local big name=medium out="$scratch/memory.csv" records case t kind cases=()
  big=$(set_records "$name" "$target_bytes")
  view rss
  note "one run of each; the file case as in section 1, the pipe case as in section 3. A run too short to"
  note "use every buffer of its pool shows less than a long one: with --quick the smaller set may well do"
  for records in $((big / 10)) "$big"; do
    dataset_bytes "$name" "$records"
    describe_set "$name" "$records" "$bytes"
  done
  for records in $((big / 10)) "$big"; do
    dataset_bytes "$name" "$records"
    generator "$name" "$records"
    case="$(set_label "$name"), $(((bytes + 500000) / 1000000)) MB"
    cases+=("$case")
    for t in "$threads" 1; do
      timed "$case" 0 "into a file, $t thr" "$t" --new "$out" --expect "$bytes" -- \
        "${gen[@]}" --outputfile "$out" --threads "$t"
      timed "$case" 0 "into a pipe, $t thr" "$t" --pipe --expect "$bytes" -- "${gen[@]}" --stdout --threads "$t"
    done
    rm -f "$out"
  done
  for t in "$threads" 1; do
    for kind in "into a file, $t thr" "into a pipe, $t thr"; do
      target "<=" $((64 + 4 * t)) "peak RSS $kind, ${cases[1]}: <= 64 + 4 x $t MiB" rss "${cases[1]}" "$kind"
      target "<=" 1 "peak RSS $kind: 10x the records, at most 1 MiB more" growth "$kind" "${cases[0]}" "${cases[1]}"
    done
  done
  target "<=" 1 "every tarnwell run of this benchmark within 64 + 4 MiB x its threads" budget 64 4
}

register_section memory "Peak memory of tarnwell, 10x the records apart" section_memory 1
