#!/usr/bin/env python3
# SPDX-FileCopyrightText: The Orvalia Helper authors
# SPDX-License-Identifier: MIT
"""startApp as a desktop's launcher starts an app: started by a process at a low priority with
idle I/O, in a folder and an environment of its own, the app gets none of it. Without a user
manager (no session bus here), and through a real systemd user manager where one can run
(tests/support/user_manager.py); and after the starter's own program file was replaced, as a
package upgrade does.

Usage: program_start_test.py PROBE [unittest arguments]
"""
import os
import re
import shutil
import sys
import subprocess
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import user_manager  # noqa: E402

PROBE = None
APP_ID = "org.orvalia.Helper"


def read_record(path, seconds=30):
    """The probe's record: its facts and its environment, once it is there."""
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise AssertionError(f"never happened within {seconds} s: the app started ({path})")
        time.sleep(0.02)
    with open(path, "rb") as f:
        *lines, environment = f.read().decode().split("\n", 6)
    facts = dict(line.split("=", 1) for line in lines)
    env = dict(v.split("=", 1) for v in environment.split("\0") if "=" in v)
    return facts, env


class WithoutManagerTest(unittest.TestCase):
    def test_an_upgraded_starter_starts_the_installed_program_at_default_priority(self):
        with tempfile.TemporaryDirectory(prefix="orvalia-start-") as folder:
            home = os.path.join(folder, "home")
            os.makedirs(home)
            installed = os.path.join(folder, "bin", "orvalia-probe")
            os.makedirs(os.path.dirname(installed))
            shutil.copy(PROBE, installed)
            record = os.path.join(folder, "record")
            env = {"PATH": os.environ["PATH"], "HOME": home, "DISPLAY": ":7", "LANG": "C.UTF-8",
                   "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(folder, "no-bus"),
                   "INVOCATION_ID": "0123456789abcdef", "JOURNAL_STREAM": "8:12345"}
            run = subprocess.run(["nice", "-n", "10", "ionice", "-c", "3", installed, "upgraded",
                                  PROBE, APP_ID, record], env=env, cwd=folder,
                                 capture_output=True, text=True, timeout=60)
            self.assertEqual((run.returncode, run.stdout, run.stderr), (0, "", ""))
            facts, app_env = read_record(record)
            self.assertEqual(
                {k: facts[k] for k in ("nice", "io", "cwd", "stdout", "exe")},
                {"nice": "0", "io": "0", "cwd": home, "stdout": "/dev/null", "exe": installed})
            self.assertEqual(
                {k: app_env.get(k) for k in ("DISPLAY", "HOME", "LANG", "XDG_ACTIVATION_TOKEN",
                                             "DESKTOP_STARTUP_ID", "INVOCATION_ID",
                                             "JOURNAL_STREAM")},
                {"DISPLAY": ":7", "HOME": home, "LANG": "C.UTF-8",
                 "XDG_ACTIVATION_TOKEN": "token-9", "DESKTOP_STARTUP_ID": "token-9",
                 "INVOCATION_ID": None, "JOURNAL_STREAM": None})


@unittest.skipIf(user_manager.why_not(), user_manager.why_not())
class UserManagerTest(unittest.TestCase):
    def setUp(self):
        self.manager = user_manager.UserManager()

    def tearDown(self):
        self.manager.close()

    def test_the_app_runs_as_a_service_of_its_own(self):
        # The starter runs in a service with a low priority, idle I/O and a variable of its own;
        # the app it starts is a service of the manager's with none of them.
        record = os.path.join(self.manager.folder, "record")
        run = self.manager.run(
            "systemd-run --user --wait --quiet -p Nice=10 -p IOSchedulingClass=idle "
            f"-p WorkingDirectory=/tmp -E STARTER_ONLY=1 -E WAYLAND_DISPLAY=wayland-7 "
            f"{PROBE} start token-7 {APP_ID} {PROBE} record {record}\n"
            f"for _ in $(seq 300); do [ -e {record} ] && break; sleep 0.1; done\n")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        facts, env = read_record(record, seconds=1)
        self.assertRegex(facts["unit"], r"^app-org\.orvalia\.Helper@[0-9a-f]{32}\.service$")
        # The manager's own priority is what its services get: 0 on a desktop, and that of
        # this test where it runs under nice.
        self.assertEqual({k: facts[k] for k in ("nice", "io", "cwd")},
                         {"nice": str(os.nice(0)), "io": "0", "cwd": self.manager.home})
        self.assertNotIn("STARTER_ONLY", env)
        self.assertEqual((env.get("XDG_ACTIVATION_TOKEN"), env.get("DESKTOP_STARTUP_ID"),
                          env.get("WAYLAND_DISPLAY")), ("token-7", None, "wayland-7"))
        self.assertIsNotNone(re.fullmatch(r"[0-9a-f]{32}", env.get("INVOCATION_ID", "")))


if __name__ == "__main__":
    PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
