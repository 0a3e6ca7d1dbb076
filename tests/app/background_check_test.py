#!/usr/bin/env python3
# SPDX-FileCopyrightText: The Orvalia Helper authors
# SPDX-License-Identifier: MIT
"""The background check as a process: against an HTTPS server on loopback (a certificate made
here), with a notification service on a private session bus that records what it is asked to
show (python3-dbusmock's notification_daemon), and NetworkManager's view of a metered connection
on a private system bus (its networkmanager template).

Usage: background_check_test.py ORVALIA_CHECK_APP TRY_AGAIN_STATUS [unittest arguments]
"""
import hashlib
import http.server
import os
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import dbus
import dbusmock

CHECK_APP = None
CATALOG_PATH = "/orvalia/vs.plist"
FIRST_LINE = "Error fetching Plist data: "
# The status of a check that could not reach the server and asks to be run again later (from the
# build, on the command line).
TRY_AGAIN = None


def make_pki(folder):
    """A certificate authority and a certificate for 127.0.0.1 that it signed."""
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)
    paths = {name: os.path.join(folder, name) for name in
             ("ca.key", "ca.pem", "server.key", "server.csr", "server.pem", "server.ext")}
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", paths["ca.key"], "-out", paths["ca.pem"], "-days", "2",
            "-subj", "/CN=Orvalia test authority",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", paths["server.key"], "-out", paths["server.csr"], "-subj", "/CN=127.0.0.1")
    with open(paths["server.ext"], "w", encoding="ascii") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", paths["server.csr"], "-CA", paths["ca.pem"], "-CAkey",
            paths["ca.key"], "-CAcreateserial", "-out", paths["server.pem"], "-days", "2",
            "-extfile", paths["server.ext"])
    return paths


class CatalogServer:
    """HTTPS on loopback: the catalog it is given, with an ETag, and 304 when it is asked for
    the one the client holds."""

    def __init__(self, pki):
        self.status = 200
        self.body = b""
        self.signature = None
        self.requests = 0
        self.not_modified = 0
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.requests += 1
                if self.path == CATALOG_PATH + ".minisig" and server.signature is not None:
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(server.signature)))
                    self.end_headers()
                    self.wfile.write(server.signature)
                    return
                if self.path != CATALOG_PATH:
                    self.send_error(404)
                    return
                etag = '"' + hashlib.sha256(server.body).hexdigest()[:16] + '"'
                if self.headers.get("If-None-Match") == etag and server.status == 200:
                    server.not_modified += 1
                    self.send_response(304)
                    self.send_header("ETag", etag)
                    self.end_headers()
                    return
                self.send_response(server.status)
                self.send_header("Content-Type", "application/x-plist")
                self.send_header("Content-Length", str(len(server.body)))
                if server.status == 200:
                    self.send_header("ETag", etag)
                self.end_headers()
                self.wfile.write(server.body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(pki["server.pem"], pki["server.key"])
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.url = f"https://127.0.0.1:{self.httpd.server_address[1]}{CATALOG_PATH}"

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def xml_escape(text):
    """Markup escaped, and C0 controls but the line feed and tab as character references, which
    an XML document cannot hold as they are."""
    text = text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    return "".join(f"&#x{ord(c):X};" if ord(c) < 0x20 and c not in "\n\t" else c for c in text)


def catalog(*keys, changelog="Faster start.\nSecond line.", size="48 MB", extra=None):
    """A catalog that lists `keys` in that order, each with a version, changelog and size, and
    the raw XML that `extra` gives for its key. Bytes that are not UTF-8 are written as they
    are: give them as bytes, or as str with surrogateescape's stand-ins."""
    def text(value):
        return value.decode("utf-8", "surrogateescape") if isinstance(value, bytes) else value
    keys = [text(k) for k in keys]
    order = "".join(f"<string>{xml_escape(k)}</string>" for k in keys)
    entries = "".join(
        f"<key>{xml_escape(k)}</key><dict><key>version</key><string>{xml_escape(k)}</string>"
        f"<key>changelog</key><string>{xml_escape(text(changelog))}</string>"
        f"<key>downloadSize</key><string>{xml_escape(text(size))}</string>"
        f"{(extra or {}).get(k, '')}</dict>" for k in keys)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
            f"<key>order</key><array>{order}</array>{entries}</dict></plist>\n"
            ).encode("utf-8", "surrogateescape")


class CheckTestCase(dbusmock.DBusTestCase):
    @classmethod
    def setUpClass(cls):
        cls.start_session_bus()
        cls.pki_dir = tempfile.mkdtemp(prefix="orvalia-check-pki-")
        cls.pki = make_pki(cls.pki_dir)
        cls.server = CatalogServer(cls.pki)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.pki_dir)
        super().tearDownClass()

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="orvalia-check-home-")
        self.server.status = 200
        self.server.signature = None
        self.daemon = None

    def tearDown(self):
        self.stop_notification_service()
        shutil.rmtree(self.home)

    def start_notification_service(self, capabilities="body"):
        self.stop_notification_service()
        self.daemon, obj = self.spawn_server_template(
            "notification_daemon", {"capabilities": capabilities}, stdout=subprocess.DEVNULL)
        self.mock = dbus.Interface(obj, dbusmock.MOCK_IFACE)

    def stop_notification_service(self):
        if self.daemon:
            self.daemon.terminate()
            self.daemon.wait()
            self.daemon = None

    def settings(self, new_builds=None, nightly_builds=None):
        lines = ["[Notifications]"]
        if new_builds is not None:
            lines.append(f"newBuilds={'true' if new_builds else 'false'}")
        if nightly_builds is not None:
            lines.append(f"nightlyBuilds={'true' if nightly_builds else 'false'}")
        os.makedirs(os.path.join(self.home, "config"), exist_ok=True)
        with open(os.path.join(self.home, "config", "org.orvalia.Helper.ini"), "w") as f:
            f.write("\n".join(lines) + "\n")

    def environment(self, **extra):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        # A runtime folder of the test's own: no user manager's socket there, unless the test's.
        env.update(LANGUAGE="en", LC_ALL="C.UTF-8",
                   XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                   XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                   XDG_STATE_HOME=os.path.join(self.home, "state"),
                   XDG_RUNTIME_DIR=os.path.join(self.home, "runtime"))
        env.update(extra)
        return env

    def check(self, body=None, answer_limit_ms=0, open_window=(), env=None, wait=True,
              portal=False, prefix=(), cwd=None, public_key=None, url=None):
        """Runs one check (after the `prefix` command, such as nice) of the test's server, or of
        `url`; the completed process (or the running one with wait=False)."""
        if body is not None:
            self.server.body = body
        command = [*prefix, CHECK_APP, *(["--portal"] if portal else []),
                   *(["--public-key", public_key] if public_key else []), url or self.server.url,
                   self.pki["ca.pem"], str(answer_limit_ms), *open_window]
        if not wait:
            return subprocess.Popen(command, env=env or self.environment(), cwd=cwd,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        return subprocess.run(command, env=env or self.environment(), capture_output=True,
                              text=True, timeout=60)

    def notified(self):
        """The arguments of the Notify calls so far, and forgets every call."""
        calls = [tuple(args) for _, method, args in self.mock.GetCalls() if method == "Notify"]
        self.mock.ClearCalls()
        return calls

    def closed(self):
        """The notifications that CloseNotification was asked for so far."""
        return sorted(int(args[0]) for _, method, args in self.mock.GetCalls()
                      if method == "CloseNotification")

    def summaries(self):
        return [str(args[3]) for args in self.notified()]

    def signing_key(self):
        """A minisign key pair of this test's own, made with minisign as a publisher makes it:
        the public key's line, which the check is given."""
        self.keys = tempfile.mkdtemp(prefix="orvalia-check-keys-")
        self.addCleanup(shutil.rmtree, self.keys)
        public = os.path.join(self.keys, "key.pub")
        subprocess.run(["minisign", "-G", "-W", "-p", public, "-s",
                        os.path.join(self.keys, "key")], check=True, capture_output=True)
        with open(public) as f:
            return f.read().splitlines()[1]

    def publish(self, body, comment):
        """Serves `body` signed with the key of signing_key, `comment` its trusted comment."""
        path = os.path.join(self.keys, "vs.plist")
        with open(path, "wb") as f:
            f.write(body)
        subprocess.run(["minisign", "-S", "-s", os.path.join(self.keys, "key"), "-m", path,
                        "-t", comment], check=True, capture_output=True)
        with open(path + ".minisig", "rb") as f:
            self.server.signature = f.read()
        self.server.body = body

    def state_file(self):
        return os.path.join(self.home, "state", "orvalia-helper", "known-builds")

    def user_manager(self, restarts=None):
        """python3-dbusmock's systemd on the session bus, which records the units it is asked
        for; with `restarts`, the check runs in a service restarted that often. The process and
        the mock's interface; terminate the process when done."""
        manager, obj = self.spawn_server_template("systemd", {}, stdout=subprocess.DEVNULL,
                                                  system_bus=False)
        systemd = dbus.Interface(obj, dbusmock.MOCK_IFACE)
        if restarts is not None:
            unit = "/org/freedesktop/systemd1/unit/orvalia_2dhelper_2dcheck_2eservice"
            systemd.AddMethod("org.freedesktop.systemd1.Manager", "GetUnitByPID", "u", "o",
                              f"ret = dbus.ObjectPath('{unit}')")
            systemd.AddObject(unit, "org.freedesktop.systemd1.Service",
                              {"NRestarts": dbus.UInt32(restarts)}, [])
        return manager, systemd


class NewsTest(CheckTestCase):
    def test_catalog_sequences_give_one_notification_per_new_build(self):
        # (settings: new builds, nightly builds), the catalogs in turn with the builds whose
        # notifications each check must give and the line it prints (or new settings, where
        # the line is None).
        first = "first check, only taken note of"
        cases = [
            ("first check is silent, then one per new release",
             (None, None),
             [(["7.12.0"], [], f"Held back Orvalia 7.12.0 ({first})."),
              (["7.13.0", "7.12.0"], ["7.13.0"], "Announced Orvalia 7.13.0."),
              (["7.13.0", "7.12.0"], [], "Nothing new."),
              (["7.13.1", "7.13.0", "7.12.0"], ["7.13.1"], "Announced Orvalia 7.13.1."),
              (["7.13.1", "7.13.0"], [], "Nothing new.")]),
            ("a withdrawn build that comes back is not news again",
             (None, None),
             [(["7.12.0"], [], f"Held back Orvalia 7.12.0 ({first})."),
              (["7.13.0", "7.12.0"], ["7.13.0"], "Announced Orvalia 7.13.0."),
              (["7.12.0"], [], "Nothing new."),
              (["7.13.0", "7.12.0"], [], "Nothing new.")]),
            ("nightly builds stay quiet unless asked for",
             (None, None),
             [(["7.14-nightly.1", "7.13.0"], [],
               f"Held back Orvalia 7.13.0 ({first}) and Orvalia 7.14-nightly.1 ({first})."),
              (["7.14-nightly.2", "7.13.0"], [],
               'Held back Orvalia 7.14-nightly.2 ("Nightly builds" is off).'),
              (["7.14-nightly.3", "7.13.1", "7.13.0"], ["7.13.1"],
               'Announced Orvalia 7.13.1; held back Orvalia 7.14-nightly.3 ("Nightly builds" '
               'is off).')]),
            ("nightly builds when asked for, release first",
             (True, True),
             [(["7.14-nightly.1", "7.13.0"], [],
               f"Held back Orvalia 7.13.0 ({first}) and Orvalia 7.14-nightly.1 ({first})."),
              (["7.14-nightly.2", "7.13.0"], ["7.14-nightly.2"],
               "Announced Orvalia 7.14-nightly.2."),
              (["7.14-nightly.3", "7.13.1", "7.13.0"], ["7.13.1", "7.14-nightly.3"],
               "Announced Orvalia 7.13.1 and Orvalia 7.14-nightly.3.")]),
            ("with new builds off nothing is announced, and nothing seen then is news later",
             (False, True),
             [(["7.12.0"], [], f"Held back Orvalia 7.12.0 ({first})."),
              (["7.13.0", "7.14-nightly.1", "7.12.0"], [],
               'Held back Orvalia 7.13.0 ("New builds" is off) and Orvalia 7.14-nightly.1 '
               '("New builds" is off).'),
              ((True, True), None, None),
              (["7.13.0", "7.14-nightly.1", "7.12.0"], [], "Nothing new."),
              (["7.13.0", "7.14-nightly.2"], ["7.14-nightly.2"],
               "Announced Orvalia 7.14-nightly.2.")]),
            ("keys the picker lists nowhere are no news",
             (None, None),
             [(["7.12.0"], [], f"Held back Orvalia 7.12.0 ({first})."),
              (["seven", "7.12.0"], [], "Nothing new."),
              (["8.0.0", "seven"], ["8.0.0"], "Announced Orvalia 8.0.0.")]),
        ]
        self.start_notification_service()
        for name, (new_builds, nightly_builds), sequence in cases:
            with self.subTest(name):
                shutil.rmtree(self.home)
                os.makedirs(self.home)
                self.settings(new_builds, nightly_builds)
                self.notified()
                for step, (keys, expected, line) in enumerate(sequence):
                    if line is None:
                        self.settings(*keys)
                        continue
                    run = self.check(catalog(*keys))
                    self.assertEqual(run.returncode, 0, f"step {step}: {run.stdout}{run.stderr}")
                    self.assertEqual((run.stdout, run.stderr), (line + "\n", ""), f"step {step}")
                    self.assertEqual(self.summaries(),
                                     [f"Orvalia {key} is available" for key in expected],
                                     f"step {step}: {keys}")

    def test_an_unchanged_catalog_costs_one_304(self):
        self.start_notification_service()
        self.check(catalog("7.12.0"))
        requests, not_modified = self.server.requests, self.server.not_modified
        run = self.check()
        self.assertEqual((run.returncode, run.stdout), (0, "Nothing new.\n"))
        self.assertEqual((self.server.requests - requests, self.server.not_modified - not_modified),
                         (1, 1))
        self.assertEqual(self.summaries(), [])

    def test_the_notification_names_the_app_its_icon_the_build_changelog_and_size(self):
        available = "Orvalia 7.13.0 is available"
        cases = [
            # capabilities, language, key, changelog, size, expected summary and body
            ("body", "en", "7.13.0", "Faster start & <b>fixes</b>.\nMore.", "48 MB", available,
             "Faster start & <b>fixes</b>.\nDownload Size: 48 MB"),
            ("body body-markup", "en", "7.13.0", "Faster start & <b>fixes</b>.\nMore.", "48 MB",
             available, "Faster start &amp; &lt;b&gt;fixes&lt;/b&gt;.\nDownload Size: 48 MB"),
            ("body", "en", "7.13.0", "\n\n  - First real line  \n- More.", "48 MB", available,
             "First real line\nDownload Size: 48 MB"),
            ("body", "de", "7.13.0", "Schneller.", "48 MB", "Orvalia 7.13.0 ist verfügbar",
             "Schneller.\nDownloadgröße: 48 MB"),
            # Bytes that are no UTF-8 in any text: each bad sequence reads U+FFFD, and the
            # rest of the notification is there.
            ("body", "en", b"7.13.0\xff", b"Faster \xe2\x82 start", b"48\xc0 MB",
             "Orvalia 7.13.0\ufffd is available",
             "Faster \ufffd start\nDownload Size: 48\ufffd MB"),
            # Controls and bidi controls go; a line end in the summary is a blank, in the body
            # it ends the line; a key reversed by hand shows as it is written.
            ("body", "en", "\u202e0.31.7\u202c", "Fixes\x1b[31m red\u2028second", "48\x07\x85MB",
             "Orvalia 0.31.7 is available", "Fixes[31m red\nDownload Size: 48\nMB"),
            ("body", "en", "7.13.0\u2029\u200fevil\x01", "\u2066x\u2069\rmore", "\t48 MB\x9b",
             "Orvalia 7.13.0 evil is available", "x\nDownload Size: 48 MB"),
        ]
        for capabilities, language, key, changelog, size, summary, body in cases:
            with self.subTest(capabilities=capabilities, language=language, key=key,
                              changelog=changelog):
                shutil.rmtree(self.home)
                os.makedirs(self.home)
                self.start_notification_service(capabilities)
                env = self.environment(LANGUAGE=language,
                                       LC_ALL="de_DE.UTF-8" if language == "de" else "C.UTF-8")
                self.check(catalog("7.12.0"), env=env)
                run = self.check(catalog(key, "7.12.0", changelog=changelog, size=size), env=env)
                self.assertEqual(run.stderr, "")
                calls = self.notified()
                self.assertEqual(len(calls), 1)
                app_name, replaces, icon, got_summary, got_body, actions, hints, expires = calls[0]
                self.assertEqual((str(app_name), int(replaces), str(icon), str(got_summary)),
                                 ("Orvalia Helper", 0, "org.orvalia.Helper", summary))
                self.assertEqual(str(got_body), body)
                self.assertEqual(str(actions[0]), "default")
                self.assertEqual(str(hints["desktop-entry"]), "org.orvalia.Helper")
                self.assertEqual(int(expires), -1)


def rollout(percent):
    return f"<key>rollout</key><string>{percent}</string>"


CRITICAL = "<key>critical</key><string>true</string>"


class FleetTest(CheckTestCase):
    """Phased rollouts, critical builds and catalogs that expire."""

    # The install id 00 01 ... 0f puts 7.13.2 at 62.86 % of the range.
    INSTALL_ID = "000102030405060708090a0b0c0d0e0f\n"

    def state_folder(self):
        return os.path.join(self.home, "state", "orvalia-helper")

    def urgencies(self):
        """The summaries of the notifications so far and their urgency hints."""
        return [(str(args[3]), int(args[6]["urgency"])) for args in self.notified()]

    def test_rollouts_hold_builds_back_and_critical_ones_do_not_wait(self):
        held = "not yet in phase"
        # The catalogs in turn: builds, their extra keys, the notifications (summary, urgency)
        # and the line.
        steps = [
            (["7.12.0"], {}, [], "Held back Orvalia 7.12.0 (first check, only taken note of)."),
            (["7.13.2", "7.12.0"], {"7.13.2": rollout(50)}, [],
             f"Held back Orvalia 7.13.2 ({held})."),
            # Widened past this install's bucket: told once.
            (["7.13.2", "7.12.0"], {"7.13.2": rollout(70)},
             [("Orvalia 7.13.2 is available", 1)], "Announced Orvalia 7.13.2."),
            (["7.13.2", "7.12.0"], {"7.13.2": rollout(100)}, [], "Nothing new."),
            # A mistyped rollout holds the build for every install, and says so; critical does
            # not wait for any.
            (["7.13.3", "7.13.2"], {"7.13.3": rollout("10%")}, [],
             "Held back Orvalia 7.13.3 (its rollout cannot be read, so it is held for every "
             "install)."),
            (["7.13.3", "7.13.2"], {"7.13.3": rollout(0) + CRITICAL},
             [("Important update: Orvalia 7.13.3", 2)], "Announced Orvalia 7.13.3."),
        ]
        self.start_notification_service()
        os.makedirs(self.state_folder())
        with open(os.path.join(self.state_folder(), "install-id"), "w") as f:
            f.write(self.INSTALL_ID)
        for step, (keys, extra, expected, line) in enumerate(steps):
            run = self.check(catalog(*keys, extra=extra))
            self.assertEqual((run.returncode, run.stdout, run.stderr), (0, line + "\n", ""),
                             f"step {step}")
            self.assertEqual(self.urgencies(), expected, f"step {step}")
        with open(os.path.join(self.state_folder(), "install-id")) as f:
            self.assertEqual(f.read(), self.INSTALL_ID, "the id is kept as it was")

        # In German.
        self.check(catalog("7.13.4", "7.13.3", extra={"7.13.4": CRITICAL}),
                   env=self.environment(LANGUAGE="de", LC_ALL="de_DE.UTF-8"))
        self.assertEqual(self.urgencies(), [("Wichtiges Update: Orvalia 7.13.4", 2)])

    def test_the_install_id_is_drawn_once_for_this_user_alone(self):
        self.start_notification_service()
        self.check(catalog("7.12.0"))
        path = os.path.join(self.state_folder(), "install-id")
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
        with open(path) as f:
            drawn = f.read()
        self.assertRegex(drawn, r"^[0-9a-f]{32}\n$")
        self.check(catalog("7.13.0", "7.12.0"))
        with open(path) as f:
            self.assertEqual(f.read(), drawn)
        # Opened to others, it is for this user alone again, and the same id.
        os.chmod(path, 0o644)
        self.check()
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
        with open(path) as f:
            self.assertEqual(f.read(), drawn)
        # Damaged, it is drawn anew.
        with open(path, "w") as f:
            f.write("garbage")
        self.check()
        with open(path) as f:
            self.assertRegex(f.read(), r"^[0-9a-f]{32}\n$")

    def test_an_expired_catalog_is_told_of_once_per_expiry(self):
        key = self.signing_key()
        publish = self.publish
        ahead = int(time.time()) + 4 * 86400
        expired = "The catalog expired on 1970-01-01 00:33:20 UTC: newer builds may exist."
        # The comment, the lines, and whether the expiry is told of.
        steps = [
            ("timestamp:1000 expires:2000", [expired, "Held back Orvalia 7.12.0 (first check, "
                                             "only taken note of)."], True),
            # The same expiry again: the line, no notification.
            ("timestamp:1000 expires:2000", [expired, "Nothing new."], False),
            # Signed again and left to expire: another catalog, told of again.
            ("timestamp:1500 expires:3000",
             ["The catalog expired on 1970-01-01 00:50:00 UTC: newer builds may exist.",
              "Nothing new."], True),
            (f"timestamp:{int(time.time())} expires:{ahead}", ["Nothing new."], False),
            # Signed without expiry, as before.
            (f"timestamp:{int(time.time()) + 1}", ["Nothing new."], False),
        ]
        self.start_notification_service()
        for step, (comment, lines, told) in enumerate(steps):
            publish(catalog("7.12.0"), comment)
            run = self.check(public_key=key)
            self.assertEqual((run.returncode, run.stdout, run.stderr),
                             (0, "\n".join(lines) + "\n", ""), f"step {step}")
            calls = self.notified()
            self.assertEqual([str(args[3]) for args in calls],
                             ["The catalog is out of date"] if told else [], f"step {step}")
            for args in calls:
                self.assertRegex(str(args[4]), r"^It expired on .+\. Newer builds may exist\.$")
                self.assertEqual(int(args[6]["urgency"]), 1)

        # With "New builds" off, the line alone.
        shutil.rmtree(self.home)
        os.makedirs(self.home)
        self.settings(new_builds=False)
        publish(catalog("7.12.0"), "timestamp:1600 expires:4000")
        run = self.check(public_key=key)
        self.assertTrue(run.stdout.startswith("The catalog expired on "), run.stdout)
        self.assertEqual(self.notified(), [])

    def test_an_expired_kept_catalog_is_told_of_when_the_server_stops_answering_well(self):
        # The kept catalog expired (at 2000): a server that stops answering well cannot hide
        # that. Each load fails as it would without the expiry (its line, its status); the
        # kept catalog's expiry follows, and its notification comes once for each expiry.
        key = self.signing_key()
        expired = "The catalog expired on 1970-01-01 00:33:20 UTC: newer builds may exist."
        gone = "https://127.0.0.1:1" + CATALOG_PATH

        def answers_503():
            self.server.status = 503
            self.server.body = b"<html><body>Service Unavailable</body></html>"

        def replays_an_older_signature():
            self.publish(catalog("7.11.0"), "timestamp:900")

        def sends_an_empty_signature():
            self.publish(catalog("7.13.0", "7.12.0"), "timestamp:1100")
            self.server.signature = b""

        cases = [
            # name, what the server does, the address, the failure's line, the status; in a
            # build with keys a body is checked against its signature before it is read
            ("503", answers_503, None, "Error verifying Plist signature: ", 1),
            ("a replayed older signature", replays_an_older_signature, None,
             "Error verifying Plist signature: ", 1),
            ("an empty signature", sends_an_empty_signature, None,
             "Error verifying Plist signature: ", 1),
            ("the server gone", lambda: None, gone, FIRST_LINE, TRY_AGAIN),
        ]
        self.start_notification_service()
        for name, misbehave, url, failure, status in cases:
            with self.subTest(name):
                shutil.rmtree(self.home)
                os.makedirs(self.home)
                self.server.status = 200
                self.publish(catalog("7.12.0"), "timestamp:1000 expires:2000")
                self.check(public_key=key)
                # As if the catalog had expired only after it was kept.
                os.remove(os.path.join(self.state_folder(), "told-expiry"))
                self.notified()
                misbehave()
                for told in (True, False):
                    run = self.check(public_key=key, url=url)
                    self.assertEqual((run.returncode, run.stderr), (status, ""), run.stdout)
                    lines = run.stdout.splitlines()
                    self.assertEqual(len(lines), 2, run.stdout)
                    self.assertTrue(lines[0].startswith(failure), run.stdout)
                    self.assertEqual(lines[1], expired)
                    self.assertEqual(self.summaries(),
                                     ["The catalog is out of date"] if told else [])

    def test_an_expiry_told_of_that_cannot_be_kept_is_told_once_a_day(self):
        # A folder in the place of told-expiry: the check says once that it cannot keep it, and
        # the notification comes with the day's check, not again at its retries.
        key = self.signing_key()
        self.publish(catalog("7.12.0"), "timestamp:1000 expires:2000")
        os.makedirs(os.path.join(self.state_folder(), "told-expiry"))
        self.start_notification_service()
        for restarts, told in ((0, True), (1, False), (2, False)):
            with self.subTest(restarts=restarts):
                manager, _ = self.user_manager(restarts)
                try:
                    run = self.check(public_key=key)
                finally:
                    manager.terminate()
                    manager.wait()
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assertEqual(self.summaries(), ["The catalog is out of date"] if told else [])
                errors = run.stderr.splitlines()
                self.assertEqual(len(errors), 1 if told else 0, run.stderr)
                if told:
                    self.assertTrue(errors[0].startswith("Cannot keep the expiry told of in "),
                                    run.stderr)



    def test_a_mirror_serves_when_the_host_cannot_be_had_and_the_line_names_it(self):
        key = self.signing_key()
        self.publish(catalog("7.12.0"), f"timestamp:{int(time.time())}")
        mirror = self.server.url[:-len("vs.plist")]
        # The host's name does not resolve here: the check asks the mirror all the same.
        run = subprocess.run([CHECK_APP, "--public-key", key, "--mirror", mirror,
                              "https://catalog.orvalia.invalid" + CATALOG_PATH,
                              self.pki["ca.pem"], "0"], env=self.environment(),
                             capture_output=True, text=True, timeout=60)
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        lines = run.stdout.splitlines()
        self.assertEqual(len(lines), 2, run.stdout)
        self.assertTrue(lines[0].startswith(FIRST_LINE), run.stdout)
        self.assertEqual(lines[1], "Held back Orvalia 7.12.0 (first check, only taken note of) "
                                   f"(from a mirror: {mirror}).")


class FaultTest(CheckTestCase):
    def test_a_failed_check_prints_the_windows_line_and_never_notifies(self):
        self.start_notification_service()
        self.check(catalog("7.12.0"))
        cases = [
            # status, body, the line on standard output
            (404, b"<html><body>Not here</body></html>", "Error parsing Plist: "),
            (200, b"<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>", None),
        ]
        for status, body, line in cases:
            with self.subTest(status=status, body=body):
                self.server.status = status
                run = self.check(body)
                self.assertEqual(run.returncode, 1, run.stdout)
                if line:
                    self.assertTrue(run.stdout.startswith(line), run.stdout)
                    self.assertEqual(run.stdout.count("\n"), 1, run.stdout)
                else:
                    self.assertEqual(run.stdout, "")
                self.assertEqual(self.summaries(), [])
        # A server that is gone: the fetch line, and still no notification.
        env = self.environment()
        run = subprocess.run([CHECK_APP, "https://127.0.0.1:1" + CATALOG_PATH, self.pki["ca.pem"],
                              "0"], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, TRY_AGAIN)
        self.assertTrue(run.stdout.startswith(FIRST_LINE), run.stdout)
        self.assertEqual(self.summaries(), [])

    def test_an_unreachable_server_asks_for_a_few_retries(self):
        # The restarts its user manager reports (None: no manager on the bus), and the status:
        # the one that asks for a retry, until the third retry failed too.
        cases = [(None, TRY_AGAIN), (0, TRY_AGAIN), (2, TRY_AGAIN), (3, 0), (7, 0)]
        gone = "https://127.0.0.1:1" + CATALOG_PATH
        for restarts, status in cases:
            with self.subTest(restarts=restarts):
                manager = None
                if restarts is not None:
                    manager, _ = self.user_manager(restarts)
                try:
                    run = subprocess.run([CHECK_APP, gone, self.pki["ca.pem"], "0"],
                                         env=self.environment(), capture_output=True, text=True,
                                         timeout=60)
                finally:
                    if manager:
                        manager.terminate()
                        manager.wait()
                self.assertEqual(run.returncode, status, run.stdout + run.stderr)
                self.assertTrue(run.stdout.startswith(FIRST_LINE), run.stdout)

    def test_without_a_notification_service_the_news_waits_for_one(self):
        self.check(catalog("7.12.0"))
        run = self.check(catalog("7.13.0", "7.12.0"))
        self.assertEqual(
            (run.returncode, run.stdout, run.stderr),
            (0, "Held back Orvalia 7.13.0 (no notification service took it).\n", ""))
        self.start_notification_service()
        run = self.check()
        self.assertEqual(run.stdout, "Announced Orvalia 7.13.0.\n")
        self.assertEqual(self.summaries(), ["Orvalia 7.13.0 is available"])
        run = self.check()
        self.assertEqual(run.stdout, "Nothing new.\n")
        self.assertEqual(self.summaries(), [])

    def test_a_damaged_state_file_starts_afresh_without_a_flood(self):
        self.start_notification_service()
        cases = [b"", b"orvalia-known-builds 1\nrelease nothex\n", b"\x00" * 100,
                 b"orvalia-known-builds 1\nrelease " + b"a" * 64]
        for damage in cases:
            with self.subTest(damage=damage):
                shutil.rmtree(self.home)
                os.makedirs(self.home)
                self.check(catalog("7.12.0"))
                with open(self.state_file(), "wb") as f:
                    f.write(damage)
                run = self.check(catalog("7.13.0", "7.12.0"))
                self.assertEqual(
                    (run.returncode, run.stdout, run.stderr),
                    (0, "Held back Orvalia 7.13.0 (first check, only taken note of).\n", ""))
                self.assertEqual(self.summaries(), [])
                with open(self.state_file(), "rb") as f:
                    self.assertTrue(f.read().startswith(b"orvalia-known-builds 1\nrelease "))
                # The file is good again: the next new build is news.
                self.check(catalog("7.13.1", "7.13.0"))
                self.assertEqual(self.summaries(), ["Orvalia 7.13.1 is available"])

    def test_a_state_folder_that_cannot_be_written_costs_a_line_and_no_notification(self):
        def unwritable():
            if os.geteuid() == 0:
                # root writes through any mode: a file in the folder's place stands in for it.
                with open(os.path.join(self.home, "state"), "w") as f:
                    f.write("not a folder")
            else:
                os.makedirs(os.path.join(self.home, "state"), mode=0o500)
            return None

        def locked_elsewhere():
            # Another process keeps the file's lock, as a stopped one would: each check waits
            # for it a few seconds at most.
            lock = self.state_file() + ".lock"
            os.makedirs(os.path.dirname(lock))
            holder = subprocess.Popen(
                [sys.executable, "-c", "import fcntl, sys\n"
                 f"f = open({lock!r}, 'a')\nfcntl.flock(f, fcntl.LOCK_EX)\n"
                 "print('locked', flush=True)\nsys.stdin.read()\n"],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            self.assertEqual(holder.stdout.readline(), "locked\n")
            return holder

        self.start_notification_service()
        for name, block, reason in (("unwritable", unwritable, ""),
                                    ("locked", locked_elsewhere, "stayed locked by another holder")):
            with self.subTest(name):
                shutil.rmtree(self.home)
                os.makedirs(self.home)
                holder = block()
                try:
                    for keys in (["7.12.0"], ["7.13.0", "7.12.0"]):
                        run = self.check(catalog(*keys))
                        self.assertEqual(run.returncode, 0)
                        self.assertEqual(run.stdout, f"Held back Orvalia {keys[0]} (the known "
                                                     "builds cannot be kept).\n")
                        self.assertTrue(run.stderr.startswith(
                            "Cannot keep the known builds in " + self.state_file() + ": "),
                            run.stderr)
                        self.assertIn(reason, run.stderr)
                        self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
                        self.assertEqual(self.summaries(), [])
                finally:
                    if holder:
                        holder.stdin.close()
                        holder.wait()

    def test_a_check_that_cannot_lock_the_known_builds_still_knows_them(self):
        # Another process keeps the known builds' lock: what the file holds is no news, and only
        # a build not known yet is held back, with the one line that says why.
        self.start_notification_service()
        self.check(catalog("7.12.0"))
        lock = self.state_file() + ".lock"
        holder = subprocess.Popen(
            [sys.executable, "-c", "import fcntl, sys\n"
             f"f = open({lock!r}, 'a')\nfcntl.flock(f, fcntl.LOCK_EX)\n"
             "print('locked', flush=True)\nsys.stdin.read()\n"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(holder.stdout.readline(), "locked\n")
            for keys, line in ((["7.12.0"], "Nothing new."),
                               (["7.13.0", "7.12.0"],
                                "Held back Orvalia 7.13.0 (the known builds cannot be kept).")):
                run = self.check(catalog(*keys))
                self.assertEqual((run.returncode, run.stdout), (0, line + "\n"))
                self.assertTrue(run.stderr.startswith("Cannot keep the known builds in "),
                                run.stderr)
                self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
                self.assertEqual(self.summaries(), [])
        finally:
            holder.stdin.close()
            holder.wait()

    def test_two_checks_at_once_announce_a_build_once(self):
        self.start_notification_service()
        self.check(catalog("7.12.0"))
        self.server.body = catalog("7.13.0", "7.12.0")
        runs = [self.check(wait=False) for _ in range(4)]
        lines = []
        for run in runs:
            out, err = run.communicate(timeout=60)
            self.assertEqual((run.returncode, err), (0, ""))
            lines.append(out)
        self.assertEqual(sorted(lines), ["Announced Orvalia 7.13.0.\n"] + ["Nothing new.\n"] * 3)
        self.assertEqual(self.summaries(), ["Orvalia 7.13.0 is available"])


class AnswerTest(CheckTestCase):
    def wait_for_call(self, process, method="Notify", mock=None, count=1):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            calls = [c for c in (mock or self.mock).GetCalls() if c[1] == method]
            if len(calls) >= count:
                return calls
            self.assertIsNone(process.poll(), f"the check ended before calling {method}")
            time.sleep(0.02)
        self.fail(f"never happened within 30 s: {count} {method} call(s)")

    def wait_for_notify(self, process, count=1):
        return self.wait_for_call(process, count=count)

    def window_opener(self):
        """A command that stands for the app's window: it writes down how it was started (its
        priority, I/O class, folder, standard output, arguments and environment) to a file and
        stays, as a window does; and that file's path."""
        opened = os.path.join(self.home, "opened")
        script = os.path.join(self.home, "open-window")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n"
                    "stdout=$(readlink /proc/$$/fd/1)\n"
                    "{ echo \"pid=$$\"; echo \"nice=$(nice)\"; echo \"io=$(ionice)\";\n"
                    "  echo \"cwd=$(pwd)\"; echo \"stdout=$stdout\"; echo \"args=$*\"; env -0; } "
                    f"> {opened}.part\n"
                    f"mv {opened}.part {opened}\n"
                    "exec sleep 60\n")
        os.chmod(script, 0o755)
        return script, opened

    def opened_with(self, opened):
        """How the window was started: the recorded lines, and its environment apart."""
        deadline = time.monotonic() + 30
        while not os.path.exists(opened):
            if time.monotonic() > deadline:
                self.fail("never happened within 30 s: the window started")
            time.sleep(0.02)
        with open(opened, "rb") as f:
            *lines, environment = f.read().decode().split("\n", 6)
        facts = dict(line.split("=", 1) for line in lines)
        os.kill(int(facts["pid"]), signal.SIGTERM)
        env = dict(v.split("=", 1) for v in environment.split("\0") if "=" in v)
        return facts, env

    def assert_announced(self, args, key, before, after):
        """`args` name the build `key` and a time the check had its catalog, between `before`
        and `after` (seconds)."""
        self.assertEqual(len(args), 4, args)
        self.assertEqual(args[:3], ["--build", key, "--catalog-seen"])
        self.assertTrue(before * 1000 <= int(args[3]) <= after * 1000, (before, args[3], after))

    def test_activating_a_notification_opens_the_window_on_its_build_with_the_token(self):
        # A release and a nightly build announced at once; the notification clicked (by the
        # number the service gave it) and the build the window is to show.
        cases = [(1, "7.13.1"), (2, "7.14-nightly.2")]
        for notification, key in cases:
            with self.subTest(key=key):
                shutil.rmtree(self.home)
                os.makedirs(self.home)
                self.start_notification_service("body actions")
                self.settings(True, True)
                self.check(catalog("7.14-nightly.1", "7.13.0"))
                script, opened = self.window_opener()
                before = time.time()
                process = self.check(catalog("7.14-nightly.2", "7.13.1", "7.13.0"),
                                     answer_limit_ms=60000, open_window=[script], wait=False)
                self.wait_for_notify(process, count=2)
                self.mock.EmitSignal("org.freedesktop.Notifications", "ActivationToken", "us",
                                     [dbus.UInt32(notification), "token-42"])
                self.mock.EmitSignal("org.freedesktop.Notifications", "ActionInvoked", "us",
                                     [dbus.UInt32(notification), "default"])
                out, err = process.communicate(timeout=30)
                self.assertEqual((process.returncode, out, err),
                                 (0, "Announced Orvalia 7.13.1 and Orvalia 7.14-nightly.2.\n", ""))
                facts, window_env = self.opened_with(opened)
                self.assertEqual(window_env.get("XDG_ACTIVATION_TOKEN"), "token-42")
                self.assert_announced(facts["args"].split(), key, before, time.time())
                # Nobody listens for the other notification any more: it is taken back.
                self.assertEqual(self.closed(), [1, 2])

    def test_an_expired_catalogs_notification_comes_after_the_builds_and_opens_the_window(self):
        # The notification clicked (by the number the service gave it: the first check's
        # expiry was 1), and the build the window is then asked to show, if any.
        key = self.signing_key()
        for notification, build in [(2, "7.13.1"), (3, None)]:
            with self.subTest(notification=notification):
                shutil.rmtree(self.home)
                os.makedirs(self.home)
                self.start_notification_service("body actions")
                self.publish(catalog("7.13.0"), "timestamp:1000 expires:2000")
                self.check(public_key=key)
                self.notified()
                script, opened = self.window_opener()
                before = time.time()
                # Signed again, and expired again: its expiry is news too.
                self.publish(catalog("7.13.1", "7.13.0"), "timestamp:1001 expires:2001")
                process = self.check(answer_limit_ms=60000, open_window=[script], wait=False,
                                     public_key=key)
                calls = self.wait_for_notify(process, count=2)
                self.assertEqual([str(args[3]) for _, _, args in calls],
                                 ["Orvalia 7.13.1 is available", "The catalog is out of date"])
                self.mock.EmitSignal("org.freedesktop.Notifications", "ActionInvoked", "us",
                                     [dbus.UInt32(notification), "default"])
                out, err = process.communicate(timeout=30)
                self.assertEqual((process.returncode, err), (0, ""))
                self.assertTrue(out.endswith("Announced Orvalia 7.13.1.\n"), out)
                facts, _ = self.opened_with(opened)
                if build:
                    self.assert_announced(facts["args"].split(), build, before, time.time())
                else:
                    self.assertEqual(facts["args"], "")

    def test_activating_the_notification_opens_the_window_as_a_launcher_would(self):
        # The check runs as its service runs it: at a low priority, idle I/O, in a folder of its
        # own, with a service's variables, its output read by its caller. The window gets
        # none of that, and the desktop's token under the names its display reads.
        cases = [
            # display variables, token, the window's activation variables
            ({"DISPLAY": ":7"}, "token-42",
             {"XDG_ACTIVATION_TOKEN": "token-42", "DESKTOP_STARTUP_ID": "token-42"}),
            ({"WAYLAND_DISPLAY": "wayland-7", "DISPLAY": ":7"}, "token-43",
             {"XDG_ACTIVATION_TOKEN": "token-43"}),
            ({"DISPLAY": ":7"}, None, {}),
        ]
        for display, token, activation in cases:
            with self.subTest(display=display, token=token):
                shutil.rmtree(self.home)
                os.makedirs(self.home)
                # A service of its own each time, so that the notification is number 1.
                self.start_notification_service("body actions")
                env = self.environment(HOME=self.home, INVOCATION_ID="0123456789abcdef",
                                       JOURNAL_STREAM="8:12345", XDG_ACTIVATION_TOKEN="stale",
                                       DESKTOP_STARTUP_ID="stale", ORVALIA_SERVICE_ONLY="1",
                                       **display)
                self.check(catalog("7.12.0"), env=env)
                script, opened = self.window_opener()
                before = time.time()
                process = self.check(catalog("7.13.0", "7.12.0"), answer_limit_ms=60000,
                                     open_window=[script], wait=False, env=env,
                                     prefix=["nice", "-n", "10", "ionice", "-c", "3"],
                                     cwd=self.pki_dir)
                self.wait_for_notify(process)
                if token:
                    self.mock.EmitSignal("org.freedesktop.Notifications", "ActivationToken",
                                         "us", [dbus.UInt32(1), token])
                self.mock.EmitSignal("org.freedesktop.Notifications", "ActionInvoked", "us",
                                     [dbus.UInt32(1), "default"])
                # The check ends while the window still runs: it holds none of its output.
                out, err = process.communicate(timeout=30)
                after = time.time()
                self.assertEqual((process.returncode, out, err),
                                 (0, "Announced Orvalia 7.13.0.\n", ""))
                facts, window_env = self.opened_with(opened)
                self.assertEqual(
                    (facts["nice"], facts["io"], facts["cwd"], facts["stdout"]),
                    ("0", "none: prio 0", self.home, "/dev/null"))
                self.assert_announced(facts["args"].split(), "7.13.0", before, after)
                for name in ("INVOCATION_ID", "JOURNAL_STREAM", "ORVALIA_SERVICE_ONLY"):
                    self.assertNotIn(name, window_env)
                self.assertEqual({k: v for k, v in window_env.items()
                                  if k in ("XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID")},
                                 activation)
                for name in ("DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME", "LANGUAGE", "LC_ALL",
                             "PATH", "HOME", *display):
                    self.assertEqual(window_env.get(name), env[name], name)

    def test_under_a_user_manager_the_window_is_a_service_of_its_own(self):
        manager, systemd = self.user_manager()
        try:
            self.start_notification_service("body actions")
            env = self.environment(DISPLAY=":7", INVOCATION_ID="0123456789abcdef")
            self.check(catalog("7.12.0"), env=env)
            before = time.time()
            process = self.check(catalog("7.13.0", "7.12.0"), answer_limit_ms=60000,
                                 open_window=["/opt/orvalia/bin/orvalia-helper", "--flag"],
                                 wait=False, env=env)
            self.wait_for_notify(process)
            self.mock.EmitSignal("org.freedesktop.Notifications", "ActivationToken", "us",
                                 [dbus.UInt32(1), "token-44"])
            self.mock.EmitSignal("org.freedesktop.Notifications", "ActionInvoked", "us",
                                 [dbus.UInt32(1), "default"])
            out, err = process.communicate(timeout=30)
            self.assertEqual((process.returncode, out, err),
                             (0, "Announced Orvalia 7.13.0.\n", ""))
            calls = [args for _, method, args in systemd.GetCalls()
                     if method == "StartTransientUnit"]
            self.assertEqual(len(calls), 1)
            name, mode, properties, _ = calls[0]
            self.assertRegex(str(name), r"^app-org\.orvalia\.Helper@[0-9a-f]{32}\.service$")
            self.assertEqual(str(mode), "fail")
            properties = {str(k): v for k, v in properties}
            # Taken as it is: the manager expands nothing in it.
            [(path, argv, flags)] = properties["ExecStartEx"]
            self.assertEqual((str(path), [str(a) for a in argv[:2]], [str(f) for f in flags]),
                             ("/opt/orvalia/bin/orvalia-helper",
                              ["/opt/orvalia/bin/orvalia-helper", "--flag"], ["no-env-expand"]))
            self.assert_announced([str(a) for a in argv[2:]], "7.13.0", before, time.time())
            self.assertEqual({k: str(properties[k]) for k in
                              ("Type", "WorkingDirectory", "Slice", "ExitType", "CollectMode",
                               "Description")},
                             {"Type": "exec", "WorkingDirectory": "~", "Slice": "app.slice",
                              "ExitType": "cgroup", "CollectMode": "inactive-or-failed",
                              "Description": "/opt/orvalia/bin/orvalia-helper"})
            environment = [str(v) for v in properties["Environment"]]
            self.assertIn("XDG_ACTIVATION_TOKEN=token-44", environment)
            self.assertIn("DESKTOP_STARTUP_ID=token-44", environment)
            self.assertIn("DISPLAY=:7", environment)
            self.assertFalse([v for v in environment if v.startswith("INVOCATION_ID=")])
        finally:
            manager.terminate()
            manager.wait()

    def argument_recorder(self):
        """A command that stands for the app's window and writes down its arguments exactly
        (each and a NUL), then stays as a window does; and the file's path."""
        recorded = os.path.join(self.home, "arguments")
        script = os.path.join(self.home, "record-arguments")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n"
                    f"printf '%s\\0' \"$$\" \"$@\" > {recorded}.part\n"
                    f"mv {recorded}.part {recorded}\n"
                    "exec sleep 60\n")
        os.chmod(script, 0o755)
        return script, recorded

    def recorded_arguments(self, recorded):
        """The arguments the recorder was started with, as bytes; it is ended."""
        deadline = time.monotonic() + 30
        while not os.path.exists(recorded):
            if time.monotonic() > deadline:
                self.fail("never happened within 30 s: the window started")
            time.sleep(0.02)
        with open(recorded, "rb") as f:
            pid, *arguments = f.read().split(b"\0")[:-1]
        os.kill(int(pid), signal.SIGTERM)
        return arguments

    def test_a_clicked_build_reaches_the_window_exactly_or_the_window_opens_without_it(self):
        # Keys that a service manager would expand or unescape reach the window exactly as the
        # catalog has them; one that no D-Bus string or argument list can hold is not passed,
        # and the window opens without it. Either way the check ends well and takes its
        # notification back. Under a user manager (python3-dbusmock's, which records the unit
        # asked for) and without one (a detached process).
        cases = [
            # key, whether it is passed
            ("7.14.0-${http_proxy}", True),
            ("7.14.$build", True),
            ("7.14.0 50%n %h", True),
            ("7.14.0\\tb\\x41\\", True),
            (b"7.14.0\xff", False),
            ("7." + "0" * 200000, False),
        ]
        for key, passed in cases:
            for under_manager in (True, False):
                with self.subTest(key=key[:40], under_manager=under_manager):
                    shutil.rmtree(self.home)
                    os.makedirs(self.home)
                    self.start_notification_service("body actions")
                    manager, systemd = self.user_manager() if under_manager else (None, None)
                    try:
                        env = self.environment(
                            DISPLAY=":7", http_proxy="http://user:secret@proxy:3128",
                            no_proxy="127.0.0.1")
                        self.check(catalog("7.12.0"), env=env)
                        script, recorded = self.argument_recorder()
                        process = self.check(catalog(key, "7.12.0"), answer_limit_ms=60000,
                                             open_window=[script, "--flag"], wait=False, env=env)
                        self.wait_for_notify(process)
                        self.mock.EmitSignal("org.freedesktop.Notifications", "ActionInvoked",
                                             "us", [dbus.UInt32(1), "default"])
                        out, err = process.communicate(timeout=30)
                        self.assertEqual((process.returncode, err), (0, ""))
                        self.assertTrue(out.startswith("Announced "), out)
                        self.assertEqual(self.closed(), [1])
                        if under_manager:
                            [(_, _, properties, _)] = [
                                args for _, method, args in systemd.GetCalls()
                                if method == "StartTransientUnit"]
                            [(_, argv, _)] = dict(
                                (str(k), v) for k, v in properties)["ExecStartEx"]
                            arguments = [bytes(str(a), "utf-8") for a in argv[1:]]
                        else:
                            arguments = self.recorded_arguments(recorded)
                    finally:
                        if manager:
                            manager.terminate()
                            manager.wait()
                    key_bytes = key if isinstance(key, bytes) else key.encode()
                    if passed:
                        self.assertEqual(arguments[:3], [b"--flag", b"--build", key_bytes])
                        self.assertEqual(arguments[3], b"--catalog-seen")
                    else:
                        self.assertEqual(arguments, [b"--flag"])

    def test_a_critical_build_is_told_until_its_notification_is_answered(self):
        # How the person answers the critical build's notification, the check's status (the one
        # that asks to be run again while it is unanswered), and whether the next check tells
        # of it again.
        cases = [
            ("withdrawn unanswered", None, TRY_AGAIN, True),
            ("expired", ("NotificationClosed", "uu", [dbus.UInt32(1), dbus.UInt32(1)]),
             TRY_AGAIN, True),
            ("clicked", ("ActionInvoked", "us", [dbus.UInt32(1), "default"]), 0, False),
            ("dismissed", ("NotificationClosed", "uu", [dbus.UInt32(1), dbus.UInt32(2)]), 0,
             False),
        ]
        critical = "Important update: Orvalia 7.13.2"
        for name, answer, status, again in cases:
            with self.subTest(name):
                shutil.rmtree(self.home)
                os.makedirs(self.home)
                self.start_notification_service("body actions")
                self.check(catalog("7.12.0"))
                script, opened = self.window_opener()
                body = catalog("7.13.2", "7.12.0", extra={"7.13.2": CRITICAL})
                process = self.check(body, answer_limit_ms=60000 if answer else 500,
                                     open_window=[script], wait=False)
                self.wait_for_notify(process)
                if answer:
                    self.mock.EmitSignal("org.freedesktop.Notifications", *answer)
                out, err = process.communicate(timeout=30)
                self.assertEqual((process.returncode, out, err),
                                 (status, "Announced Orvalia 7.13.2.\n", ""))
                if name == "clicked":
                    self.opened_with(opened)
                self.assertEqual(self.summaries(), [critical])
                run = self.check()
                self.assertEqual(run.stdout, "Announced Orvalia 7.13.2.\n" if again
                                 else "Nothing new.\n")
                self.assertEqual(self.summaries(), [critical] if again else [])

    def test_in_a_sandbox_the_portal_shows_it_and_its_activation_opens_the_window(self):
        portal = self.spawn_server("org.freedesktop.portal.Desktop",
                                   "/org/freedesktop/portal/desktop",
                                   "org.freedesktop.portal.Notification", stdout=subprocess.DEVNULL)
        try:
            mock = dbus.Interface(
                self.get_dbus().get_object("org.freedesktop.portal.Desktop",
                                           "/org/freedesktop/portal/desktop"),
                dbusmock.MOCK_IFACE)
            for method, signature in (("AddNotification", "sa{sv}"), ("RemoveNotification", "s")):
                mock.AddMethod("org.freedesktop.portal.Notification", method, signature, "", "")
            self.check(catalog("7.12.0"), portal=True)
            script, opened = self.window_opener()
            process = self.check(catalog("7.13.0", "7.12.0"), answer_limit_ms=60000,
                                 open_window=[script], wait=False, portal=True)
            calls = self.wait_for_call(process, "AddNotification", mock)
            self.assertEqual(len(calls), 1)
            identifier, content = calls[0][2]
            self.assertEqual({str(k): str(v) for k, v in content.items()},
                             {"title": "Orvalia 7.13.0 is available",
                              "body": "Faster start.\nDownload Size: 48 MB",
                              "default-action": "default"})
            mock.EmitSignal("org.freedesktop.portal.Notification", "ActionInvoked", "ssav",
                            [identifier, "default", dbus.Array([], signature="v")])
            out, err = process.communicate(timeout=30)
            self.assertEqual((process.returncode, out, err),
                             (0, "Announced Orvalia 7.13.0.\n", ""))
            _, window_env = self.opened_with(opened)
            self.assertNotIn("XDG_ACTIVATION_TOKEN", window_env)
            self.assertEqual([str(args[0]) for _, method, args in mock.GetCalls()
                              if method == "RemoveNotification"], [str(identifier)])
            # A critical build goes out with the portal's urgent priority.
            mock.ClearCalls()
            self.check(catalog("7.13.1", "7.13.0", extra={"7.13.1": CRITICAL}), portal=True)
            added = [args[1] for _, method, args in mock.GetCalls()
                     if method == "AddNotification"]
            self.assertEqual([(str(c["title"]), str(c["priority"])) for c in added],
                             [("Important update: Orvalia 7.13.1", "urgent")])
        finally:
            portal.terminate()
            portal.wait()

    def test_a_closed_notification_ends_the_wait_and_opens_nothing(self):
        self.start_notification_service("body actions")
        self.check(catalog("7.12.0"))
        opened = os.path.join(self.home, "opened")
        process = self.check(catalog("7.13.0", "7.12.0"), answer_limit_ms=60000,
                             open_window=["/usr/bin/touch", opened], wait=False)
        self.wait_for_notify(process)
        # Another notification's answer is not this one's.
        self.mock.EmitSignal("org.freedesktop.Notifications", "ActionInvoked", "us",
                             [dbus.UInt32(77), "default"])
        self.mock.EmitSignal("org.freedesktop.Notifications", "NotificationClosed", "uu",
                             [dbus.UInt32(1), dbus.UInt32(2)])
        out, err = process.communicate(timeout=30)
        self.assertEqual((process.returncode, out, err), (0, "Announced Orvalia 7.13.0.\n", ""))
        self.assertFalse(os.path.exists(opened))
        # The service closed it already: nothing to take back.
        self.assertEqual(self.closed(), [])

    def test_a_check_that_gives_up_waiting_takes_its_notification_back(self):
        self.start_notification_service("body actions")
        self.check(catalog("7.12.0"))
        started = time.monotonic()
        run = self.check(catalog("7.13.0", "7.12.0"), answer_limit_ms=500)
        self.assertEqual(run.returncode, 0)
        self.assertLess(time.monotonic() - started, 30)
        self.assertEqual(self.closed(), [1])
        self.assertEqual(self.summaries(), ["Orvalia 7.13.0 is available"])

    def test_a_service_that_cannot_tell_of_clicks_is_not_waited_for(self):
        # Without "actions" a click reaches nobody, however long the check would wait; the
        # notification stays for the person to read.
        self.start_notification_service("body body-markup")
        self.check(catalog("7.12.0"))
        try:
            run = self.check(catalog("7.13.0", "7.12.0"), answer_limit_ms=600000)
        except subprocess.TimeoutExpired:
            self.fail("never happened within 60 s: the check ended without waiting for an answer")
        self.assertEqual((run.returncode, run.stdout), (0, "Announced Orvalia 7.13.0.\n"))
        self.assertEqual(self.closed(), [])
        self.assertEqual(self.summaries(), ["Orvalia 7.13.0 is available"])


class MeteredTest(CheckTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.start_system_bus()

    def test_a_metered_connection_or_an_unreachable_host_waits_without_a_request(self):
        manager, _ = self.spawn_server_template("networkmanager", {}, stdout=subprocess.DEVNULL,
                                                system_bus=True)
        try:
            # NM_METERED_YES on the manager object, whose properties GIO reads.
            nm = self.get_dbus(system_bus=True).get_object("org.freedesktop.NetworkManager",
                                                           "/org/freedesktop/NetworkManager")
            dbus.Interface(nm, dbusmock.MOCK_IFACE).AddProperty(
                "org.freedesktop.NetworkManager", "Metered", dbus.UInt32(1))
            self.start_notification_service()
            requests = self.server.requests
            run = self.check(catalog("7.12.0"),
                             env=self.environment(GIO_USE_NETWORK_MONITOR="networkmanager"))
            self.assertEqual((run.returncode, run.stderr), (0, ""))
            self.assertEqual(run.stdout,
                             "The connection is metered: the check waits for its next run.\n")
            self.assertEqual(self.server.requests, requests)
        finally:
            manager.terminate()
            manager.wait()
        run = subprocess.run([CHECK_APP, "https://catalog.orvalia.invalid" + CATALOG_PATH,
                              self.pki["ca.pem"], "0"], env=self.environment(),
                             capture_output=True, text=True, timeout=60)
        self.assertEqual((run.returncode, run.stderr), (TRY_AGAIN, ""))
        self.assertEqual(run.stdout, "The catalog server cannot be reached: the check waits for "
                                     "its next run.\n")


if __name__ == "__main__":
    CHECK_APP = os.path.abspath(sys.argv.pop(1))
    TRY_AGAIN = int(sys.argv.pop(1))
    unittest.main(verbosity=2)
