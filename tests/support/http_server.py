#!/usr/bin/env python3
"""A scripted HTTP/1.0 server on 127.0.0.1 for the tests.

Start:  http_server.py [--port-file FILE] [--idle-exit SECONDS] [--tls-host HOST --tls-cert PEM --tls-key PEM]
  Listens on a free port of 127.0.0.1 and writes that port (decimal, one line) to FILE (written
  whole, then renamed into place), or to stdout when no FILE is given. It ends on GET /_control/quit,
  when its parent process ends, or after SECONDS without a request (default 600).

Every answer closes its connection (HTTP/1.0). Paths under /_control/ steer the server:

  POST /_control/script   body: JSON {"path": "/a/b", "replies": [REPLY, ...]}
      Sets the answers for one path (the query is not part of it). Each request to the path
      takes the next reply; the last one is repeated. Answers with the SHA-256 of each reply's
      body, one lower-case hex line per reply.
  GET  /_control/requests
      Every request received so far, except control requests, one per line, fields split by
      TAB: method, path, query (without "?"), User-Agent, the Date header sent ("-" for none).
  POST /_control/reset    forgets the scripts and the recorded requests.
  GET  /_control/quit     ends the server.

A path without a script gets 404 with an empty body.

With --tls-host the server is also a proxy for that one HTTPS site: CONNECT HOST:443 is answered
200, then the connection turns into TLS with the given certificate and one request is served from
the scripts as above. CONNECT to any other place gets 403 (and is recorded with method CONNECT);
nothing is ever forwarded, so a client that uses this server as its proxy reaches nothing else.

REPLY is a JSON object; every key is optional:
  "status": int, default 200
  "headers": {"Name": "value", ...}, extra headers
  "body": text (UTF-8), or "body_b64": Base64 bytes, or "body_size": n bytes of "fill"
          (a one-character text, default "x")
  "content_length": absent or "auto" = the body's real length; null = no Content-Length
          header; an int = announce that value whatever is sent
  "send_bytes": int, send only this many bytes of the body, then close the connection
  "date_shift": seconds added to this machine's clock for the Date header (default 0)
  "date": false, send no Date header
  "delay_ms": int, wait this long before sending the body
"""

import argparse
import base64
import email.utils
import hashlib
import json
import os
import socketserver
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

lock = threading.Lock()
scripts = {}  # path -> [replies, next index]
records = []
last_activity = time.monotonic()


def body_of(reply):
    if "body_b64" in reply:
        return base64.b64decode(reply["body_b64"])
    if "body_size" in reply:
        fill = reply.get("fill", "x").encode("utf-8")[:1] or b"x"
        return fill * int(reply["body_size"])
    return reply.get("body", "").encode("utf-8")


def clean(text):
    return (text or "").replace("\t", " ").replace("\r", " ").replace("\n", " ")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "OlvarinTestServer"
    sys_version = ""

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self.handle_request()

    def do_POST(self):
        self.handle_request()

    def do_HEAD(self):
        self.handle_request()

    def do_CONNECT(self):
        site = self.server.tls_site
        if not site or self.path.lower() != site[0] + ":443":
            with lock:
                records.append("\t".join(["CONNECT", clean(self.path), "", clean(self.headers.get("User-Agent")), "-"]))
            self.send_response_only(403)
            self.send_header("Content-Length", "0")
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            return
        self.send_response_only(200, "Connection established")
        self.end_headers()
        self.close_connection = True
        try:
            secure = site[1].wrap_socket(self.connection, server_side=True)
        except (OSError, ssl.SSLError):
            return
        self.connection = secure
        self.rfile = secure.makefile("rb", self.rbufsize)
        self.wfile = socketserver._SocketWriter(secure)
        try:
            self.handle_one_request()
        finally:
            self.close_connection = True
            try:
                secure.close()
            except OSError:
                pass

    def handle_request(self):
        global last_activity
        last_activity = time.monotonic()
        parts = urlsplit(self.path)
        if parts.path.startswith("/_control/"):
            self.control(parts.path)
            return
        with lock:
            entry = scripts.get(parts.path)
            if entry:
                replies, index = entry
                reply = replies[min(index, len(replies) - 1)]
                entry[1] = index + 1
            else:
                reply = {"status": 404}
        date = None
        if reply.get("date", True) is not False:
            date = email.utils.formatdate(time.time() + float(reply.get("date_shift", 0)), usegmt=True)
        with lock:
            records.append("\t".join([self.command, clean(parts.path), clean(parts.query),
                                      clean(self.headers.get("User-Agent")), date or "-"]))
        self.answer(reply, date)

    def answer(self, reply, date):
        body = body_of(reply)
        status = int(reply.get("status", 200))
        self.send_response_only(status)
        self.send_header("Server", self.server_version)
        if date:
            self.send_header("Date", date)
        length = reply.get("content_length", "auto")
        if length == "auto":
            self.send_header("Content-Length", str(len(body)))
        elif length is not None:
            self.send_header("Content-Length", str(length))
        for name, value in reply.get("headers", {}).items():
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()
        if self.command == "HEAD":
            return
        if "delay_ms" in reply:
            time.sleep(int(reply["delay_ms"]) / 1000.0)
        if "send_bytes" in reply:
            body = body[:int(reply["send_bytes"])]
        try:
            self.wfile.write(body)
            self.wfile.flush()
        except OSError:
            pass
        self.close_connection = True

    def control(self, path):
        length = int(self.headers.get("Content-Length") or 0)
        data = self.rfile.read(length) if length > 0 else b""
        text = ""
        status = 200
        if path == "/_control/script":
            request = json.loads(data.decode("utf-8"))
            replies = request["replies"] or [{"status": 404}]
            with lock:
                scripts[request["path"]] = [replies, 0]
            text = "".join(hashlib.sha256(body_of(r)).hexdigest() + "\n" for r in replies)
        elif path == "/_control/requests":
            with lock:
                text = "".join(line + "\n" for line in records)
        elif path == "/_control/reset":
            with lock:
                scripts.clear()
                records.clear()
        elif path == "/_control/quit":
            threading.Thread(target=self.server.shutdown, daemon=True).start()
        else:
            status = 404
        payload = text.encode("utf-8")
        self.send_response_only(status)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(payload)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(payload)


def watch(server, idle_exit):
    parent = os.getppid()
    while True:
        time.sleep(0.5)
        if os.getppid() != parent or time.monotonic() - last_activity > idle_exit:
            server.shutdown()
            return


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file")
    parser.add_argument("--idle-exit", type=float, default=600)
    parser.add_argument("--tls-host")
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.tls_site = None
    if args.tls_host:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        server.tls_site = (args.tls_host.lower(), context)
    server.daemon_threads = True
    port = server.server_address[1]
    if args.port_file:
        partial = args.port_file + ".part"
        with open(partial, "w") as f:
            f.write("%d\n" % port)
        os.replace(partial, args.port_file)
    else:
        print(port, flush=True)
    threading.Thread(target=watch, args=(server, args.idle_exit), daemon=True).start()
    server.serve_forever(poll_interval=0.2)
    server.server_close()


if __name__ == "__main__":
    sys.exit(main())
