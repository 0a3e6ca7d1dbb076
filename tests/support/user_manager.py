# SPDX-FileCopyrightText: The Orvalia Helper authors
# SPDX-License-Identifier: MIT
"""A real systemd user manager of a test's own, on a machine whose init is not systemd (a
container, CI): it runs in a private mount namespace, where /run/systemd/system says that
systemd is there, with a home and runtime folder of the test's own; it ends with the script that
the test gives it. Needs root (for the namespace) and a machine not booted with systemd, where a
test must not start a second manager beside the real one."""
import os
import shutil
import subprocess
import tempfile

MANAGER = "/lib/systemd/systemd"


def why_not():
    """Why no user manager can be started here; None when it can."""
    if os.geteuid() != 0:
        return "a private mount namespace needs root"
    if os.path.exists("/run/systemd/system"):
        return "the machine runs systemd: a test starts no second manager beside it"
    if not shutil.which("unshare") or not os.access(MANAGER, os.X_OK):
        return "unshare or systemd is missing"
    if not any(os.access(os.path.join(h, "cgroup.procs"), os.W_OK)
               for h in ("/sys/fs/cgroup/systemd", "/sys/fs/cgroup")):
        return "no control group hierarchy to give the manager a group of its own"
    return None


class UserManager:
    """A folder with `home` and `runtime` in it; `run(script)` starts the manager, runs the bash
    `script` beside it (XDG_RUNTIME_DIR, HOME and the user bus set) and stops it. Units go to
    `units` (the home's ~/.config/systemd/user)."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="orvalia-manager-", dir="/tmp")
        self.home = os.path.join(self.folder, "home")
        self.runtime = os.path.join(self.folder, "runtime")
        self.units = os.path.join(self.home, ".config", "systemd", "user")
        os.makedirs(self.units)
        os.makedirs(self.runtime, mode=0o700)
        # A unit that does not stop holds the manager's end for seconds, not a minute and a half.
        with open(os.path.join(self.home, ".config", "systemd", "user.conf"), "w",
                  encoding="utf-8") as f:
            f.write("[Manager]\nDefaultTimeoutStopSec=5s\n")

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def run(self, script, timeout=120):
        """The completed bash process; its output is the script's."""
        runner = os.path.join(self.folder, "runner.sh")
        with open(runner, "w", encoding="utf-8") as f:
            f.write(f"""set -u
mount -t tmpfs tmpfs /run/systemd 2>/dev/null || {{ mkdir -p /run/systemd &&
    mount -t tmpfs tmpfs /run/systemd; }}
mkdir -p /run/systemd/system
# A control group of its own, which the manager takes for its root: its units' groups go below
# it, apart from any other manager a test runs at the same time.
for hierarchy in /sys/fs/cgroup/systemd /sys/fs/cgroup; do
    [ -e $hierarchy/cgroup.procs ] && break
done
group=$hierarchy/{os.path.basename(self.folder)}
mkdir $group && echo $$ > $group/cgroup.procs || exit 92
export HOME={self.home} XDG_RUNTIME_DIR={self.runtime}
export DBUS_SESSION_BUS_ADDRESS=unix:path={self.runtime}/bus
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME INVOCATION_ID JOURNAL_STREAM
{MANAGER} --user >{self.folder}/manager.log 2>&1 &
manager=$!
# Up, and on the user bus, within 20 s.
up=
for _ in $(seq 200); do
    up=$(busctl --user call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus \
        NameHasOwner s org.freedesktop.systemd1 2>/dev/null)
    [ "$up" = "b true" ] && break
    sleep 0.1
done
if [ "$up" != "b true" ]; then
    echo "never happened within 20 s: the user manager on the user bus"
    cat {self.folder}/manager.log
    kill $manager
    exit 90
fi
( {script} )
status=$?
kill $manager
wait $manager
# Out of the group, then the group and what the manager left of its units' groups.
echo $$ > $hierarchy/cgroup.procs
find $group -depth -type d -exec rmdir {{}} + 2>/dev/null
exit $status
""")
        return subprocess.run(["unshare", "-m", "--propagation", "private", "bash", runner],
                              capture_output=True, text=True, timeout=timeout)
