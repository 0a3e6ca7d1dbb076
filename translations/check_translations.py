#!/usr/bin/env python3
# SPDX-FileCopyrightText: The Orvalia Helper authors
# SPDX-License-Identifier: MIT
"""Checks the translation catalogues against the sources: each is what lupdate makes of the
sources now (no text missing, none left over), and every text has a finished translation with
the same placeholders.

Usage: check_translations.py LUPDATE CATALOGUE.ts... -- SOURCE...
"""
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path


def main() -> int:
    lupdate, *rest = sys.argv[1:]
    split = rest.index("--")
    catalogues, sources = rest[:split], rest[split + 1:]
    problems = []
    for catalogue in map(Path, catalogues):
        with tempfile.TemporaryDirectory() as folder:
            fresh = Path(folder) / catalogue.name
            shutil.copyfile(catalogue, fresh)
            subprocess.run([lupdate, "-silent", "-locations", "none", "-no-obsolete", *sources,
                            "-ts", str(fresh)], check=True)
            if fresh.read_bytes() != catalogue.read_bytes():
                problems.append(f"{catalogue.name}: not up to date with the sources; run "
                                "'cmake --build BUILD --target update_translations' and translate "
                                "what it adds")
            for context in ET.parse(fresh).getroot().iter("context"):
                name = context.findtext("name")
                for message in context.iter("message"):
                    source = message.findtext("source") or ""
                    translation = message.find("translation")
                    text = translation.text or "" if translation is not None else ""
                    kind = translation.get("type", "") if translation is not None else "missing"
                    where = f"{catalogue.name}: {name}: {source!r}"
                    if kind or not text:
                        problems.append(f"{where} has no finished translation ({kind or 'empty'})")
                    elif sorted(re.findall(r"%\d", source)) != sorted(re.findall(r"%\d", text)):
                        problems.append(f"{where}: the placeholders differ in {text!r}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
