# shellcheck shell=bash disable=SC2154  # sourced by bench/run, which sets the variables used
# --verify against what it stands beside, on the medium set with the default threads: checking a
# plain CSV file in the page cache against writing the same file, and checking its zstd file against
# zstd decompressing it to nothing (zstd -d -o /dev/null, one thread, as zstd decompresses); a
# file that gzip compressed whole against gzip -dc (verify_gzip_whole, below); and checking an
# uncompressed Parquet file against writing it, both ours (by its bytes) and DuckDB's copy of it
# (COPY ... TO, uncompressed: by its values), where DuckDB is in build/readers. The
# files to check are written once before the rounds and read once, so that they are in the page
# cache; each verification must say "verified".

verify_round() {  # REP BYTES PARQUETBYTES DUCKDBBYTES (0: no DuckDB copy)
  local rep=$1 plain="$scratch/verify.csv" packed="$scratch/verify.csv.zst" out="$scratch/written.csv" i
  local ours="$scratch/verify.parquet" theirs="$scratch/verify-duckdb.parquet" written="$scratch/written.parquet"
  for i in $(round_order "$rep" 7); do
    case $i in
      0) timed "plain CSV" "$rep" "tarnwell -f FILE" "$threads" --new "$out" --expect "$2" -- \
           "${gen[@]}" --outputfile "$out" ;;
      1) timed "plain CSV" "$rep" "tarnwell --verify" - --pipe --expect "$2" -- \
           "${gen[@]}" --quiet --verify "$plain" ;;
      2) timed "zstd" "$rep" "zstd -d -o /dev/null" - --pipe --expect "$2" -- \
           zstd -q -d -f "$packed" -o /dev/null ;;
      3) timed "zstd" "$rep" "tarnwell --verify" - --pipe --expect "$2" -- \
           "${gen[@]}" --quiet --compress zstd --verify "$packed" ;;
      4) timed "Parquet" "$rep" "tarnwell -f FILE" "$threads" --new "$written" --expect "$3" -- \
           "${gen[@]}" --compress none --outputfile "$written" ;;
      5) timed "Parquet" "$rep" "tarnwell --verify" - --pipe --expect "$3" -- \
           "${gen[@]}" --quiet --compress none --verify "$ours" ;;
      6) [ "$4" -eq 0 ] || timed "Parquet" "$rep" "--verify, DuckDB's copy" - --pipe --expect "$4" -- \
           "${gen[@]}" --quiet --compress none --verify "$theirs" ;;
    esac
  done
  rm -f "$out" "$written"
}

# The Parquet file and DuckDB's copy (where DuckDB is installed); sets parquet_bytes, duckdb_bytes.
verify_parquet_files() {
  local ours="$scratch/verify.parquet" theirs="$scratch/verify-duckdb.parquet" readers="$repo/build/readers"
  "${gen[@]}" --quiet --compress none --outputfile "$ours"
  parquet_bytes=$(stat -c %s "$ours") duckdb_bytes=0
  if [ -f "$readers/copyParquet.mjs" ] && [ -d "$readers/node_modules/@duckdb/node-api" ] && command -v node >/dev/null
  then
    node "$readers/copyParquet.mjs" duckdb "$ours" "$theirs" "SELECT * FROM t" "COMPRESSION uncompressed"
    duckdb_bytes=$(stat -c %s "$theirs")
  else
    note "DuckDB's copy left out: @duckdb/node-api or copyParquet.mjs is not in build/readers (tests/run-all installs them)"
  fi
}

section_verify() {
  local records plain="$scratch/verify.csv" packed="$scratch/verify.csv.zst" said parquet_bytes duckdb_bytes
  records=$(set_records medium "$target_bytes")
  dataset_bytes medium "$records"
  generator medium "$records"
  describe_set medium "$records" "$bytes"
  note "tarnwell --verify with $threads threads; x ref = the reference's time / this time (above 1: verify ahead);"
  note "MB/s = MB of the plain text / s; the checked files are in the page cache, the written one new"
  "${gen[@]}" --quiet --outputfile "$plain"
  "${gen[@]}" --quiet --compress zstd --outputfile "$packed"
  verify_parquet_files
  cat "$scratch"/verify* > /dev/null
  for f in "$scratch"/verify*; do
    said=$("${gen[@]}" --quiet --compress "$([ "$f" = "$packed" ] && echo zstd || echo none)" --verify "$f")
    case $said in
      verified:*) ;;
      *) echo "bench/run: --verify $(basename "$f"): $said" >&2; exit 1 ;;
    esac
  done
  text_size "zstd" "$bytes"
  text_size "Parquet" "$bytes"
  ref "plain CSV" "tarnwell -f FILE"
  ref "zstd" "zstd -d -o /dev/null"
  ref "Parquet" "tarnwell -f FILE"
  for_rounds verify_round "$bytes" "$parquet_bytes" "$duckdb_bytes"
  target ">=" 0.8 "verify: a plain CSV in the page cache at >= 0.8 x the rate of writing it" \
    ratio "plain CSV" "tarnwell --verify" "tarnwell -f FILE"
  target ">=" 0.8 "verify: a zstd file at >= 0.8 x the rate of zstd -d" \
    ratio "zstd" "tarnwell --verify" "zstd -d -o /dev/null"
  target ">=" 1.0 "verify: an uncompressed Parquet file of ours (by its bytes) at >= the rate of writing it" \
    ratio "Parquet" "tarnwell --verify" "tarnwell -f FILE"
  [ "$duckdb_bytes" -eq 0 ] ||
    target ">=" 1.0 "verify: DuckDB's uncompressed copy (by its values) at >= the rate of writing ours" \
      ratio "Parquet" "--verify, DuckDB's copy" "tarnwell -f FILE"
  verify_gzip_whole
}

# A file that gzip -6 compressed whole, one member of the whole text, which --verify reads through
# its own streaming decoder (the member is far larger than libdeflate's buffers), against gzip -dc
# decompressing it to nothing, alternating in the same rounds. Called by section_verify once its
# plain file is written.
# shellcheck disable=SC2016  # $1 is the inner shell's
verify_gzip_round() {  # REP BYTES
  local rep=$1 packed="$scratch/verify.csv.gz" i
  for i in $(round_order "$rep" 2); do
    case $i in
      0) timed "gzip -6 whole" "$rep" "gzip -dc > /dev/null" - --pipe --expect "$2" -- \
           sh -c 'gzip -dc "$1" > /dev/null' sh "$packed" ;;
      1) timed "gzip -6 whole" "$rep" "tarnwell --verify" - --pipe --expect "$2" -- \
           "${gen[@]}" --quiet --compress gzip --verify "$packed" ;;
    esac
  done
}

verify_gzip_whole() {
  local packed="$scratch/verify.csv.gz" said
  gzip -6 -c "$scratch/verify.csv" > "$packed"
  cat "$packed" > /dev/null
  said=$("${gen[@]}" --quiet --compress gzip --verify "$packed")
  case $said in
    verified:*) ;;
    *) echo "bench/run: --verify $(basename "$packed"): $said" >&2; exit 1 ;;
  esac
  text_size "gzip -6 whole" "$bytes"
  ref "gzip -6 whole" "gzip -dc > /dev/null"
  for_rounds verify_gzip_round "$bytes"
  target ">=" 0.8 "verify: a file that gzip -6 compressed whole at >= 0.8 x the rate of gzip -dc" \
    ratio "gzip -6 whole" "tarnwell --verify" "gzip -dc > /dev/null"
}

# The plain file, its zstd and gzip files (each under half), the one written in the rounds, and the
# Parquet files (about a third each).
register_section verify "Checking a dataset: tarnwell --verify against writing it, zstd -d and gzip -dc" \
  section_verify 5 zstd cat gzip
