#!/usr/bin/env python3
# SPDX-FileCopyrightText: The Orvalia Helper authors
# SPDX-License-Identifier: MIT
"""The background check's systemd user units: as systemd-analyze reads them (in a runtime folder
of the test's own, short enough for any socket path of the units the machine has installed),
how much they expose, and what an install to a prefix other than the configured one writes.

Usage: units_test.py --units DIR --build DIR --systemd-analyze PATH --cmake PATH
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None
UNITS = ("orvalia-helper-check.service", "orvalia-helper-check.timer")
# What `systemd-analyze security` gives the service with the hardening a user manager allows
# (9.8 without it); a change that loosens it fails here.
MOST_EXPOSURE = 7.0


def private_runtime():
    """A fresh runtime folder under /tmp: the user manager that systemd-analyze stands in for
    puts its sockets there, and a socket path has at most 107 bytes."""
    return tempfile.mkdtemp(prefix="orvalia-units-", dir="/tmp")


def analyze(*args):
    runtime = private_runtime()
    try:
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        return subprocess.run([ARGS.systemd_analyze, "--user", *args], env=env,
                              capture_output=True, text=True, timeout=60)
    finally:
        shutil.rmtree(runtime)


def about_our_units(output):
    """The lines that speak of this project's units; other units installed on the machine (the
    sockets of gpg-agent or dbus) are not this test's business."""
    return [line for line in output.splitlines() if "orvalia-helper-check" in line]


class UnitsTest(unittest.TestCase):
    def paths(self):
        return [os.path.join(ARGS.units, unit) for unit in UNITS]

    def test_systemd_reads_the_units_without_a_word(self):
        run = analyze("--man=no", "verify", *self.paths())
        self.assertEqual(about_our_units(run.stdout + run.stderr), [], run.stderr)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def test_the_service_is_hardened(self):
        run = analyze("security", "--offline=yes", self.paths()[0])
        match = re.search(r"Overall exposure level for orvalia-helper-check\.service: "
                          r"([0-9.]+)", run.stdout)
        self.assertIsNotNone(match, run.stdout + run.stderr)
        self.assertLessEqual(float(match.group(1)), MOST_EXPOSURE, run.stdout)

    def test_an_install_names_the_program_where_it_put_it(self):
        # (prefix given to the install, DESTDIR or None)
        cases = [("other", None), ("opt/orvalia", "staging")]
        for prefix, destdir in cases:
            with self.subTest(prefix=prefix, destdir=destdir):
                with tempfile.TemporaryDirectory(prefix="orvalia-install-") as folder:
                    prefix_path = os.path.join(folder, prefix)
                    env = dict(os.environ)
                    env.pop("DESTDIR", None)
                    if destdir:
                        env["DESTDIR"] = os.path.join(folder, destdir)
                    run = subprocess.run(
                        [ARGS.cmake, "--install", ARGS.build, "--prefix", prefix_path,
                         "--component", "user_units"],
                        env=env, capture_output=True, text=True, timeout=60)
                    self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                    root = env["DESTDIR"] + prefix_path if destdir else prefix_path
                    unit_dir = os.path.join(root, "lib", "systemd", "user")
                    self.assertEqual(sorted(os.listdir(unit_dir)), sorted(UNITS))
                    with open(os.path.join(unit_dir, UNITS[0]), encoding="utf-8") as f:
                        service = f.read()
                    self.assertIn(f"\nExecStart={prefix_path}/bin/orvalia-helper --check\n",
                                  service)
                    self.assertNotRegex(service, r"@[A-Z_]+@")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("--units", "--build", "--systemd-analyze", "--cmake"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
