#!/usr/bin/env python3
"""Helper of bench/run: sizes the datasets, times one command, reads callgrind totals, prints the report.

  measure.py records TARGET_BYTES CARD...   records giving a dataset of about TARGET_BYTES
  measure.py run --timerun PATH [--sync] [--new FILE | --replace SEED FILE | --pipe]
                 [--expect BYTES] -- CMD ...
        the same start for every command, then CMD once, timed by the timerun helper:
          --new FILE          FILE removed first (a new file); CMD may be A ... '|' B ..., B
                              writing FILE (the time until B ends, the memory of A)
          --replace SEED FILE FILE made a copy of SEED first (a file replaced in place or renamed over)
          --pipe              CMD | cat > /dev/null (the time until cat ends, the memory of CMD)
        and sync(2) before the clock starts; --sync adds an fdatasync of FILE to the time;
        --expect fails unless FILE then holds BYTES bytes. Prints "wall_seconds peak_rss_kib bytes".
  measure.py count -- CMD ...               bytes CMD writes on its standard output (not timed)
  measure.py ir CALLGRIND_OUT               total instructions (Ir) of a callgrind run
  measure.py report RAW_TSV...              the report (read_raw: the records it reads); several
                                            runs' files give one report of all their rounds
"""
import os
import shutil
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


def split_command(args, name):
    if "--" not in args:
        sys.exit(f"measure.py {name}: expected -- before the command")
    at = args.index("--")
    if at + 1 == len(args):
        sys.exit(f"measure.py {name}: no command after --")
    return args[:at], args[at + 1:]


def fail_with(err, what):
    err.seek(0)
    sys.stderr.write(err.read().decode(errors="replace"))
    sys.exit(f"measure.py run: {what}")


def cmd_run(args):
    opts, cmd = split_command(args, "run")
    timerun, sync, new, replace, pipe, expect = None, False, None, None, False, None
    i = 0
    while i < len(opts):
        o = opts[i]
        if o == "--timerun":
            timerun = opts[i + 1]; i += 1
        elif o == "--sync":
            sync = True
        elif o == "--new":
            new = opts[i + 1]; i += 1
        elif o == "--replace":
            replace = (opts[i + 1], opts[i + 2]); i += 2
        elif o == "--pipe":
            pipe = True
        elif o == "--expect":
            expect = int(opts[i + 1]); i += 1
        else:
            sys.exit(f"measure.py run: unknown option {o}")
        i += 1
    if timerun is None or [new is not None, replace is not None, pipe].count(True) != 1:
        sys.exit("measure.py run: needs --timerun and one of --new, --replace, --pipe")

    path = new if new is not None else replace[1] if replace is not None else None
    if new is not None and os.path.lexists(new):
        os.unlink(new)
    if replace is not None:
        shutil.copyfile(replace[0], replace[1])
    # No dirty pages of an earlier run (or of the copy) may be written back during this one.
    os.sync()

    full = cmd + (["|", "cat"] if pipe else [])
    second = full[full.index("|") + 1] if "|" in full else None
    with tempfile.TemporaryFile() as err, tempfile.NamedTemporaryFile("r", suffix=".timerun") as result:
        # In a pipe, standard output is cat's: cat > /dev/null.
        proc = subprocess.run([timerun, result.name] + full, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=err)
        if proc.returncode != 0:
            fail_with(err, f"timerun failed on {cmd[0]}")
        wall, rss, status1, status2 = result.read().split()
        wall, rss = float(wall), int(rss)
        if status1 != "0" or status2 != "0":
            fail_with(err, f"{cmd[0]} ended with status {status1}" + (f", {second} with {status2}" if second else ""))
    if sync and path is not None:
        start = time.perf_counter()
        fd = os.open(path, os.O_RDONLY)
        try:
            os.fdatasync(fd)
        finally:
            os.close(fd)
        wall += time.perf_counter() - start
    size = os.path.getsize(path) if path is not None else (expect or 0)
    if expect is not None and size != expect:
        sys.exit(f"measure.py run: {path} holds {size} bytes after {cmd[0]}, not {expect}")
    # ru_maxrss is in KiB on Linux.
    print(f"{wall:.6f} {rss} {size}")


def cmd_count(args):
    _, cmd = split_command(args, "count")
    with tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err)
        total = 0
        while True:
            block = proc.stdout.read(1 << 20)
            if not block:
                break
            total += len(block)
        if proc.wait() != 0:
            fail_with(err, f"{cmd[0]} ended with status {proc.returncode}")
    print(total)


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


# --- the report ------------------------------------------------------------------------------------

MiB = 1024 * 1024


class Section:
    def __init__(self, sid, number, title):
        self.sid, self.number, self.title = sid, number, title
        self.notes, self.cases, self.kinds = [], [], {}   # kinds: case -> [kind] in order of appearance
        self.refs, self.views, self.times, self.irs, self.texts = {}, [], {}, {}, {}
        self.base_irs = {}   # the baseline's instruction counts (bench/run --baseline), as irs
        self.named = []   # cases in the order a record first names them

    def name(self, case):
        if case not in self.named:
            self.named.append(case)

    def add_time(self, case, rnd, kind, wall, rss, size, threads):
        self.name(case)
        if case not in self.kinds:
            self.cases.append(case)
            self.kinds[case] = []
            # A case named before its first run (by its ref or its text) keeps that place: rounds
            # run their writers backwards every other time.
            self.cases.sort(key=self.named.index)
        if kind not in self.kinds[case]:
            self.kinds[case].append(kind)
        self.times.setdefault(case, {}).setdefault(rnd, {})[kind] = (wall, rss, size, threads)

    def runs(self, case, kind):
        return [r[kind] for _, r in sorted(self.times.get(case, {}).items()) if kind in r]

    def ratios(self, case, kind, ref):
        """ref's time / kind's time within each round: above 1, kind is the faster."""
        return [r[ref][0] / r[kind][0] for _, r in sorted(self.times.get(case, {}).items())
                if kind in r and ref in r]

    def peak(self, case, kind):
        runs = self.runs(case, kind)
        return max(x[1] for x in runs) * 1024 / MiB if runs else None

    def ir_runs(self, case, baseline=False):
        """[(cells, instructions)] of CASE, fewest cells first; of the baseline's runs if BASELINE."""
        return sorted((self.base_irs if baseline else self.irs).get(case, {}).items())

    def ir_per_cell(self, case, baseline=False):
        """Instructions per cell of the run of fewest cells, start-up included."""
        runs = self.ir_runs(case, baseline)
        return runs[0][1] / runs[0][0] if runs else None

    def ir_per_extra_cell(self, case, baseline=False):
        """What one more cell costs, start-up left out: the run of most cells against that of fewest."""
        runs = self.ir_runs(case, baseline)
        if len(runs) < 2:
            return None
        (c0, ir0), (c1, ir1) = runs[0], runs[-1]
        return (ir1 - ir0) / (c1 - c0)


def read_raw(paths):
    """RAW_TSV records (tab-separated), written by bench/run and its sections:
      meta KEY VALUE
      section ID NUMBER TITLE                a section, in the order of the report
      note ID TEXT                           a line under its title
      ref ID CASE KIND                       the reference of the ratios of CASE
      view ID rss                            also a table of peak RSS, writers by cases
      time ID CASE ROUND KIND WALL RSS_KIB BYTES THREADS    one counted run (THREADS: - if none)
      ir ID CASE CELLS IR [baseline]         instructions of a callgrind run; runs of a CASE at
                                             different CELLS also give the cost of one more cell;
                                             tagged baseline, a run of the baseline program
                                             (bench/run --baseline) on the same command line
      text ID CASE BYTES                     the plain text of CASE, which its writers compress:
                                             MB/s is of the text, and a column shows MB written
      target ID OP THRESHOLD TEXT METRIC ARG...             see metric()
    Several files (runs of the same benchmark) are read as one: their rounds side by side, the
    descriptions of the first, the dates and loads of all.
    """
    meta, sections, targets = {}, {}, []
    order = []
    for n, path in enumerate(paths):
        first = n == 0
        with open(path) as f:
            for line in f:
                p = line.rstrip("\n").split("\t")
                kind = p[0]
                if kind == "meta":
                    if first:
                        meta[p[1]] = p[2]
                    elif p[1] == "runs":
                        meta[p[1]] = str(int(meta.get(p[1], "0")) + int(p[2]))
                    elif p[1] in ("date", "load_before", "load_after", "elapsed", "commit"):
                        meta[p[1]] = f"{meta.get(p[1], '?')}; {p[2]}"
                    continue
                if kind == "section":
                    if p[1] not in sections:
                        sections[p[1]] = Section(p[1], p[2], p[3])
                        order.append(p[1])
                    continue
                s = sections.get(p[1])
                if s is None:
                    continue
                if kind == "time":
                    s.add_time(p[2], n * 1000 + int(p[3]), p[4], float(p[5]), int(p[6]), int(p[7]),
                               None if p[8] == "-" else int(p[8]))
                elif kind == "ir":
                    irs = s.base_irs if len(p) > 5 and p[5] == "baseline" else s.irs
                    irs.setdefault(p[2], {}).setdefault(int(p[3]), int(p[4]))
                elif not first:
                    continue
                elif kind == "note":
                    s.notes.append(p[2])
                elif kind == "ref":
                    s.name(p[2])
                    s.refs[p[2]] = p[3]
                elif kind == "view":
                    s.views.append(p[2])
                elif kind == "text":
                    s.name(p[2])
                    s.texts[p[2]] = int(p[3])
                elif kind == "target":
                    targets.append((p[1], p[2], float(p[3]), p[4], p[5], p[6:]))
    return meta, [sections[i] for i in order], sections, targets


def metric(sections, sid, name, args):
    """(value, shown) of a target's metric, value None when it was not measured:
      ratio CASE KIND REF       median of REF time / KIND time over the rounds
      rss CASE KIND             peak RSS of KIND, MiB
      growth KIND SMALL BIG     peak RSS of KIND at case BIG minus at case SMALL, MiB
      irpc CASE                 instructions per cell (of its run of fewest cells)
      irratio CASE BASE         instructions per cell of CASE / of BASE
      ircell CASE               instructions one more cell costs (two runs of CASE, see ir_per_extra_cell)
      ircellratio CASE BASE     that of CASE / that of BASE
      irbase CASE               instructions per cell of CASE / the baseline's of CASE
      size CASE KIND BYTES|OTHER   KIND's file size in CASE / BYTES, or / OTHER's file size
      extra CASE KIND REF       median time of KIND minus median time of REF, seconds
      ircellbase CASE           what one more cell of CASE costs / what it costs the baseline
      budget BASE PER_THREAD    worst peak RSS / (BASE + PER_THREAD x threads) MiB over every
                                tarnwell run of every section (runs with a thread count)
    """
    s = sections[sid]
    if name == "ratio":
        r = s.ratios(*args)
        return (statistics.median(r), f"{statistics.median(r):.2f}") if r else (None, "")
    if name == "rss":
        v = s.peak(*args)
        return (v, f"{v:.1f} MiB") if v is not None else (None, "")
    if name == "growth":
        a, b = s.peak(args[1], args[0]), s.peak(args[2], args[0])
        return (b - a, f"{round(b - a, 1) + 0.0:+.1f} MiB") if a is not None and b is not None else (None, "")
    if name in ("irpc", "ircell"):
        v = (s.ir_per_cell if name == "irpc" else s.ir_per_extra_cell)(args[0])
        return (v, f"{v:.2f}") if v is not None else (None, "")
    if name in ("irratio", "ircellratio"):
        per = s.ir_per_cell if name == "irratio" else s.ir_per_extra_cell
        a, b = per(args[0]), per(args[1])
        return (a / b, f"{a / b:.3f}") if a is not None and b else (None, "")
    if name in ("irbase", "ircellbase"):
        per = s.ir_per_cell if name == "irbase" else s.ir_per_extra_cell
        a, b = per(args[0]), per(args[0], baseline=True)
        return (a / b, f"{a / b:.3f}") if a is not None and b else (None, "")
    if name == "size":
        # size CASE KIND BYTES|OTHER: KIND's file size over BYTES, or over OTHER's file in CASE
        sizes = [r[2] for r in s.runs(args[0], args[1])]
        if not sizes:
            return (None, "")
        if args[2].isdigit():
            other = int(args[2])
        else:
            theirs = [r[2] for r in s.runs(args[0], args[2])]
            if not theirs:
                return (None, "")
            other = theirs[-1]
        v = sizes[-1] / other
        return (v, f"{v:.4f}")
    if name == "extra":
        a, b = s.runs(args[0], args[1]), s.runs(args[0], args[2])
        if not a or not b:
            return (None, "")
        v = statistics.median(r[0] for r in a) - statistics.median(r[0] for r in b)
        return (v, f"{v:.3f} s")
    if name == "budget":
        base, per = float(args[0]), float(args[1])
        worst, where = None, ""
        for t in sections.values():
            for case in t.cases:
                for kind in t.kinds[case]:
                    for wall, rss, size, threads in t.runs(case, kind):
                        if threads is None:
                            continue
                        f = rss * 1024 / MiB / (base + per * threads)
                        if worst is None or f > worst:
                            worst, where = f, f"{rss / 1024:.1f} of {base + per * threads:.0f} MiB"
        return (worst, f"{worst:.2f}: {where}") if worst is not None else (None, "")
    sys.exit(f"measure.py report: unknown metric {name}")


def table(head, body, left=2, indent="  "):
    """Columns aligned, the first LEFT to the left; a column empty in every row is left out."""
    keep = [i for i in range(len(head)) if any(row[i] for row in body)]
    left = len([i for i in keep if i < left])
    head = [head[i] for i in keep]
    body = [[row[i] for i in keep] for row in body]
    widths = [max(len(x) for x in col) for col in zip(head, *body)]
    fmt = lambda cells: indent + "  ".join(c.ljust(w) if i < left else c.rjust(w)
                                            for i, (c, w) in enumerate(zip(cells, widths))).rstrip()
    lines = [fmt(head), indent + "  ".join("-" * w for w in widths)]
    lines += [fmt(b) for b in body]
    return "\n".join(lines)


def timing_table(s):
    head = ["case", "writer", "runs", "median s", "MB/s", "MB written", "x ref", "x ref min..max", "peak RSS MiB"]
    body = []
    for case in s.cases:
        ref = s.refs.get(case)
        kinds = s.kinds[case]
        if ref in kinds:
            kinds = [ref] + [k for k in kinds if k != ref]
        for kind in kinds:
            runs = s.runs(case, kind)
            wall = statistics.median(x[0] for x in runs)
            size = runs[0][2]
            text = s.texts.get(case)
            x, spread = "", ""
            if ref is not None and kind == ref:
                x = "ref"
            elif ref is not None:
                r = s.ratios(case, kind, ref)
                if r:
                    x, spread = f"{statistics.median(r):.2f}", f"{min(r):.2f}..{max(r):.2f}"
            mb = (text if text is not None else size) / 1e6
            body.append([case, kind, str(len(runs)), f"{wall:.3f}", f"{mb / wall:.0f}" if mb else "",
                         f"{size / 1e6:.1f}" if text is not None else "", x, spread, f"{s.peak(case, kind):.1f}"])
    return table(head, body)


def rss_table(s):
    kinds = []
    for case in s.cases:
        kinds += [k for k in s.kinds[case] if k not in kinds]
    head = ["writer"] + s.cases + (["change"] if len(s.cases) > 1 else [])
    body = []
    for kind in kinds:
        peaks = [s.peak(c, kind) if kind in s.kinds[c] else None for c in s.cases]
        row = [kind] + [f"{p:.1f}" if p is not None else "" for p in peaks]
        if len(s.cases) > 1:
            row.append(f"{round(peaks[-1] - peaks[0], 1) + 0.0:+.1f}" if None not in (peaks[0], peaks[-1]) else "")
        body.append(row)
    return "  peak RSS, MiB:\n" + table(head, body, left=1)


def ir_table(s):
    """A row per run; a case's further runs give, beside their own figures, the cost of each cell
    they have beyond its first run's. Where the baseline ran the same command line, its figures
    stand beside the program's, each followed by the ratio of the program's to it."""
    head = ["case", "cells", "instructions", "baseline's", "per cell", "baseline's", "ratio",
            "per extra cell", "baseline's", "ratio"]
    body = []
    for case in s.irs:
        runs = s.ir_runs(case)
        base = dict(s.ir_runs(case, baseline=True))
        c0, ir0 = runs[0]
        for i, (c, ir) in enumerate(runs):
            row = [case if i == 0 else "", f"{c:,}", f"{ir:,}", f"{base[c]:,}" if c in base else "", f"{ir / c:.2f}"]
            row += [f"{base[c] / c:.2f}", f"{ir / base[c]:.3f}"] if c in base else ["", ""]
            if i == 0:
                row += ["", "", ""]
            else:
                extra = (ir - ir0) / (c - c0)
                row.append(f"{extra:.2f}")
                if c in base and c0 in base:
                    base_extra = (base[c] - base[c0]) / (c - c0)
                    row += [f"{base_extra:.2f}", f"{extra / base_extra:.3f}"]
                else:
                    row += ["", ""]
            body.append(row)
    out = table(head, body, left=1)
    if any(s.base_irs.get(case) for case in s.irs):
        out += ("\n  baseline's = the same figure of the baseline program on the same command line;"
                "\n  ratio = the program's / the baseline's")
    return out


def cmd_report(args):
    meta, ordered, sections, targets = read_raw(args)
    out = []
    say = out.append
    say(f"tarnwell benchmark, {meta.get('date', '?')}")
    say(f"  program  {meta.get('program', '?')}")
    if "baseline" in meta:
        say(f"  baseline {meta['baseline']}")
    say(f"  {meta.get('attrs', '?')} attributes per dataset, about {meta.get('size_mb', '?')} MB each; "
        f"default thread count {meta.get('threads', '?')} (the usable cores)")
    sync_note = ("each writer timed up to an fdatasync of its file" if meta.get("sync") == "1"
                 else "no fsync: writes end in the page cache, as a user's run does")
    say(f"  median of {meta.get('runs', '?')} rounds after {meta.get('warmup', '?')} warm-up; {sync_note}")
    if len(args) > 1:
        say(f"  {len(args)} runs read as one: their rounds together (warm-up rounds of each)")
    say("  MB = 10^6 bytes, MiB = 2^20 bytes; x ref = the reference's time / this writer's time in the")
    say("  same round (above 1: faster than the reference), median over the rounds, then its spread;")
    say("  peak RSS = ru_maxrss of the writer (in a pipe, of the writer, not of cat or a compressor),")
    say("  highest of its runs")
    for s in ordered:
        say("")
        say(f"{s.number}. {s.title} ({s.sid})")
        for note in s.notes:
            say(f"  {note}")
        if s.cases:
            say(timing_table(s))
        if "rss" in s.views and s.cases:
            say(rss_table(s))
        if s.irs:
            say(ir_table(s))
        if not s.cases and not s.irs:
            say("  (nothing measured)")

    if targets:
        say("")
        say("targets:")
        rows = []
        for sid, op, threshold, text, name, margs in targets:
            value, shown = metric(sections, sid, name, margs)
            if value is None:
                verdict, shown = "not measured", ""
            else:
                ok = value >= threshold if op == ">=" else value <= threshold
                if name == "ratio" and f"{value:.2f}" == f"{threshold:.2f}":
                    shown = f"{value:.3f}"  # the verdict is in the third decimal
                verdict = "met" if ok else "NOT met"
            rows.append((f"{sections[sid].number}. {text}", shown, verdict))
        w0 = max(len(r[0]) for r in rows)
        w1 = max(len(r[1]) for r in rows)
        for text, shown, verdict in rows:
            say(f"  {text:<{w0}}  {shown:>{w1}}  {verdict}")
        met = sum(r[2] == "met" for r in rows)
        say(f"  {met} of {len(rows)} met")

    say("")
    say("machine:")
    for key in ("cpu", "nproc", "memory", "kernel", "df", "commit", "load_before", "load_after", "elapsed"):
        if key in meta:
            say(f"  {key:<12} {meta[key]}")
    print("\n".join(out))


def main():
    commands = dict(records=cmd_records, run=cmd_run, count=cmd_count, ir=cmd_ir, report=cmd_report)
    if len(sys.argv) < 2 or sys.argv[1] not in commands:
        sys.exit(__doc__)
    commands[sys.argv[1]](sys.argv[2:])


if __name__ == "__main__":
    main()
