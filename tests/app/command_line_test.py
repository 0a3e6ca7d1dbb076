#!/usr/bin/env python3
# SPDX-FileCopyrightText: The Orvalia Helper authors
# SPDX-License-Identifier: MIT
"""orvalia-helper's command line, run as a user runs it, with no display: help and version on
standard output with status 0, a wrong argument on standard error alone with status 2, and no
path of the build machine anywhere.

Usage: command_line_test.py ORVALIA_HELPER VERSION BUILD_DIR SOURCE_DIR
"""
import os
import subprocess
import sys


def main() -> int:
    program, version, build_dir, source_dir = sys.argv[1:]
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(LANGUAGE="en", LC_ALL="C.UTF-8")
    cases = [
        (["--version"], 0, f"orvalia-helper (Orvalia Helper) {version}\n", None),
        (["-v"], 0, f"orvalia-helper (Orvalia Helper) {version}\n", None),
        (["--help"], 0, "Usage: orvalia-helper [options]\n", None),
        (["-h", "-platform", "offscreen"], 0, "  -v, --version  Show the version and quit.", None),
        (["--bogus"], 2, "", "orvalia-helper: Unknown option 'bogus'.\n"
                             "Try 'orvalia-helper --help'.\n"),
        (["extra"], 2, "", "orvalia-helper: Unexpected argument 'extra'.\n"),
        (["-platform"], 2, "", "Try 'orvalia-helper --help'."),
    ]
    failures = []
    for args, status, out, err in cases:
        run = subprocess.run([program, *args], env=env, capture_output=True, text=True, timeout=30)
        shown = " ".join(args)
        if run.returncode != status:
            failures.append(f"{shown}: exit status {run.returncode}, not {status}")
        if out == "" and run.stdout:
            failures.append(f"{shown}: printed on standard output: {run.stdout!r}")
        elif out and out not in run.stdout:
            failures.append(f"{shown}: {out!r} not in standard output {run.stdout!r}")
        if err is None and run.stderr:
            failures.append(f"{shown}: printed on standard error: {run.stderr!r}")
        elif err and err not in run.stderr:
            failures.append(f"{shown}: {err!r} not in standard error {run.stderr!r}")
        for path in (build_dir, source_dir):
            if path in run.stdout or path in run.stderr:
                failures.append(f"{shown}: names the build machine's {path}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
