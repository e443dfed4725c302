# shellcheck shell=bash disable=SC2154  # sourced by bench/run, which sets the variables used
# Instructions per cell of the one-thread path, counted by valgrind --tool=callgrind over a whole run:
# a figure that load on the machine does not move. With --baseline, the baseline's beside it on the
# same command lines.

section_callgrind() {
  note "--threads 1, whole run (start-up included), $cg_records records x $attrs attributes"
  [ -z "$baseline" ] || note "the baseline ($baseline) on the same command lines"
  local name label
  for name in "${set_names[@]}"; do
    label=$(set_label "$name")
    echo "   callgrind, $label"
    generator "$name" "$cg_records"
    count_ir "$label" "$((cg_records * attrs))" "$name" "$scratch/cg.csv" \
      "${gen[@]}" --outputfile "$scratch/cg.csv" --threads 1
  done
  target "<=" 40 "instructions per cell <= 40 at cardinality 1000" irpc "$(set_label medium)"
  target "<=" 1.10 "per cell at 46340 <= 1.10 x at 1000" irratio "$(set_label large)" "$(set_label medium)"
  [ -n "$baseline" ] || return 0
  for name in "${set_names[@]}"; do
    label=$(set_label "$name")
    target "<=" 1.03 "per cell, $label <= 1.03 x the baseline" irbase "$label"
  done
}

register_section callgrind "Instructions per cell of the one-thread path, counted by callgrind" section_callgrind 0 valgrind
