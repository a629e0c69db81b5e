#!/usr/bin/python3
"""A local stand-in of the Vantor service, so the app runs and is tested end to
end on one machine. HTTPS on loopback with a certificate from a test CA made at
first start, state in SQLite, crypto from the `cryptography` package (a second
implementation of the vault's algorithms, independent of the app's).

  devservice.py seed  --state DIR            build the demo world, print its passwords
  devservice.py serve --state DIR [options]  answer the app's requests

Everything it makes (CA key, database) lives in the state folder; nothing
here protects anything real.
"""

import argparse
import json
import ssl
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from controls import Controls  # noqa: E402
from seed import seed  # noqa: E402
from service import Failure, Service  # noqa: E402
from testca import ensure_tls  # noqa: E402


class Handler(Controls, BaseHTTPRequestHandler):
    server_version = "VantorDevService/1"
    protocol_version = "HTTP/1.1"
    # Headers and body go out in separate writes; without this each answer
    # waits for the client's delayed acknowledgement (about 40 ms).
    disable_nagle_algorithm = True
    service: Service = None  # set by serve()

    def log_message(self, fmt, *args):  # keep test output quiet
        pass

    def send_body(self, status: int, body: bytes, content_type: str):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_json(self, status: int, value):
        self.send_body(status, json.dumps(value).encode("utf-8"), "application/json")

    def read_body(self) -> bytes:
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def dispatch(self, method: str):
        body = self.read_body() if method == "POST" else b""
        if self.scripted() or self.site(method, body):
            return
        try:
            result = self.service.handle(method, self.path, self.headers, body)
        except Failure as f:
            self.send_json(f.status, {"code": f.code} if f.code else {})
            return
        if result is None:
            self.send_body(404, b"404 page not found\n", "text/plain; charset=utf-8")
            return
        self.send_json(200, result)

    def do_GET(self):
        self.dispatch("GET")

    def do_POST(self):
        self.dispatch("POST")


def serve(args):
    state = Path(args.state)
    state.mkdir(parents=True, exist_ok=True)
    ca_pem, cert_pem, key_pem = ensure_tls(state)
    service = Service(state, args)
    Handler.service = service
    httpd = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    httpd.daemon_threads = True
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert_pem, key_pem)
    httpd.socket = tls.wrap_socket(httpd.socket, server_side=True)
    port = httpd.server_address[1]
    service.origin = f"https://127.0.0.1:{port}"
    ready = {"origin": service.origin, "ca_file": str(ca_pem)}
    if args.ready_file:
        tmp = Path(args.ready_file + ".tmp")
        tmp.write_text(json.dumps(ready))
        tmp.rename(args.ready_file)
    print(json.dumps(ready), flush=True)
    try:
        httpd.serve_forever()
    except KeyboardInterrupt:
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("seed", help="build the demo world and print its vault passwords")
    p.add_argument("--state", required=True)
    p = sub.add_parser("serve", help="serve HTTPS on loopback")
    p.add_argument("--state", required=True)
    p.add_argument("--port", type=int, default=0, help="0 picks a free port")
    p.add_argument("--ready-file", help="where to write the origin and CA file once listening")
    p.add_argument("--auto-confirm", metavar="EMAIL", help="confirm every pairing as this user")
    p.add_argument("--poll-interval", type=int, default=5)
    p.add_argument("--device-ttl", type=int, default=600)
    p.add_argument("--scripted-failures", action="store_true",
                   help="answer GET /accounts/fail-*/code with scripted failures")
    p.add_argument("--slow-seconds", type=float, default=25.0)
    args = parser.parse_args()
    if args.command == "seed":
        seed(args)
    else:
        serve(args)


if __name__ == "__main__":
    main()
