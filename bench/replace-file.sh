#!/usr/bin/env bash
# Replacing an existing dataset: what writing under a temporary name and swapping it in costs,
# against dd overwriting the same file in place and against the other ways of replacing it.
# Every case starts alike: the same dataset already at the target (none for the
# free-name cases), then sync; the time runs until the command returns, old file freed and all.
#
#   dd, in place       dd conv=notrunc over the existing file: the same blocks, rewritten
#   dd, truncating     dd over the existing file: emptied, then written (the same inode)
#   exchange           tarnwell -f: temporary file, renameat2(RENAME_EXCHANGE), unlink of the old
#   rename             tarnwell --stdout into a temporary file, then mv (rename(2)) over the old:
#                      what the program falls back to where the exchange is not supported
#   emptied in place   tarnwell --stdout > FILE: what the program did before it used a temporary
#   free name          tarnwell -f onto a name where there is no file (temporary + rename)
#   free, in place     tarnwell --stdout > FILE onto a free name
#
# Run by bench/run at its end; alone: bench/replace-file.sh --bin PATH [--out DIR] [--size MB]
# [--runs N] [--warmup N] [--sync].
set -euo pipefail

bin=
outdir=$(cd "$(dirname "$0")" && pwd)/out
size_mb=1000
runs=3
warmup=1
sync=0
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin=${2:?}; shift ;;
    --out) outdir=${2:?}; shift ;;
    --size) size_mb=${2:?}; shift ;;
    --runs) runs=${2:?}; shift ;;
    --warmup) warmup=${2:?}; shift ;;
    --sync) sync=1 ;;
    *) echo "replace-file.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
[ -x "$bin" ] || { echo "replace-file.sh: --bin must name the tarnwell to time" >&2; exit 2; }
mkdir -p "$outdir"
work="$outdir/replace"
mkdir -p "$work"
target="$work/data.csv"
staging="$work/.data.csv.staging"
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT TERM

# 10 attributes of cardinality 1000: about 40 bytes a record.
domain="$work/domain.txt"
for _ in 1 2 3 4 5 6 7 8 9 10; do echo 1000; done > "$domain"
records=$((size_mb * 1000000 / 40))
gen=("$bin" -a 10 -c "$domain" -r "$records")
tw_sync=()
dd_sync=()
if [ "$sync" -eq 1 ]; then tw_sync=(--sync); dd_sync=(conv=fdatasync); fi

bytes=0
prepare() {  # existing|free
  rm -f "$target" "$staging" "$work"/.data.csv.tarnwell-partial-*
  if [ "$1" = existing ]; then "${gen[@]}" -f "$target" >/dev/null; fi
  sync
}
case_dd_inplace() { dd if=/dev/zero of="$target" bs=1M count="$bytes" iflag=count_bytes conv=notrunc "${dd_sync[@]}" 2>/dev/null; }
case_dd_trunc() { dd if=/dev/zero of="$target" bs=1M count="$bytes" iflag=count_bytes "${dd_sync[@]}" 2>/dev/null; }
case_exchange() { "${gen[@]}" "${tw_sync[@]}" -f "$target" >/dev/null; }
case_rename() { "${gen[@]}" "${tw_sync[@]}" --stdout >"$staging" 2>/dev/null && mv -f "$staging" "$target"; }
case_emptied() { "${gen[@]}" "${tw_sync[@]}" --stdout >"$target" 2>/dev/null; }

# name|label|preparation|function
cases=(
  "ddin|dd, in place (conv=notrunc)|existing|case_dd_inplace"
  "ddtr|dd, truncating|existing|case_dd_trunc"
  "exch|tarnwell -f, exchange + unlink|existing|case_exchange"
  "ren|tarnwell, rename over the old|existing|case_rename"
  "emp|tarnwell, emptied in place|existing|case_emptied"
  "free|tarnwell -f, free name|free|case_exchange"
  "freein|tarnwell, free name, in place|free|case_emptied"
)

# The size of the dataset, which dd then writes too.
prepare free
"${gen[@]}" -f "$target" >/dev/null
bytes=$(stat -c %s "$target")

raw="$work/times.tsv"
: > "$raw"
echo "== replacing an existing file: $((bytes / 1000000)) MB, $warmup warm-up + $runs rounds"
for ((round = -warmup; round < runs; round++)); do
  for entry in "${cases[@]}"; do
    IFS='|' read -r name label prep func <<<"$entry"
    prepare "$prep"
    start=$EPOCHREALTIME
    "$func"
    end=$EPOCHREALTIME
    [ "$(stat -c %s "$target")" -eq "$bytes" ] || { echo "replace-file.sh: $label wrote another size" >&2; exit 1; }
    seconds=$(python3 -c "print(f'{$end - $start:.4f}')")
    [ "$round" -ge 0 ] && printf '%s\t%s\t%s\n' "$round" "$name" "$seconds" >> "$raw"
    printf '   %-36s %s %8.3f s\n' "$label" "$([ "$round" -ge 0 ] && echo "run $((round + 1))" || echo "warm-up")" "$seconds"
  done
done
rm -f "$target" "$staging"

python3 - "$raw" "$bytes" "$sync" <<'EOF'
import statistics, sys
raw, size, synced = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
times = {}
for line in open(raw):
    r, name, s = line.split()
    times.setdefault(int(r), {})[name] = float(s)
rounds = sorted(times)
med = lambda n: statistics.median(times[r][n] for r in rounds)
# Ratios within each round, then their median: a drifting machine still compares fairly.
ratio = lambda a, b: statistics.median(times[r][a] / times[r][b] for r in rounds)
labels = [("ddin", "dd over it, in place (conv=notrunc)"), ("ddtr", "dd over it, truncating"),
          ("exch", "tarnwell -f: exchange + unlink"), ("ren", "tarnwell, then rename over it"),
          ("emp", "tarnwell, emptying it in place"), ("free", "tarnwell -f onto a free name"),
          ("freein", "tarnwell onto a free name, in place")]
print()
print(f"replacing an existing dataset of {size / 1e6:.0f} MB: median of {len(rounds)} rounds; "
      f"{'each writer up to fdatasync' if synced else 'no fsync'}; sync before each case")
print(f"  {'case':<40} {'seconds':>8} {'MB/s':>7} {'dd trunc./case':>15}")
for name, label in labels:
    print(f"  {label:<40} {med(name):8.3f} {size / 1e6 / med(name):7.0f} {ratio('ddtr', name):15.2f}")
checks = [
    ("replacing (exchange) >= 0.7 x dd truncating", ratio("ddtr", "exch"), 0.7),
    ("free name >= 0.9 x the same onto a free name in place", ratio("freein", "free"), 0.9),
]
print("  exchange against rename: rename time / exchange time = %.2f" % ratio("ren", "exch"))
print("  dd in place rewrites blocks already allocated and cached, a bound no new file can reach:")
print("    dd truncating / dd in place = %.2f" % ratio("ddtr", "ddin"))
print("targets:")
for what, value, floor in checks:
    print(f"  {what:<56} {value:6.2f}  {'met' if value >= floor else 'NOT met'}")
EOF
