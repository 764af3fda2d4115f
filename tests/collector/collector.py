#!/usr/bin/env python3
"""Loopback ingestion server for the upload tests and the demo.

It takes uploads the way the real endpoint does and checks them on its own terms: every body
is gunzipped when marked so, the "X-Ov-" signature is verified with this file's own HMAC code
over the exact decompressed bytes, the JSON is parsed and the shape of an events body checked.
Every request is recorded. Tests steer the answers through a control API on the same port:

  POST /__control   {"path": "/events" | "*", "responses": [answer, ...], "default": answer,
                     "body_limit": bytes | null}
                    answer = {"status": 200, "headers": {...}, "body": "...",
                              "delay": seconds, "drop": true, "trickle": seconds}
                    "trickle" sends the body a byte at a time, that many seconds apart.
                    scripted answers are used once each, in order, then the default.
                    a body larger than "body_limit" (as received, before gunzipping) is
                    answered 413, as a server with a request size limit does, and uses up
                    no scripted answer; null lifts the limit.
  POST /__config    {"signing_key": "KEY:PUBLIC_ID"}   (null to stop checking)
  POST /__reset     forget recorded requests, scripts, defaults and body limits
  GET  /__received  the recorded requests as a JSON array
  GET  /__health    "ok"

Usage: collector.py [--port N] [--cert FILE --key FILE] [--signing-key KEY:ID] [--watch-stdin]
It listens on 127.0.0.1 only and prints the port it listens on as the first line of stdout.
"""

import argparse
import gzip
import hashlib
import hmac
import json
import socket
import ssl
import sys
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

EVENTS_GROUP_KEYS = {"header", "events", "attributes"}
HEADER_REQUIRED = ("session_id", "language_code", "country_code")
SIGNATURE_HEADERS = ("X-Ov-Signature-Version", "X-Ov-Signature", "X-Ov-Timestamp",
                     "X-Ov-Application", "X-Ov-Platform")


class State:
    def __init__(self, signing_key=None):
        self.lock = threading.Lock()
        self.signing_key = None
        self.set_signing_key(signing_key)
        self.reset()

    def reset(self):
        self.received = []
        self.scripts = {}
        self.defaults = {}
        self.body_limits = {}

    def set_signing_key(self, compound):
        if compound is None:
            self.signing_key = None
            return
        parts = [p for p in compound.split(":") if p]
        self.signing_key = (parts[0], parts[1]) if len(parts) == 2 else None

    def next_answer(self, path, size):
        with self.lock:
            limit = self.body_limits.get(path, self.body_limits.get("*"))
            if limit is not None and size > limit:
                return {"status": 413, "body": '{"error":"request body too large"}'}
            for key in (path, "*"):
                script = self.scripts.get(key)
                if script:
                    return script.pop(0)
            return self.defaults.get(path) or self.defaults.get("*") or {"status": 200}


def hmac_hex(key: bytes, message: bytes) -> str:
    return hmac.new(key, message, hashlib.sha256).hexdigest()


def check_signature(state, headers, body: bytes):
    present = [h for h in SIGNATURE_HEADERS if headers.get(h) is not None]
    if not present:
        return "missing"
    if len(present) != len(SIGNATURE_HEADERS):
        return "incomplete"
    key = state.signing_key
    if key is None:
        return "unchecked"
    base_key, public_id = key
    if headers.get("X-Ov-Signature-Version") != public_id:
        return "wrong-key-id"
    timestamp = headers.get("X-Ov-Timestamp")
    if not timestamp.isdigit():
        return "bad-timestamp"
    derived = hmac_hex(base_key.encode("utf-8"), timestamp.encode("ascii"))
    expected = hmac_hex(derived.encode("ascii"), body)
    return "valid" if hmac.compare_digest(expected, headers.get("X-Ov-Signature")) else "invalid"


def check_events_shape(value):
    """Errors found in an events body; an empty list means the shape is right."""
    errors = []
    if not isinstance(value, list):
        return ["body is not a JSON array"]
    for i, group in enumerate(value):
        if not isinstance(group, dict):
            errors.append(f"group {i} is not an object")
            continue
        if set(group.keys()) != EVENTS_GROUP_KEYS:
            errors.append(f"group {i} has keys {sorted(group.keys())}")
            continue
        header = group["header"]
        if not isinstance(header, dict):
            errors.append(f"group {i} header is not an object")
        else:
            for key in HEADER_REQUIRED:
                if not isinstance(header.get(key), str):
                    errors.append(f"group {i} header lacks string {key}")
        for key in ("events", "attributes"):
            if not isinstance(group[key], list):
                errors.append(f"group {i} {key} is not an array")
        if isinstance(group["events"], list):
            for j, event in enumerate(group["events"]):
                if not isinstance(event, dict):
                    errors.append(f"group {i} event {j} is not an object")
                    continue
                if not isinstance(event.get("event_type"), str):
                    errors.append(f"group {i} event {j} lacks event_type")
                if not isinstance(event.get("timestamp"), int) or isinstance(event.get("timestamp"), bool):
                    errors.append(f"group {i} event {j} lacks an integer timestamp")
                if not isinstance(event.get("is_background"), bool):
                    errors.append(f"group {i} event {j} lacks is_background")
                data = event.get("data")
                if not isinstance(data, dict) or not isinstance(data.get("metadata"), dict):
                    errors.append(f"group {i} event {j} data lacks metadata")
    return errors


def count_items(value):
    if not isinstance(value, list):
        return 0
    total = 0
    for group in value:
        if isinstance(group, dict) and set(group.keys()) == EVENTS_GROUP_KEYS:
            for key in ("events", "attributes"):
                if isinstance(group[key], list):
                    total += len(group[key])
    return total


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # The status line, headers and body go out in separate writes: without this each answer
    # waits for the client's delayed acknowledgement (about 40 ms on loopback).
    disable_nagle_algorithm = True
    server_version = "collector"

    def log_message(self, fmt, *args):  # keep test output quiet
        pass

    @property
    def state(self):
        return self.server.state

    def reply(self, status, body=b"", headers=None, content_type="application/json", trickle=0.0):
        self.send_response(status)
        names = {k.lower() for k in (headers or {})}
        for name, value in (headers or {}).items():
            self.send_header(name, str(value))
        if "content-type" not in names:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command == "HEAD":
            return
        if trickle <= 0:
            self.wfile.write(body)
            return
        for i in range(len(body)):
            self.wfile.write(body[i:i + 1])
            self.wfile.flush()
            time.sleep(trickle)

    def read_body(self):
        length = self.headers.get("Content-Length")
        if length is None:
            return b""
        try:
            return self.rfile.read(int(length))
        except ValueError:
            return b""

    def control(self, raw):
        path = self.path.split("?")[0]
        if path == "/__health":
            return self.reply(200, b"ok", content_type="text/plain")
        if path == "/__received":
            with self.state.lock:
                body = json.dumps(self.state.received).encode()
            return self.reply(200, body)
        try:
            payload = json.loads(raw or b"{}")
        except ValueError:
            return self.reply(400, b'{"error":"bad json"}')
        if path == "/__reset":
            with self.state.lock:
                self.state.reset()
            return self.reply(200, b"{}")
        if path == "/__config":
            with self.state.lock:
                self.state.set_signing_key(payload.get("signing_key"))
            return self.reply(200, b"{}")
        if path == "/__control":
            target = payload.get("path", "*")
            with self.state.lock:
                if "responses" in payload:
                    self.state.scripts[target] = list(payload["responses"])
                if "default" in payload:
                    self.state.defaults[target] = payload["default"]
                if "body_limit" in payload:
                    if payload["body_limit"] is None:
                        self.state.body_limits.pop(target, None)
                    else:
                        self.state.body_limits[target] = int(payload["body_limit"])
            return self.reply(200, b"{}")
        return self.reply(404, b'{"error":"unknown control path"}')

    def handle_any(self):
        raw = self.read_body()
        if self.path.startswith("/__"):
            return self.control(raw)
        self.ingest(raw)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = handle_any

    def ingest(self, raw):
        headers = {name: value for name, value in self.headers.items()}
        record = {
            "method": self.command,
            "path": self.path,
            "headers": headers,
            "time": time.time(),
            "raw_size": len(raw),
        }
        encoding = (self.headers.get("Content-Encoding") or "").lower()
        body = raw
        record["gzip"] = encoding == "gzip"
        if encoding == "gzip":
            try:
                body = gzip.decompress(raw) if raw else b""
                record["gzip_ok"] = True
            except (OSError, EOFError, zlib.error):
                record["gzip_ok"] = False
                body = b""
        record["body_size"] = len(body)
        record["body_text"] = body.decode("utf-8", errors="replace")
        with self.state.lock:
            record["signature"] = check_signature(self.state, headers, body)
        try:
            value = json.loads(body) if body else None
            record["json_ok"] = body != b""
        except ValueError:
            value = None
            record["json_ok"] = False
        record["json"] = value
        record["shape_errors"] = check_events_shape(value) if record["json_ok"] else ["no JSON body"]
        record["shape_ok"] = not record["shape_errors"]
        record["items"] = count_items(value)

        answer = self.state.next_answer(self.path.split("?")[0], len(raw))
        record["answered"] = answer
        with self.state.lock:
            self.state.received.append(record)
        delay = float(answer.get("delay", 0))
        if delay > 0:
            time.sleep(delay)
        if answer.get("drop"):
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        body_out = answer.get("body", "{}")
        self.reply(int(answer.get("status", 200)), body_out.encode("utf-8"), answer.get("headers"),
                   trickle=float(answer.get("trickle", 0)))


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--signing-key")
    parser.add_argument("--watch-stdin", action="store_true", help="exit when stdin closes (the parent went away)")
    args = parser.parse_args()

    server = Server(("127.0.0.1", args.port), Handler)
    server.state = State(args.signing_key)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)

    if args.watch_stdin:
        def watch():
            sys.stdin.read()
            threading.Thread(target=server.shutdown, daemon=True).start()
        threading.Thread(target=watch, daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
    server.server_close()


if __name__ == "__main__":
    main()
