#!/usr/bin/env python3
# SPDX-FileCopyrightText: The Orvalia Helper authors
# SPDX-License-Identifier: MIT
"""The desktop entry and the session bus's service file as an install to a prefix of its own
writes them: what desktop-file-validate says of the entry, and a launch as a desktop makes one of
a DBusActivatable entry (org.freedesktop.Application's Activate, sent with gdbus) on a private
session bus that reads the installed service files: the bus starts the installed program, and a
second launch reaches it and starts no second one.

Usage: desktop_entry_test.py --build DIR --cmake PATH --validate PATH --gdbus PATH --app-id ID
"""
import argparse
import configparser
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
# desktop-file-utils before 0.27 (Debian 12 has 0.26) predates version 1.5 of the desktop entry
# format and so its key SingleMainWindow, which desktops read; any other line is a finding.
OLDER_VALIDATOR = ('error: file contains key "SingleMainWindow" in group "Desktop Entry", but '
                   'keys extending the format should start with "X-"')
PATIENCE = 30


def wait_for(condition, what):
    deadline = time.monotonic() + PATIENCE
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"never happened within {PATIENCE} s: {what}")
        time.sleep(0.05)


def read_entry(path, group):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    return parser[group]


class InstalledTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="orvalia-entry-")
        cls.prefix = os.path.join(cls.folder.name, "prefix")
        env = dict(os.environ)
        env.pop("DESTDIR", None)
        run = subprocess.run([ARGS.cmake, "--install", ARGS.build, "--prefix", cls.prefix],
                             env=env, capture_output=True, text=True, timeout=120)
        if run.returncode != 0:
            raise AssertionError(run.stdout + run.stderr)
        cls.share = os.path.join(cls.prefix, "share")
        cls.entry = os.path.join(cls.share, "applications", ARGS.app_id + ".desktop")
        cls.service = os.path.join(cls.share, "dbus-1", "services", ARGS.app_id + ".service")
        cls.program = os.path.join(cls.prefix, "bin", "orvalia-helper")

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def running_programs(self):
        """The processes that run this install's program."""
        program = os.path.realpath(self.program)
        found = []
        for name in os.listdir("/proc"):
            try:
                if name.isdigit() and os.readlink(f"/proc/{name}/exe") == program:
                    found.append(int(name))
            except OSError:
                pass  # gone meanwhile, or another user's
        return found

    def test_the_entry_validates(self):
        run = subprocess.run([ARGS.validate, self.entry], capture_output=True, text=True,
                             timeout=60)
        findings = [line for line in (run.stdout + run.stderr).splitlines()
                    if line.strip() and not line.endswith(OLDER_VALIDATOR)]
        self.assertEqual(findings, [])

    def test_the_entry_is_activated_over_the_bus_by_the_installed_service(self):
        entry = read_entry(self.entry, "Desktop Entry")
        for key in ("DBusActivatable", "SingleMainWindow", "StartupNotify"):
            self.assertEqual(entry.get(key), "true", key)
        self.assertEqual(entry.get("Icon"), ARGS.app_id)
        service = read_entry(self.service, "D-BUS Service")
        self.assertEqual(dict(service), {"Name": ARGS.app_id, "Exec": self.program})

    def test_a_desktop_launches_the_installed_app_by_activation_and_once(self):
        home = os.path.join(self.folder.name, "home")
        os.makedirs(home, exist_ok=True)
        env = {
            # The entry names its program by name, as found on the path.
            "PATH": os.path.dirname(self.program) + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_STATE_HOME": os.path.join(home, "state"),
            # The bus reads the service files under these, as a session's bus does.
            "XDG_DATA_DIRS": self.share,
            "QT_QPA_PLATFORM": "offscreen",
            "LANG": "C.UTF-8",
        }
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                "--nopidfile", "--nosyslog"],
                               env=env, stdout=subprocess.PIPE, text=True)
        try:
            env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
            self.assertTrue(env["DBUS_SESSION_BUS_ADDRESS"], "the bus gave no address")

            def owner_pid():
                run = subprocess.run(
                    [ARGS.gdbus, "call", "--session", "--dest", "org.freedesktop.DBus",
                     "--object-path", "/org/freedesktop/DBus", "--method",
                     "org.freedesktop.DBus.GetConnectionUnixProcessID", ARGS.app_id],
                    env=env, capture_output=True, text=True, timeout=30)
                return int(run.stdout.strip("()\n, ").split()[-1]) if run.returncode == 0 else None

            def launch(token):
                """What a desktop sends to launch a DBusActivatable entry; it waits for the
                answer, which comes once the app is up."""
                path = "/" + ARGS.app_id.replace(".", "/")
                run = subprocess.run(
                    [ARGS.gdbus, "call", "--session", "--dest", ARGS.app_id, "--object-path",
                     path, "--method", "org.freedesktop.Application.Activate",
                     f"{{'activation-token': <'{token}'>}}"],
                    env=env, capture_output=True, text=True, timeout=60)
                self.assertEqual(run.returncode, 0, run.stderr)

            launch("first")
            pid = owner_pid()
            self.assertIsNotNone(pid, "the app does not hold its name on the bus")
            try:
                self.assertEqual(os.path.realpath(f"/proc/{pid}/exe"),
                                 os.path.realpath(self.program))
                launch("second")
                self.assertEqual(owner_pid(), pid)
                self.assertEqual(self.running_programs(), [pid])
            finally:
                os.kill(pid, signal.SIGTERM)
                wait_for(lambda: not os.path.exists(f"/proc/{pid}") or
                         open(f"/proc/{pid}/stat", encoding="ascii").read().split()[2] == "Z",
                         "the app ended")
        finally:
            bus.terminate()
            bus.wait(timeout=30)
            bus.stdout.close()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("--build", "--cmake", "--validate", "--gdbus", "--app-id"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
