# shellcheck shell=bash disable=SC2154  # sourced by bench/run, which sets the variables used
# Instructions per cell of the one-thread path, counted by valgrind --tool=callgrind over a whole run:
# a figure that load on the machine does not move.

section_callgrind() {
  note "--threads 1, whole run (start-up included), $cg_records records x $attrs attributes"
  local name label cgout ir
  for name in "${set_names[@]}"; do
    label=$(set_label "$name")
    echo "   callgrind, $label"
    cgout="$outdir/callgrind-$name.out"
    generator "$name" "$cg_records"
    valgrind --tool=callgrind --callgrind-out-file="$cgout" --log-file="$outdir/callgrind-$name.log" \
      "${gen[@]}" --outputfile "$scratch/cg.csv" --threads 1 >/dev/null
    ir=$(python3 "$helper" ir "$cgout")
    record ir "$section" "$label" "$((cg_records * attrs))" "$ir"
    rm -f "$scratch/cg.csv"
  done
  target "<=" 40 "instructions per cell <= 40 at cardinality 1000" irpc "$(set_label medium)"
  target "<=" 1.10 "per cell at 46340 <= 1.10 x at 1000" irratio "$(set_label large)" "$(set_label medium)"
}

register_section callgrind "Instructions per cell of the one-thread path, counted by callgrind" section_callgrind 0 valgrind
