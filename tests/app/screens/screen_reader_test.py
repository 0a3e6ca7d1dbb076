#!/usr/bin/env python3
# SPDX-FileCopyrightText: The Orvalia Helper authors
# SPDX-License-Identifier: MIT
"""The window as a screen reader reads it: the app over a fixed catalog (orvalia_screen_reader_app),
driven by key presses alone (xdotool), read through the accessibility bus (AT-SPI, with
python3-pyatspi) as Orca reads it: the focused object's role, name, description and states, its
place in the tree, and the events that make a screen reader speak (focus, a group opening, the
note after Install, the alert).

Run on a private session bus (dbus-run-session), which starts the accessibility bus for the app
and for this test; needs a display (Xvfb).

Usage: screen_reader_test.py ORVALIA_SCREEN_READER_APP [unittest arguments]
"""
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

APP = None
# Every wait has a deadline; the whole test has one too, so that a bus that never answers ends
# the test with a reason rather than a hang.
STEP_SECONDS = 15
TEST_SECONDS = 240


class Deadline(Exception):
    pass


def on_alarm(signum, frame):
    raise Deadline(f"the test did not end within {TEST_SECONDS} s")


signal.signal(signal.SIGALRM, on_alarm)
signal.alarm(TEST_SECONDS)

import pyatspi  # noqa: E402  (after the alarm: it connects to the accessibility bus at once)
from gi.repository import GLib  # noqa: E402


def pump():
    """Lets the accessibility bus deliver what it has for this process."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(condition, what):
    deadline = time.monotonic() + STEP_SECONDS
    while time.monotonic() < deadline:
        pump()
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"{what} never happened within {STEP_SECONDS} s")


def states(obj):
    return {pyatspi.stateToString(s) for s in obj.getState().getStates()}


def ancestors(obj):
    """Role and name of each object above, nearest first, up to the window."""
    found = []
    at = obj.parent
    while at is not None and at.getRole() != pyatspi.ROLE_APPLICATION:
        found.append((at.getRoleName(), at.name))
        at = at.parent
    return found


def children(obj):
    return [(c.getRoleName(), c.name) for c in obj if c is not None]


class App:
    """The app in a process of its own, with private settings, cache and state folders."""

    def __init__(self, *args):
        self.folder = tempfile.mkdtemp(prefix="orvalia-screen-reader-")
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                   LANGUAGE="en", LC_ALL="C.UTF-8")
        for variable in ("XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"):
            env[variable] = os.path.join(self.folder, variable.lower())
            os.mkdir(env[variable])
        self.process = subprocess.Popen([APP, *args], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, env=env, text=True)
        self.lines = []
        self.events = []
        self.focused = None
        self.listeners = []
        try:
            self.read_until(lambda line: line == "ready", "the window with its catalog")
            self.root = wait_for(self.find_root, "the app on the accessibility bus")
            for kind in ("object:state-changed:focused", "object:state-changed:expanded",
                         "object:state-changed:showing"):
                pyatspi.Registry.registerEventListener(self.record, kind)
                self.listeners.append(kind)
        except BaseException:
            self.close()
            raise

    def find_root(self):
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == self.process.pid:
                return app
        return None

    def focused_now(self):
        """The object with the focus: the last one an event named, else the one whose state says
        so (its event may have gone out before this test listened)."""
        if self.focused is not None:
            return self.focused
        return pyatspi.findDescendant(self.root, lambda o: o is not None and o.childCount == 0
                                      and pyatspi.STATE_FOCUSED in o.getState().getStates())

    def record(self, event):
        try:
            if event.host_application.get_process_id() != self.process.pid:
                return
            self.events.append((event.type, event.detail1, event.source.name))
            if event.type == "object:state-changed:focused" and event.detail1 == 1:
                self.focused = event.source
        except Exception:  # an object gone by the time its event is read
            pass

    def read_until(self, matches, what):
        deadline = time.monotonic() + STEP_SECONDS
        while time.monotonic() < deadline:
            for line in self.lines:
                if matches(line):
                    return line
            ready, _, _ = select.select([self.process.stdout], [], [], 0.1)
            if ready:
                line = self.process.stdout.readline()
                if not line:
                    break
                self.lines.append(line.rstrip("\n"))
        raise AssertionError(f"the app never printed {what}; it printed {self.lines}")

    def close(self):
        for kind in self.listeners:
            pyatspi.Registry.deregisterEventListener(self.record, kind)
        # Its standard input closing ends the app.
        self.process.stdin.close()
        try:
            self.process.wait(timeout=STEP_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def press(key):
    subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True, timeout=STEP_SECONDS)


# The main path, one key at a time: read the changelog, open the picker (on the chosen build),
# open the nightly group, choose its newest build, install it, come back to the picker on it, and
# read the Device screen. Each row: the key, then what the object with the focus must expose:
# its role and name, its description (None: any), states it must have and must not have, and
# what else must hold then (a function of the app and the focused object).
def in_tree(*path):
    """The focused row's ancestors, nearest first, down from the sheet's dialog."""
    return lambda app, focused: ancestors(focused)[:len(path)] == list(path)


def event_seen(kind, detail, name):
    return lambda app, focused: (kind, detail, name) in app.events


def also(*checks):
    return lambda app, focused: all(check(app, focused) for check in checks)


NIGHTLY = "Orvalia 2.2.0-nightly-2"
SHEET = ("dialog", "VozevivIzoduv")
TREE = ("tree", "Builds")
MAIN_PATH = [
    ("Tab", "push button", "Choose a build, 2.1.1 chosen", None, set(), set(), None),
    # A changelog longer than its box is read line by line, blank lines passed over.
    ("Tab", "list item", "Changelog", None, {"focused"}, set(),
     in_tree(("list", "Changelog of Orvalia 2.1.1"))),
    ("Down", "list item", "- Change number 1", None, set(), set(), None),
    ("Down", "list item", "- Change number 2", None, set(), set(), None),
    ("End", "list item", "- Change number 24", None, set(), set(), None),
    ("Home", "list item", "Changelog", None, set(), set(), None),
    ("Tab", "push button", "Install Orvalia 2.1.1", None, set(), set(), None),
    ("shift+Tab", "list item", "Changelog", None, set(), set(), None),
    ("shift+Tab", "push button", "Choose a build, 2.1.1 chosen", None, set(), set(), None),
    # The picker opens on the chosen build, its group open, named by the bar's title.
    ("Return", "list item", "Orvalia 2.1.1", "Chosen build, 1 of 2", {"selected", "focused"},
     {"expandable"},
     in_tree(("list item", "Orvalia 2.1.x"), ("panel", "Releases"), TREE, SHEET)),
    ("Down", "list item", "Orvalia 2.1.0", "2 of 2", {"selectable"}, {"selected"},
     in_tree(("list item", "Orvalia 2.1.x"), ("panel", "Releases"))),
    ("Down", "list item", "Orvalia 2.0.x", "2 of 2", {"expandable", "collapsed"}, {"expanded"},
     in_tree(("panel", "Releases"), TREE)),
    # Into the next section, under its heading.
    ("Down", "list item", "nightly", "1 of 1", {"expandable", "collapsed"}, {"expanded"},
     also(in_tree(("panel", "Nightly Builds"), TREE),
          lambda app, focused: children(focused.parent)[0] == ("heading", "Nightly Builds"))),
    ("Return", "list item", "nightly", "1 of 1", {"expandable", "expanded"}, {"collapsed"},
     also(event_seen("object:state-changed:expanded", 1, "nightly"),
          lambda app, focused: children(focused) == [("list item", NIGHTLY),
                                                     ("list item", "Orvalia 2.2.0-nightly-1")])),
    ("Down", "list item", NIGHTLY, "1 of 2", {"selectable"}, {"selected"},
     in_tree(("list item", "nightly"), ("panel", "Nightly Builds"))),
    ("Return", "push button", f"Choose a build, 2.2.0-nightly-2 chosen", None, set(), set(), None),
    # A changelog the box shows whole is no Tab stop.
    ("Tab", "push button", f"Install {NIGHTLY}", None, set(), set(), None),
    ("Return", "push button", f"Install {NIGHTLY}", None, set(), set(),
     also(event_seen("object:state-changed:showing", 1, f"{NIGHTLY} went to the installer."),
          lambda app, focused: app.read_until(
              lambda line: line == f"installer: apple-magnifier://install?url="
                                   f"https://dl.example/2.2.0-nightly-2.ipa", "the request"))),
    ("shift+Tab", "push button", "Choose a build, 2.2.0-nightly-2 chosen", None, set(), set(),
     None),
    ("Return", "list item", NIGHTLY, "Chosen build, 1 of 2", {"selected", "focused"}, set(),
     in_tree(("list item", "nightly"), ("panel", "Nightly Builds"), TREE, SHEET)),
    ("Down", "list item", "Orvalia 2.2.0-nightly-1", "2 of 2", set(), {"selected"}, None),
    ("Down", "link", "Device", "1 of 3", set(), set(), in_tree(("panel", "About"), TREE)),
    # Each row of the Device screen, label and value together.
    ("Return", "list item", re.compile(r"Device: \S+"), None, {"focused"}, set(),
     in_tree(("list", "Device"), ("dialog", "Device"))),
    ("Down", "list item", re.compile(r"iOS: \S+"), None, set(), set(), None),
    ("Down", "list item", re.compile(r"Arch: \S+"), None, set(), set(), None),
    ("Escape", "link", "Device", "1 of 3", set(), set(), None),
    ("Escape", "push button", "Choose a build, 2.2.0-nightly-2 chosen", None, set(), set(), None),
]


def name_matches(expected, name):
    return expected.fullmatch(name) if isinstance(expected, re.Pattern) else name == expected


class ScreenReader(unittest.TestCase):
    def expect_focus(self, app, step, key, role, name, description, having, lacking, check):
        def arrived():
            focused = app.focused_now()
            try:
                return (focused is not None and focused.getRoleName() == role
                        and name_matches(name, focused.name)) and focused
            except Exception:
                return None
        try:
            focused = wait_for(arrived, f"the focus on {role} {name!r}")
        except AssertionError:
            last = app.focused_now()
            seen = f"{last.getRoleName()} {last.name!r}" if last is not None else "nothing"
            self.fail(f"step {step} ({key}): the focus never reached {role} {name!r}; "
                      f"it is on {seen}")
        where = f"step {step} ({key}) on {focused.name!r}"
        if description is not None:
            self.assertEqual(focused.description, description, where)
        self.assertLessEqual(having, states(focused), where)
        self.assertFalse(lacking & states(focused), where)
        if check is not None:
            wait_for(lambda: check(app, focused),
                     f"{where}: what else must hold (it stands in {ancestors(focused)}, holds "
                     f"{children(focused)}; events {app.events[-6:]})")

    def test_main_path_by_keys_alone(self):
        app = App()
        try:
            for step, (key, *expected) in enumerate(MAIN_PATH, start=1):
                press(key)
                self.expect_focus(app, step, key, *expected)
            # Each press is told once: one note per press of Install.
            notes = [e for e in app.events
                     if e[0] == "object:state-changed:showing" and e[1] == 1
                     and e[2].endswith("went to the installer.")]
            self.assertEqual(len(notes), 1, app.events)
        finally:
            app.close()

    def test_the_update_alert(self):
        app = App("--alert")
        try:
            # It comes up by itself, as an alert with its title and question, on "Yes".
            self.expect_focus(app, 0, "(start)", "push button", "Yes, install the helper update",
                              None, set(), set(), in_tree(
                                  ("alert", "Update Available"), ("panel", ""),
                                  ("frame", "Orvalia Helper")))
            alert = app.focused_now().parent
            self.assertEqual(alert.description, "Update now in TrollStore ?")
            self.assertEqual(children(alert)[:2], [("label", "Update Available"),
                                                   ("label", "Update now in TrollStore ?")])
            press("Tab")
            self.expect_focus(app, 1, "Tab", "push button", "No, keep this helper", None, set(),
                              set(), None)
            # Escape: the focus goes where the keyboard starts, and is told.
            press("Escape")
            self.expect_focus(app, 2, "Escape", "push button", "Choose a build, 2.1.1 chosen",
                              None, {"focused"}, set(), None)
        finally:
            app.close()


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    APP = sys.argv.pop(1)
    unittest.main()
