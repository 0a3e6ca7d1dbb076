#!/usr/bin/env python3
# SPDX-FileCopyrightText: The Orvalia Helper authors
# SPDX-License-Identifier: MIT
"""Serves large and hostile catalog bodies to the harnessed app (orvalia_fault_app) over HTTPS on
loopback and prints, for each, the app's decision, its peak resident memory and the CPU time it
spent from the last byte sent to that decision. The figures in docs/reliability.md come from it.

    measure_bodies.py FAULT_APP [NAME ...]

Without names it runs every body. NAME@OLD loads the body OLD first and then refreshes to NAME,
so the old catalog is still held while the new one is parsed; OLD's first key is changed in
flight so that a refresh to the same builds still applies new keys."""

import http.server
import os
import plistlib
import queue
import ssl
import subprocess
import sys
import tempfile
import threading
import time

CAP = 128 * 1024 * 1024
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def xml_catalog(order_items, extra=b""):
    return (b'<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
            b"<key>order</key><array>" + order_items + b"</array>" + extra + b"</dict></plist>\n")


def builds(count):
    """A catalog of `count` builds with every key an entry has, as a publisher writes it."""
    keys = [f"{1 + i // 10000}.{i // 100 % 100}.{i % 100}" for i in range(count)]
    catalog = {"order": keys}
    for key in keys:
        catalog[key] = {
            "version": key,
            "changelog": f"- Changes of {key}\n- Fixed a crash when the library was empty",
            "downloadSize": "48 MB",
            "link": f"https://downloads.orvalia.invalid/orvalia/{key}/Orvalia.tipa",
            "helperver": "3",
            "helperfirmwarelink": "https://downloads.orvalia.invalid/helper/3/Helper.tipa",
        }
    return catalog


def builds_xml(count):
    return plistlib.dumps(builds(count), fmt=plistlib.FMT_XML, sort_keys=False)


def builds_binary(count):
    return plistlib.dumps(builds(count), fmt=plistlib.FMT_BINARY, sort_keys=False)


def short_keys_xml(count):
    """An "order" of `count` short keys: the most values the work after parsing copies."""
    return xml_catalog(b"".join(b"<string>%d.%d</string>" % (i // 1000, i % 1000)
                                for i in range(count)))


def smallest_elements_xml(count):
    """`count` empty elements beside a one-build "order": the most values per byte in XML."""
    return xml_catalog(b"<string>1.0</string>",
                       b"<key>x</key><dict><key>y</key><array>" + b"<true/>" * count +
                       b"</array></dict>")


def long_changelog_xml(total):
    """One build whose changelog fills `total` bytes, shown in the details panel at once."""
    return xml_catalog(b"<string>1.0</string>",
                       b"<key>1.0</key><dict><key>version</key><string>1.0</string>"
                       b"<key>changelog</key><string>" + b"- a line of changes\n" * (total // 20) +
                       b"</string></dict>")


def long_keys_xml(total):
    """An "order" of 1000-byte keys filling `total` bytes: the most text the app copies."""
    key = b"1.0." + b"x" * 996
    return xml_catalog(b"".join(b"<string>" + key[:-6] + b"%06d" % i + b"</string>"
                                for i in range(total // 1019)))


def binary(objects, root, ref_size, offset_size=4):
    out = bytearray(b"bplist00")
    offsets = []
    for obj in objects:
        offsets.append(len(out))
        out += obj
    table = len(out)
    for offset in offsets:
        out += offset.to_bytes(offset_size, "big")
    out += bytes(6) + bytes([offset_size, ref_size])
    out += len(objects).to_bytes(8, "big") + root.to_bytes(8, "big") + table.to_bytes(8, "big")
    return bytes(out)


def marker(kind, count):
    if count < 15:
        return bytes([kind | count])
    return bytes([kind | 15, 0x13]) + count.to_bytes(8, "big")


def ascii_string(text):
    return marker(0x50, len(text)) + text


def repeated_reference_binary(count):
    """A root whose "order" refers `count` times to one string, one byte per reference."""
    # 0 root dict, 1 "order", 2 the order array, 3 the key "1.0"
    objects = [marker(0xD0, 1) + bytes([1, 2]), ascii_string(b"order"),
               marker(0xA0, count) + bytes([3]) * count, ascii_string(b"1.0")]
    return binary(objects, 0, 1)


def shared_array_binary(total):
    """A stray array that refers again and again to one array of 4 096 strings: about `total`
    bytes that stand for about total / 2 * 4 096 values."""
    width = 4096
    refs = total // 2 - width
    # 0 root dict, 1 "order", 2 order ["1.0"], 3 "1.0", 4 "x", 5 outer array, 6 shared array
    objects = [marker(0xD0, 2) + (1).to_bytes(2, "big") + (4).to_bytes(2, "big") +
               (2).to_bytes(2, "big") + (5).to_bytes(2, "big"),
               ascii_string(b"order"), marker(0xA0, 1) + (3).to_bytes(2, "big"),
               ascii_string(b"1.0"), ascii_string(b"x"),
               marker(0xA0, refs) + (6).to_bytes(2, "big") * refs,
               marker(0xA0, width) + (3).to_bytes(2, "big") * width]
    return binary(objects, 0, 2)


def xml_values(body):
    """What the limit scan counts as the values of an XML body: every '<' that does not begin an
    end tag (the declaration and document type included)."""
    return body.count(b"<") - body.count(b"</")


def weighs(values, order_elements, size, order_bytes):
    """What the limit scan weighs a body at (kMaxPlistValues and its neighbours)."""
    return values + 2 * order_elements + (size + 2 * order_bytes) // 64


def xml_weight(body):
    """Values, "order" elements and weight of the XML bodies made here, whose only array inside
    the root dictionary is "order"."""
    start = body.index(b"<array>", body.index(b"<key>order</key>"))
    end = body.index(b"</array>", start)
    order = body.count(b"<", start, end) - body.count(b"</", start, end) - 1
    values = xml_values(body)
    return values, order, weighs(values, order, len(body), end - start)


BOUND = 3_000_000


def at_bound(make, over):
    """make(n) for the largest n (plus one when `over`) whose body weighs at most BOUND."""
    low, high = 1, 1
    while xml_weight(make(high))[2] <= BOUND:
        low, high = high, high * 2
    while high - low > 1:
        middle = (low + high) // 2
        if xml_weight(make(middle))[2] <= BOUND:
            low = middle
        else:
            high = middle
    return make(high if over else low)


def refs_at_bound(over):
    """The repeated-reference body with the most references that weighs at most BOUND."""
    count = (BOUND * 64 - 80) // (3 * 64 + 1 + 2 * 3)  # each reference: a byte and "1.0"
    while binary_weight(repeated_reference_binary(count + 1)) <= BOUND:
        count += 1
    while binary_weight(repeated_reference_binary(count)) > BOUND:
        count -= 1
    return repeated_reference_binary(count + 1 if over else count)


def binary_weight(body):
    count = int.from_bytes(body[19:27], "big")  # the count of repeated_reference_binary's "order"
    return weighs(3 + count, count, len(body), 3 * count)


BODIES = {
    "sample": lambda: open(os.path.join(os.path.dirname(__file__), "../../samples/vs.plist"),
                           "rb").read(),
    "builds-100k-xml": lambda: builds_xml(100_000),
    "builds-100k-binary": lambda: builds_binary(100_000),
    "short-keys-bound-xml": lambda: at_bound(short_keys_xml, False),
    "short-keys-over-xml": lambda: at_bound(short_keys_xml, True),
    "short-keys-7m-xml": lambda: short_keys_xml(7_000_000),
    "true-bound-xml": lambda: at_bound(smallest_elements_xml, False),
    "true-over-xml": lambda: at_bound(smallest_elements_xml, True),
    "true-cap-xml": lambda: smallest_elements_xml((CAP - 200) // 7),
    "long-keys-bound-xml": lambda: at_bound(lambda n: long_keys_xml(n * 1019), False),
    "long-keys-cap-xml": lambda: long_keys_xml(CAP - 200),
    "changelog-cap-xml": lambda: long_changelog_xml(CAP - 300),
    "refs-bound-binary": lambda: refs_at_bound(False),
    "refs-over-binary": lambda: refs_at_bound(True),
    "refs-5m-binary": lambda: repeated_reference_binary(5_000_000),
    "refs-cap-binary": lambda: repeated_reference_binary(CAP - 200),
    "shared-cap-binary": lambda: shared_array_binary(CAP - 200),
}

# What the other binary bodies stand for, counted once per reference, and their "order" elements.
BINARY_VALUES = {
    "builds-100k-binary": (3 + 15 * 100_000, 100_000),
    "shared-cap-binary": (6 + ((CAP - 200) // 2 - 4096) * 4097, 1),
}


class Server:
    """One HTTPS server that answers each GET with the next body in its queue."""

    def __init__(self, cert, key):
        self.bodies = queue.Queue()
        self.sent = queue.Queue()
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                body = owner.bodies.get()
                self.send_response(200)
                self.send_header("Content-Type", "application/x-plist")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                self.wfile.flush()
                owner.sent.put(time.monotonic())

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def peak_rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")


class App:
    def __init__(self, fault_app, url, ca):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        self.process = subprocess.Popen([fault_app, url, ca], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.events = queue.Queue()
        for stream, name in ((self.process.stdout, "out"), (self.process.stderr, "err")):
            threading.Thread(target=self.read, args=(stream, name), daemon=True).start()

    def read(self, stream, name):
        for line in stream:
            self.events.put((time.monotonic(), name, line.decode(errors="replace").rstrip("\n")))

    def send(self, command):
        self.process.stdin.write(command.encode() + b"\n")
        self.process.stdin.flush()

    def wait_for(self, wanted, patience):
        """The first line that `wanted` accepts, within `patience` seconds."""
        give_up = time.monotonic() + patience
        while True:
            left = give_up - time.monotonic()
            if left <= 0 or self.process.poll() is not None:
                raise RuntimeError(f"no decision within {patience} s "
                                   f"(exit status {self.process.poll()})")
            try:
                at, name, line = self.events.get(timeout=left)
            except queue.Empty:
                continue
            if wanted(name, line):
                return at, name, line

    def stop(self):
        if self.process.poll() is None:
            self.send("quit")
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def decided(name, line):
    return (name == "out" and line.startswith("Error ")) or (name == "err" and line == "selected")


def measure(fault_app, server, url, ca, body, before):
    """Loads `body`, or, with `before`, loads that first and then refreshes to `body`."""
    app = App(fault_app, url, ca)
    try:
        if before:
            server.bodies.put(before)
            server.sent.get(timeout=300)
            app.wait_for(decided, 300)
            app.send("sheet")
        server.bodies.put(body)
        if before:
            app.send("refresh")
        server.sent.get(timeout=300)
        cpu_at_last_byte = cpu_seconds(app.process.pid)
        at, stream, line = app.wait_for(decided, 300)
        cpu = cpu_seconds(app.process.pid) - cpu_at_last_byte
        if not before:
            app.send("sheet")
        time.sleep(1.0)  # let the sheet's model and its first frame settle before the peak
        peak = peak_rss_mib(app.process.pid)
        decision = line if stream == "out" else "loaded"
        return decision, peak, cpu
    finally:
        app.stop()


def main():
    fault_app = sys.argv[1]
    names = sys.argv[2:] or list(BODIES)
    with tempfile.TemporaryDirectory() as folder:
        cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", cert], check=True, capture_output=True)
        server = Server(cert, key)
        url = f"https://127.0.0.1:{server.port}/orvalia/vs.plist"
        print("| Body | Size | Values | Weighed | Decision | Peak resident "
              "| CPU, last byte to decision |")
        print("|---|---|---|---|---|---|---|")
        for name in names:
            wanted, _, old = name.partition("@")
            body = BODIES[wanted]()
            before = BODIES[old]().replace(b"<string>", b"<string>0", 1) if old else None
            if not body.startswith(b"bplist"):
                values, _, weight = xml_weight(body)
            elif wanted in BINARY_VALUES:
                values, order = BINARY_VALUES[wanted]
                weight = weighs(values, order, len(body), 0)  # texts of "order" left out
            else:
                values, weight = 3 + int.from_bytes(body[19:27], "big"), binary_weight(body)
            decision, peak, cpu = measure(fault_app, server, url, cert, body, before)
            print(f"| {name} | {len(body):,} | {values:,} | {weight:,} | {decision} "
                  f"| {peak:.0f} MiB | {cpu:.2f} s |", flush=True)


if __name__ == "__main__":
    main()
