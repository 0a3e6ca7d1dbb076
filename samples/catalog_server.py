#!/usr/bin/env python3
# SPDX-FileCopyrightText: The Orvalia Helper authors
# SPDX-License-Identifier: MIT
"""Serves the sample catalog over HTTPS on loopback, as the catalog server would.

Usage: catalog_server.py PORT CERT_FILE KEY_FILE CATALOG_FILE
Answers GET /orvalia/vs.plist with the catalog and anything else with 404. Logs each request on
standard error.
"""
import http.server
import ssl
import sys

CATALOG_PATH = "/orvalia/vs.plist"


def main():
    port, cert_file, key_file, catalog_file = sys.argv[1:5]
    with open(catalog_file, "rb") as catalog:
        body = catalog.read()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            if self.path == CATALOG_PATH:
                self.send_response(200)
                self.send_header("Content-Type", "application/x-plist")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            else:
                self.send_error(404)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", int(port)), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_file, key_file)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"serving {catalog_file} at https://localhost:{port}{CATALOG_PATH}", file=sys.stderr, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
