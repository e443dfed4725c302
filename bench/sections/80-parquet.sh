# shellcheck shell=bash disable=SC2154  # sourced by bench/run, which sets the variables used
# Parquet: 10 uniform attributes at c = 2, 100, 1000, 5000, 20000, 46340, 200000 and 10^6. The
# file's size against the bound of its encoding (ceil(log2 c) bits a cell plus the dictionaries
# written), against Polars' (nodejs-polars writing the table it read from the CSV, attributes as
# Int32, untimed) and DuckDB's (COPY ... (FORMAT parquet) of the table loaded from the CSV) at the
# same codec, uncompressed and zstd; tarnwell's Parquet at each codec against its own plain CSV of
# the same records, at one thread and at all cores, median and spread of the rounds; DuckDB's COPY
# (zstd) timed at all cores; peak memory at 1 and all threads, at each c and at 10^7 and 10^8
# records.

parquet_cards="2 100 1000 5000 20000 46340 200000 1000000"
register_option parquet --parquet-cards parquet_cards list 1 2147483647 '"C ..."' \
  "cardinalities of the Parquet section's sets (default: 2 100 1000 5000 20000 46340 200000 1000000)"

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

# The bound of the encoding: ceil(log2 c) bits a value, and the dictionary of c values in each
# column chunk that has one (counted from FILE's footer by DuckDB; without DuckDB, none).
parquet_bound() {  # C RECORDS FILE
  local dictionaries=0
  if [ "$have_duckdb" -eq 1 ]; then
    dictionaries=$(node "$parquet_duckdb_dir/readParquet.mjs" duckdb-metadata "$3" | awk -F'\t' 'NF == 11 && $11 == "true"' | wc -l)
  fi
  python3 - "$1" "$2" "$attrs" "$dictionaries" <<'PY'
import sys
c, records, attrs, dictionaries = map(int, sys.argv[1:])
bits = max(0, (c - 1).bit_length())
print(-(-records * attrs * bits // 8) + dictionaries * 4 * c)
PY
}

# Polars' file of the loaded CSV at CODEC, untimed: its size, or nothing without Polars.
parquet_polars() {  # CSV CODEC OUT
  [ "$have_polars" -eq 1 ] || return 0
  node "$parquet_duckdb_dir/polarsWrite.mjs" "$1" "$2" "$3" && stat -c %s "$3"
  rm -f "$3"
}

ratio_of() { python3 -c "print(f'{$1 / $2:.3f}')"; }

section_parquet() {
  local records c domain case db bound n polars_none polars_zstd duck_none sizes=()
  records=$((target_bytes / 40))
  have_duckdb=0 have_polars=0
  # node finds the packages from where the scripts are: beside them.
  if [ -d "$parquet_duckdb_dir/node_modules/@duckdb/node-api" ] && command -v node >/dev/null; then
    cp "$repo/bench/duckdbCopy.mjs" "$parquet_duckdb_dir/" && have_duckdb=1
  fi
  if [ -d "$parquet_duckdb_dir/node_modules/nodejs-polars" ] && command -v node >/dev/null; then
    cp "$repo/bench/polarsWrite.mjs" "$parquet_duckdb_dir/" && have_polars=1
  fi
  note "$attrs uniform attributes x $records records; MB/s = MB of the CSV of the same records / s, MB written ="
  note "the file's; x ref = CSV's time / the writer's (above 1: faster than our CSV)"
  [ "$have_duckdb" -eq 1 ] || note "DuckDB left out: @duckdb/node-api is not in build/readers (tests/run-all installs it)"
  [ "$have_polars" -eq 1 ] || note "Polars left out: nodejs-polars is not in build/readers (tests/run-all installs it)"
  for c in $parquet_cards; do
    domain="$outdir/domain-parquet-$c.txt"
    printf "$c\n%.0s" $(seq "$attrs") > "$domain"
    gen=("$bin" --nattr "$attrs" --fileAttrCard "$domain" --nrec "$records" --distribution uniform --quiet)
    bytes=$(python3 "$helper" count -- "${gen[@]}" --stdout)
    db= polars_none= polars_zstd= duck_none=
    if [ "$have_duckdb" -eq 1 ] || [ "$have_polars" -eq 1 ]; then
      "${gen[@]}" --outputfile "$scratch/load.csv"
      polars_none=$(parquet_polars "$scratch/load.csv" uncompressed "$scratch/polars.parquet")
      polars_zstd=$(parquet_polars "$scratch/load.csv" zstd "$scratch/polars.parquet")
      if [ "$have_duckdb" -eq 1 ]; then
        db="$scratch/load-$c.duckdb"
        node "$parquet_duckdb_dir/duckdbCopy.mjs" "$db" "$scratch/load.csv"
        node "$parquet_duckdb_dir/duckdbCopy.mjs" "$db" uncompressed "$scratch/duck-none.parquet"
        duck_none=$(stat -c %s "$scratch/duck-none.parquet")
      fi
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
    bound=$(parquet_bound "$c" "$records" "$scratch/p-none.parquet")
    local none snappy zstd duck_zstd= line
    none=$(stat -c %s "$scratch/p-none.parquet")
    snappy=$(stat -c %s "$scratch/p-snappy.parquet")
    zstd=$(stat -c %s "$scratch/p-zstd.parquet")
    [ -z "$db" ] || duck_zstd=$(stat -c %s "$scratch/duck-zstd.parquet")
    note "c = $c: uncompressed $none bytes, ceil(log2 c) bits a cell and the dictionaries $bound ($(ratio_of "$none" "$bound") x); snappy $snappy, zstd $zstd${polars_none:+; Polars $polars_none, zstd $polars_zstd}${db:+; DuckDB $duck_none, zstd $duck_zstd}"
    line=$(printf '%-8s %8s %8s %8s %8s' "$c" \
      "${polars_none:+$(ratio_of "$none" "$polars_none")}" "${polars_zstd:+$(ratio_of "$zstd" "$polars_zstd")}" \
      "${duck_none:+$(ratio_of "$none" "$duck_none")}" "${duck_zstd:+$(ratio_of "$zstd" "$duck_zstd")}")
    sizes+=("$line")
    target "<=" 1.05 "c = $c: uncompressed within 5 % of ceil(log2 c) bits a cell and the dictionaries" \
      size "c = $c, $threads threads" "Parquet none" "$bound"
    target ">=" 1.5 "c = $c, 1 thread: Parquet (none) >= 1.5 x CSV" ratio "c = $c, 1 thread" "Parquet none" CSV
    target ">=" 1.5 "c = $c, $threads threads: Parquet (none) >= 1.5 x CSV" \
      ratio "c = $c, $threads threads" "Parquet none" CSV
    if [ -n "$polars_none" ]; then
      target "<=" 1 "c = $c: uncompressed no larger than Polars'" size "c = $c, $threads threads" "Parquet none" "$polars_none"
      target "<=" 1 "c = $c: zstd no larger than Polars'" size "c = $c, $threads threads" "Parquet zstd" "$polars_zstd"
    fi
    if [ -n "$db" ]; then
      target ">=" 5 "c = $c: zstd >= 5 x DuckDB's COPY" \
        ratio "c = $c, $threads threads" "Parquet zstd" "DuckDB COPY, zstd"
      target "<=" 1 "c = $c: zstd no larger than DuckDB's" \
        size "c = $c, $threads threads" "Parquet zstd" "DuckDB COPY, zstd"
      rm -f "$db"
    fi
    rm -f "$scratch"/p*.parquet "$scratch"/p.csv "$scratch"/duck-*.parquet
  done
  note "bytes, ours / theirs at the same codec (DuckDB's attributes are BIGINT, as it reads the CSV):"
  note "$(printf '%-8s %8s %8s %8s %8s' c "/Polars" "zstd" "/DuckDB" "zstd")"
  for line in "${sizes[@]}"; do note "$line"; done
  view rss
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
