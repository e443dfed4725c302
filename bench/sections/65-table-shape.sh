# shellcheck shell=bash disable=SC2154  # sourced by bench/run, which sets the variables used
# Instructions per cell of the table's shape options, one thread, counted by valgrind
# --tool=callgrind: a run with --key, with --missing 0.1 and with a rollup column, each against the
# same run without it, in CSV (with targets) and in Parquet (shown). Two runs each, of cg_records and of twice as many records, as in the
# distributions section: what one more cell costs, without the start-up.

# label|options (beyond the plain run's)
shape_sets=(
  "plain, c = 1000|"
  "--key|--key"
  "--missing 0.1|--missing 0.1"
  "rollup: attribute 2 from 1|--distribution 2=rollup:1"
  "Parquet none, uniform|--to parquet --compress none --distribution uniform"
  "Parquet, --key|--to parquet --compress none --distribution uniform --key"
  "Parquet, --missing 0.1|--to parquet --compress none --distribution uniform --missing 0.1"
  "Parquet, rollup|--to parquet --compress none --distribution uniform,2=rollup:1"
)
# The rows whose targets are checked: the default format (CSV) and distribution; the Parquet rows,
# whose cells cost half as many instructions, are shown beside them.
shape_targets=4

section_shape() {
  note "--threads 1, $attrs attributes of cardinality 1000 (linear, or as the row says); two runs each, of $cg_records and"
  note "$((2 * cg_records)) records: per extra cell = (Ir of the second - Ir of the first) / its extra cells"
  local entry label options name domain records i
  domain="$outdir/domain-shape.txt"
  for ((i = 0; i < attrs; i++)); do echo 1000; done > "$domain"
  for entry in "${shape_sets[@]}"; do
    IFS='|' read -r label options <<<"$entry"
    name=$(tr -c 'a-z0-9.\n' - <<<"$label" | tr -s -)
    for records in "$cg_records" $((2 * cg_records)); do
      echo "   callgrind, $label, $records records"
      # shellcheck disable=SC2086  # the options are words
      count_ir "$label" "$((records * attrs))" "shape-$name-$records" "$scratch/cg.csv" \
        "$bin" --nattr "$attrs" --fileAttrCard "$domain" --nrec "$records" $options \
        --outputfile "$scratch/cg.csv" --threads 1
    done
  done
  local base=${shape_sets[0]%%|*}
  for entry in "${shape_sets[@]:1:shape_targets-1}"; do
    label=${entry%%|*}
    target "<=" 1.15 "per extra cell, $label <= 1.15 x $base" ircellratio "$label" "$base"
  done
}

register_section shape "Instructions per cell of --key, --missing and rollup:K, counted by callgrind" section_shape 0 valgrind
