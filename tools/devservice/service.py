"""The stand-in's answers to the app's service protocol: pairing, the vault,
one-time codes, credentials, teams, grants and key sharing, over the state
in SQLite. HTTP plumbing is devservice.py's; test controls are controls.py's."""

import hashlib
import hmac
import json
import secrets
import sqlite3
import struct
import threading
import time
import urllib.parse
from pathlib import Path

import vaultcrypto as vc

PREFIX = "/api/vantor/authenticator"
PROOF_WINDOW_SECONDS = 300
TOTP_PERIOD = 30

SCHEMA = """
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY, email TEXT UNIQUE NOT NULL, name TEXT NOT NULL,
  public_key TEXT, keys_json TEXT);
CREATE TABLE IF NOT EXISTS devices (
  device_code TEXT PRIMARY KEY, user_code TEXT UNIQUE NOT NULL, name TEXT NOT NULL,
  expires_at REAL NOT NULL, interval INTEGER NOT NULL, last_poll REAL,
  user_id TEXT, consumed INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS tokens (
  token TEXT PRIMARY KEY, user_id TEXT NOT NULL, device_name TEXT NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS accounts (
  id TEXT PRIMARY KEY, owner_id TEXT NOT NULL, label TEXT NOT NULL, server TEXT NOT NULL,
  characters_json TEXT NOT NULL, totp_secret BLOB,
  email_ct TEXT NOT NULL DEFAULT '', password_ct TEXT NOT NULL DEFAULT '',
  notes_ct TEXT NOT NULL DEFAULT '',
  legacy_login INTEGER NOT NULL DEFAULT 0, approval_required INTEGER NOT NULL DEFAULT 0,
  position INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS account_keys (
  account_id TEXT NOT NULL, user_id TEXT NOT NULL, wrapped_key TEXT NOT NULL,
  PRIMARY KEY (account_id, user_id));
CREATE TABLE IF NOT EXISTS teams (id TEXT PRIMARY KEY, name TEXT NOT NULL, owner_id TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS team_members (
  team_id TEXT NOT NULL, user_id TEXT NOT NULL, PRIMARY KEY (team_id, user_id));
CREATE TABLE IF NOT EXISTS grants (
  id TEXT PRIMARY KEY, account_id TEXT NOT NULL, user_id TEXT, team_id TEXT, level TEXT NOT NULL);
"""


def connect(state: Path) -> sqlite3.Connection:
    db = sqlite3.connect(state / "service.db", timeout=10, isolation_level=None,
                         check_same_thread=False)
    db.row_factory = sqlite3.Row
    db.execute("PRAGMA journal_mode=WAL")
    db.executescript(SCHEMA)
    return db


def new_id(prefix: str) -> str:
    return prefix + secrets.token_hex(6)


# --- one-time codes (RFC 6238, HMAC-SHA1, 6 digits) -----------------------

def totp(secret: bytes, at: float) -> str:
    counter = int(at // TOTP_PERIOD)
    digest = hmac.new(secret, struct.pack(">Q", counter), hashlib.sha1).digest()
    offset = digest[-1] & 0x0F
    value = struct.unpack(">I", digest[offset:offset + 4])[0] & 0x7FFFFFFF
    return f"{value % 1_000_000:06d}"


def code_record(secret: bytes, now: float) -> dict:
    return {
        "code": totp(secret, now),
        "next_code": totp(secret, now + TOTP_PERIOD),
        "seconds_remaining": TOTP_PERIOD - int(now) % TOTP_PERIOD,
    }


# --- the service ------------------------------------------------------------

class Failure(Exception):
    def __init__(self, status: int, code: str | None = None):
        super().__init__(f"{status} {code}")
        self.status, self.code = status, code


class Service:
    def __init__(self, state: Path, args):
        self.db = connect(state)
        self.lock = threading.Lock()  # one request at a time touches the database
        self.origin = ""
        self.auto_confirm = args.auto_confirm
        self.poll_interval = args.poll_interval
        self.device_ttl = args.device_ttl
        self.scripted_failures = args.scripted_failures
        self.slow_seconds = args.slow_seconds

    # -- helpers
    def q(self, sql, *params):
        return self.db.execute(sql, params).fetchall()

    def one(self, sql, *params):
        rows = self.q(sql, *params)
        return rows[0] if rows else None

    def user_by_token(self, headers) -> sqlite3.Row:
        auth = headers.get("Authorization", "")
        if not auth.startswith("Bearer "):
            raise Failure(401, "DEVICE_UNPAIRED")
        row = self.one("SELECT u.* FROM tokens t JOIN users u ON u.id = t.user_id "
                       "WHERE t.token = ? AND t.revoked = 0", auth[len("Bearer "):])
        if row is None:
            raise Failure(401, "DEVICE_UNPAIRED")
        return row

    def check_proof(self, user, signed_path: str, body: bytes, headers):
        proof = headers.get("X-Vault-Proof", "")
        if not user["public_key"] or "." not in proof:
            raise Failure(403, "PROOF_INVALID")
        t_text, _, sig_text = proof.partition(".")
        try:
            t = int(t_text)
            signature = vc.unb64(sig_text)
        except ValueError:
            raise Failure(403, "PROOF_INVALID")
        if abs(time.time() - t) > PROOF_WINDOW_SECONDS:
            raise Failure(403, "PROOF_INVALID")
        if not vc.verify_pss(user["public_key"], vc.proof_message(t, "POST", signed_path, body), signature):
            raise Failure(403, "PROOF_INVALID")

    @staticmethod
    def signed_path(kind: str, raw_path: str) -> str:
        """The one path form a proof must cover: grant actions name the account
        ID as it is, every other request the path exactly as sent (so with the
        ID escaped). Only that form verifies, so a client that signed the other
        one is caught. Bytes that are not UTF-8 survive as surrogates."""
        if kind == "grant":
            segment = raw_path[len(PREFIX):].strip("/").split("/")[1]
            account = urllib.parse.unquote(segment, errors="surrogateescape")
            return PREFIX + "/accounts/" + account + "/grants/actions"
        return raw_path

    def access_of(self, user_id: str, account) -> str | None:
        if account["owner_id"] == user_id:
            return "owner"
        row = self.one("SELECT level FROM grants WHERE account_id = ? AND user_id = ?",
                       account["id"], user_id)
        if row:
            return row["level"]
        row = self.one("SELECT g.level FROM grants g JOIN team_members m ON m.team_id = g.team_id "
                       "WHERE g.account_id = ? AND m.user_id = ?", account["id"], user_id)
        return row["level"] if row else None

    def readers(self, account) -> list[tuple[str, str]]:
        """(user id, level) of everyone given access, directly or by team."""
        out = {}
        for g in self.q("SELECT * FROM grants WHERE account_id = ?", account["id"]):
            if g["user_id"]:
                out[g["user_id"]] = g["level"]
            else:
                for m in self.q("SELECT user_id FROM team_members WHERE team_id = ?", g["team_id"]):
                    if m["user_id"] != account["owner_id"]:
                        out.setdefault(m["user_id"], g["level"])
        return list(out.items())

    def account_for(self, user, account_id: str, owner_only: bool = False):
        acc = self.one("SELECT * FROM accounts WHERE id = ?", account_id)
        if acc is None:
            raise Failure(404, "NOT_FOUND")
        access = self.access_of(user["id"], acc)
        if access is None:
            raise Failure(404, "NOT_FOUND")
        if owner_only and access != "owner":
            raise Failure(403, "FORBIDDEN")
        return acc, access

    # -- endpoints
    def devices_start(self, body):
        name = str(body.get("name") or "")
        device_code = secrets.token_urlsafe(24)
        user_code = "-".join(secrets.token_hex(2).upper() for _ in range(2))
        self.db.execute("INSERT INTO devices (device_code, user_code, name, expires_at, interval) "
                        "VALUES (?, ?, ?, ?, ?)", (device_code, user_code, name,
                                                   time.time() + self.device_ttl, self.poll_interval))
        if self.auto_confirm:
            self.confirm(user_code, self.auto_confirm)
        return {
            "device_code": device_code,
            "user_code": user_code,
            "verification_url": f"{self.origin}/device?user_code={user_code}",
            "expires_in": self.device_ttl,
            "interval": self.poll_interval,
        }

    def confirm(self, user_code: str, email: str):
        user = self.one("SELECT * FROM users WHERE email = ?", email)
        dev = self.one("SELECT * FROM devices WHERE user_code = ?", user_code)
        if user is None or dev is None or dev["expires_at"] < time.time():
            raise Failure(404, "NOT_FOUND")
        self.db.execute("UPDATE devices SET user_id = ? WHERE user_code = ?", (user["id"], user_code))

    def devices_poll(self, body):
        dev = self.one("SELECT * FROM devices WHERE device_code = ?", str(body.get("device_code") or ""))
        if dev is None or dev["consumed"]:
            raise Failure(400, "INVALID_INPUT")
        now = time.time()
        if dev["expires_at"] < now:
            raise Failure(400, "DEVICE_EXPIRED")
        # A little slack: polls land a few milliseconds early in practice.
        too_soon = dev["last_poll"] is not None and now - dev["last_poll"] < dev["interval"] - 0.25
        self.db.execute("UPDATE devices SET last_poll = ? WHERE device_code = ?", (now, dev["device_code"]))
        if too_soon:
            raise Failure(429, "RATE_LIMITED")
        if dev["user_id"] is None:
            raise Failure(400, "DEVICE_PENDING")
        token = "vt_" + secrets.token_urlsafe(32)
        self.db.execute("INSERT INTO tokens (token, user_id, device_name) VALUES (?, ?, ?)",
                        (token, dev["user_id"], dev["name"]))
        self.db.execute("UPDATE devices SET consumed = 1 WHERE device_code = ?", (dev["device_code"],))
        return {"token": token}

    def account_record(self, user, acc, access: str, now: float) -> dict:
        chars = json.loads(acc["characters_json"])
        key = self.one("SELECT wrapped_key FROM account_keys WHERE account_id = ? AND user_id = ?",
                       acc["id"], user["id"])
        owner = self.one("SELECT name FROM users WHERE id = ?", acc["owner_id"])
        grants = []
        if access == "owner":
            for g in self.q("SELECT * FROM grants WHERE account_id = ? ORDER BY id", acc["id"]):
                rec = {"id": g["id"], "level": g["level"], "user_id": "", "user_name": "",
                       "team_id": "", "team_name": ""}
                if g["user_id"]:
                    u = self.one("SELECT name FROM users WHERE id = ?", g["user_id"])
                    rec.update(user_id=g["user_id"], user_name=u["name"] if u else "")
                else:
                    t = self.one("SELECT name FROM teams WHERE id = ?", g["team_id"])
                    rec.update(team_id=g["team_id"], team_name=t["name"] if t else "")
                grants.append(rec)
        return {
            "id": acc["id"],
            "label": acc["label"],
            "server": acc["server"],
            "characters": [c["name"] for c in chars],
            "character_info": chars,
            "access": access,
            "owner_name": owner["name"] if owner else "",
            "has_secret": acc["totp_secret"] is not None,
            "has_email": acc["email_ct"] != "",
            "has_password": acc["password_ct"] != "",
            "legacy_login": bool(acc["legacy_login"]),
            "key_pending": key is None and access != "code",
            "code": code_record(acc["totp_secret"], now) if acc["totp_secret"] is not None else None,
            "grants": grants,
            "account_key": key["wrapped_key"] if key else "",
        }

    def vault(self, user):
        now = time.time()
        accounts, pending = [], []
        for acc in self.q("SELECT * FROM accounts ORDER BY position, id"):
            access = self.access_of(user["id"], acc)
            if access is None:
                continue
            accounts.append(self.account_record(user, acc, access, now))
            if access != "owner":
                continue
            for reader_id, level in self.readers(acc):
                if level == "code":
                    continue
                reader = self.one("SELECT * FROM users WHERE id = ?", reader_id)
                has = self.one("SELECT 1 FROM account_keys WHERE account_id = ? AND user_id = ?",
                               acc["id"], reader_id)
                if reader and reader["public_key"] and not has:
                    pending.append({"account_id": acc["id"], "user_id": reader_id,
                                    "public_key": reader["public_key"]})
        keys = json.loads(user["keys_json"]) if user["keys_json"] else None
        return {"accounts": accounts, "keys": keys, "pending_keys": pending}

    def code(self, user, account_id):
        acc, _ = self.account_for(user, account_id)
        if acc["totp_secret"] is None:
            raise Failure(404, "NO_SECRET")
        return code_record(acc["totp_secret"], time.time())

    def credentials(self, user, account_id):
        acc, access = self.account_for(user, account_id)
        if access == "code":
            raise Failure(403, "FORBIDDEN")
        if acc["legacy_login"]:
            raise Failure(409, "LEGACY_LOGIN")
        if acc["approval_required"] and access != "owner":
            raise Failure(403, "APPROVAL_REQUIRED")
        key = self.one("SELECT wrapped_key FROM account_keys WHERE account_id = ? AND user_id = ?",
                       acc["id"], user["id"])
        if key is None:
            raise Failure(409, "KEY_PENDING")
        return {"email_ct": acc["email_ct"], "password_ct": acc["password_ct"],
                "notes_ct": acc["notes_ct"], "account_key": key["wrapped_key"]}

    def teams(self, user):
        out = []
        rows = self.q("SELECT DISTINCT t.* FROM teams t LEFT JOIN team_members m ON m.team_id = t.id "
                      "WHERE t.owner_id = ? OR m.user_id = ? ORDER BY t.name", user["id"], user["id"])
        for t in rows:
            members = [{"user_id": m["id"], "name": m["name"]} for m in self.q(
                "SELECT u.id, u.name FROM team_members tm JOIN users u ON u.id = tm.user_id "
                "WHERE tm.team_id = ? ORDER BY u.name", t["id"])]
            out.append({"id": t["id"], "name": t["name"],
                        "my_role": "owner" if t["owner_id"] == user["id"] else "member",
                        "members": members})
        return out

    def grant_action(self, user, account_id, body):
        acc, _ = self.account_for(user, account_id, owner_only=True)
        action = body.get("action")
        if action == "revoke":
            g = self.one("SELECT * FROM grants WHERE id = ? AND account_id = ?",
                         str(body.get("grant_id") or ""), acc["id"])
            if g is None:
                raise Failure(404, "NOT_FOUND")
            before = {r for r, _ in self.readers(acc)}
            self.db.execute("DELETE FROM grants WHERE id = ?", (g["id"],))
            after = {r for r, _ in self.readers(acc)}
            for gone in before - after:  # readers who lost access lose the key too
                self.db.execute("DELETE FROM account_keys WHERE account_id = ? AND user_id = ?",
                                (acc["id"], gone))
            return {}
        if action != "set":
            raise Failure(400, "INVALID_INPUT")
        level = str(body.get("level") or "")
        if not level:
            raise Failure(400, "INVALID_INPUT")
        if body.get("team_id"):
            team = self.one("SELECT * FROM teams WHERE id = ?", str(body["team_id"]))
            if team is None or team["owner_id"] != user["id"]:
                raise Failure(400, "INVALID_INPUT")
            column, target = "team_id", team["id"]
        else:
            if body.get("user_email"):
                target_user = self.one("SELECT * FROM users WHERE lower(email) = lower(?)",
                                       str(body["user_email"]).strip())
            else:
                target_user = self.one("SELECT * FROM users WHERE id = ?", str(body.get("user_id") or ""))
            if target_user is None:
                raise Failure(404, "USER_NOT_FOUND")
            if target_user["id"] == user["id"]:
                raise Failure(400, "INVALID_INPUT")
            column, target = "user_id", target_user["id"]
        existing = self.one(f"SELECT id FROM grants WHERE account_id = ? AND {column} = ?",
                            acc["id"], target)
        if existing:
            self.db.execute("UPDATE grants SET level = ? WHERE id = ?", (level, existing["id"]))
        else:
            self.db.execute(f"INSERT INTO grants (id, account_id, {column}, level) VALUES (?, ?, ?, ?)",
                            (new_id("g_"), acc["id"], target, level))
        return {}

    def share_keys(self, user, body):
        if body.get("action") != "share_keys":
            raise Failure(400, "INVALID_INPUT")
        acc, _ = self.account_for(user, str(body.get("id") or ""), owner_only=True)
        readers = {r for r, level in self.readers(acc)}
        keys = body.get("keys") or []
        if not isinstance(keys, list):
            raise Failure(400, "INVALID_INPUT")
        for k in keys:
            reader, wrapped = str(k.get("user_id") or ""), str(k.get("wrapped_key") or "")
            if reader not in readers or not wrapped:
                raise Failure(400, "INVALID_INPUT")
            self.db.execute("INSERT OR REPLACE INTO account_keys (account_id, user_id, wrapped_key) "
                            "VALUES (?, ?, ?)", (acc["id"], reader, wrapped))
        return {}

    def shared_key_matches(self, req) -> bool:
        """Test check: opens the owner's and a reader's copies of an account
        key with their vault passwords and says whether they are the same."""
        acc = self.one("SELECT * FROM accounts WHERE id = ?", req["account_id"])
        copies = []
        for email, password in ((None, req["owner_password"]), (req["email"], req["password"])):
            u = (self.one("SELECT * FROM users WHERE id = ?", acc["owner_id"]) if email is None
                 else self.one("SELECT * FROM users WHERE email = ?", email))
            key = self.one("SELECT wrapped_key FROM account_keys WHERE account_id = ? AND user_id = ?",
                           acc["id"], u["id"])
            if key is None:
                return False
            private = vc.open_private_key(password, json.loads(u["keys_json"]))
            copies.append(vc.unwrap(private, key["wrapped_key"]))
        return copies[0] == copies[1]

    # -- routing
    def handle(self, method: str, raw_path: str, headers, body: bytes):
        """Returns (status, JSON value or None)."""
        path = raw_path.split("?", 1)[0]
        if not path.startswith(PREFIX + "/"):
            return None
        rest = path[len(PREFIX):]
        parts = rest.strip("/").split("/")
        parsed = {}
        if method == "POST":
            try:
                parsed = json.loads(body or b"null")
            except ValueError:
                raise Failure(400, "INVALID_INPUT")
            if not isinstance(parsed, dict):
                raise Failure(400, "INVALID_INPUT")
        route = self.route(method, rest, parts)
        if route is None:
            return None
        kind, arg = route
        with self.lock:
            if kind == "start":
                return self.devices_start(parsed)
            if kind == "poll":
                return self.devices_poll(parsed)
            user = self.user_by_token(headers)
            if method == "POST":
                self.check_proof(user, self.signed_path(kind, path), body, headers)
            if kind == "vault":
                return self.vault(user)
            if kind == "teams":
                return self.teams(user)
            if kind == "code":
                return self.code(user, arg)
            if kind == "credentials":
                return self.credentials(user, arg)
            if kind == "grant":
                return self.grant_action(user, arg, parsed)
            return self.share_keys(user, parsed)

    @staticmethod
    def route(method: str, rest: str, parts: list[str]):
        """What an API path asks for, or None for an endpoint not offered."""
        account = urllib.parse.unquote(parts[1]) if len(parts) > 1 else ""
        table = {
            ("POST", "/devices/start"): ("start", None),
            ("POST", "/devices/poll"): ("poll", None),
            ("GET", "/vault"): ("vault", None),
            ("GET", "/teams"): ("teams", None),
            ("POST", "/accounts/actions"): ("share", None),
        }
        if (method, rest) in table:
            return table[(method, rest)]
        if len(parts) == 3 and parts[0] == "accounts" and parts[1]:
            if method == "GET" and parts[2] == "code":
                return ("code", account)
            if method == "POST" and parts[2] == "credentials":
                return ("credentials", account)
        if len(parts) == 4 and parts[0] == "accounts" and parts[2:] == ["grants", "actions"] \
                and method == "POST":
            return ("grant", account)
        return None
