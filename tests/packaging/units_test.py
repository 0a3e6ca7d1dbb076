#!/usr/bin/env python3
# SPDX-FileCopyrightText: The Orvalia Helper authors
# SPDX-License-Identifier: MIT
"""The background check's systemd user units: as systemd-analyze reads them (in a runtime folder
of the test's own, short enough for any socket path of the units the machine has installed),
how much they expose, and what an install to a prefix other than the configured one writes.

Usage: units_test.py --units DIR --build DIR --systemd-analyze PATH --cmake PATH --check-app PATH
"""
import argparse
import http.server
import os
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import user_manager  # noqa: E402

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


@unittest.skipIf(user_manager.why_not(), user_manager.why_not())
class UnderUserManagerTest(unittest.TestCase):
    def setUp(self):
        self.manager = user_manager.UserManager()

    def tearDown(self):
        self.manager.close()

    def test_a_check_that_cannot_reach_the_server_is_retried_a_few_times_and_never_fails(self):
        # This build's program and its catalog host, which no name server knows; the retries
        # come a second apart rather than two hours.
        for unit in UNITS:
            shutil.copy(os.path.join(ARGS.units, unit), self.manager.units)
        log = os.path.join(self.manager.folder, "runs")
        dropin = os.path.join(self.manager.units, UNITS[0] + ".d")
        os.makedirs(dropin)
        with open(os.path.join(dropin, "test.conf"), "w", encoding="utf-8") as f:
            f.write(f"[Service]\nRestartSec=1s\nStandardOutput=append:{log}\n"
                    f"ExecStopPost=/bin/sh -c 'echo \"ended $EXIT_STATUS $SERVICE_RESULT\" >> {log}'\n")
        run = self.manager.run(
            "started=$(date +%s%N)\n"
            "systemctl --user start orvalia-helper-check.service || exit 91\n"
            "echo \"start took $((($(date +%s%N) - started) / 1000000)) ms\"\n"
            # Four runs, then the unit at rest: within a minute.
            f"for _ in $(seq 600); do [ $(grep -c '^ended' {log} 2>/dev/null) -ge 4 ] && "
            "[ $(systemctl --user is-active orvalia-helper-check.service) = inactive ] "
            "&& break; sleep 0.1; done\n"
            "systemctl --user show -p Type,ActiveState,Result orvalia-helper-check.service\n",
            timeout=150)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        with open(log, encoding="utf-8") as f:
            runs = f.read().splitlines()
        unreachable = "The catalog server cannot be reached: the check waits for its next run."
        self.assertEqual(runs, [unreachable, "ended 75 success"] * 3 +
                         [unreachable, "ended 0 success"], run.stdout)
        started_ms = int(re.search(r"start took (\d+) ms", run.stdout).group(1))
        self.assertLess(started_ms, 5000)
        shown = dict(line.split("=", 1) for line in run.stdout.splitlines() if "=" in line)
        self.assertEqual(shown, {"Type": "exec", "ActiveState": "inactive", "Result": "success"})


    def test_the_hardened_check_fetches_the_catalog_and_keeps_its_files_private(self):
        # The service as installed, running the check on a catalog served over HTTPS on
        # loopback (a certificate made here): the system-call filter, the memory rules and the
        # address families leave it its TLS, its files and GIO's network monitor.
        folder = self.manager.folder
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", f"{folder}/key.pem",
                        "-out", f"{folder}/cert.pem", "-days", "1", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1"], check=True,
                       capture_output=True)
        requests = []

        class Catalog(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                requests.append(self.path)
                body = (b'<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
                        b"<key>order</key><array><string>7.13.0</string></array></dict></plist>")
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Catalog)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(f"{folder}/cert.pem", f"{folder}/key.pem")
        server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            for unit in UNITS:
                shutil.copy(os.path.join(ARGS.units, unit), self.manager.units)
            dropin = os.path.join(self.manager.units, UNITS[0] + ".d")
            os.makedirs(dropin)
            url = f"https://127.0.0.1:{server.server_address[1]}/orvalia/vs.plist"
            with open(os.path.join(dropin, "test.conf"), "w", encoding="utf-8") as f:
                f.write(f"[Service]\nExecStart=\nExecStart={os.path.abspath(ARGS.check_app)} {url} "
                        f"{folder}/cert.pem 0\n")
            state = os.path.join(self.manager.home, ".local", "state", "orvalia-helper")
            run = self.manager.run(
                "systemctl --user start orvalia-helper-check.service || exit 91\n"
                f"for _ in $(seq 300); do [ -e {state}/known-builds ] && "
                "[ $(systemctl --user is-active orvalia-helper-check.service) = inactive ] "
                "&& break; sleep 0.1; done\n"
                "systemctl --user show -p ExecMainStatus,Result orvalia-helper-check.service\n"
                f"stat -c '%a %n' {state}/known-builds "
                f"{self.manager.home}/.cache/orvalia-helper/catalog.cache\n")
        finally:
            server.shutdown()
            server.server_close()
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(requests, ["/orvalia/vs.plist"])
        lines = run.stdout.splitlines()
        self.assertEqual(sorted(lines[:2]), ["ExecMainStatus=0", "Result=success"], run.stdout)
        self.assertEqual([line.split()[0] for line in lines[2:]], ["600", "600"], run.stdout)

    def test_the_timer_keeps_one_moment_of_the_day_per_machine(self):
        # Two runs of the user manager on this machine, for this user: the same next check, at a
        # moment drawn from up to a day after midnight.
        shown = []
        for _ in range(2):
            manager = user_manager.UserManager()
            try:
                for unit in UNITS:
                    shutil.copy(os.path.join(ARGS.units, unit), manager.units)
                run = manager.run(
                    "systemctl --user start orvalia-helper-check.timer || exit 91\n"
                    "systemctl --user show -p NextElapseUSecRealtime,RandomizedDelayUSec,"
                    "FixedRandomDelay orvalia-helper-check.timer\n")
            finally:
                manager.close()
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            shown.append(dict(line.split("=", 1) for line in run.stdout.splitlines()
                              if "=" in line))
        self.assertEqual((shown[0]["RandomizedDelayUSec"], shown[0]["FixedRandomDelay"]),
                         ("1d", "yes"))
        self.assertNotEqual(shown[0]["NextElapseUSecRealtime"], "")
        self.assertEqual(shown[0], shown[1])

if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("--units", "--build", "--systemd-analyze", "--cmake", "--check-app"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
