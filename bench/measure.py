#!/usr/bin/env python3
"""Helper of bench/run: sizes the datasets, times one command, reads callgrind totals, prints the table.

  measure.py records TARGET_BYTES CARD...      records giving a dataset of about TARGET_BYTES
  measure.py run [--sync] FILE -- CMD ...      removes FILE, syncs, runs CMD once; prints
                                               "wall_seconds peak_rss_kib size_bytes"
  measure.py ir CALLGRIND_OUT                  total instructions (Ir) of a callgrind run
  measure.py report RAW_TSV                    the final table
  measure.py distributions DIST_TSV            instructions per cell of each distribution
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def expected_digits(card):
    """Mean length in decimal of a value of a domain 1..card, value k having probability k/T."""
    total = card * (card + 1) // 2
    return sum(k * len(str(k)) for k in range(1, card + 1)) / total


def cmd_records(args):
    target = float(args[0])
    cards = [int(c) for c in args[1:]]
    per_record = sum(expected_digits(c) for c in cards) + len(cards)  # values, commas, newline
    print(max(1, round(target / per_record)))


def cmd_run(args):
    sync = False
    if args and args[0] == "--sync":
        sync = True
        args = args[1:]
    path = args[0]
    if args[1] != "--":
        sys.exit("measure.py run: expected -- before the command")
    cmd = args[2:]
    # The same start for every command: no old file, no dirty pages left by an earlier run.
    if os.path.exists(path):
        os.unlink(path)
    os.sync()
    with tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        if sync and proc.returncode == 0:
            fd = os.open(path, os.O_RDONLY)
            try:
                os.fdatasync(fd)
            finally:
                os.close(fd)
        wall = time.perf_counter() - start
        if proc.returncode != 0:
            err.seek(0)
            sys.stderr.write(err.read().decode(errors="replace"))
            sys.exit(f"measure.py run: {cmd[0]} ended with status {proc.returncode}")
    size = os.path.getsize(path)
    # On Linux ru_maxrss is in KiB: the peak resident set of that one child.
    print(f"{wall:.6f} {usage.ru_maxrss} {size}")


def cmd_ir(args):
    total = None
    with open(args[0]) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                total = int(line.split()[1])
                if line.startswith("summary:"):
                    break
    if total is None:
        sys.exit(f"measure.py ir: no totals in {args[0]}")
    print(total)


def cmd_report(args):
    """RAW_TSV lines (tab-separated):
      meta KEY VALUE
      set NAME LABEL CARDS RECORDS ATTRS
      time NAME REP KIND WALL RSS_KIB BYTES      KIND: limit, all, one
      ir NAME CELLS IR
    """
    meta, sets, order, times, irs = {}, {}, [], {}, {}
    with open(args[0]) as f:
        for line in f:
            p = line.rstrip("\n").split("\t")
            if p[0] == "meta":
                meta[p[1]] = p[2]
            elif p[0] == "set":
                sets[p[1]] = dict(label=p[2], cards=p[3], records=int(p[4]), attrs=int(p[5]))
                order.append(p[1])
            elif p[0] == "time":
                times.setdefault(p[1], {}).setdefault(int(p[2]), {})[p[3]] = (
                    float(p[4]), int(p[5]), int(p[6]))
            elif p[0] == "ir":
                irs[p[1]] = (int(p[2]), int(p[3]))

    threads = int(meta.get("threads", "1"))
    MiB = 1024 * 1024
    rows = []
    checks = []
    for name in order:
        if name not in times:
            continue
        s = sets[name]
        reps = [r for r in sorted(times[name]) if all(k in times[name][r] for k in ("limit", "all", "one"))]
        if not reps:
            continue
        size = times[name][reps[0]]["all"][2]
        med = lambda kind: statistics.median(times[name][r][kind][0] for r in reps)
        # Ratios pair by pair within a repetition, then their median: drift of the machine cancels.
        ratio = lambda a, b: statistics.median(times[name][r][b][0] / times[name][r][a][0] for r in reps)
        peak = lambda kind: max(times[name][r][kind][1] for r in reps) * 1024 / MiB
        table = s["records"] * s["attrs"] * 4 / MiB
        rss_all, rss_one = peak("all"), peak("one")
        x_all = ratio("all", "limit")
        row = dict(
            label=s["label"], records=s["records"], size=size / 1e6,
            limit=size / 1e6 / med("limit"),
            all=size / 1e6 / med("all"), x_all=x_all,
            one=size / 1e6 / med("one"), x_one=ratio("one", "limit"),
            speedup=ratio("all", "one"),
            rss_all=rss_all, rss_one=rss_one, table=table,
            over_all=(rss_all - table) / threads, over_one=rss_one - table)
        rows.append(row)
        if s["label"].startswith(("small", "medium")):
            checks.append((f"all cores (8+) >= 0.80 x write limit, {s['label']}", f"{x_all:.2f}", x_all >= 0.8))
        checks.append((f"extra memory per thread <= 16 MiB, {s['label']}",
                       f"{max(row['over_all'], 0):.1f} MiB", row["over_all"] <= 16 and row["over_one"] <= 16))

    runs = len(reps) if rows else 0
    sync_note = "each timed up to fdatasync of the file" if meta.get("sync") == "1" else "no fsync (page cache)"
    print()
    print(f"tarnwell benchmark: {meta.get('attrs', '?')} attributes per dataset; median of {runs} runs "
          f"after {meta.get('warmup', '?')} warm-up; {sync_note}")
    print(f"output directory {meta.get('outdir', '?')} ({meta.get('fstype', '?')}); "
          f"all cores = {threads} threads (the default of --threads)")
    print("MB = 10^6 bytes; limit = dd bs=1M of the same bytes; X/limit = limit time / X time; "
          "speed-up = 1-thread time / all-cores time")
    print("(ratios: median of the ratios within each run); memory in MiB (2^20 bytes): peak RSS, "
          "table = records x attributes x 4 bytes,")
    print("extra/thr = (RSS all - table) / threads, extra 1-thr = RSS 1-thr - table")
    print()
    head = ["dataset", "records", "size MB", "limit MB/s", "all MB/s", "all/limit", "1-thr MB/s", "1-thr/limit",
            "speed-up", "RSS all", "RSS 1-thr", "table", "extra/thr", "extra 1-thr"]
    body = [[r["label"], str(r["records"]), f"{r['size']:.0f}", f"{r['limit']:.0f}", f"{r['all']:.0f}",
             f"{r['x_all']:.2f}", f"{r['one']:.0f}", f"{r['x_one']:.2f}", f"{r['speedup']:.2f}",
             f"{r['rss_all']:.0f}", f"{r['rss_one']:.0f}", f"{r['table']:.0f}",
             f"{r['over_all']:.1f}", f"{r['over_one']:.1f}"] for r in rows]
    widths = [max(len(x) for x in col) for col in zip(head, *body)]
    fmt = lambda cells: "  ".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(cells, widths)))
    print(fmt(head))
    print("  ".join("-" * w for w in widths))
    for b in body:
        print(fmt(b))

    if irs:
        print()
        cells = next(iter(irs.values()))[0]
        print(f"instructions per cell, --threads 1, valgrind --tool=callgrind, whole run, {cells} cells:")
        for name in order:
            if name in irs:
                c, ir = irs[name]
                print(f"  {sets[name]['label']:<16} {ir:>14,} Ir  {ir / c:8.2f} per cell")
        if "medium" in irs and "large" in irs:
            med_pc = irs["medium"][1] / irs["medium"][0]
            big_pc = irs["large"][1] / irs["large"][0]
            print(f"  46340 / 1000 per-cell ratio: {big_pc / med_pc:.3f}")
            checks.append(("instructions per cell <= 40 at 1000", f"{med_pc:.2f}", med_pc <= 40))
            checks.append(("per cell at 46340 <= 1.10 x at 1000", f"{big_pc / med_pc:.3f}", big_pc / med_pc <= 1.10))

    if checks:
        print()
        print("targets:")
        w = max(len(c[0]) for c in checks)
        for what, value, ok in checks:
            print(f"  {what:<{w}}  {value:>10}  {'met' if ok else 'NOT met'}")

    print()
    print("machine:")
    for key in ("cpu", "nproc", "memory", "kernel", "df", "load_before", "load_after"):
        if key in meta:
            print(f"  {key:<12} {meta[key]}")


def cmd_distributions(args):
    """DIST_TSV lines: dist NAME LABEL CELLS1 IR1 CELLS2 IR2 (two runs, the second with more cells)."""
    rows = {}
    order = []
    with open(args[0]) as f:
        for line in f:
            p = line.rstrip("\n").split("\t")
            if p[0] != "dist":
                continue
            cells1, ir1, cells2, ir2 = (int(x) for x in p[3:7])
            rows[p[1]] = dict(label=p[2], cells=cells1, whole=ir1 / cells1, cell=(ir2 - ir1) / (cells2 - cells1))
            order.append(p[1])
    if not rows:
        return
    print()
    print("instructions per cell of each distribution, --threads 1, valgrind --tool=callgrind:")
    print("  per cell = (Ir of 2n cells - Ir of n cells) / n, without the start-up; "
          f"whole run = Ir / cells of the run of n = {rows[order[0]]['cells']} cells")
    w = max(len(rows[n]["label"]) for n in order)
    print(f"  {'distribution':<{w}}  {'per cell':>9}  {'whole run':>9}")
    for name in order:
        r = rows[name]
        print(f"  {r['label']:<{w}}  {r['cell']:9.2f}  {r['whole']:9.2f}")
    checks = []
    per = lambda name: rows[name]["cell"]
    for uni, lin in (("uniform-1000", "linear-1000"), ("uniform-46340", "linear-46340"),
                     ("uniform-max", "linear-46340")):
        if uni in rows and lin in rows:
            checks.append((f"{rows[uni]['label']} <= {rows[lin]['label']}", f"{per(uni) / per(lin):.3f} x",
                           per(uni) <= per(lin)))
    for zipf in ("zipf-1", "zipf-1.2"):
        if zipf in rows and "linear-46340" in rows:
            ratio = per(zipf) / per("linear-46340")
            checks.append((f"{rows[zipf]['label']} <= 1.5 x linear, c = 46340", f"{ratio:.3f} x", ratio <= 1.5))
    if checks:
        print()
        print("targets (per cell):")
        w = max(len(c[0]) for c in checks)
        for what, value, ok in checks:
            print(f"  {what:<{w}}  {value:>10}  {'met' if ok else 'NOT met'}")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    commands = dict(records=cmd_records, run=cmd_run, ir=cmd_ir, report=cmd_report, distributions=cmd_distributions)
    if sys.argv[1] not in commands:
        sys.exit(__doc__)
    commands[sys.argv[1]](sys.argv[2:])


if __name__ == "__main__":
    main()
