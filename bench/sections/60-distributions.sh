# shellcheck shell=bash disable=SC2154  # sourced by bench/run, which sets the variables used
# Instructions per cell of each distribution, one thread, counted by valgrind --tool=callgrind. Each
# is counted on two runs, of cg_records and of twice as many records: their difference over the
# extra cells is what one more cell costs, without the start-up (a Zipf table is built once, and
# a table of a million values outweighs a short run). With --baseline, the baseline's beside them on
# the same command lines, and a target for each: what one more cell costs no more than 1.03 times
# what it costs the baseline.

# label|cardinality of every attribute|--distribution (empty: none, linear; @ the weights file
# that the section writes)
dist_sets=(
  "linear, c = 1000|1000|"
  "linear, c = 46340|46340|"
  "uniform, c = 1000|1000|uniform"
  "uniform, c = 46340|46340|uniform"
  "uniform, c = 2^31-1|2147483647|uniform"
  "zipf:1, c = 1000|1000|zipf:1"
  "zipf:1, c = 10^6|1000000|zipf:1"
  "zipf:1.2, c = 10^6|1000000|zipf:1.2"
  "sorted, c = 1000|1000|sorted"
  "cycle, c = 1000|1000|cycle"
  "weights:FILE, c = 1000|1000|weights:@"
  "normal:500:100, c = 1000|1000|normal:500:100"
  "geometric:0.01, c = 1000|1000|geometric:0.01"
  "follow:1:0.5, c = 1000|1000|follow:1:0.5,1=uniform"
)

# The weights file of weights:FILE, one weight for each of 1000 values: uneven, from 1 to 997, in
# no order (k^2 mod 997 + 1 for value k).
write_dist_weights() {  # FILE
  local k
  for ((k = 1; k <= 1000; k++)); do echo $((k * k % 997 + 1)); done > "$1"
}

section_distributions() {
  note "--threads 1, $attrs attributes, every one of the row's cardinality and distribution; two runs each,"
  note "of $cg_records and $((2 * cg_records)) records: per extra cell = (Ir of the second - Ir of the first) / its extra cells,"
  note "the start-up left out; per cell = Ir / cells of the run itself"
  [ -z "$baseline" ] || note "the baseline ($baseline) on the same command lines"
  note "follow:1:0.5: attribute 1 uniform, each other one follows it; weights:FILE: k^2 mod 997 + 1 for value k"
  local entry label card list name domain option records i weights="$outdir/weights-dist.txt"
  local asked=$baseline compared=()
  write_dist_weights "$weights"
  for entry in "${dist_sets[@]}"; do
    IFS='|' read -r label card list <<<"$entry"
    list=${list//@/$weights}
    name=$(tr -c 'a-z0-9.\n' - <<<"$label" | tr -s -)
    domain="$outdir/domain-dist-$name.txt"
    for ((i = 0; i < attrs; i++)); do echo "$card"; done > "$domain"
    option=()
    [ -n "$list" ] && option=(--distribution "$list")
    # A distribution that the baseline does not know is counted for the program alone.
    baseline=$asked
    if [ -n "$asked" ] && ! "$asked" --nattr "$attrs" --fileAttrCard "$domain" --nrec 1 "${option[@]}" \
        --outputfile "$scratch/cg.csv" --quiet 2>/dev/null; then
      note "$label: not a distribution of the baseline, counted for the program alone"
      baseline=
    fi
    [ -n "$baseline" ] && compared+=("$label")
    for records in "$cg_records" $((2 * cg_records)); do
      echo "   callgrind, $label, $records records"
      count_ir "$label" "$((records * attrs))" "dist-$name-$records" "$scratch/cg.csv" \
        "$bin" --nattr "$attrs" --fileAttrCard "$domain" --nrec "$records" "${option[@]}" \
        --outputfile "$scratch/cg.csv" --threads 1
    done
  done
  baseline=$asked
  local uniform base
  for uniform in "uniform, c = 1000|linear, c = 1000" "uniform, c = 46340|linear, c = 46340" \
                 "uniform, c = 2^31-1|linear, c = 46340"; do
    base=${uniform#*|}
    uniform=${uniform%|*}
    target "<=" 1 "per extra cell, $uniform <= $base" ircellratio "$uniform" "$base"
  done
  # The linear sampler stops at 46340, so the widest linear domain is the Zipf rows' yardstick.
  for entry in "zipf:1, c = 10^6" "zipf:1.2, c = 10^6"; do
    target "<=" 1.5 "per extra cell, $entry <= 1.5 x linear, c = 46340" ircellratio "$entry" "linear, c = 46340"
  done
  for entry in "sorted, c = 1000" "cycle, c = 1000"; do
    target "<=" 1 "per extra cell, $entry <= uniform, c = 1000" ircellratio "$entry" "uniform, c = 1000"
  done
  for entry in "weights:FILE, c = 1000" "normal:500:100, c = 1000" "geometric:0.01, c = 1000"; do
    target "<=" 1 "per extra cell, $entry <= zipf:1, c = 1000" ircellratio "$entry" "zipf:1, c = 1000"
  done
  target "<=" 1.2 "per extra cell, follow:1:0.5, c = 1000 <= 1.2 x uniform, c = 1000" \
    ircellratio "follow:1:0.5, c = 1000" "uniform, c = 1000"
  [ -n "$baseline" ] || return 0
  for label in "${compared[@]}"; do
    target "<=" 1.03 "per extra cell, $label <= 1.03 x the baseline" ircellbase "$label"
  done
}

register_section distributions "Instructions per cell of each distribution, counted by callgrind" section_distributions 0 valgrind
