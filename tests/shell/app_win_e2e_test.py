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
- Live hunt: marks the analyser on the substitute official client's panel
  (which moves one hunting minute a second; the test build's hunt clock runs
  a minute a second too), calibrates from the client's own copy, watches a
  whole demo round. The HUD window stands over the client, topmost, layered
  and click-through (a click on it reaches the game), clear of the analyser;
  the pushed states and the journals hold the round's events.
- Party hunt: the substitute RubinOT client in game with the party analyser
  (three members, the character in its title "RubinOT - Knight Bob" first, a
  fourth joining at minute 5): marked, calibrated (from the party's copy) and
  started as the solo one, the split read from the client's own copy, the
  player's part on the HUD, the member's joining, the party's journal and the
  stop summary's transfers.
- Restart, with the screen at 150 %: the token is still valid, the settings
  and hunt.json are read back; a DPI-aware client's diagnosis says 150 % and
  its HUD is drawn half as large again.
- Update: release 1.0.0, in a folder of its own, offered 1.0.1 by a local
  HTTPS file host (its manifest signed by sign-release with this build's test
  key), downloads and swaps it in, ends and starts it; the new process answers
  1.0.1 and removes the ".old" file.

Run inside xvfb-run with WINEPREFIX set, a window manager-less Wine desktop
(CTest does).
"""
import argparse
import base64
import hashlib
import hmac
import json
import re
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


# The HUD window's class, and the extended styles it must have: layered,
# click-through, topmost.
HUD_CLASS = "VantorHUD"
WS_EX_TOPMOST, WS_EX_TRANSPARENT, WS_EX_LAYERED = 0x8, 0x20, 0x80000
PANEL_ARGS = ["--in-game", "--panel", "--panel-minute", "1000", "--width", "800", "--height", "600"]
# ASCII: sign-release reads its arguments through Wine's ANSI code page.
UPDATE_NOTES = "Fixes"


class Probe:
    """The desktop as seen from inside Wine (tests/shell/window_probe_win.cc)."""

    def __init__(self, exe):
        self.exe = exe

    def _run(self, *args):
        return subprocess.run(["wine", self.exe, *map(str, args)], capture_output=True, text=True,
                              timeout=60)

    def windows(self):
        """The top-level windows, topmost first."""
        return json.loads(self._run("windows").stdout)

    def click(self, x, y):
        self._run("click", x, y)

    def copy(self, hwnd):
        return self._run("copy", hwnd).returncode == 0

    def clear(self):
        return self._run("clear").returncode == 0


def client_window(probe, pid_of_record):
    """The client's window (by the pid its record names)."""
    for w in probe.windows():
        if w["pid"] == pid_of_record and w["class"] == "VantorFakeClient" and w["visible"]:
            return w
    return None


def hud_window(probe):
    """(the HUD window if it shows, its place among the windows, all windows)."""
    ws = probe.windows()
    for i, w in enumerate(ws):
        if w["class"] == HUD_CLASS and w["visible"]:
            return w, i, ws
    return None, None, ws


def overlaps(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def inside(a, b):
    return a[0] >= b[0] and a[1] >= b[1] and a[0] + a[2] <= b[0] + b[2] and \
        a[1] + a[3] <= b[1] + b[3]


def panel_minute(client):
    r = client.read() or {}
    return r["panel"]["session_seconds"] // 60 if "panel" in r else -1


def hunt_pushes(rt):
    prefix = "window.__hunt && window.__hunt("
    return [json.loads(s[len(prefix):-1]) for s in rt.scripts(prefix)]


def start_hunt_client(b, a, extra=()):
    client = Client(a.fakeclients, "client", [*PANEL_ARGS, *extra], b.hooks)
    client.wait("the hunt client in game with its panel", lambda r: "panel_size" in r)
    return client


def watch_hud(b, rt, probe, failures, client, crop, name):
    """The checks on the HUD while a hunt is watched: where it stands, its
    styles, and a click through it. Its rectangle."""
    win = wait_for(f"{name}: the client's window",
                   lambda: client_window(probe, client.read()["pid"]))
    area = win["client"]
    try:
        hud, at, ws = wait_for(f"{name}: the HUD shown",
                               lambda: (lambda h: h if h[0] else None)(hud_window(probe)), 30)
    except Failed as e:
        states = [(p["status"], p.get("error")) for p in hunt_pushes(rt)[-3:]]
        raise Failed(f"{e}; the last states pushed: {states}")
    ex = hud["exstyle"]
    check(failures, f"{name}: the HUD is layered, click-through and topmost",
          ex & (WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST) ==
          (WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST), hex(ex))
    client_at = next(i for i, w in enumerate(ws) if w["hwnd"] == win["hwnd"])
    check(failures, f"{name}: the HUD stands over the client", at < client_at, (at, client_at))
    check(failures, f"{name}: the HUD lies on the client's area", inside(hud["rect"], area),
          (hud["rect"], area))
    analyser = [area[0] + crop["x"], area[1] + crop["y"], crop["w"], crop["h"]]
    check(failures, f"{name}: the HUD keeps clear of the analyser",
          not overlaps(hud["rect"], analyser), (hud["rect"], analyser))
    # A click on the HUD reaches the game below it.
    clicks = sum(e.get("ev") == "click" for e in client.read()["events"])
    cx, cy = hud["rect"][0] + hud["rect"][2] // 2, hud["rect"][1] + hud["rect"][3] // 2
    probe.click(cx, cy)
    try:
        rec = client.wait(f"{name}: the click in the game",
                          lambda r: sum(e.get("ev") == "click" for e in r["events"]) > clicks, 10)
        last = [e for e in rec["events"] if e.get("ev") == "click"][-1]
        check(failures, f"{name}: a click on the HUD reaches the game where it was made",
              (last["x"], last["y"]) == (cx - area[0], cy - area[1]), (last, cx, cy, area))
    except Failed as e:
        check(failures, f"{name}: a click on the HUD reaches the game", False, e)
    return hud["rect"]


def live_hunt(b, rt, failures, a, probe):
    client = start_hunt_client(b, a)
    try:
        clients = b.call(rt, 40, "huntClients")["result"]
        official = next(c for c in clients if c["id"] == "official")
        check(failures, "hunt: the official client runs, not marked yet",
              official["running"] and not official["marked"], official)

        # Mark: a snapshot of the client, then the panel's place on it (at
        # the top right, the client's margin in).
        snap = b.call(rt, 41, "huntSnapshot", ["official"], timeout=60)["result"]
        check(failures, "hunt: a snapshot of the whole client area",
              (snap["width"], snap["height"]) == (800, 600) and
              snap["image"].startswith("data:image/jpeg;base64,"), {**snap, "image": "..."})
        rec = client.read()
        pw, ph = rec["panel_size"]
        m = rec["panel_margin"]
        crop = {"x": snap["width"] - pw - m, "y": m, "w": pw, "h": ph}
        marked = b.call(rt, 42, "huntSetCrop", ["official", crop], timeout=60)
        check(failures, "hunt: the marked analyser is read, 11 numbers",
              marked["ok"] and marked["result"]["readable"] and marked["result"]["fields"] == 11,
              marked)

        diagnosis = b.call(rt, 43, "huntDiagnose", ["official"], timeout=60)["result"]
        check(failures, "hunt: diagnosis of an unscaled client, nothing excluded",
              diagnosis["affinity"] == 0 and diagnosis["client"] == {"width": 800, "height": 600}
              and round(diagnosis["scale"] * 100) == 100, {**diagnosis, "probes": "..."})
        screen = [p for p in diagnosis["probes"] if p["method"] == "screen"]
        check(failures, "hunt: the screen's copy sees the client",
              screen and not screen[0]["blank"] and "error" not in screen[0],
              [{k: v for k, v in p.items() if k != "image"} for p in diagnosis["probes"]])

        # Calibrate: the call waits for a new copy of the analyser, which the
        # player makes in the client. A minute may turn between the copy and
        # the call's capture: then the player copies again. The call takes a
        # copy for new when its text differs from what the clipboard held when
        # it began; so that a copy which beat a slow start to the clipboard
        # spoils only its own try, the clipboard is emptied before each.
        win = wait_for("the hunt client's window", lambda: client_window(probe, rec["pid"]))
        calibrated = None
        tries = []
        for attempt in range(5):
            id = 100 + attempt
            probe.clear()
            b.post(rt, id, "huntCalibrate", ["official"])
            time.sleep(0.5)  # the call has read the clipboard's old text
            probe.copy(win["hwnd"])
            out = b.reply(rt, id, "huntCalibrate", 60)
            tries.append(out)
            if out["ok"]:
                calibrated = out
                break
        check(failures, "hunt: calibrated from the client's copy, 12 lines agree",
              calibrated is not None and calibrated["result"]["fields"] == 12, tries)

        corner = b.call(rt, 45, "huntCorner", ["official", "top-right"])
        check(failures, "hunt: the HUD's corner chosen", corner["ok"], corner)
        official = next(c for c in b.call(rt, 46, "huntClients")["result"]
                        if c["id"] == "official")
        check(failures, "hunt: marked, calibrated, its corner kept",
              official["marked"] and official["calibrated"] and official["corner"] == "top-right",
              official)

        # Watch from the start of a round: one whole round of the demo and the
        # first minutes of the next.
        wait_for("the panel's round to begin", lambda: panel_minute(client) == 0, 30, 0.05)
        started = b.call(rt, 47, "huntStart", ["official"])
        check(failures, "hunt: started", started["ok"], started)
        hud = watch_hud(b, rt, probe, failures, client, crop, "hunt")

        wait_for("the round's end", lambda: panel_minute(client) >= 15, 40)
        wait_for("the next round's minute 2", lambda: panel_minute(client) == 2, 20, 0.05)
        time.sleep(0.6)  # the watcher has seen minute 2
        stopped = b.call(rt, 48, "huntStop")
        check(failures, "hunt: stopped, the analyser's text copied",
              stopped["ok"] and stopped["result"]["copied"] and
              stopped["result"]["text"].startswith("Session data:"), stopped)
        try:
            wait_for("the HUD to go", lambda: hud_window(probe)[0] is None, 10)
            check(failures, "hunt: the HUD gone after the stop", True)
        except Failed:
            check(failures, "hunt: the HUD gone after the stop", False)

        # The pushed states: reading along the round, the session's rates of
        # the demo hunt (a balance of 1,161 and supplies of 712 a minute over
        # its 12 hunting minutes), two hunts, and the round's events.
        pushes = hunt_pushes(rt)
        reading = [p for p in pushes if p["status"] == "reading" and p["hunt"]]
        check(failures, "hunt: read all along the round", len(reading) > 30, len(reading))
        rates = []
        for p in reading:
            session = p["hunt"]["last"]["session_seconds"]
            minutes = min(session // 60, 12)
            if session >= 60 and p["hunt"]["profit_per_hour"]:
                want = (1161 * minutes * 3600 // session, 712 * minutes * 3600 // session)
                got = (p["hunt"]["profit_per_hour"]["per_hour"],
                       p["hunt"]["supplies_per_hour"]["per_hour"])
                if got != want:
                    rates.append((session, got, want))
        check(failures, "hunt: the session's rates of the demo hunt", not rates, rates[:3])
        ids = sorted({p["hunt"]["id"] for p in reading})
        check(failures, "hunt: the reset closes the hunt and opens the next", len(ids) == 2, ids)
        events = []
        for p in reading:
            for e in p["hunt"]["events"] or []:
                if e not in events:
                    events.append(e)
        kinds = [e["kind"] for e in events]
        check(failures, "hunt: the round's events", kinds == ["start", "idle", "reset", "start"],
              [(e["kind"], e["text"]) for e in events])
        check(failures, "hunt: the last state says stopped",
              pushes and pushes[-1]["status"] == "stopped", pushes[-1:] and pushes[-1]["status"])

        # The journals: one file per hunt, named by its id, its header first,
        # with readings and the events as they were pushed.
        folder = b.config_folder() / "hunts"
        journaled = []
        files = sorted(folder.glob("*.jsonl")) if folder.exists() else []
        for f in files:
            lines = [json.loads(line) for line in f.read_text(encoding="utf-8").splitlines()]
            head = lines[0] if lines else {}
            check(failures, f"journal {f.name}: its hunt's header first, named by its id",
                  head.get("kind") == "hunt" and f.name == head["hunt"]["id"] + ".jsonl" and
                  head["hunt"]["id"] in ids, head)
            check(failures, f"journal {f.name}: readings",
                  any(line["kind"] == "reading" for line in lines))
            journaled += [line["event"]["kind"] for line in lines if line["kind"] == "event"]
        check(failures, "journals: one per hunt", len(files) == 2, [f.name for f in files])
        check(failures, "journals: the events as pushed", journaled == kinds, journaled)
        saved = json.loads((b.config_folder() / "hunt.json").read_text(encoding="utf-8"))
        return {"crop": crop, "hud": hud, "hunt_json": saved}
    finally:
        client.stop()


def call_with_copy(b, rt, probe, hwnd, id, method, args):
    """A call that waits for a new copy of the analyser, and the player's
    copy in the client. A copy that reaches the clipboard before the call
    first read it counts as the old text: then the clipboard is emptied and
    the copy made again, which the call (reading it every 400 ms) takes."""
    probe.clear()
    b.post(rt, id, method, args)
    time.sleep(0.5)  # the call has read the clipboard's old text
    probe.copy(hwnd)
    try:
        return b.reply(rt, id, method, 5)
    except Failed:
        probe.clear()
        time.sleep(1)
        probe.copy(hwnd)
        return b.reply(rt, id, method, 60)


TRANSFER = re.compile(r"^(.+) paga ([\d,]+) a (.+) \(transfer (\d+) to (.+)\)$")


def party_hunt(b, rt, failures, a, probe):
    client = Client(a.fakeclients, "rubinot_gl",
                    ["--title", "RubinOT", *PANEL_ARGS, "--party", "3", "--party-join", "5"],
                    b.hooks)
    try:
        rec = client.wait("the party client in game with its panel", lambda r: "panel_size" in r)
        snap = b.call(rt, 60, "huntSnapshot", ["rubinot"], timeout=60)["result"]
        pw, ph = rec["panel_size"]
        m = rec["panel_margin"]
        crop = {"x": snap["width"] - pw - m, "y": m, "w": pw, "h": ph}
        marked = b.call(rt, 61, "huntSetCrop", ["rubinot", crop], timeout=60)
        r = marked.get("result") or {}
        check(failures, "party: the marked analyser is read as the party's, every number",
              marked["ok"] and r["party"] and r["readable"] and r["fields"] == r["lines"] and
              r["lines"] in (18, 23), marked)

        # The app's window goes to the tray, off this client, whose place on
        # the screen is another than the first's.
        hidden = b.call(rt, 65, "hide")
        check(failures, "party: the app's window hidden to the tray", hidden["ok"], hidden)
        # The glyphs learn from the party's copy as from the solo one's; a
        # minute may turn between the copy and the call's capture: then the
        # player copies again.
        win = wait_for("the party client's window", lambda: client_window(probe, rec["pid"]))
        tries = []
        for attempt in range(5):
            out = call_with_copy(b, rt, probe, win["hwnd"], 70 + attempt, "huntCalibrate",
                                 ["rubinot"])
            tries.append(out)
            if out["ok"]:
                break
        check(failures, "party: calibrated from the party's copy", tries[-1]["ok"], tries)

        wait_for("the party panel's round to begin", lambda: panel_minute(client) == 0, 30, 0.05)
        started = b.call(rt, 62, "huntStart", ["rubinot"])
        check(failures, "party: started", started["ok"], started)
        watch_hud(b, rt, probe, failures, client, crop, "party")

        # The fourth has joined: the player copies the party analyser.
        wait_for("the fourth member", lambda: panel_minute(client) >= 6, 30)
        split = call_with_copy(b, rt, probe, win["hwnd"], 63, "huntSplit", ["rubinot"])
        result = split.get("result") or {}
        check(failures, "party: the split of the client's copy, the player by the title",
              split["ok"] and len(result["reading"]["members"]) == 4 and
              result["player"] == "Knight Bob" and result["reading"]["consistent"], split)

        def named():
            for p in reversed(hunt_pushes(rt)):
                party = p.get("party")
                if p["client"] == "rubinot" and party and party["named"] and \
                        len(party["reading"]["members"]) == 4:
                    return p
            return None
        state = wait_for("a named party pushed", named, 20)
        labels = [row["label"] for row in state["panel"]["rows"]]
        check(failures, "party: the HUD's rows, the player's part last",
              labels == ["Party/h", "Cada um", "Você paga"], state["panel"])
        check(failures, "party: the page hears the part as the HUD says it",
              state["party"]["part"] == {"text": "Você paga " + state["panel"]["rows"][2]["value"],
                                         "tone": 2}, state["party"]["part"])

        wait_for("minute 9", lambda: panel_minute(client) >= 9, 20)
        stopped = b.call(rt, 64, "huntStop")
        text = (stopped.get("result") or {}).get("text", "")
        head, _, division = text.partition("\n\nDivisão: cada um ")
        lines = division.split("\n")[1:]
        transfers = [TRANSFER.match(line) for line in lines]
        check(failures, "party: stopped, the copy and the split's lines copied",
              stopped["ok"] and stopped["result"]["copied"] and head.startswith("Session data:")
              and "\nKnight Bob (Leader)\n\tLoot: " in head and lines and
              all(t and t.group(2).replace(",", "") == t.group(4) and t.group(3) == t.group(5)
                  for t in transfers) and any(t.group(1) == "Knight Bob" for t in transfers),
              text)

        events = []
        for p in hunt_pushes(rt):
            if p["client"] != "rubinot" or not p["hunt"]:
                continue
            for e in p["hunt"]["events"] or []:
                if e not in events:
                    events.append(e)
        said = [(e["kind"], e["text"]) for e in events]
        check(failures, "party: the fourth's joining is an event, its name not known yet",
              len(said) >= 2 and said[0][0] == "start" and
              said[1] == ("party", "A party mudou: agora são 4."), said)

        files = sorted((b.config_folder() / "hunts").glob("*-rubinot.jsonl"))
        check(failures, "party: one journal", len(files) == 1, [f.name for f in files])
        if files:
            entries = [json.loads(line) for line in
                       files[0].read_text(encoding="utf-8").splitlines()]
            parties = [e for e in entries if e["kind"] == "party"]
            check(failures, "party: its journal is a party hunt's, its readings party entries",
                  entries[0]["kind"] == "hunt" and entries[0]["hunt"].get("party") is True and
                  parties and not any(e["kind"] == "reading" for e in entries) and
                  parties[-1]["party"]["members"][0]["name"] == "Knight Bob" and
                  len(parties[-1]["party"]["members"]) == 4, entries[:2] + parties[-1:])
    finally:
        client.stop()


def restart_at_150(b, rt, failures, seed, a, probe, hunted):
    """The second run, with the screen at 150 %."""
    view = b.call(rt, 1, "view")["result"]
    check(failures, "restart: still paired, the risk notice still accepted",
          view["paired"] and view["risk_accepted"], view)
    refresh = b.call(rt, 2, "unlock", [seed["users"]["owner"]["vault_password"]], timeout=60)
    check(failures, "restart: the token opens the service again", refresh["ok"], refresh)
    official = next(c for c in b.call(rt, 3, "huntClients")["result"] if c["id"] == "official")
    check(failures, "restart: hunt.json read back (marked, calibrated, the corner)",
          official["marked"] and official["calibrated"] and official["corner"] == "top-right",
          official)
    check(failures, "restart: hunt.json as it was left",
          json.loads((b.config_folder() / "hunt.json").read_text(encoding="utf-8")) ==
          hunted["hunt_json"])

    # A client that draws for the screen's DPI itself, the same pixels as
    # before: the system says it is at 144 dpi.
    client = start_hunt_client(b, a, ["--dpi-aware"])
    try:
        win = wait_for("the DPI-aware client's window",
                       lambda: client_window(probe, client.read()["pid"]))
        check(failures, "150 %: the client's window says 144 dpi", win["dpi"] == 144, win)
        diagnosis = b.call(rt, 4, "huntDiagnose", ["official"], timeout=60)["result"]
        # The page shows Math.round(scale * 100) + '%'.
        check(failures, "150 %: the diagnosis says 150%",
              round(diagnosis["scale"] * 100) == 150 and
              diagnosis["client"] == {"width": 800, "height": 600},
              {k: v for k, v in diagnosis.items() if k != "probes"})
        # The app's window goes to the tray (Esc on the page), off the client:
        # at 150 % it is large enough to cover the client's analyser.
        hidden = b.call(rt, 7, "hide")
        check(failures, "150 %: the app's window hidden to the tray", hidden["ok"], hidden)
        wait_for("a minute to begin", lambda: panel_minute(client) in (1, 2, 3, 4, 5), 30, 0.05)
        started = b.call(rt, 5, "huntStart", ["official"])
        check(failures, "150 %: started", started["ok"], started)
        hud = watch_hud(b, rt, probe, failures, client, hunted["crop"], "150 %")
        # The HUD's lines are as many as at 100 %: its height grows by half.
        before = hunted["hud"][3]
        check(failures, "150 %: the HUD is drawn at 1.5 times",
              abs(hud[3] - before * 1.5) <= 3, (before, hud[3]))
        b.call(rt, 6, "huntStop")
    finally:
        client.stop()


def update(b, failures, a):
    """Release 1.0.0 updating itself to 1.0.1 from the local file host."""
    work = Path(a.update_work)
    for sub in ("host", "hooks", "install", "releases"):
        shutil.rmtree(work / sub, ignore_errors=True)
        (work / sub).mkdir(parents=True)
    folder = work / "releases" / "vantor-login"
    folder.mkdir()
    release = folder / "VantorApp-1.0.1.exe"
    shutil.copy(a.new, release)
    url = f"https://localhost:{a.update_port}/vantor-login/{release.name}"
    signed = subprocess.run(["wine", a.sign_release, "--key", wine_path(a.key), "--version",
                             "1.0.1", "--url", url, "--notes", UPDATE_NOTES, "--out",
                             wine_path(folder / "latest.json"), wine_path(release)],
                            capture_output=True, text=True, timeout=120)
    if signed.returncode != 0:
        raise Failed(f"sign-release: {signed.stderr.strip()}")
    host = None
    ready = work / "host" / "ready.json"
    host = subprocess.Popen([sys.executable, a.filehost, "--root", str(work / "releases"),
                             "--state", str(work / "host"), "--port", str(a.update_port),
                             "--ready-file", str(ready)], stdout=subprocess.DEVNULL)
    u = WineProgram(a.old, a.runtime, work / "hooks")
    u.prefix = b.prefix
    installed = work / "install" / "VantorApp.exe"
    shutil.copy(a.old, installed)
    proc = rt = nxt = None
    try:
        wait_for("the file host", ready.exists)
        b.fresh_profile()
        rt, proc = u.start(app=installed)
        u.running(rt)
        offer = u.call(rt, 1, "checkUpdate", timeout=60)
        check(failures, "update: 1.0.1 offered with its notes",
              offer["ok"] and offer["result"] and offer["result"]["version"] == "1.0.1" and
              offer["result"]["notes"] == UPDATE_NOTES, offer)
        nxt = rt.next_start()
        applied = u.call(rt, 2, "applyUpdate", timeout=120)
        check(failures, "update: applied", applied["ok"], applied)
        code = proc.wait(timeout=60)
        check(failures, "update: release 1.0.0 ends with exit 0 after the swap", code == 0, code)
        percents = [int(p) for p in re.findall(r"window\.__updateProgress\((\d+)\)",
                                               "\n".join(rt.scripts("window.__updateProgress(")))]
        check(failures, "update: the progress rises to 100, each percent once",
              percents and percents[-1] == 100 and percents == sorted(set(percents)), percents)
        digest = lambda p: hashlib.sha256(p.read_bytes()).hexdigest()  # noqa: E731
        check(failures, "update: the installed program is release 1.0.1",
              digest(installed) == digest(release))
        steps = [line for line in u.notes() if line.startswith("shut-down: ") or
                 line.startswith("relaunch")]
        check(failures, "update: the relaunch is the last shut-down step",
              steps[-2:] == ["shut-down: relaunch if an update asked for it", "relaunched"], steps)

        # The program it started, on the same channel address.
        u.running(nxt)
        version = u.call(nxt, 987654321, "version")
        check(failures, "update: the new process answers 1.0.1",
              version["ok"] and version["result"] == "1.0.1", version)
        old = installed.with_name(installed.name + ".old")
        try:
            wait_for("the .old file removed", lambda: not old.exists(), 30)
            check(failures, "update: the new process removed the .old file", True)
        except Failed:
            check(failures, "update: the new process removed the .old file", False,
                  sorted(p.name for p in installed.parent.iterdir()))
        check(failures, "update: no .new file left",
              not installed.with_name(installed.name + ".new").exists())
        again = u.call(nxt, 987654322, "checkUpdate", timeout=60)
        check(failures, "update: nothing further offered", again["ok"] and not again["result"],
              again)
        nxt.send(cmd="parent-message", msg=WM_CLOSE, wparam=0, lparam=0)
        check(failures, "update: the new process ends", nxt.ended.wait(60))
    finally:
        if proc and proc.poll() is None:
            proc.kill()
        for r in (rt, nxt):
            if r:
                r.close()
        if nxt:
            nxt.server.close()
        host.terminate()
        host.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--runtime", required=True)
    ap.add_argument("--fakeclients", required=True)
    ap.add_argument("--service", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--port", required=True, type=int)
    ap.add_argument("--probe", required=True)
    ap.add_argument("--old", required=True)
    ap.add_argument("--new", required=True)
    ap.add_argument("--sign-release", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--filehost", required=True)
    ap.add_argument("--update-work", required=True)
    ap.add_argument("--update-port", required=True, type=int)
    a = ap.parse_args()
    probe = Probe(a.probe)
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
            hunted = live_hunt(b, rt, failures, a, probe)
            party_hunt(b, rt, failures, a, probe)
            hunted["hunt_json"] = json.loads((b.config_folder() / "hunt.json")
                                             .read_text(encoding="utf-8"))
            rt.send(cmd="parent-message", msg=WM_CLOSE, wparam=0, lparam=0)
            code, _ = b.finish(rt, proc)
            check(failures, "the first run ends with exit 0", code == 0, code)
        finally:
            if proc.poll() is None:
                proc.kill()
            rt.close()

        # Started again with the screen at 150 %: the sealed token still
        # opens the service, the settings (the accepted risk notice) and the
        # hunt's settings are read back, and a DPI-aware client's hunt is
        # drawn at its scale.
        b.set_dpi(144)
        try:
            rt, proc = b.start()
            try:
                b.running(rt)
                restart_at_150(b, rt, failures, seed, a, probe, hunted)
                rt.send(cmd="parent-message", msg=WM_CLOSE, wparam=0, lparam=0)
                b.finish(rt, proc)
            finally:
                if proc.poll() is None:
                    proc.kill()
                rt.close()
        finally:
            b.set_dpi(96)

        update(b, failures, a)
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
