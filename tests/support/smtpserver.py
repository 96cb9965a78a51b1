#!/usr/bin/python3
"""A loopback SMTPS server for the tests (Debian's python3-aiosmtpd and python3-cryptography).

    smtpserver.py DIR [--user U --password P] [--untrusted] [--name HOST]

Makes a test certificate authority, writes its certificate to DIR/ca.pem, serves TLS from the
first byte on 127.0.0.1 with a certificate for "localhost" and "127.0.0.1" (with --name, for that
host alone; with --untrusted, from a second authority that DIR/ca.pem does not name), and prints
"READY <port>" once it listens.
Each message accepted is written as DIR/message-<n>.eml; the log-ins accepted go to DIR/logins.
It serves until its standard input closes.
"""
import argparse
import datetime
import ipaddress
import os
import socket
import ssl
import sys

from aiosmtpd.controller import Controller
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID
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


# Elliptic-curve keys: made in a millisecond where RSA keys took most of the server's start.
def new_key():
    return ec.generate_private_key(ec.SECP256R1())


def pem(cert):
    return cert.public_bytes(serialization.Encoding.PEM)


def certificate(subject, key, issuer, issuer_key, ca, hosts=()):
    now = datetime.datetime.now(datetime.timezone.utc)
    builder = (x509.CertificateBuilder()
               .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, subject)]))
               .issuer_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, issuer)]))
               .public_key(key.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(now - datetime.timedelta(hours=1))
               .not_valid_after(now + datetime.timedelta(days=1))
               .add_extension(x509.BasicConstraints(ca=ca, path_length=None),
                              critical=True))
    if ca:
        builder = builder.add_extension(
            x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=False,
                          data_encipherment=False, key_agreement=False, key_cert_sign=True,
                          crl_sign=True, encipher_only=False, decipher_only=False), critical=True)
    else:
        names = []
        for host in hosts:
            try:
                names.append(x509.IPAddress(ipaddress.ip_address(host)))
            except ValueError:
                names.append(x509.DNSName(host))
        builder = (builder
                   .add_extension(x509.SubjectAlternativeName(names), critical=False)
                   .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]),
                                  critical=False))
    return builder.sign(issuer_key, hashes.SHA256())


class CA:
    """A test certificate authority."""

    def __init__(self, name):
        self.name = name
        self.key = new_key()
        self.cert = certificate(name, self.key, name, self.key, ca=True)

    def serve_tls(self, context, folder, hosts):
        """Loads a certificate of this authority for `hosts` into the server's `context`."""
        key = new_key()
        cert = certificate(hosts[0], key, self.name, self.key, ca=False, hosts=hosts)
        chain = os.path.join(folder, "server.pem")
        with open(chain, "wb") as f:
            f.write(key.private_bytes(serialization.Encoding.PEM,
                                      serialization.PrivateFormat.PKCS8,
                                      serialization.NoEncryption()))
            f.write(pem(cert) + pem(self.cert))
        context.load_cert_chain(chain)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--user", default="sender@example.com")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--untrusted", action="store_true")
    parser.add_argument("--name")
    args = parser.parse_args()

    ca = CA("Tarvo test authority")
    with open(os.path.join(args.folder, "ca.pem"), "wb") as f:
        f.write(pem(ca.cert))
    issuer = CA("Tarvo other authority") if args.untrusted else ca
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    issuer.serve_tls(context, args.folder,
                     [args.name] if args.name else ["localhost", "127.0.0.1"])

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
