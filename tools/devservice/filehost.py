#!/usr/bin/python3
"""A small HTTPS file host beside the stand-in service, for the release
manifest and the executables of the self-update. It uses the stand-in's test
CA (made at first start in the state folder) and listens on loopback only.

  filehost.py --root DIR --state DIR [--port N] [--ready-file FILE]

GET /<path> answers the file DIR/<path>. Query parameters script what a
real host may do to a client:
  status=N    answer status N with a short text body
  stall=S     wait S seconds before answering
  cut=N       announce the whole length, send N bytes, then drop the connection
  nolength=1  send the body without a length, ending it by closing
  pace=S      wait S seconds after each 64 KiB piece of the body (a slow line)
GET /zeros/N answers N zero bytes without a file.
Each request is appended to DIR-of-state/requests.jsonl (path and
Cache-Control), so tests can check what the client asked for.
"""

import argparse
import json
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from testca import ensure_tls  # noqa: E402

CHUNK = 1 << 16


class Handler(BaseHTTPRequestHandler):
    server_version = "VantorFileHost/1"
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    root: Path = None
    log: Path = None
    log_lock = threading.Lock()

    def log_message(self, fmt, *args):  # keep test output quiet
        pass

    def record(self, path: str):
        line = json.dumps({"path": path, "cache_control": self.headers.get("Cache-Control")})
        with self.log_lock, open(self.log, "a") as f:
            f.write(line + "\n")

    def send_text(self, status: int, text: str):
        body = text.encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def body_source(self, path: str):
        """(length, iterator of pieces) for a path, or None."""
        if path.startswith("/zeros/"):
            try:
                n = int(path[len("/zeros/"):])
            except ValueError:
                return None
            def zeros():
                left = n
                block = bytes(CHUNK)
                while left > 0:
                    piece = block[:min(left, CHUNK)]
                    left -= len(piece)
                    yield piece
            return n, zeros()
        target = (self.root / path.lstrip("/")).resolve()
        if self.root not in target.parents or not target.is_file():
            return None
        def chunks():
            with open(target, "rb") as f:
                while piece := f.read(CHUNK):
                    yield piece
        return target.stat().st_size, chunks()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        self.record(url.path)
        if "stall" in query:
            time.sleep(float(query["stall"]))
        if "status" in query:
            self.send_text(int(query["status"]), "scripted answer\n")
            return
        source = self.body_source(url.path)
        if source is None:
            self.send_text(404, "not found\n")
            return
        length, pieces = source
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if "nolength" in query:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(length))
        self.end_headers()
        cut = int(query["cut"]) if "cut" in query else None
        pace = float(query.get("pace", 0))
        sent = 0
        for piece in pieces:
            if cut is not None and sent + len(piece) >= cut:
                self.wfile.write(piece[:cut - sent])
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            self.wfile.write(piece)
            sent += len(piece)
            if pace:
                self.wfile.flush()
                time.sleep(pace)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", required=True, help="the folder served")
    parser.add_argument("--state", required=True, help="the TLS material and the request log")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--ready-file", help="where to write the origin and CA file once listening")
    args = parser.parse_args()
    state = Path(args.state)
    state.mkdir(parents=True, exist_ok=True)
    ca_pem, cert_pem, key_pem = ensure_tls(state)
    Handler.root = Path(args.root).resolve()
    Handler.log = state / "requests.jsonl"
    httpd = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    httpd.daemon_threads = True
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert_pem, key_pem)
    httpd.socket = tls.wrap_socket(httpd.socket, server_side=True)
    ready = {"origin": f"https://127.0.0.1:{httpd.server_address[1]}", "ca_file": str(ca_pem)}
    if args.ready_file:
        tmp = Path(args.ready_file + ".tmp")
        tmp.write_text(json.dumps(ready))
        tmp.rename(args.ready_file)
    print(json.dumps(ready), flush=True)
    try:
        httpd.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
