"""What the stand-in answers besides the service protocol: the site's device
confirmation page, the test controls under /dev/ (confirm, revoke, flags, key
checks) and, with --scripted-failures, the failure answers of the client's
tests. Mixed into the HTTP handler of devservice.py."""

import html
import json
import socket
import time
import urllib.parse

from service import Failure


class Controls:
    """Needs the handler's service, path, send_body, send_json and connection."""

    def scripted(self) -> bool:
        """Failure answers for the client's tests: GET .../accounts/fail-*/code."""
        if not self.service.scripted_failures or "/accounts/fail-" not in self.path:
            return False
        kind = self.path.split("/accounts/", 1)[1].split("/", 1)[0]
        if kind == "fail-html404":
            self.send_body(404, b"<html><body><h1>Not Found</h1></body></html>", "text/html")
        elif kind == "fail-proof403":
            self.send_json(403, {"code": "PROOF_INVALID", "message": "proof does not verify"})
        elif kind == "fail-empty200":
            self.send_body(200, b"", "application/json")
        elif kind == "fail-huge":
            pad = b"x" * (9 << 20)
            self.send_body(200, b'{"code":"123456","pad":"' + pad + b'"}', "application/json")
        elif kind == "fail-slow":
            time.sleep(self.service.slow_seconds)
            self.send_json(200, {"code": "123456", "next_code": "654321", "seconds_remaining": 9})
        elif kind == "fail-cut":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b'{"code":"12')
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
        else:
            return False
        return True

    def site(self, method: str, body: bytes) -> bool:
        """The confirmation page at the verification URL, and test controls."""
        svc = self.service
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/device" and method == "GET":
            code = urllib.parse.parse_qs(url.query).get("user_code", [""])[0]
            with svc.lock:
                users = svc.q("SELECT email, name FROM users ORDER BY email")
            options = "".join(f'<option value="{html.escape(u["email"])}">{html.escape(u["name"])} '
                              f'({html.escape(u["email"])})</option>' for u in users)
            page = (f"<!doctype html><meta charset=utf-8><title>Confirmar dispositivo</title>"
                    f"<h1>Confirmar dispositivo</h1><form method=post action=/device>"
                    f'<input name=user_code value="{html.escape(code)}">'
                    f"<select name=email>{options}</select><button>Confirmar</button></form>")
            self.send_body(200, page.encode("utf-8"), "text/html; charset=utf-8")
            return True
        if url.path == "/device" and method == "POST":
            form = urllib.parse.parse_qs(body.decode("utf-8", "replace"))
            try:
                with svc.lock:
                    svc.confirm(form.get("user_code", [""])[0].strip().upper(), form.get("email", [""])[0])
            except Failure:
                self.send_body(404, "Código não encontrado ou expirado.".encode("utf-8"),
                               "text/plain; charset=utf-8")
                return True
            self.send_body(200, "Dispositivo confirmado. Pode voltar ao app.".encode("utf-8"),
                           "text/plain; charset=utf-8")
            return True
        if url.path.startswith("/dev/") and method == "POST":
            try:
                req = json.loads(body or b"{}")
                with svc.lock:
                    if url.path == "/dev/confirm":
                        svc.confirm(req["user_code"], req["email"])
                    elif url.path == "/dev/revoke":
                        svc.db.execute("UPDATE tokens SET revoked = 1 WHERE user_id = "
                                       "(SELECT id FROM users WHERE email = ?)", (req["email"],))
                    elif url.path == "/dev/shared-key-matches":
                        result = svc.shared_key_matches(req)
                        self.send_json(200, {"match": result})
                        return True
                    elif url.path == "/dev/flags":
                        for flag in ("legacy_login", "approval_required"):
                            if flag in req:
                                svc.db.execute(f"UPDATE accounts SET {flag} = ? WHERE id = ?",
                                               (1 if req[flag] else 0, req["account_id"]))
                    else:
                        return False
            except Exception:  # a malformed control request: say so, keep serving
                self.send_json(400, {"code": "INVALID_INPUT"})
                return True
            self.send_json(200, {})
            return True
        return False
