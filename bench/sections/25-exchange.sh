# shellcheck shell=bash disable=SC2154  # sourced by bench/run, which sets the variables used
# What replacing a file costs, way by way, on the medium dataset: tarnwell -f (a temporary file
# swapped in with renameat2(RENAME_EXCHANGE), then the old file unlinked) against a temporary file
# renamed over the old one (what tarnwell falls back to where the exchange is not supported: on ext4
# a rename over an existing file forces the new file's writeback), the old file emptied and written
# in place (what tarnwell did before), and dd over the file, truncating it and in place. Then a free
# name: tarnwell -f (temporary + rename) against writing the same bytes there in place. Before each
# command the file is made a copy of the dataset (or removed) and sync run; the whole command is
# timed, the old file's unlinking included.

exchange_round() {  # REP CASE FREE BYTES
  local rep=$1 label=$2 free=$3 file="$scratch/replaced.csv" staging="$scratch/staging.csv" i
  local emptying renaming
  emptying="$(printf '%q ' "${gen[@]}") --stdout > $(printf '%q' "$file")"
  renaming="$(printf '%q ' "${gen[@]}") --stdout > $(printf '%q' "$staging") && mv -f $(printf '%q %q' "$staging" "$file")"
  for i in $(round_order "$rep" 5); do
    case $i in
      0) timed "$label" "$rep" "dd bs=1M, truncating" - --replace "$seed" "$file" --expect "$4" -- \
           dd if=/dev/zero of="$file" bs=1M count="$4" iflag=count_bytes status=none ;;
      1) timed "$label" "$rep" "dd bs=1M conv=notrunc" - --replace "$seed" "$file" --expect "$4" -- \
           dd if=/dev/zero of="$file" bs=1M count="$4" iflag=count_bytes conv=notrunc status=none ;;
      2) timed "$label" "$rep" "tarnwell -f: exchange + unlink" "$threads" --replace "$seed" "$file" --expect "$4" -- \
           "${gen[@]}" --outputfile "$file" ;;
      3) timed "$label" "$rep" "tarnwell, then rename over it" "$threads" --replace "$seed" "$file" --expect "$4" -- \
           sh -c "$renaming" ;;
      4) timed "$label" "$rep" "tarnwell, emptying it in place" "$threads" --replace "$seed" "$file" --expect "$4" -- \
           sh -c "$emptying" ;;
    esac
  done
  for i in $(round_order "$rep" 2); do
    case $i in
      0) timed "$free" "$rep" "tarnwell > FILE, in place" "$threads" --new "$file" --expect "$4" -- sh -c "$emptying" ;;
      1) timed "$free" "$rep" "tarnwell -f: temporary + rename" "$threads" --new "$file" --expect "$4" -- \
           "${gen[@]}" --outputfile "$file" ;;
    esac
  done
}

section_exchange() {
  note "x ref = the reference's time / this time; references: dd truncating (replacing), tarnwell in place (a free name)"
  note "dd conv=notrunc rewrites blocks already allocated and cached: a bound that no new file reaches"
  local records label free seed="$scratch/seed.csv"
  records=$(set_records medium "$target_bytes")
  dataset_bytes medium "$records"
  generator medium "$records"
  label="$(set_label medium), replaced"
  free="$(set_label medium), free name"
  "${gen[@]}" --outputfile "$seed" >/dev/null
  ref "$label" "dd bs=1M, truncating"
  ref "$free" "tarnwell > FILE, in place"
  for_rounds exchange_round "$label" "$free" "$bytes"
  target ">=" 0.7 "replacing: tarnwell -f >= 0.7 x dd truncating" ratio "$label" "tarnwell -f: exchange + unlink" "dd bs=1M, truncating"
  target ">=" 1.0 "replacing: exchange no slower than rename" ratio "$label" "tarnwell -f: exchange + unlink" "tarnwell, then rename over it"
  target ">=" 0.9 "a free name: tarnwell -f >= 0.9 x in place" ratio "$free" "tarnwell -f: temporary + rename" "tarnwell > FILE, in place"
}

# The copy, the file being replaced and a temporary file beside it.
register_section exchange "Replacing a file, way by way: exchange, rename, emptying, dd; and a free name" section_exchange 3
