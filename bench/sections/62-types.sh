# shellcheck shell=bash disable=SC2154  # sourced by bench/run, which sets the variables used
# What --type costs: instructions per extra cell of each typed run against the same run without
# --type (one thread, counted by valgrind --tool=callgrind on two runs of cg_records and twice as
# many records, as in the distributions section); the size of a Parquet file of labels against
# the integer file; and the time a label file of a million lines takes to read, as the difference
# between a run of one record with it and without it.

# label|cardinality of every attribute|--distribution|--type (@: the label file)|--to
type_sets=(
  "CSV int, c = 1000|1000|||"
  "CSV date, c = 1000|1000||date|"
  "CSV decimal:2, c = 1000|1000||decimal:2|"
  "CSV label, c = 1000|1000||label:@|"
  "Parquet int, c = 1000|1000|||parquet"
  "Parquet label, c = 1000|1000||label:@|parquet"
  "CSV int, c = 10^6|1000000|uniform||"
  "CSV text:8, c = 10^6|1000000|uniform|text:8|"
  "CSV int, c = 10^7|10000000|uniform||"
  "CSV uuid, c = 10^7|10000000|uniform|uuid|"
)

# Labels of 4 to 20 bytes, some with a comma (quoted in CSV), one a line: line k of COUNT.
write_type_labels() {  # FILE COUNT
  awk -v n="$2" 'BEGIN { for (k = 1; k <= n; k++) printf "%s %d%s\n", (k % 3 ? "item" : "category, no."), k, (k % 7 ? "" : " (old)") }' > "$1"
}

types_read_round() {  # REP LABELS
  timed "label file of 10^6 lines" "$1" "without" 1 --new "$scratch/t.csv" -- \
    "$bin" --nattr 1 --cardinality 1000000 --nrec 1 --distribution uniform --outputfile "$scratch/t.csv" --quiet --threads 1
  timed "label file of 10^6 lines" "$1" "with" 1 --new "$scratch/t.csv" -- \
    "$bin" --nattr 1 --cardinality 1000000 --nrec 1 --distribution uniform --type "label:$2" \
    --outputfile "$scratch/t.csv" --quiet --threads 1
}

types_size_round() {  # REP LABELS
  local records=$((4 * cg_records))
  timed "Parquet file, c = 1000" "$1" "int" 1 --new "$scratch/t.parquet" -- \
    "$bin" --nattr "$attrs" --cardinality 1000 --nrec "$records" --outputfile "$scratch/t.parquet" --quiet --threads 1
  timed "Parquet file, c = 1000" "$1" "label" 1 --new "$scratch/t.parquet" -- \
    "$bin" --nattr "$attrs" --cardinality 1000 --nrec "$records" --type "label:$2" \
    --outputfile "$scratch/t.parquet" --quiet --threads 1
}

section_types() {
  note "--threads 1, $attrs attributes, every one of the row's cardinality, distribution and type; two runs each,"
  note "of $cg_records and $((2 * cg_records)) records: per extra cell = (Ir of the second - Ir of the first) / its extra cells"
  note "labels: 'item k' and 'category, no. k', some with ' (old)'; the file sizes of $((4 * cg_records)) records"
  local entry label card list types to name option records file labels="$outdir/type-labels.txt"
  local many="$outdir/type-labels-million.txt"
  write_type_labels "$labels" 1000
  write_type_labels "$many" 1000000
  for entry in "${type_sets[@]}"; do
    IFS='|' read -r label card list types to <<<"$entry"
    types=${types//@/$labels}
    name=$(tr -c 'a-zA-Z0-9.\n' - <<<"$label" | tr -s -)
    option=()
    [ -n "$list" ] && option+=(--distribution "$list")
    [ -n "$types" ] && option+=(--type "$types")
    file="$scratch/cg.csv"
    [ -n "$to" ] && { option+=(--to "$to"); file="$scratch/cg.parquet"; }
    for records in "$cg_records" $((2 * cg_records)); do
      echo "   callgrind, $label, $records records"
      count_ir "$label" "$((records * attrs))" "type-$name-$records" "$file" \
        "$bin" --nattr "$attrs" --cardinality "$card" --nrec "$records" "${option[@]}" \
        --outputfile "$file" --threads 1
    done
  done
  ref "Parquet file, c = 1000" int
  for_rounds types_size_round "$labels"
  ref "label file of 10^6 lines" without
  for_rounds types_read_round "$many"
  for entry in "CSV date, c = 1000" "CSV decimal:2, c = 1000" "CSV label, c = 1000"; do
    target "<=" 1.15 "per extra cell, $entry <= 1.15 x CSV int, c = 1000" ircellratio "$entry" "CSV int, c = 1000"
  done
  target "<=" 1.15 "per extra cell, Parquet label <= 1.15 x Parquet int, c = 1000" \
    ircellratio "Parquet label, c = 1000" "Parquet int, c = 1000"
  target "<=" 1.03 "Parquet file of labels <= 1.03 x the integer file, c = 1000" size "Parquet file, c = 1000" label int
  target "<=" 2.5 "per extra cell, text:8 <= 2.5 x int, c = 10^6" ircellratio "CSV text:8, c = 10^6" "CSV int, c = 10^6"
  target "<=" 2.5 "per extra cell, uuid <= 2.5 x int, c = 10^7" ircellratio "CSV uuid, c = 10^7" "CSV int, c = 10^7"
  target "<=" 0.2 "a label file of 10^6 lines read in under 0.2 s" extra "label file of 10^6 lines" with without
}

register_section types "What --type costs: instructions per extra cell, Parquet size, label files" section_types 1 valgrind awk
