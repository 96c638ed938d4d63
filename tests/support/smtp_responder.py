"""A mail server for the tests: takes every message on a free loopback port and writes
what an independent reader (Python's email package) makes of it to DIR/N.json.

Prints "PORT <n>" once listening; stops when its standard input closes.
With --user/--password it asks for a login and refuses any other."""

import argparse
import base64
import email
import email.policy
import json
import logging
import os
import socket
import sys
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Saver:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or envelope.content
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        body = msg.get_body(preferencelist=("plain",))
        files = []
        for part in msg.iter_attachments():
            files.append({"name": part.get_filename(),
                          "data": base64.b64encode(part.get_payload(decode=True)).decode()})
        self.count += 1
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "from": str(msg.get("From", "")),
            "to": str(msg.get("To", "")),
            "cc": str(msg.get("Cc", "")),
            "bcc": str(msg.get("Bcc", "")),
            "subject": str(msg.get("Subject", "")),
            "raw": raw.decode("ascii", "replace"),
            "body": body.get_content() if body is not None else "",
            "attachments": files,
            "login": session.auth_data.decode() if isinstance(session.auth_data, bytes) else "",
        }
        tmp = os.path.join(self.folder, f".{self.count}.json")
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(record, f, ensure_ascii=False)
        os.rename(tmp, os.path.join(self.folder, f"{self.count}.json"))
        return "250 Message accepted"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--user")
    ap.add_argument("--password")
    args = ap.parse_args()

    # Plain-text AUTH on loopback is what the tests want; aiosmtpd's warnings about it are noise.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.ERROR)

    params = {}
    if args.user is not None:
        def check(server, session, envelope, mechanism, auth_data):
            ok = (auth_data.login.decode() == args.user
                  and auth_data.password.decode() == args.password)
            return AuthResult(success=ok, handled=False, auth_data=auth_data.login if ok else None)
        params = {"authenticator": check, "auth_required": True, "auth_require_tls": False}

    port = free_port()
    controller = Controller(Saver(args.dir), hostname="127.0.0.1", port=port, **params)
    controller.start()
    print(f"PORT {port}", flush=True)
    try:
        sys.stdin.read()
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
