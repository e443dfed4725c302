# shellcheck shell=bash disable=SC2154  # sourced by bench/run, which sets the variables used
# Compression by tarnwell's own threads against the pipes it replaces, on the medium set: at N
# threads, tarnwell --threads N --compress K against tarnwell --threads N --stdout piped into
# zstd -T N or pigz -p N, so that both sides have N threads to compress with (with all cores, zstd
# -T N is zstd -T0), at the same level; the plain file beside them. Every compressed file of a
# thread count's first round must decompress to that round's plain file.

compress_threads=   # empty: 1, 2, 4, ... below the default thread count, and that count
zstd_level=1
gzip_level=1
register_option compression --compress-threads compress_threads list 1 1024 '"N ..."' \
  "thread counts (default: 1, 2, 4, ... and all cores)"
register_option compression --zstd-level zstd_level one 1 19 L "level of zstd on both sides (default 1, tarnwell's)"
register_option compression --gzip-level gzip_level one 1 9 L "level of gzip and pigz on both sides (default 1, tarnwell's)"
register_packages compression zstd pigz
# pigz has no output file of its own: a shell that becomes pigz gives it one (LEVEL THREADS FILE).
# shellcheck disable=SC2016  # expanded by that shell
pigz_into='exec pigz -"$1" -p "$2" > "$3"'

compression_round() {  # REP N BYTES
  local rep=$1 n=$2 plain="$scratch/plain.csv" own_zstd="$scratch/own.csv.zst" pipe_zstd="$scratch/pipe.csv.zst"
  local own_gzip="$scratch/own.csv.gz" pipe_gzip="$scratch/pipe.csv.gz" i thr f
  thr=$(compression_threads "$n")
  for i in $(round_order "$rep" 5); do
    case $i in
      0) timed "$thr, plain" "$rep" "tarnwell -f FILE" "$n" --new "$plain" --expect "$3" -- \
           "${gen[@]}" --threads "$n" --outputfile "$plain" ;;
      # The peak RSS of --compress runs has a compressor per thread on top of the plain run's
      # buffers: it stays out of the memory section's budget (no thread count recorded).
      1) timed "$thr, zstd -$zstd_level" "$rep" "tarnwell --compress zstd" - --new "$own_zstd" -- \
           "${gen[@]}" --threads "$n" --compress zstd --compress-level "$zstd_level" --outputfile "$own_zstd" ;;
      2) timed "$thr, zstd -$zstd_level" "$rep" "tarnwell --stdout | zstd -T$n" "$n" --new "$pipe_zstd" -- \
           "${gen[@]}" --threads "$n" --stdout "|" zstd -q -"$zstd_level" -T"$n" -o "$pipe_zstd" ;;
      3) timed "$thr, gzip -$gzip_level" "$rep" "tarnwell --compress gzip" - --new "$own_gzip" -- \
           "${gen[@]}" --threads "$n" --compress gzip --compress-level "$gzip_level" --outputfile "$own_gzip" ;;
      4) timed "$thr, gzip -$gzip_level" "$rep" "tarnwell --stdout | pigz -p $n" "$n" --new "$pipe_gzip" -- \
           "${gen[@]}" --threads "$n" --stdout "|" sh -c "$pigz_into" sh "$gzip_level" "$n" "$pipe_gzip" ;;
    esac
  done
  [ "$rep" -eq $((-warmup)) ] || return 0
  for f in "$own_zstd" "$pipe_zstd"; do
    zstd -q -dc "$f" | cmp -s - "$plain" ||
      { echo "bench/run: $(basename "$f") ($thr) does not decompress to the plain file" >&2; exit 1; }
  done
  for f in "$own_gzip" "$pipe_gzip"; do
    pigz -dc "$f" | cmp -s - "$plain" ||
      { echo "bench/run: $(basename "$f") ($thr) does not decompress to the plain file" >&2; exit 1; }
  done
  echo "   $thr: the four compressed files decompress to the plain file"
}

compression_threads() {  # N
  if [ "$1" -eq 1 ]; then echo "1 thread"; else echo "$1 threads"; fi
}

section_compression() {
  local counts=$compress_threads n records thr
  if [ -z "$counts" ]; then
    for ((n = 1; n < threads; n *= 2)); do counts+="$n "; done
    counts+="$threads"
  fi
  records=$(set_records medium "$target_bytes")
  dataset_bytes medium "$records"
  generator medium "$records"
  describe_set medium "$records" "$bytes"
  note "zstd level $zstd_level, gzip level $gzip_level on both sides; tarnwell --threads N in every writer, the pipe's"
  note "compressor given N threads too; x ref = the pipe's time / tarnwell's own (above 1: tarnwell ahead);"
  note "MB/s = MB of the plain text / s, MB written = the file's; sync before each command; each thread"
  note "count's first round checks that the four compressed files decompress to its plain file"
  for n in $counts; do
    thr=$(compression_threads "$n")
    text_size "$thr, plain" "$bytes"
    text_size "$thr, zstd -$zstd_level" "$bytes"
    text_size "$thr, gzip -$gzip_level" "$bytes"
    ref "$thr, zstd -$zstd_level" "tarnwell --stdout | zstd -T$n"
    ref "$thr, gzip -$gzip_level" "tarnwell --stdout | pigz -p $n"
    for_rounds compression_round "$n" "$bytes"
    rm -f "$scratch"/plain.csv "$scratch"/own.* "$scratch"/pipe.*
  done
  for n in $counts; do
    thr=$(compression_threads "$n")
    target ">=" 1 "compression, $thr: --compress zstd ahead of | zstd -T$n" \
      ratio "$thr, zstd -$zstd_level" "tarnwell --compress zstd" "tarnwell --stdout | zstd -T$n"
    target ">=" 1 "compression, $thr: --compress gzip ahead of | pigz -p $n" \
      ratio "$thr, gzip -$gzip_level" "tarnwell --compress gzip" "tarnwell --stdout | pigz -p $n"
  done
}

# The plain file and four compressed ones, each well under half its size.
register_section compression "Compression: tarnwell --compress against tarnwell --stdout piped into zstd and pigz" \
  section_compression 3 zstd pigz cmp sh
