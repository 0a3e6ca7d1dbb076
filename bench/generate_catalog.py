#!/usr/bin/env python3
# SPDX-FileCopyrightText: The Orvalia Helper authors
# SPDX-License-Identifier: MIT
"""Writes a catalog document of any size, as a publisher would lay it out.

The builds follow several version lines (1.0.0, 1.0.1, ... 1.1.0, ... 2.0.0, ...), each minor
line with a run of patch releases and a few nightly builds ahead of its first release
("2.3.0-nightly-14"). "order" lists them newest first, the way a publisher lists them. Every
entry carries the keys the app reads: a multi-line changelog, a size such as "48 MB", https
links and "helperver" "3". The same arguments always give the same bytes.

--changelog-lines picks how many lines each changelog has (a number, or a range such as 2-6, the
default); fewer lines make a smaller document for the same builds, the shape whose memory at Ready
weighs most against its size.
"""

import argparse
import plistlib
import random
import sys

CHANGES = [
    "Fixed a crash when opening the library",
    "Improved scrolling performance in long lists",
    "Added support for external keyboards",
    "Reduced memory use while importing",
    "Fixed the layout of the settings screen on small devices",
    "Updated translations",
    "Faster start-up on older devices",
    "Fixed sync stalling after the device wakes",
    "New dark appearance for the editor",
    "Fixed wrong dates in exported files",
    "Battery use while idle is lower",
    "Fixed an issue where downloads restarted from the beginning",
]

PACKAGE_HOST = "https://downloads.orvalia.invalid"
HELPER_LINK = PACKAGE_HOST + "/helper/3/Orvalia_Helper.tipa"


def build_keys(count, rng):
    """Entry keys, oldest first, until `count` of them exist."""
    keys = []
    major = 1
    while True:
        minors = rng.randint(4, 12)
        for minor in range(minors):
            nightlies = rng.choice((0, 0, 1, 2, 3))
            for n in range(nightlies):
                keys.append(f"{major}.{minor}.0-nightly-{rng.randint(1, 40) + n * 40}")
                if len(keys) == count:
                    return keys
            for patch in range(rng.randint(1, 25)):
                keys.append(f"{major}.{minor}.{patch}")
                if len(keys) == count:
                    return keys
        major += 1


def entry_for(key, rng, changelog_lines=(2, 6)):
    lines = rng.sample(CHANGES, rng.randint(*changelog_lines))
    return {
        "version": key,
        "changelog": "\n".join("- " + line for line in lines),
        "downloadSize": f"{rng.randint(30, 95)} MB",
        "link": f"{PACKAGE_HOST}/orvalia/{key}/Orvalia.tipa",
        "helperver": "3",
        "helperfirmwarelink": HELPER_LINK,
    }


def make_catalog(count, seed=1, changelog_lines=(2, 6)):
    rng = random.Random(seed)
    keys = build_keys(count, rng) if count > 0 else []
    keys.reverse()
    catalog = {"order": keys}
    for key in keys:
        catalog[key] = entry_for(key, rng, changelog_lines)
    return catalog


def line_range(text):
    """"3" or "2-6" as (least, most)."""
    least, _, most = text.partition("-")
    lines = (int(least), int(most or least))
    if not 1 <= lines[0] <= lines[1] <= len(CHANGES):
        raise argparse.ArgumentTypeError(f"between 1 and {len(CHANGES)} lines, least first")
    return lines


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("count", type=int, help="number of builds in the catalog")
    parser.add_argument("--format", choices=("xml", "binary"), default="xml")
    parser.add_argument("-o", "--output", required=True, help="file to write")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--changelog-lines", type=line_range, default=(2, 6),
                        help="lines in each changelog: a number or a range such as 2-6")
    args = parser.parse_args(argv)
    if args.count < 0:
        parser.error("count must not be negative")

    fmt = plistlib.FMT_XML if args.format == "xml" else plistlib.FMT_BINARY
    # "order" stays first, as a publisher writes it, rather than sorted among the version keys.
    catalog = make_catalog(args.count, args.seed, args.changelog_lines)
    data = plistlib.dumps(catalog, fmt=fmt, sort_keys=False)
    with open(args.output, "wb") as out:
        out.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
