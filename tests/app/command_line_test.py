#!/usr/bin/env python3
# SPDX-FileCopyrightText: The Orvalia Helper authors
# SPDX-License-Identifier: MIT
"""orvalia-helper's command line, run as a user runs it, with no display: help and version on
standard output with status 0, a wrong argument on standard error alone with status 2, a start
without a window system one line on standard error with status 1 (a start with an explicit
platform goes on to load it, with or without a session bus), a background check that needs no
display, and no path of the build machine anywhere.

Usage: command_line_test.py ORVALIA_HELPER VERSION BUILD_DIR SOURCE_DIR TRY_AGAIN_STATUS
"""
import os
import queue
import subprocess
import sys
import tempfile
import threading
import time

NO_DISPLAY = ("orvalia-helper: There is no display to open the window on "
              "(DISPLAY and WAYLAND_DISPLAY are not set).\n")


def loads_platform(program, args, env, plugin):
    """A failure text, or None when the app loaded Qt's `plugin` platform within a deadline.
    Qt names each library it loads when QT_DEBUG_PLUGINS is set."""
    with tempfile.TemporaryDirectory() as home:
        env = dict(env, QT_DEBUG_PLUGINS="1", XDG_CONFIG_HOME=home, XDG_CACHE_HOME=home)
        process = subprocess.Popen([program, *args], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True)
        lines = queue.Queue()

        def read():
            for line in process.stderr:
                lines.put(line)
            lines.put(None)  # the program ended

        threading.Thread(target=read, daemon=True).start()
        wanted = f"libq{plugin}.so\" loaded library"
        seen = []
        give_up = time.monotonic() + 60
        try:
            while time.monotonic() < give_up:
                try:
                    line = lines.get(timeout=max(0.0, give_up - time.monotonic()))
                except queue.Empty:
                    break
                if line is None:
                    process.wait()
                    break
                seen.append(line)
                if wanted in line:
                    return None
                if NO_DISPLAY.strip() in line:
                    return f"refused to start: {line.strip()!r}"
            return (f"never loaded the {plugin} platform within 60 s (exit status "
                    f"{process.poll()}); its last lines: {''.join(seen[-5:])!r}")
        finally:
            process.kill()
            process.wait()


def main() -> int:
    program, version, build_dir, source_dir, try_again = sys.argv[1:]
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM",
                        "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY")}
    home = tempfile.TemporaryDirectory()
    # No session bus: the app is the only one of its kind (the one-window test has a bus of its
    # own), and none is started for it on an X display.
    env.update(LANGUAGE="en", LC_ALL="C.UTF-8", XDG_CONFIG_HOME=home.name,
               XDG_CACHE_HOME=home.name, XDG_STATE_HOME=home.name,
               DBUS_SESSION_BUS_ADDRESS=f"unix:path={home.name}/no-bus")
    cases = [
        (["--version"], 0, f"orvalia-helper (Orvalia Helper) {version}\n", None),
        (["-v"], 0, f"orvalia-helper (Orvalia Helper) {version}\n", None),
        (["--help"], 0, "Usage: orvalia-helper [options]\n", None),
        (["-h", "-platform", "offscreen"], 0, "  -v, --version  Show the version and quit.", None),
        (["--help"], 0, "  --check        Check once for new builds", None),
        # The build's catalog host (catalog.orvalia.invalid) resolves nowhere: the check asks to
        # be run again later.
        (["--check"], int(try_again), "The catalog server cannot be reached: the check waits for its next "
                         "run.\n", None),
        (["--bogus"], 2, "", "orvalia-helper: Unknown option 'bogus'.\n"
                             "Try 'orvalia-helper --help'.\n"),
        (["extra"], 2, "", "orvalia-helper: Unexpected argument 'extra'.\n"),
        # The time a clicked notification's check had its catalog is a number of milliseconds.
        (["--build", "7.13.1", "--catalog-seen", "soon"], 2, "",
         "orvalia-helper: Unexpected argument 'soon'.\n"),
        (["-platform"], 2, "", "Try 'orvalia-helper --help'."),
        ([], 1, "", NO_DISPLAY),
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
    run = subprocess.run([program], env=dict(env, LANGUAGE="de", LC_ALL="de_DE.UTF-8"),
                         capture_output=True, text=True, timeout=30)
    german = ("orvalia-helper: Es gibt keinen Bildschirm, auf dem sich das Fenster öffnen ließe "
              "(DISPLAY und WAYLAND_DISPLAY sind nicht gesetzt).\n")
    if (run.returncode, run.stdout, run.stderr) != (1, "", german):
        failures.append(f"German start without a display: status {run.returncode}, "
                        f"{run.stdout!r}, {run.stderr!r}")
    for args, extra in ((["-platform", "offscreen"], {}), (["--platform", "offscreen"], {}),
                        ([], {"QT_QPA_PLATFORM": "offscreen"})):
        problem = loads_platform(program, args, dict(env, **extra), "offscreen")
        if problem:
            failures.append(f"{' '.join(args) or extra}: {problem}")
    # An X display named on the command line stands for DISPLAY (when the test has one to name).
    if os.environ.get("DISPLAY"):
        problem = loads_platform(program, ["-display", os.environ["DISPLAY"]], env, "xcb")
        if problem:
            failures.append(f"-display {os.environ['DISPLAY']}: {problem}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
