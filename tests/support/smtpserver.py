#!/usr/bin/python3
"""A loopback SMTPS server for the tests (Debian's python3-aiosmtpd and python3-trustme).

    smtpserver.py DIR [--user U --password P] [--untrusted] [--name HOST]

Makes a test certificate authority, writes its certificate to DIR/ca.pem, serves TLS from the
first byte on 127.0.0.1 with a certificate for "localhost" and "127.0.0.1" (with --name, for that
host alone; with --untrusted, from a second authority that DIR/ca.pem does not name), and prints
"READY <port>" once it listens.
Each message accepted is written as DIR/message-<n>.eml; the log-ins accepted go to DIR/logins.
It serves until its standard input closes.
"""
import argparse
import asyncio
import os
import socket
import ssl
import sys

import trustme
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Keep:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        path = os.path.join(self.folder, "message-%d.eml" % self.count)
        with open(path + ".part", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        os.replace(path + ".part", path)
        return "250 Message accepted"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--user", default="sender@example.com")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--untrusted", action="store_true")
    parser.add_argument("--name")
    args = parser.parse_args()

    ca = trustme.CA()
    ca.cert_pem.write_to_path(os.path.join(args.folder, "ca.pem"))
    issuer = trustme.CA() if args.untrusted else ca
    cert = issuer.issue_cert(*([args.name] if args.name else ["localhost", "127.0.0.1"]))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    cert.configure_cert(context)

    logins = os.path.join(args.folder, "logins")

    def authenticate(server, session, envelope, mechanism, data):
        ok = (isinstance(data, LoginPassword) and data.login.decode() == args.user
              and data.password.decode() == args.password)
        if ok:
            with open(logins, "a") as f:
                f.write(data.login.decode() + "\n")
        return AuthResult(success=ok, handled=False)

    with socket.socket() as probe:  # a free port, as the controller needs one named
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    controller = Controller(Keep(args.folder), hostname="127.0.0.1", port=port,
                            ssl_context=context, authenticator=authenticate,
                            auth_required=True, auth_require_tls=False)
    controller.start()
    print("READY %d" % port, flush=True)
    sys.stdin.read()
    controller.stop()


if __name__ == "__main__":
    main()
