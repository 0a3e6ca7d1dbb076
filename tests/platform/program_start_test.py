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
import signal
import sys
import subprocess
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import user_manager  # noqa: E402

PROBE = None
APP_ID = "org.orvalia.Helper"


def write_listed(path, arguments):
    """A command line for start-listed: each argument (str, or bytes as they are) and a NUL."""
    with open(path, "wb") as f:
        for argument in arguments:
            f.write((argument if isinstance(argument, bytes) else argument.encode()) + b"\0")


def read_arguments(record):
    """The arguments the probe that wrote `record` was started with, as bytes."""
    with open(record + ".args", "rb") as f:
        return f.read().split(b"\0")[:-1]


def end_recorded(record):
    """Ends the app that record-and-stay wrote `record` for."""
    with open(record + ".pid") as f:
        os.kill(int(f.read()), signal.SIGTERM)


def as_bytes(arguments):
    return [a if isinstance(a, bytes) else a.encode() for a in arguments]


# Arguments a service manager would expand or unescape, one that no D-Bus string holds, and one
# longer than the kernel passes: each reaches the app exactly, or the start says it failed.
ARGUMENT_CASES = [
    # name, arguments, whether they can be passed at all
    ("dollars", ["--build", "7.14-nightly-${http_proxy}", "$nightly", "$$", "${"], True),
    ("percents and backslashes", ["50%n %h %%", "a\\tb\\x41\\", "\\$HOME"], True),
    ("not UTF-8", ["--build", b"7.14.0\xff\xc0", b"\xed\xa0\x80"], True),
    ("too long for an argument", ["--build", "7." + "0" * 200000], False),
]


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


    def test_arguments_reach_the_app_exactly_or_the_start_says_it_failed(self):
        for name, arguments, passable in ARGUMENT_CASES:
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="orvalia-start-") as folder:
                record = os.path.join(folder, "record")
                listed = os.path.join(folder, "listed")
                write_listed(listed, [PROBE, "record-and-stay", record, *arguments])
                env = {"PATH": os.environ["PATH"], "HOME": folder, "http_proxy": "http://u:secret@proxy:3128",
                       "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(folder, "no-bus"),
                       "XDG_RUNTIME_DIR": folder}
                run = subprocess.run([PROBE, "start-listed", "token-9", APP_ID, listed], env=env,
                                     capture_output=True, timeout=60)
                if passable:
                    self.assertEqual((run.returncode, run.stderr), (0, b""))
                    read_record(record)
                    end_recorded(record)
                    self.assertEqual(read_arguments(record), as_bytes(arguments))
                else:
                    # Nothing started, and one line says why.
                    self.assertEqual(run.returncode, 1, run.stderr)
                    self.assertIn(b"Argument list too long", run.stderr)
                    self.assertEqual(run.stderr.count(b"\n"), 1, run.stderr)
                    self.assertFalse(os.path.exists(record))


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


    def test_arguments_reach_the_app_exactly_whatever_the_manager_would_make_of_them(self):
        # The starter runs in a service whose environment holds a proxy with its password: no
        # argument takes it in. Arguments that are not UTF-8 cannot go to the manager over D-Bus:
        # the app then runs as a detached process, which the manager moves into a scope of its
        # own. An argument list the kernel refuses fails the job, and then the start, which says
        # so.
        units = {True: r"^app-org\.orvalia\.Helper@[0-9a-f]{32}\.service$",
                 "scope": r"^app-org\.orvalia\.Helper-[0-9a-f]{32}\.scope$"}
        for name, arguments, passable in ARGUMENT_CASES:
            with self.subTest(name):
                record = os.path.join(self.manager.folder, "record-" + name.replace(" ", "-"))
                listed = record + ".listed"
                write_listed(listed, [PROBE, "record-and-stay", record, *arguments])
                run = self.manager.run(
                    "systemd-run --user --wait --pipe --quiet "
                    "-E http_proxy=http://u:secret@proxy:3128 "
                    f"{PROBE} start-listed token-7 {APP_ID} {listed}\n"
                    "echo status=$?\n"
                    f"for _ in $(seq 300); do [ -e {record} ] && break; sleep 0.1; done\n"
                    # Where the app runs once the starter's service has ended: its unit.
                    f"[ -e {record} ] && grep -E '^0::|:name=systemd:' /proc/$(cat {record}.pid)"
                    "/cgroup | sed 's|.*/|unit=|' | tail -n 1\n")
                if not passable:
                    self.assertIn("status=1", run.stdout, run.stdout + run.stderr)
                    self.assertIn("Argument list too long", run.stdout + run.stderr)
                    self.assertFalse(os.path.exists(record))
                    continue
                self.assertIn("status=0", run.stdout, run.stdout + run.stderr)
                utf8 = all(isinstance(a, str) for a in arguments)
                self.assertRegex(run.stdout, units[True if utf8 else "scope"].replace("^", "unit=")
                                 .replace("$", "\n"))
                self.assertEqual(read_arguments(record), as_bytes(arguments))

    def test_without_the_manager_on_the_session_bus_its_own_socket_is_used(self):
        # The starter's session bus is none the manager is on (a bus of another kind, or none):
        # the manager is reached on its private socket, and the app is still a service of its
        # own, not a process inside the starter's service.
        record = os.path.join(self.manager.folder, "record")
        run = self.manager.run(
            "systemd-run --user --wait --quiet "
            f"-E DBUS_SESSION_BUS_ADDRESS=unix:path={self.manager.folder}/no-bus "
            f"{PROBE} start token-7 {APP_ID} {PROBE} record {record}\n"
            f"for _ in $(seq 300); do [ -e {record} ] && break; sleep 0.1; done\n")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        facts, _ = read_record(record, seconds=1)
        self.assertRegex(facts["unit"], r"^app-org\.orvalia\.Helper@[0-9a-f]{32}\.service$")


if __name__ == "__main__":
    PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
