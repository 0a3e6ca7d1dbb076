#!/usr/bin/env python3
# SPDX-FileCopyrightText: The Orvalia Helper authors
# SPDX-License-Identifier: MIT
"""Drives the real app under Xvfb and measures what only the running app can show.

  make-pki --dir D   a throwaway certificate authority and a loopback server certificate
  run ...            start-up, sheet opening, memory at Ready, idle CPU and the background
                     check's cost; writes JSON
"""

import argparse
import hashlib
import http.server
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

CATALOG_PATH = "/orvalia/vs.plist"


def make_pki(directory):
    """ca.pem, server.pem and server.key in `directory`, made once and then kept."""
    os.makedirs(directory, exist_ok=True)
    ca_key = os.path.join(directory, "ca.key")
    ca_pem = os.path.join(directory, "ca.pem")
    key = os.path.join(directory, "server.key")
    csr = os.path.join(directory, "server.csr")
    pem = os.path.join(directory, "server.pem")
    ext = os.path.join(directory, "server.ext")
    if all(os.path.exists(p) for p in (ca_pem, key, pem)):
        return

    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca_pem,
            "-days", "3650", "-subj", "/CN=Orvalia benchmark authority",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
            "-subj", "/CN=127.0.0.1")
    with open(ext, "w", encoding="ascii") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                "basicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
            "-out", pem, "-days", "3650", "-extfile", ext)


class CatalogServer:
    """HTTPS on loopback, serving whichever catalog the current run needs, with an ETag and a
    304 for a client that holds it. `port` 0 takes a free one."""

    def __init__(self, port, pki_dir):
        self.body = b""
        self.requests = 0
        self.not_modified = 0
        self.http_bytes = 0  # request and response as HTTP (inside TLS): headers and bodies
        server = self

        class Counting:
            def __init__(self, stream):
                self.stream = stream

            def write(self, data):
                server.http_bytes += len(data)
                return self.stream.write(data)

            def readline(self, *args):
                line = self.stream.readline(*args)
                server.http_bytes += len(line)
                return line

            def __getattr__(self, name):
                return getattr(self.stream, name)

        class Handler(http.server.BaseHTTPRequestHandler):
            def setup(self):
                super().setup()
                self.rfile, self.wfile = Counting(self.rfile), Counting(self.wfile)

            def do_GET(self):
                server.requests += 1
                if self.path != CATALOG_PATH:
                    self.send_error(404)
                    return
                body = server.body
                etag = '"' + hashlib.sha256(body).hexdigest()[:16] + '"'
                if self.headers.get("If-None-Match") == etag:
                    server.not_modified += 1
                    self.send_response(304)
                    self.send_header("ETag", etag)
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Type", "application/x-plist")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("ETag", etag)
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.port = self.httpd.server_address[1]
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(pki_dir, "server.pem"),
                                os.path.join(pki_dir, "server.key"))
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class CountingRelay:
    """A TCP relay on `port` to a server on `upstream`, counting the bytes that cross it (TLS's
    included): what a client of `port` moves over the network."""

    def __init__(self, port, upstream):
        self.bytes = 0
        self.open_pumps = 0
        self.lock = threading.Lock()
        self.listener = socket.create_server(("127.0.0.1", port))
        self.upstream = upstream
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(("127.0.0.1", self.upstream))
            with self.lock:
                self.open_pumps += 2
            for source, sink in ((client, server), (server, client)):
                threading.Thread(target=self.pump, args=(source, sink), daemon=True).start()

    def pump(self, source, sink):
        try:
            while data := source.recv(65536):
                with self.lock:
                    self.bytes += len(data)
                sink.sendall(data)
        except OSError:
            pass
        finally:
            for end in (source, sink):
                try:
                    end.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            with self.lock:
                self.open_pumps -= 1

    def settled(self, deadline_seconds=10):
        """Waits until every connection has closed both ways."""
        give_up = time.monotonic() + deadline_seconds
        while time.monotonic() < give_up:
            with self.lock:
                if self.open_pumps == 0:
                    return True
            time.sleep(0.01)
        return False

    def close(self):
        self.listener.close()


class SessionBus:
    """A D-Bus session bus of the harness's own: the app holds its application ID there, as it
    would in a desktop session, without meeting the user's own app."""

    def __init__(self):
        self.process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            self.process.kill()
            raise RuntimeError("dbus-daemon did not start")

    def close(self):
        self.process.terminate()
        self.process.wait()


class VirtualDisplay:
    """An Xvfb of its own, so that nothing else draws while the app is measured."""

    def __init__(self, size="1280x1024"):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size}x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def cpu_seconds(self):
        with open(f"/proc/{self.process.pid}/stat", encoding="ascii") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        return (int(fields[11]) + int(fields[12])) / ticks

    def close(self):
        self.process.terminate()
        self.process.wait()


class Harness:
    def __init__(self, build, port, runtime_dir):
        self.build = build
        self.app = os.path.join(build, "bench", "orvalia_helper_probed")
        self.baseline = os.path.join(build, "bench", "orvalia_minimal_window")
        self.check_program = os.path.join(build, "src", "app", "orvalia-helper")
        self.peak_launcher = os.path.join(build, "bench", "orvalia_peak_launcher")
        self.runtime_dir = runtime_dir
        self.port = port
        self.pki_dir = os.path.join(build, "pki")
        self.background_bench = os.path.join(build, "bench", "orvalia_background_bench")
        self.catalogs = os.path.join(build, "bench", "catalogs")
        self.display = VirtualDisplay()
        # At scale factor 2 the window is twice as wide and high in pixels: a larger screen.
        self.large_display = VirtualDisplay("2560x2048")
        self.server = CatalogServer(port, os.path.join(build, "pki"))
        self.bus = SessionBus()
        self.env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "QT_QUICK_BACKEND", "QSG_RENDER_LOOP", "QT_SCALE_FACTOR",
                     "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR"):
            self.env.pop(name, None)
        self.env.update({
            "DISPLAY": self.display.display,
            "QT_QPA_PLATFORM": "xcb",
            "QT_SCALE_FACTOR": "1",
            "QT_ENABLE_HIGHDPI_SCALING": "0",
            "LIBGL_ALWAYS_SOFTWARE": "1",
            "XDG_RUNTIME_DIR": runtime_dir,
            "DBUS_SESSION_BUS_ADDRESS": self.bus.address,
        })
        # Settings, the kept catalog and caches of the runs' own: nothing of the user's is read or
        # written, and every run after the first warm-up finds the same kept catalog and caches.
        for name, folder in (("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache"),
                             ("XDG_STATE_HOME", "state"), ("XDG_DATA_HOME", "data")):
            path = os.path.join(runtime_dir, folder)
            os.makedirs(path, exist_ok=True)
            self.env[name] = path

    def close(self):
        if self.server:
            self.server.close()
        self.bus.close()
        self.display.close()
        self.large_display.close()

    def environment(self, scale):
        env = dict(self.env)
        if scale != 1:
            env["QT_SCALE_FACTOR"] = str(scale)
            env["DISPLAY"] = self.large_display.display
        return env

    def catalog(self, size, shape=""):
        """The generated XML catalog of `size` builds; shape "brief" for one-line changelogs."""
        name = f"catalog-{shape}-{size}.xml" if shape else f"catalog-{size}.xml"
        with open(os.path.join(self.catalogs, name), "rb") as f:
            return f.read()

    def run(self, program, catalog=b"", sheet=False, idle_seconds=0, scale=1):
        """Starts `program`, waits for its probe to finish and returns what it reported."""
        self.server.body = catalog
        env = self.environment(scale)
        env["ORVALIA_PROBE_SHEET"] = "1" if sheet else "0"
        env["ORVALIA_PROBE_IDLE_SECONDS"] = str(idle_seconds)
        started = time.monotonic_ns()
        completed = subprocess.run([program], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=30 + idle_seconds,
                                   check=False)
        result = {}
        for line in completed.stdout.decode(errors="replace").splitlines():
            words = line.split()
            if len(words) < 2 or words[0] != "probe":
                continue
            if words[1] == "first_frame":
                result["first_frame"] = (int(words[2]) - started) / 1e9
            elif words[1] == "ready_state":
                result["ready_state"] = (int(words[2]) - started) / 1e9
            elif words[1] == "ready":
                result["startup"] = (int(words[2]) - started) / 1e9
                if len(words) > 3:
                    result["startup_cpu"] = float(words[3])
            elif words[1] == "memory":
                result["rss"] = int(words[2])
                result["heap"] = int(words[3])
            elif words[1] == "sheet":
                result["sheet"] = (int(words[3]) - int(words[2])) / 1e9
            elif words[1] == "idle":
                result["idle_cpu"] = float(words[2])
                result["idle_wall"] = float(words[3])
                result["idle_frames"] = int(words[4])
            elif words[1] == "renderer":
                result["renderer"] = line.split(None, 2)[2]
            elif words[1] == "error":
                raise RuntimeError(f"{program}: {line}")
        if "startup" not in result:
            raise RuntimeError(f"{os.path.basename(program)} never showed its ready frame "
                               f"(exit {completed.returncode}): "
                               f"{completed.stderr.decode(errors='replace')[-2000:]}")
        return result

    def background(self, args, scale, timeout):
        """Runs the background benchmark; returns its report lines, split into words."""
        completed = subprocess.run([self.background_bench, *args], env=self.environment(scale),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   timeout=timeout, check=False)
        lines = [line.split() for line in completed.stdout.decode(errors="replace").splitlines()
                 if line.startswith("background ")]
        errors = [" ".join(words) for words in lines if words[1] == "error"]
        if completed.returncode != 0 or errors:
            raise RuntimeError(f"orvalia_background_bench {' '.join(args)} failed "
                               f"(exit {completed.returncode}): {'; '.join(errors)} "
                               f"{completed.stderr.decode(errors='replace')[-2000:]}")
        return lines


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    if len(ordered) % 2:
        return ordered[middle]
    return (ordered[middle - 1] + ordered[middle]) / 2


def measure_rest(harness, repetitions, idle_seconds, screenshots):
    """The app at rest on the Ready screen at scale factors 1 and 2, and its background beside
    the way it was drawn before: the same moments side by side, and each alone animating."""
    small = harness.catalog(10)
    results = {}
    for scale in (1, 2):
        cores, xvfb, frames, renderer = [], [], [], None
        for _ in range(repetitions):
            display = harness.large_display if scale != 1 else harness.display
            xvfb_before = display.cpu_seconds()
            run = harness.run(harness.app, small, idle_seconds=idle_seconds, scale=scale)
            xvfb.append((display.cpu_seconds() - xvfb_before) / run["idle_wall"])
            cores.append(run["idle_cpu"] / run["idle_wall"])
            frames.append(run["idle_frames"] / run["idle_wall"])
            renderer = run.get("renderer", renderer)
        results[f"rest_scale{scale}"] = {
            "cores": median(cores), "runs": cores, "frames_per_second": median(frames),
            "xvfb_cores": median(xvfb), "renderer": renderer}

        differences = []
        for words in harness.background(["compare", screenshots], scale, 60):
            if words[1] == "moment":
                differences.append({"moment": float(words[2]), "mean": float(words[4]),
                                    "largest": int(words[6]), "size": words[8]})
        results[f"background_difference_scale{scale}"] = differences

        alone = {"app": [], "reference": []}
        for _ in range(repetitions):
            for variant in alone:
                for words in harness.background(["idle", variant, str(idle_seconds // 2)],
                                                scale, 30 + idle_seconds):
                    if words[1] == "idle":
                        alone[variant].append(float(words[3]) / float(words[4]))
        results[f"background_alone_scale{scale}"] = {
            variant: {"cores": median(runs), "runs": runs} for variant, runs in alone.items()}
    results["background_screenshots"] = screenshots
    return results


def measure_startup(harness, repetitions):
    """Starts the app and the baseline in turn, three times `repetitions` each: the medians are
    compared, which a single quick or slow start on a busy machine does not move."""
    small = harness.catalog(10)
    app_runs, baseline_runs = [], []
    for _ in range(3 * repetitions):
        app_runs.append(harness.run(harness.app, small))
        baseline_runs.append(harness.run(harness.baseline))

    def phase(runs, name):
        return [run[name] for run in runs if name in run]
    return {
        "startup_seconds": median(phase(app_runs, "startup")),
        "baseline_startup_seconds": median(phase(baseline_runs, "startup")),
        "startup_least_seconds": min(phase(app_runs, "startup")),
        "baseline_startup_least_seconds": min(phase(baseline_runs, "startup")),
        "startup_first_frame_seconds": median(phase(app_runs, "first_frame")),
        "startup_ready_state_seconds": median(phase(app_runs, "ready_state")),
        "startup_cpu_seconds": median(phase(app_runs, "startup_cpu")),
        "baseline_startup_cpu_seconds": median(phase(baseline_runs, "startup_cpu")),
        "startup_runs": phase(app_runs, "startup"),
        "baseline_startup_runs": phase(baseline_runs, "startup"),
    }


def measure_sheet_and_memory(harness, repetitions, sizes):
    small, large = harness.catalog(10), harness.catalog(10000)
    # The same builds in a smaller document: the tree weighs about the same, the document less.
    brief = harness.catalog(10000, "brief")
    sheets = {}
    memory = {}
    heap = {}
    brief_memory = []
    for _ in range(repetitions):
        for size, body in ((10, small), (10000, large)):
            run = harness.run(harness.app, body, sheet=True)
            sheets.setdefault(size, []).append(run["sheet"])
            memory.setdefault(size, []).append(run["rss"])
            heap.setdefault(size, []).append(run["heap"])
        brief_memory.append(harness.run(harness.app, brief)["rss"])
    for size in sizes:
        if size in (10, 10000):
            continue
        run = harness.run(harness.app, harness.catalog(size), sheet=True)
        sheets.setdefault(size, []).append(run["sheet"])
        memory.setdefault(size, []).append(run["rss"])
        heap.setdefault(size, []).append(run["heap"])

    least_memory = {size: min(values) for size, values in memory.items()}
    least_heap = {size: min(values) for size, values in heap.items()}
    return {
        "sheet_seconds_10": min(sheets[10]),
        "sheet_seconds_10000": min(sheets[10000]),
        "sheet_seconds_by_size": {str(size): min(values) for size, values in sheets.items()},
        "memory_growth_bytes": least_memory[10000] - least_memory[10],
        "document_bytes_10000": len(large),
        "memory_growth_bytes_brief": min(brief_memory) - least_memory[10],
        "document_bytes_10000_brief": len(brief),
        "document_bytes_by_size": {str(size): len(harness.catalog(size)) for size in sizes},
        "rss_by_size": {str(size): value for size, value in least_memory.items()},
        "memory_growth_by_size": {str(size): value - least_memory[10]
                                  for size, value in least_memory.items() if size != 10},
        "heap_growth_by_size": {str(size): value - least_heap[10]
                                for size, value in least_heap.items() if size != 10},
    }


def measure_check(harness, repetitions):
    """orvalia-helper --check, as the daily timer runs it, when the catalog has not changed: its
    CPU time and peak resident memory (its own, through orvalia_peak_launcher) and the bytes it
    moves. The
    harness's server makes way for a relay on the app's port that counts them."""
    harness.server.close()
    harness.server = None
    upstream = CatalogServer(0, harness.pki_dir)
    relay = CountingRelay(harness.port, upstream.port)
    upstream.body = harness.catalog(10)
    env = {k: v for k, v in harness.environment(1).items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}

    report = os.path.join(harness.runtime_dir, "check-usage")

    def check():
        before = (upstream.requests, upstream.not_modified, upstream.http_bytes, relay.bytes)
        # Through the small launcher: a child forked from this harness would report the
        # harness's own peak memory as its ru_maxrss.
        process = subprocess.run([harness.peak_launcher, report, harness.check_program,
                                  "--check"], env=env, capture_output=True, timeout=120)
        with open(report, encoding="ascii") as f:
            cpu, peak_rss, _ = f.read().split()
        if process.returncode != 0:
            raise RuntimeError(f"orvalia-helper --check failed (exit {process.returncode}): "
                               f"{process.stdout.decode(errors='replace')} "
                               f"{process.stderr.decode(errors='replace')}")
        if not relay.settled():
            raise RuntimeError("a connection of the check stayed open after it ended")
        return {"cpu": float(cpu), "peak_rss": int(peak_rss),
                "requests": upstream.requests - before[0],
                "not_modified": upstream.not_modified - before[1],
                "http_bytes": upstream.http_bytes - before[2],
                "wire_bytes": relay.bytes - before[3]}

    try:
        check()  # keeps this catalog and records the builds known: nothing is news afterwards
        runs = [check() for _ in range(3 * repetitions)]
    finally:
        relay.close()
        upstream.close()
    if any(run["requests"] != 1 or run["not_modified"] != 1 for run in runs):
        raise RuntimeError(f"a check did not cost exactly one 304: {runs}")
    return {
        "check_cpu_seconds": median([run["cpu"] for run in runs]),
        "check_peak_rss_bytes": median([run["peak_rss"] for run in runs]),
        "check_http_bytes": median([run["http_bytes"] for run in runs]),
        "check_wire_bytes": median([run["wire_bytes"] for run in runs]),
        "check_runs": runs,
    }


def measure(harness, args, sizes, screenshots):
    # Warm the file cache and the shader cache, so that no run pays for the first one.
    harness.run(harness.baseline)
    harness.run(harness.app, harness.catalog(10), sheet=True)
    parts = args.parts.split(",")
    results = {}
    if "startup" in parts:
        results.update(measure_startup(harness, args.repetitions))
    if "sheet" in parts:
        results.update(measure_sheet_and_memory(harness, args.repetitions, sizes))
    if "rest" in parts:
        results.update(measure_rest(harness, min(args.repetitions, 3), args.idle_seconds,
                                    screenshots))
    # Last: it takes the app's port from the window's server.
    if "check" in parts:
        results.update(measure_check(harness, args.repetitions))
    return results


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    pki = commands.add_parser("make-pki")
    pki.add_argument("--dir", required=True)
    run = commands.add_parser("run")
    run.add_argument("--build", required=True, help="build directory with the bench targets")
    run.add_argument("--port", type=int, required=True, help="the port compiled into the app")
    run.add_argument("--output", required=True, help="JSON file to write")
    run.add_argument("--repetitions", type=int, default=5)
    run.add_argument("--idle-seconds", type=int, default=20)
    run.add_argument("--sizes", default="10,100,1000,10000,100000",
                     help="catalog sizes for the growth figures")
    run.add_argument("--parts", default="startup,sheet,rest,check",
                     help="what to measure: startup, sheet (the sheet and memory), rest, check "
                          "(orvalia-helper --check getting a 304)")
    run.add_argument("--screenshots", help="folder for the background's frame pairs "
                     "(default: beside the output)")
    args = parser.parse_args(argv)

    if args.command == "make-pki":
        make_pki(args.dir)
        return 0

    sizes = [int(size) for size in args.sizes.split(",")]
    with tempfile.TemporaryDirectory() as runtime_dir:
        os.chmod(runtime_dir, 0o700)
        try:
            harness = Harness(args.build, args.port, runtime_dir)
        except (OSError, RuntimeError) as error:
            results = {"error": f"the harness could not start: {error}"}
        else:
            try:
                screenshots = args.screenshots or os.path.join(
                    os.path.dirname(os.path.abspath(args.output)), "background")
                results = measure(harness, args, sizes, screenshots)
            except (OSError, RuntimeError, subprocess.TimeoutExpired) as error:
                results = {"error": str(error)}
            finally:
                harness.close()
    with open(args.output, "w", encoding="utf-8") as f:
        json.dump(results, f, indent=2)
    if "error" in results:
        print(results["error"], file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
