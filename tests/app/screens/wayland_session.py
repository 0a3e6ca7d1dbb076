#!/usr/bin/env python3
# SPDX-FileCopyrightText: The Orvalia Helper authors
# SPDX-License-Identifier: MIT
"""Runs a command in a Wayland session of its own: weston's headless backend with one output of
the given size and scale (its desktop shell, with its panel; screenshots allowed), in a runtime
folder of its own, and a private session bus. The command sees only that compositor (no X11
display) and Qt is told to use it. Ends the compositor and removes its folder afterwards.

Usage: wayland_session.py --weston PATH --width W --height H --scale S -- COMMAND...
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

PATIENCE = 30


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--weston", required=True)
    parser.add_argument("--dbus-run-session", required=True)
    for option in ("--width", "--height", "--scale"):
        parser.add_argument(option, type=int, required=True)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command

    # A short path: a socket's path has at most 107 bytes.
    runtime = tempfile.mkdtemp(prefix="orvalia-wl-", dir="/tmp")
    os.chmod(runtime, 0o700)
    # The headless output has no seat; Qt 6.4's text input for Wayland then reads the missing
    # seat when the focus moves and crashes, which Qt's own compose input method does not.
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY="wayland-test",
               QT_QPA_PLATFORM="wayland", QT_IM_MODULE="compose")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_SOCKET", None)
    log = open(os.path.join(runtime, "weston.log"), "w+", encoding="utf-8")
    weston = subprocess.Popen(
        [args.weston, "--backend=headless-backend.so", "--use-pixman", "--idle-time=0",
         "--socket=wayland-test", f"--width={args.width}", f"--height={args.height}",
         f"--scale={args.scale}", "--no-config", "--debug"],
        env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        deadline = time.monotonic() + PATIENCE
        socket = os.path.join(runtime, "wayland-test")
        while not os.path.exists(socket):
            if weston.poll() is not None or time.monotonic() > deadline:
                log.seek(0)
                sys.stderr.write("weston never opened its socket:\n" + log.read())
                return 1
            time.sleep(0.05)
        return subprocess.run([args.dbus_run_session, "--", *command], env=env).returncode
    finally:
        weston.terminate()
        try:
            weston.wait(timeout=PATIENCE)
        except subprocess.TimeoutExpired:
            weston.kill()
            weston.wait()
        log.close()
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
