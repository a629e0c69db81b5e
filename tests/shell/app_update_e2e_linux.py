#!/usr/bin/env python3
"""The real program updating itself on a virtual X display: release 1.0.0,
installed in a folder of its own, starts against a local HTTPS file host that
offers release 1.0.1 (signed here by sign-release with the test release key);
the page shows the offer and the download's progress, the program puts the new
file in place of its own, ends, and starts it with the same arguments; the new
process answers the version call with 1.0.1 and removes the ".old" file at its
start.

Run inside xvfb-run and dbus-run-session (CTest does). Both programs are test
builds whose hooks folder receives what the page shows, the scripts the bridge
runs and the shut-down steps.
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent))
from app_e2e_linux import (Failed, Processes, Tray, env_for, fresh_dirs, run,  # noqa: E402
                           start_openbox, wait_for, windows_of)

NOTES = "Correções"


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def processes_of(exe):
    """Pids whose program file is `exe` (as the kernel names it)."""
    pids = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if os.readlink(entry / "exe") == str(exe):
                pids.append(int(entry.name))
        except OSError:
            pass
    return pids


def alive(pid):
    try:
        state = Path(f"/proc/{pid}/stat").read_text().split(")")[-1].split()[0]
    except OSError:
        return False
    return state != "Z"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--old", required=True, type=Path)
    ap.add_argument("--new", required=True, type=Path)
    ap.add_argument("--sign-release", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--filehost", required=True)
    ap.add_argument("--work", required=True, type=Path)
    ap.add_argument("--port", required=True, type=int)
    a = ap.parse_args()

    work = a.work
    fresh_dirs(work, ("host", "hooks", "home", "install", "releases"))
    hooks = work / "hooks"
    notes = hooks / "notes.txt"
    page_text = hooks / "page.txt"
    procs = Processes()
    start = procs.start
    relaunched = None
    seen = []  # the page's texts, in the order they were read
    env = env_for(work / "home")

    try:
        # Release 1.0.1 as a release is shipped (without debug sections), its
        # signed manifest beside it. The host holds the download back a second
        # and then sends it over about three seconds, so that the page's offer
        # and its progress stay on screen long enough to be read.
        folder = work / "releases" / "vantor-login"
        folder.mkdir()
        release = folder / "VantorApp-1.0.1"
        run("strip", "-o", str(release), str(a.new))
        pace = 3.0 / (release.stat().st_size / 65536 + 1)
        url = (f"https://127.0.0.1:{a.port}/vantor-login/{release.name}"
               f"?stall=1&pace={pace:.4f}")
        run(a.sign_release, "--key", a.key, "--version", "1.0.1", "--url", url,
            "--notes", NOTES, "--out", str(folder / "latest.json"), str(release))
        manifest = json.loads((folder / "latest.json").read_text())
        print("manifest", {k: manifest[k] for k in ("version", "url", "size")})

        ready = work / "host" / "ready.json"
        start([sys.executable, a.filehost, "--root", str(work / "releases"), "--state",
               str(work / "host"), "--port", str(a.port), "--ready-file", str(ready)],
              stdout=subprocess.DEVNULL)
        wait_for("the file host", ready.exists)

        start_openbox(procs)

        # --- release 1.0.0, installed, started with an argument of its own
        installed = work / "install" / "vantor-app"
        shutil.copy2(a.old, installed)
        args = [str(installed), "--from-e2e"]
        errors = open(work / "app.stderr", "w")
        app = start(args, env=env, stderr=errors)

        # The page: the offer, then the download's progress.
        def page_shows(text):
            def check():
                if page_text.exists():
                    now = page_text.read_text()
                    if not seen or seen[-1] != now:
                        seen.append(now)
                    return text in now
                return False
            return check

        wait_for("the offer on the page", page_shows(f"Versão 1.0.1: {NOTES}"), 30, 0.05)
        wait_for("the download's progress on the page",
                 page_shows("Baixando a versão 1.0.1 · "), 30, 0.05)

        # The old program ends by itself after the swap, through its shut-down
        # steps, the relaunch last.
        code = app.wait(timeout=30)
        if code != 0:
            raise Failed(f"release 1.0.0 ended with {code}")
        text = notes.read_text()
        percents = [int(p) for p in re.findall(r"eval: window\.__updateProgress\((\d+)\)", text)]
        print("progress pushed", percents)
        if not percents or percents[-1] != 100 or percents != sorted(set(percents)):
            raise Failed(f"progress pushes {percents}: want each percent once, rising to 100")
        steps = [l for l in text.splitlines() if l.startswith("shut-down: ") or
                 l.startswith("relaunch")]
        if steps[-2:] != ["shut-down: relaunch if an update asked for it", "relaunched"]:
            raise Failed(f"shut-down steps {steps}: the relaunch is not the last")

        # --- the file in place is release 1.0.1, started anew
        if sha256(installed) != sha256(release):
            raise Failed("the installed program is not the release")
        relaunched = wait_for("the relaunched program", lambda: processes_of(installed))[0]
        cmdline = Path(f"/proc/{relaunched}/cmdline").read_bytes().split(b"\0")[:-1]
        if [c.decode() for c in cmdline] != args:
            raise Failed(f"relaunched with {cmdline}, want {args}")
        wait_for("the relaunched program's window", lambda: windows_of(relaunched))
        wait_for("version 1.0.1 answered", lambda: re.search(
            r'eval: window.__reply\(987654321, \{"code":"","error":"","ok":true,'
            r'"result":"1\.0\.1"\}\)', notes.read_text()))
        wait_for("v1.0.1 on the page", page_shows("v1.0.1"))
        # Its start removed what the swap left.
        old = installed.with_name(installed.name + ".old")
        wait_for("the .old file removed", lambda: not old.exists())
        if installed.with_name(installed.name + ".new").exists():
            raise Failed("a .new file was left behind")
        # It offers nothing further (1.0.1 is not newer than itself) and
        # ends normally.
        if re.search(r"eval: window\.__updateProgress", notes.read_text()[len(text):]):
            raise Failed("the new release downloaded again")
        Tray(relaunched).click("Sair")
        wait_for("the relaunched program's end", lambda: not alive(relaunched), 30)
        print("ok")
        return 0
    except Failed as e:
        print("FAILED:", e, file=sys.stderr)
        print("page texts seen:", [t[:200] for t in seen], file=sys.stderr)
        for f in (notes, work / "app.stderr"):
            if f.exists():
                print(f"--- {f.name}\n{f.read_text()[-4000:]}", file=sys.stderr)
        return 1
    finally:
        if relaunched and alive(relaunched):
            os.kill(relaunched, signal.SIGTERM)
        procs.stop_all()


if __name__ == "__main__":
    sys.exit(main())
