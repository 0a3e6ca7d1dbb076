#!/usr/bin/env python3
# SPDX-FileCopyrightText: The Orvalia Helper authors
# SPDX-License-Identifier: MIT
"""Turns one benchmark run's measurements into the table of ratios against their targets.

Inputs (each optional; a row whose measurements are missing says so):
  --logic FILE     Google Benchmark JSON of orvalia_logic_bench (repetitions kept)
  --ui FILE        Google Benchmark JSON of orvalia_ui_bench
  --plistlib FILE  JSON from plistlib_bench.py
  --app FILE       JSON from app_harness.py
Prints the ratio table and the growth table; --markdown writes both as Markdown too, and
--plot writes a PNG of the growth with gnuplot. Exits 3 when a target is missed.
"""

import argparse
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

SIZES = (100, 1000, 10000, 100000)
UNIT_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def load_json(path):
    if not path:
        return None
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def benchmark_minima(report):
    """Least CPU seconds per iteration of each benchmark, over its repetitions."""
    minima = {}
    if not report:
        return minima
    for run in report.get("benchmarks", []):
        if run.get("run_type", "iteration") != "iteration" or run.get("error_occurred"):
            continue
        name = run.get("run_name", run["name"])
        seconds = run["cpu_time"] * UNIT_SECONDS[run.get("time_unit", "ns")]
        minima[name] = min(seconds, minima.get(name, math.inf))
    return minima


class Row:
    def __init__(self, what, against, target, better, value, measured, note="", unit=None):
        self.what = what
        self.unit = unit  # a quantity in this unit rather than a ratio
        self.against = against
        self.target = target  # the bound, as a number; None for a figure shown for reference
        self.better = better  # "le": the ratio must be at most the target; "ge": at least
        self.value = value  # the ratio, or None when not measured
        self.measured = measured  # text: what the two sides measured
        self.note = note

    @property
    def met(self):
        if self.value is None or self.target is None:
            return None
        return self.value <= self.target if self.better == "le" else self.value >= self.target

    def unitless(self):
        return self.what.startswith("CPU") or "levels" in self.what or self.unit is not None

    def target_text(self):
        if self.target is None:
            return "—"
        unit = "" if self.unitless() else "×"
        sign = "≤" if self.better == "le" else "≥"
        return f"{sign} {self.target:g}{unit}"

    def value_text(self):
        if self.value is None:
            return "—"
        if self.unit is not None:
            return f"{self.value:,.0f} {self.unit}".replace(",", " ")
        if self.what.startswith("CPU"):
            return f"{self.value:.3f}"
        unit = "" if self.unitless() else "×"
        return f"{self.value:.2f}{unit}"

    def verdict(self):
        if self.target is None and self.value is not None:
            return "for reference"
        return {None: "not measured", True: "met", False: "MISSED"}[self.met]


def ms(seconds):
    if seconds >= 1:
        return f"{seconds:.2f} s"
    return f"{seconds * 1e3:.3g} ms"


def ratio_row(what, against, target, better, numerator, denominator, show, note=""):
    """A row whose value is numerator / denominator (both seconds), or None when missing."""
    if numerator is None or denominator is None:
        return Row(what, against, target, better, None, "", note or "no measurement")
    return Row(what, against, target, better, numerator / denominator, show, note)


def allocator_rows(logic, plistlib, allocator):
    """The load-path rows again, measured with another allocator in the same process."""
    rows = []
    for form, suffix in (("XML", "xml"), ("binary", "bplist")):
        load = logic.get(f"load_path/{form.lower()}/10000")
        floor = logic.get(f"plist_from_memory/{form.lower()}/10000")
        python = plistlib.get(f"catalog-10000.{suffix}") if plistlib else None
        rows.append(ratio_row(f"Load path, 10 000 entries, {form}, {allocator}",
                              f"libplist plist_from_memory, {allocator}", 1.10, "le", load, floor,
                              f"{ms(load or 0)} vs {ms(floor or 0)}"))
        rows.append(ratio_row(f"Load path, 10 000 entries, {form}, {allocator} (times faster)",
                              "Python plistlib.loads", 5.0, "ge", python, load,
                              f"{ms(python or 0)} vs {ms(load or 0)}"))
    return rows


def build_rows(logic, ui, plistlib, app):
    rows = []
    for form in ("XML", "binary"):
        load = logic.get(f"load_path/{form.lower()}/10000")
        floor = logic.get(f"plist_from_memory/{form.lower()}/10000")
        rows.append(ratio_row(
            f"Load path, 10 000 entries, {form}", "libplist plist_from_memory", 1.10, "le",
            load, floor, f"{ms(load or 0)} vs {ms(floor or 0)}"))
    for form, suffix in (("XML", "xml"), ("binary", "bplist")):
        load = logic.get(f"load_path/{form.lower()}/10000")
        python = plistlib.get(f"catalog-10000.{suffix}") if plistlib else None
        rows.append(ratio_row(
            f"Load path, 10 000 entries, {form} (times faster)", "Python plistlib.loads", 5.0,
            "ge", python, load, f"{ms(python or 0)} vs {ms(load or 0)}"))

    grouping = logic.get("preparegrp/100000")
    sort = logic.get("sort_keys/100000")
    rows.append(ratio_row("preparegrp, 100 000 keys", "std::sort of the keys", 1.0, "le",
                          grouping, sort, f"{ms(grouping or 0)} vs {ms(sort or 0)}"))
    model = ui.get("sheet_model/100000")
    ui_sort = ui.get("sort_keys/100000")
    rows.append(ratio_row("Sheet list model, 100 000 keys, all groups open",
                          "std::sort of the keys", 1.5, "le", model, ui_sort,
                          f"{ms(model or 0)} vs {ms(ui_sort or 0)}",
                          "" if ui else "sheet model benchmark not run"))

    app = app or {}
    note = app.get("error", "" if app else "app harness not run")
    startup, baseline = app.get("startup_seconds"), app.get("baseline_startup_seconds")
    runs = len(app.get("startup_runs") or [])
    rows.append(ratio_row(
        "Start-up to Ready, 10-entry catalog (medians)", "minimal Qt Quick window", 1.3, "le",
        startup, baseline,
        f"{ms(startup or 0)} vs {ms(baseline or 0)} over {runs} starts each; least "
        f"{ms(app.get('startup_least_seconds') or 0)} vs "
        f"{ms(app.get('baseline_startup_least_seconds') or 0)}; first frame "
        f"{ms(app.get('startup_first_frame_seconds') or 0)}, state Ready "
        f"{ms(app.get('startup_ready_state_seconds') or 0)}", note))
    cpu, baseline_cpu = app.get("startup_cpu_seconds"), app.get("baseline_startup_cpu_seconds")
    rows.append(ratio_row(
        "Start-up CPU time to the Ready frame, all threads (medians)", "minimal Qt Quick window",
        None, "le", cpu, baseline_cpu, f"{ms(cpu or 0)} vs {ms(baseline_cpu or 0)}", note))
    big, small = app.get("sheet_seconds_10000"), app.get("sheet_seconds_10")
    rows.append(ratio_row("Sheet opening, 10 000 builds", "the same with 10 builds", 1.5, "le",
                          big, small, f"{ms(big or 0)} vs {ms(small or 0)}", note))
    grown, doc = app.get("memory_growth_bytes"), app.get("document_bytes_10000")
    rows.append(ratio_row(
        "Memory at Ready, 10 000 minus 10 entries", "the 10 000-entry XML document's size", 4.0,
        "le", grown, doc,
        f"{(grown or 0) / 2**20:.1f} MiB vs {(doc or 0) / 2**20:.1f} MiB", note))
    grown, doc = app.get("memory_growth_bytes_brief"), app.get("document_bytes_10000_brief")
    rows.append(ratio_row(
        "Memory at Ready, 10 000 minus 10 entries, one-line changelogs",
        "that 10 000-entry XML document's size", 4.0, "le", grown, doc,
        f"{(grown or 0) / 2**20:.1f} MiB vs {(doc or 0) / 2**20:.1f} MiB", note))
    for scale, target in ((1, 0.05), (2, 0.10)):
        rest = app.get(f"rest_scale{scale}") or {}
        cores, runs = rest.get("cores"), rest.get("runs") or []
        spread = f", {min(runs):.3f}–{max(runs):.3f} over {len(runs)} runs" if runs else ""
        rows.append(ratio_row(
            f"CPU at rest on Ready, scale {scale} (cores)", "one core", target, "le", cores,
            1.0 if cores is not None else None,
            f"median {cores or 0:.3f}{spread}, "
            f"{rest.get('frames_per_second', 0):.1f} frames/s", note))
    check_cpu = app.get("check_cpu_seconds")
    rows.append(ratio_row(
        "orvalia-helper --check getting a 304: CPU time", "the window's start-up CPU to Ready",
        0.3, "le", check_cpu, cpu, f"{ms(check_cpu or 0)} vs {ms(cpu or 0)} (medians)", note))
    check_rss, ready_rss = app.get("check_peak_rss_bytes"), (app.get("rss_by_size") or {}).get("10")
    rows.append(ratio_row(
        "orvalia-helper --check getting a 304: peak resident memory",
        "the window's resident memory at Ready", 0.5, "le", check_rss, ready_rss,
        f"{(check_rss or 0) / 2**20:.1f} MiB vs {(ready_rss or 0) / 2**20:.1f} MiB", note))
    wire, http = app.get("check_wire_bytes"), app.get("check_http_bytes")
    rows.append(Row(
        "orvalia-helper --check getting a 304: bytes moved", "both ways, TLS included", None,
        "le", wire, f"{http or 0:.0f} bytes of HTTP (the request and the 304's headers, no body)",
        note if wire is None else "", unit="bytes"))
    for scale in (1, 2):
        alone = app.get(f"background_alone_scale{scale}") or {}
        new_cores = (alone.get("app") or {}).get("cores")
        old_cores = (alone.get("reference") or {}).get("cores")
        rows.append(ratio_row(
            f"Background alone animating, scale {scale}", "the previous drawing, same window",
            0.1, "le", new_cores, old_cores,
            f"{new_cores or 0:.3f} vs {old_cores or 0:.3f} cores", note))
        moments = app.get(f"background_difference_scale{scale}") or []
        mean = sum(m["mean"] for m in moments) / len(moments) if moments else None
        largest = max((m["largest"] for m in moments), default=0)
        rows.append(Row(
            f"Background look, scale {scale}: mean per-pixel difference (levels of 255)",
            "the previous drawing, same moments", 1.0, "le", mean,
            f"{mean or 0:.2f} levels mean, {largest} at most, {len(moments)} moments",
            note or "no measurement"))
    return rows


def growth_series(logic, ui, plistlib, app):
    """Each cost at every catalog size, in seconds (bytes for memory), None when missing."""
    def at(source, pattern):
        return [source.get(pattern.format(n=n)) for n in SIZES]

    series = {
        "load path, XML": at(logic, "load_path/xml/{n}"),
        "plist_from_memory, XML": at(logic, "plist_from_memory/xml/{n}"),
        "plistlib.loads, XML": at(plistlib or {}, "catalog-{n}.xml"),
        "load path, binary": at(logic, "load_path/binary/{n}"),
        "plist_from_memory, binary": at(logic, "plist_from_memory/binary/{n}"),
        "plistlib.loads, binary": at(plistlib or {}, "catalog-{n}.bplist"),
        "preparegrp": at(logic, "preparegrp/{n}"),
        "std::sort of the keys": at(logic, "sort_keys/{n}"),
        "sheet list model, all open": at(ui, "sheet_model/{n}"),
    }
    memory = (app or {}).get("memory_growth_by_size", {})
    series["memory at Ready above 10 entries"] = [memory.get(str(n)) for n in SIZES]
    documents = (app or {}).get("document_bytes_by_size", {})
    series["memory target: 4 x the XML document"] = [
        4 * documents[str(n)] if str(n) in documents else None for n in SIZES]
    sheet = (app or {}).get("sheet_seconds_by_size", {})
    series["sheet opening, tap to first frame"] = [sheet.get(str(n)) for n in SIZES]
    return series


def format_growth_value(name, value):
    if value is None:
        return "—"
    if name.startswith("memory"):
        return f"{value / 2**20:.2f} MiB"
    return ms(value)


def text_table(header, lines):
    widths = [max(len(str(cell)) for cell in column) for column in zip(header, *lines)]
    out = ["  ".join(str(c).ljust(w) for c, w in zip(header, widths)).rstrip()]
    out.append("  ".join("-" * w for w in widths))
    for line in lines:
        out.append("  ".join(str(c).ljust(w) for c, w in zip(line, widths)).rstrip())
    return "\n".join(out)


def markdown_table(header, lines):
    out = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    for line in lines:
        out.append("| " + " | ".join(str(c) for c in line) + " |")
    return "\n".join(out)


def ratio_lines(rows):
    return [[r.what, r.against, r.value_text(), r.target_text(), r.verdict(),
             r.measured if r.value is not None else r.note] for r in rows]


RATIO_HEADER = ["What", "Against, same run", "Ratio", "Target", "", "Measured"]


def growth_lines(series):
    return [[name] + [format_growth_value(name, v) for v in values]
            for name, values in series.items() if any(v is not None for v in values)]


def growth_header():
    return ["Cost"] + [f"{n:,}".replace(",", " ") for n in SIZES]


def write_plot(series, path):
    """Draws the growth figures with gnuplot: times on the left, memory on the right."""
    if shutil.which("gnuplot") is None:
        print(f"(no plot: gnuplot is not installed; {path} left as it was)")
        return
    with tempfile.TemporaryDirectory() as work:
        plots = {"time": [], "memory": []}
        for index, (name, values) in enumerate(series.items()):
            points = [(n, v) for n, v in zip(SIZES, values) if v is not None]
            if not points:
                continue
            memory = name.startswith("memory")
            data = os.path.join(work, f"series{index}.dat")
            with open(data, "w", encoding="utf-8") as f:
                for n, v in points:
                    f.write(f"{n} {v / 2**20 if memory else v * 1e3}\n")
            title = name.replace('"', "'")
            plots["memory" if memory else "time"].append(
                f'"{data}" using 1:2 with linespoints title "{title}"')
        script = [
            "set terminal pngcairo noenhanced size 1400,560 font 'sans,10'",
            f"set output '{path}'",
            "set multiplot layout 1,2",
            "set logscale xy",
            "set xrange [70:140000]",
            "set grid",
            "set key top left opaque box",
            "set xlabel 'catalog entries'",
        ]
        for kind, label, title in (("time", "ms (CPU time; the sheet: wall time)", "Time per operation"),
                                   ("memory", "MiB", "Memory at Ready above the 10-entry app")):
            if not plots[kind]:
                continue
            script += [f"set title '{title}'", f"set ylabel '{label}'",
                       "plot " + ", ".join(plots[kind])]
        script.append("unset multiplot")
        result = subprocess.run(["gnuplot"], input="\n".join(script) + "\n", text=True,
                                capture_output=True, check=False)
        if result.returncode != 0:
            print(f"(no plot: gnuplot failed: {result.stderr.strip()})")
            return
    print(f"(plot written to {path})")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--logic")
    parser.add_argument("--ui")
    parser.add_argument("--plistlib")
    parser.add_argument("--app")
    parser.add_argument("--logic-mimalloc",
                        help="orvalia_logic_bench's JSON from a run with mimalloc preloaded")
    parser.add_argument("--markdown", help="also write the tables as Markdown to this file")
    parser.add_argument("--plot", help="write the growth plot to this PNG file")
    args = parser.parse_args(argv)

    logic = benchmark_minima(load_json(args.logic))
    ui = benchmark_minima(load_json(args.ui))
    plistlib = load_json(args.plistlib)
    app = load_json(args.app)

    rows = build_rows(logic, ui, plistlib, app)
    series = growth_series(logic, ui, plistlib, app)
    print(text_table(RATIO_HEADER, ratio_lines(rows)))
    renderer = ((app or {}).get("rest_scale1") or {}).get("renderer")
    if renderer:
        print(f"The app's frames were drawn by: {renderer}")
    print()
    proposal = []
    if args.logic_mimalloc:
        proposal = allocator_rows(benchmark_minima(load_json(args.logic_mimalloc)), plistlib,
                                  "mimalloc")
        print("The load path with mimalloc as the process's allocator (a proposal, not the app):")
        print(text_table(RATIO_HEADER, ratio_lines(proposal)))
        print()
    print("How each cost grows (least CPU time per operation; memory above the 10-entry app):")
    print(text_table(growth_header(), growth_lines(series)))

    if args.markdown:
        with open(args.markdown, "w", encoding="utf-8") as f:
            f.write(markdown_table(RATIO_HEADER, ratio_lines(rows)) + "\n\n")
            if proposal:
                f.write(markdown_table(RATIO_HEADER, ratio_lines(proposal)) + "\n\n")
            f.write(markdown_table(growth_header(), growth_lines(series)) + "\n")
    if args.plot:
        write_plot(series, args.plot)

    missed = [r.what for r in rows if r.met is False]
    unmeasured = [r.what for r in rows if r.value is None]
    print()
    if missed:
        print("Missed: " + "; ".join(missed))
    if unmeasured:
        print("Not measured: " + "; ".join(unmeasured))
    if not missed and not unmeasured:
        print("Every target met.")
    return 3 if missed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
