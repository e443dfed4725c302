# shellcheck shell=bash disable=SC2154  # sourced by bench/run, which sets the variables used
# --verify against what it stands beside, on the medium set with the default threads: checking a
# plain CSV file in the page cache against writing the same file, and checking its zstd file against
# zstd decompressing it to nothing (zstd -d -o /dev/null, one thread, as zstd decompresses), and
# a file that gzip compressed whole against gzip -dc (verify_gzip_whole, below). The
# files to check are written once before the rounds and read once, so that they are in the page
# cache; each verification must say "verified".

verify_round() {  # REP BYTES
  local rep=$1 plain="$scratch/verify.csv" packed="$scratch/verify.csv.zst" out="$scratch/written.csv" i
  for i in $(round_order "$rep" 4); do
    case $i in
      0) timed "plain CSV" "$rep" "tarnwell -f FILE" "$threads" --new "$out" --expect "$2" -- \
           "${gen[@]}" --outputfile "$out" ;;
      1) timed "plain CSV" "$rep" "tarnwell --verify" - --pipe --expect "$2" -- \
           "${gen[@]}" --quiet --verify "$plain" ;;
      2) timed "zstd" "$rep" "zstd -d -o /dev/null" - --pipe --expect "$2" -- \
           zstd -q -d -f "$packed" -o /dev/null ;;
      3) timed "zstd" "$rep" "tarnwell --verify" - --pipe --expect "$2" -- \
           "${gen[@]}" --quiet --compress zstd --verify "$packed" ;;
    esac
  done
  rm -f "$out"
}

section_verify() {
  local records plain="$scratch/verify.csv" packed="$scratch/verify.csv.zst" said
  records=$(set_records medium "$target_bytes")
  dataset_bytes medium "$records"
  generator medium "$records"
  describe_set medium "$records" "$bytes"
  note "tarnwell --verify with $threads threads; x ref = the reference's time / this time (above 1: verify ahead);"
  note "MB/s = MB of the plain text / s; the checked files are in the page cache, the written one new"
  "${gen[@]}" --quiet --outputfile "$plain"
  "${gen[@]}" --quiet --compress zstd --outputfile "$packed"
  cat "$plain" "$packed" > /dev/null
  for f in "$plain" "$packed"; do
    said=$("${gen[@]}" --quiet --compress "$([ "$f" = "$packed" ] && echo zstd || echo none)" --verify "$f")
    case $said in
      verified:*) ;;
      *) echo "bench/run: --verify $(basename "$f"): $said" >&2; exit 1 ;;
    esac
  done
  text_size "zstd" "$bytes"
  ref "plain CSV" "tarnwell -f FILE"
  ref "zstd" "zstd -d -o /dev/null"
  for_rounds verify_round "$bytes"
  target ">=" 0.8 "verify: a plain CSV in the page cache at >= 0.8 x the rate of writing it" \
    ratio "plain CSV" "tarnwell --verify" "tarnwell -f FILE"
  target ">=" 0.8 "verify: a zstd file at >= 0.8 x the rate of zstd -d" \
    ratio "zstd" "tarnwell --verify" "zstd -d -o /dev/null"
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

# The plain file, its zstd and gzip files (each under half) and the one written in the rounds.
register_section verify "Checking a dataset: tarnwell --verify against writing it, zstd -d and gzip -dc" \
  section_verify 3 zstd cat gzip
