#!/usr/bin/env python3
# SPDX-FileCopyrightText: The Orvalia Helper authors
# SPDX-License-Identifier: MIT
"""Times Python's plistlib.loads on catalog files: the peer a publisher would parse them with.

Prints one JSON object: for each file, the least CPU time of one loads() over the repetitions,
in seconds. As timeit does, the garbage collector is off while timing, which favours Python.
"""

import argparse
import gc
import json
import os
import plistlib
import sys
import time


def cpu_seconds_per_load(data, min_seconds, repetitions):
    best = float("inf")
    for _ in range(repetitions):
        loops = 0
        start = time.process_time()
        elapsed = 0.0
        while loops == 0 or elapsed < min_seconds:
            plistlib.loads(data)
            loops += 1
            elapsed = time.process_time() - start
        best = min(best, elapsed / loops)
    return best


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="+")
    parser.add_argument("--min-seconds", type=float, default=0.5,
                        help="least CPU time of one repetition")
    parser.add_argument("--repetitions", type=int, default=5)
    args = parser.parse_args(argv)

    results = {}
    gc_was_enabled = gc.isenabled()
    gc.disable()
    try:
        for path in args.files:
            with open(path, "rb") as f:
                data = f.read()
            results[os.path.basename(path)] = cpu_seconds_per_load(
                data, args.min_seconds, args.repetitions)
    finally:
        if gc_was_enabled:
            gc.enable()
    json.dump(results, sys.stdout, indent=2)
    print()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
