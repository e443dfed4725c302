# shellcheck shell=bash disable=SC2154  # sourced by bench/run, which sets the variables used
# Parquet: 10 uniform attributes at c = 2, 1000 and 10^6. The file's size against the bound of its
# encoding (ceil(log2 c) bits a cell plus the dictionaries, or PLAIN's 32 bits); tarnwell's Parquet
# at each codec against its own plain CSV of the same records, at one thread and at all cores;
# DuckDB writing the same table (loaded from the CSV beforehand, not timed) with COPY ... (FORMAT
# parquet) at the same codec, at all cores; peak memory at 10^7 and 10^8 records.

parquet_cards="2 1000 1000000"
register_option parquet --parquet-cards parquet_cards list 1 2147483647 '"C ..."' \
  "cardinalities of the Parquet section's sets (default: 2 1000 1000000)"

parquet_duckdb_dir="$repo/build/readers"

parquet_round() {  # REP CASE THREADS CSVBYTES DB...
  local rep=$1 case=$2 n=$3 db=${5:-} i kinds=5
  [ -n "$db" ] || kinds=4
  for i in $(round_order "$rep" "$kinds"); do
    case $i in
      0) timed "$case" "$rep" "CSV" "$n" --new "$scratch/p.csv" --expect "$4" -- \
           "${gen[@]}" --threads "$n" --outputfile "$scratch/p.csv" ;;
      1) timed "$case" "$rep" "Parquet none" "$n" --new "$scratch/p-none.parquet" -- \
           "${gen[@]}" --threads "$n" --compress none --outputfile "$scratch/p-none.parquet" ;;
      2) timed "$case" "$rep" "Parquet snappy" - --new "$scratch/p-snappy.parquet" -- \
           "${gen[@]}" --threads "$n" --compress snappy --outputfile "$scratch/p-snappy.parquet" ;;
      3) timed "$case" "$rep" "Parquet zstd" - --new "$scratch/p-zstd.parquet" -- \
           "${gen[@]}" --threads "$n" --compress zstd --outputfile "$scratch/p-zstd.parquet" ;;
      4) timed "$case" "$rep" "DuckDB COPY, zstd" - --new "$scratch/duck-zstd.parquet" -- \
           node "$parquet_duckdb_dir/duckdbCopy.mjs" "$db" zstd "$scratch/duck-zstd.parquet" ;;
    esac
  done
}

# The bound of the encoding: per column chunk ceil(log2 c) bits a value and
# the dictionary of c values, or 32 bits a value where PLAIN is written.
parquet_bound() {  # C RECORDS
  python3 - "$1" "$2" "$attrs" <<'PY'
import sys
c, records, attrs = map(int, sys.argv[1:])
group = 1 << 20
while group > 1024 and group * attrs > 1 << 20:
    group //= 2
bits = max(0, (c - 1).bit_length())
groups = -(-records // group)
dictionary = 4 * c + -(-group * bits // 8) < 4 * group
print(records * attrs * bits // 8 + groups * attrs * 4 * c if dictionary else records * attrs * 4)
PY
}

section_parquet() {
  local records c domain case db bound n
  records=$((target_bytes / 40))
  have_duckdb=0
  # node finds the package from where the script is: beside it.
  if [ -d "$parquet_duckdb_dir/node_modules/@duckdb/node-api" ] && command -v node >/dev/null; then
    cp "$repo/bench/duckdbCopy.mjs" "$parquet_duckdb_dir/" && have_duckdb=1
  fi
  note "$attrs uniform attributes x $records records; MB/s = MB of the CSV of the same records / s, MB written ="
  note "the file's; x ref = CSV's time / the writer's (above 1: faster than our CSV)"
  [ "$have_duckdb" -eq 1 ] || note "DuckDB left out: @duckdb/node-api is not in build/readers (tests/run-all installs it)"
  for c in $parquet_cards; do
    domain="$outdir/domain-parquet-$c.txt"
    printf "$c\n%.0s" $(seq "$attrs") > "$domain"
    gen=("$bin" --nattr "$attrs" --fileAttrCard "$domain" --nrec "$records" --distribution uniform --quiet)
    bytes=$(python3 "$helper" count -- "${gen[@]}" --stdout)
    db=
    if [ "$have_duckdb" -eq 1 ]; then
      "${gen[@]}" --outputfile "$scratch/load.csv"
      db="$scratch/load-$c.duckdb"
      node "$parquet_duckdb_dir/duckdbCopy.mjs" "$db" "$scratch/load.csv"
      rm -f "$scratch/load.csv"
    fi
    for n in 1 "$threads"; do
      case="c = $c, $n thread$([ "$n" -eq 1 ] || echo s)"
      text_size "$case" "$bytes"
      ref "$case" CSV
      echo "   $case"
      if [ "$n" -eq 1 ]; then for_rounds parquet_round "$case" "$n" "$bytes"
      else for_rounds parquet_round "$case" "$n" "$bytes" "$db"; fi
    done
    bound=$(parquet_bound "$c" "$records")
    local none snappy zstd duck=
    none=$(stat -c %s "$scratch/p-none.parquet")
    snappy=$(stat -c %s "$scratch/p-snappy.parquet")
    zstd=$(stat -c %s "$scratch/p-zstd.parquet")
    [ -z "$db" ] || duck=", DuckDB's zstd $(stat -c %s "$scratch/duck-zstd.parquet")"
    note "c = $c: uncompressed $none bytes, the encoding's bound $bound ($(python3 -c "print(f'{$none / $bound:.4f}')") x); snappy $snappy, zstd $zstd$duck"
    target "<=" 1.03 "c = $c: uncompressed within 3 % of the encoding's bound" \
      size "c = $c, $threads threads" "Parquet none" "$bound"
    target ">=" 1.5 "c = $c, 1 thread: Parquet (none) >= 1.5 x CSV" ratio "c = $c, 1 thread" "Parquet none" CSV
    target ">=" 1.5 "c = $c, $threads threads: Parquet (none) >= 1.5 x CSV" \
      ratio "c = $c, $threads threads" "Parquet none" CSV
    if [ -n "$db" ]; then
      target ">=" 5 "c = $c: zstd >= 5 x DuckDB's COPY" \
        ratio "c = $c, $threads threads" "Parquet zstd" "DuckDB COPY, zstd"
      target "<=" 1 "c = $c: zstd no larger than DuckDB's" \
        size "c = $c, $threads threads" "Parquet zstd" "DuckDB COPY, zstd"
      rm -f "$db"
    fi
    rm -f "$scratch"/p*.parquet "$scratch"/p.csv "$scratch"/duck-*.parquet
  done
  # Instructions per cell, one thread, c = 1000.
  domain="$outdir/domain-parquet-1000.txt"
  printf "1000\n%.0s" $(seq "$attrs") > "$domain"
  gen=("$bin" --nattr "$attrs" --fileAttrCard "$domain" --nrec "$cg_records" --distribution uniform --quiet)
  echo "   callgrind, CSV and Parquet at c = 1000"
  count_ir "CSV, c = 1000" "$((cg_records * attrs))" parquet-csv "$scratch/cg.csv" \
    "${gen[@]}" --outputfile "$scratch/cg.csv" --threads 1
  count_ir "Parquet none, c = 1000" "$((cg_records * attrs))" parquet-none "$scratch/cg.parquet" \
    "${gen[@]}" --outputfile "$scratch/cg.parquet" --compress none --threads 1
  target "<=" 1 "instructions per cell: Parquet no more than CSV" irratio "Parquet none, c = 1000" "CSV, c = 1000"
  rm -f "$scratch"/cg.*
  # Peak memory, into a pipe: it must not grow with the records.
  view rss
  for records in 10000000 100000000; do
    gen=("$bin" --nattr "$attrs" --fileAttrCard "$domain" --nrec "$records" --distribution uniform --quiet)
    for n in 1 "$threads"; do
      echo "   memory, $records records, $n thread(s)"
      timed "memory, $records records" 0 "Parquet snappy, --threads $n" "$n" --pipe -- "${gen[@]}" --threads "$n" \
        --to parquet --compress snappy --stdout
    done
  done
}

# The CSV, three Parquet files and DuckDB's: about twice the CSV.
register_section parquet "Parquet: size against the encoding's bound, speed against our CSV and DuckDB" \
  section_parquet 2 stat valgrind
