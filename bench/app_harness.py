#!/usr/bin/env python3
"""Drives the real app under Xvfb and measures what only the running app can show.

  make-pki --dir D   a throwaway certificate authority and a loopback server certificate
  run ...            start-up, sheet opening, memory at Ready and idle CPU; writes JSON
"""

import argparse
import os
import subprocess
import sys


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


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    pki = commands.add_parser("make-pki")
    pki.add_argument("--dir", required=True)
    args = parser.parse_args(argv)

    if args.command == "make-pki":
        make_pki(args.dir)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
