#!/usr/bin/env python3
"""The Windows program end to end under Wine, through its own window (the
substitute WebView2 runtime) and its own call table, against the stand-in
service over HTTPS (WinHTTP trusting the stand-in's CA) and the Windows
substitute game clients.

- Account core: pairs (device code, confirmed on the stand-in; the token
  sealed with the data-protection API), unlocks with the demo owner's vault
  password, reads the view with live codes, grants and revokes access.
- Logins: "Knight Bob" into the substitute official client with its code
  prompt; "Tonho" into the substitute RubinOT client. Each client's record
  holds exactly the account's e-mail, password, the code of the moment and
  the chosen character.
- Restart: the token is still valid, and the settings are read back.

Run inside xvfb-run with WINEPREFIX set, a window manager-less Wine desktop
(CTest does).
"""
import argparse
import base64
import hashlib
import hmac
import json
import shutil
import sqlite3
import struct
import subprocess
import sys
import time
from pathlib import Path

from wine_program import WM_CLOSE, Failed, WineProgram, check, wait_for, wine_path

# A data-protection API blob starts with its format's version, 1 (the rest of
# the header differs between Windows and Wine).
DPAPI_VERSION = bytes.fromhex("01000000")
RUBINOT_ARGS = ["--engine", "otclient", "--title", "RubinOT", "--layout", "0.35,0.40", "--gap",
                "66", "--characters", "Kara Mage,Tonho"]


class Client:
    """A Windows substitute game client started under Wine."""

    def __init__(self, folder, name, args, work):
        self.record = Path(work) / f"{name}.json"
        self.record.unlink(missing_ok=True)
        exe = Path(folder) / f"{name}.exe"
        self.proc = subprocess.Popen(["wine", str(exe), "--record", wine_path(self.record), *args],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def read(self):
        try:
            return json.loads(self.record.read_text(encoding="utf-8"))
        except (OSError, ValueError):
            return None

    def wait(self, what, pred, timeout=30):
        return wait_for(what, lambda: (lambda r: r if r and pred(r) else None)(self.read()),
                        timeout)

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def account_core(b, rt, failures, seed):
    pair = b.call(rt, 10, "pair", timeout=60)
    check(failures, "pair: a device code", pair["ok"] and pair["result"]["user_code"], pair)
    paired = wait_for("the pairing's end", lambda: rt.scripts("window.__paired("), 60)[0]
    check(failures, "pair: confirmed on the stand-in", '"ok":true' in paired, paired)
    # The token the stand-in issued to this PC (it keeps them in the clear),
    # and what the program stored: sealed, with no trace of the token.
    db = sqlite3.connect(b.service_state / "service.db")
    issued = db.execute("SELECT token, device_name FROM tokens").fetchall()
    db.close()
    check(failures, "pair: one token, for this PC by its Windows name",
          len(issued) == 1 and issued[0][1].startswith("Windows · "), issued)
    text = (b.config_folder() / "settings.json").read_text(encoding="utf-8")
    stored = json.loads(text).get("token") or ""
    blob = b""
    try:
        blob = base64.b64decode(stored)
    except ValueError:
        pass
    plain = issued[0][0] if issued else "?"
    check(failures, "pair: the token is stored sealed by the data-protection API",
          blob[:4] == DPAPI_VERSION and plain not in text and plain.encode() not in blob,
          stored[:16])

    password = seed["users"]["owner"]["vault_password"]
    unlock = b.call(rt, 11, "unlock", [password], timeout=60)
    check(failures, "unlock with the owner's vault password", unlock["ok"], unlock)
    view = b.call(rt, 12, "view")["result"]
    main = next(a for a in view["accounts"] or [] if a["label"] == "Principal")
    check(failures, "view: the main account with a live code",
          len(main.get("code", "")) == 6 and main["code"].isdigit(), main)

    reader = seed["users"]["reader"]["email"]
    rubinot = seed["accounts"]["rubinot"]["id"]
    grant = b.call(rt, 13, "grant", [{"email": reader}, "code", [seed["accounts"]["main"]["id"]]],
                   timeout=60)
    check(failures, "grant: the reader may see the main account's codes",
          grant["ok"] and grant["result"] == 1, grant)
    access = b.call(rt, 14, "access", timeout=60)["result"]
    entry = next((e for e in access["entries"] if e["name"] and "Bruno" in e["name"]), None)
    given = [g for g in (entry or {}).get("grants", [])
             if g["account_id"] == seed["accounts"]["main"]["id"] and g["level"] == "code"]
    check(failures, "access: the grant is listed", bool(given), access)
    if given:
        revoke = b.call(rt, 15, "revoke", [given[0]["account_id"], given[0]["grant_id"]],
                        timeout=60)
        check(failures, "revoke", revoke["ok"], revoke)
        access = b.call(rt, 16, "access", timeout=60)["result"]
        left = [g for e in access["entries"] for g in e["grants"]
                if g["grant_id"] == given[0]["grant_id"]]
        check(failures, "revoke: the grant is gone", not left, access)
    # The pending RubinOT grant of the seed is still there, untouched.
    check(failures, "access: other grants untouched",
          any(g["account_id"] == rubinot for e in access["entries"] for g in e["grants"]), access)


def codes_between(service_state, account_id, start, end):
    """The account's one-time codes (RFC 6238: HMAC-SHA1, 30 s, 6 digits)
    for every period from start to end, from the secret the stand-in keeps."""
    db = sqlite3.connect(service_state / "service.db")
    try:
        secret = db.execute("SELECT totp_secret FROM accounts WHERE id = ?",
                            (account_id,)).fetchone()[0]
    finally:
        db.close()
    codes = set()
    for counter in range(int(start // 30), int(end // 30) + 1):
        digest = hmac.new(secret, struct.pack(">Q", counter), hashlib.sha1).digest()
        offset = digest[-1] & 0x0F
        value = struct.unpack(">I", digest[offset:offset + 4])[0] & 0x7FFFFFFF
        codes.add(f"{value % 1_000_000:06d}")
    return codes


def logins(b, rt, failures, seed, a):
    accept = b.call(rt, 20, "acceptRisk")
    check(failures, "the risk notice accepted", accept["ok"], accept)
    main = seed["accounts"]["main"]
    rubinot = seed["accounts"]["rubinot"]
    rows = [
        # name, client image, its arguments, account, character
        ("official client with its code prompt", "client",
         ["--code", "--characters", "alice,Bob Druid,Knight Bob,Sir Hal"], main, "Knight Bob"),
        ("RubinOT client", "rubinot_gl", RUBINOT_ARGS, rubinot, "Tonho"),
    ]
    for i, (name, image, args, account, character) in enumerate(rows):
        client = Client(a.fakeclients, image, args, b.hooks)
        try:
            client.wait(f"{name} up", lambda r: "pid" in r)
            time.sleep(1)  # shown
            started = time.time()
            login = b.call(rt, 31 + 3 * i, "login", [account["id"], character], timeout=120)
            ended = time.time()
            check(failures, f"{name}: the login call succeeds", login["ok"], login)
            rec = client.wait(f"{name}: in game", lambda r: r.get("character") is not None, 30)
            check(failures, f"{name}: the account's e-mail and password, exactly",
                  rec["submitted"] == {"email": account["email"], "password": account["password"]},
                  rec["submitted"])
            if account["has_secret"]:
                # The login asks the service for the code while it runs (the
                # view's codes are those of its last refresh): any half
                # minute the call spanned.
                codes = codes_between(b.service_state, account["id"], started, ended)
                check(failures, f"{name}: the code of the moment", rec.get("code") in codes,
                      (rec.get("code"), codes))
            check(failures, f"{name}: the chosen character", rec["character"] == character,
                  rec["character"])
        finally:
            client.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--runtime", required=True)
    ap.add_argument("--fakeclients", required=True)
    ap.add_argument("--service", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--port", required=True, type=int)
    a = ap.parse_args()
    work = Path(a.work)
    b = WineProgram(a.app, a.runtime, work / "hooks")
    b.service_state = work / "service"
    for sub in ("service", "hooks"):
        shutil.rmtree(work / sub, ignore_errors=True)
        (work / sub).mkdir(parents=True)
    failures = []
    service = None
    try:
        state = work / "service"
        seed = json.loads(subprocess.run([sys.executable, a.service, "seed", "--state",
                                          str(state)], check=True, capture_output=True,
                                         text=True).stdout)
        ready = state / "ready.json"
        service = subprocess.Popen([sys.executable, a.service, "serve", "--state", str(state),
                                    "--port", str(a.port), "--ready-file", str(ready),
                                    "--auto-confirm", seed["users"]["owner"]["email"]],
                                   stdout=subprocess.DEVNULL)
        wait_for("the stand-in service", ready.exists)
        b.install_runtime()
        b.fresh_profile()

        rt, proc = b.start()
        try:
            b.running(rt)
            account_core(b, rt, failures, seed)
            logins(b, rt, failures, seed, a)
            rt.send(cmd="parent-message", msg=WM_CLOSE, wparam=0, lparam=0)
            code, _ = b.finish(rt, proc)
            check(failures, "the first run ends with exit 0", code == 0, code)
        finally:
            if proc.poll() is None:
                proc.kill()
            rt.close()

        # Started again: the sealed token still opens the service, and the
        # settings (the accepted risk notice) are read back.
        rt, proc = b.start()
        try:
            b.running(rt)
            view = b.call(rt, 1, "view")["result"]
            check(failures, "restart: still paired, the risk notice still accepted",
                  view["paired"] and view["risk_accepted"], view)
            refresh = b.call(rt, 2, "unlock", [seed["users"]["owner"]["vault_password"]],
                             timeout=60)
            check(failures, "restart: the token opens the service again", refresh["ok"], refresh)
            rt.send(cmd="parent-message", msg=WM_CLOSE, wparam=0, lparam=0)
            b.finish(rt, proc)
        finally:
            if proc.poll() is None:
                proc.kill()
            rt.close()
    except Failed as e:
        failures.append(str(e))
        print("FAIL", e, flush=True)
    finally:
        b.remove_runtime()
        b.fresh_profile()
        if service:
            service.terminate()
            service.wait()
    print(f"{len(failures)} failed" if failures else "all passed", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
