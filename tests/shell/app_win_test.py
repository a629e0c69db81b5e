#!/usr/bin/env python3
"""The Windows program under Wine, which has no WebView2 runtime: start-up
stops with the failure box (no owner, caption "Vantor App", error icon, OK
only) telling the user to install the runtime and where Microsoft offers
it, and the process ends with code 1 after the shut-down steps registered so
far. Once with no runtime at all, once with a runtime record whose DLL is not
a loadable library.

The program is the test build (vantor-app-test): its box writes what it
would show to the hooks folder instead of waiting for a click.
"""
import argparse
import subprocess
import sys
import tempfile
from pathlib import Path

MISSING = ("o Windows não tem o WebView2. Instale o Microsoft Edge WebView2 Runtime (download "
           "gratuito da Microsoft: https://go.microsoft.com/fwlink/p/?LinkId=2124703) e abra de "
           "novo")
STABLE = r"HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
BOX = "box: owner=none flags=16 quit=none caption=Vantor App text="  # MB_OK | MB_ICONERROR
# Runs a Windows program under Wine with a time limit, its output kept off our
# pipes by Wine's own processes (see the script).
WINE_RUN = str(Path(__file__).resolve().parents[1] / "support" / "wine-run")


def start(app, hooks):
    notes = hooks / "notes.txt"
    notes.unlink(missing_ok=True)
    r = subprocess.run([WINE_RUN, "110", str(app)], capture_output=True, text=True,
                       timeout=120)
    lines = notes.read_text(encoding="utf-8").splitlines() if notes.exists() else []
    return r.returncode, lines


def reg(*args):
    subprocess.run([WINE_RUN, "50", "reg", *args, "/reg:32"], check=True,
                   capture_output=True, timeout=60)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--app", required=True)
    p.add_argument("--hooks", required=True)
    a = p.parse_args()
    hooks = Path(a.hooks)
    hooks.mkdir(parents=True, exist_ok=True)
    failures = []

    def check(name, rc, lines, text_starts):
        boxes = [l for l in lines if l.startswith("box: ")]
        if rc != 1:
            failures.append(f"{name}: exit code {rc}, want 1")
        if len(boxes) != 1 or not boxes[0].startswith(BOX + text_starts):
            failures.append(f"{name}: box {boxes!r}, want one starting {BOX + text_starts!r}")
        if "running" in lines:
            failures.append(f"{name}: the program got as far as its main loop")
        if "shut-down: relaunch if an update asked for it" not in lines:
            failures.append(f"{name}: the shut-down steps did not run: {lines!r}")

    # No runtime in the prefix: exactly the text that tells the user what to do.
    rc, lines = start(a.app, hooks)
    check("no runtime", rc, lines, MISSING)
    if not any(l == BOX + MISSING for l in lines):
        failures.append(f"no runtime: the box's text is not exactly the install advice: {lines!r}")

    # A runtime record naming a folder whose DLL is no library: the same
    # advice, with the cause after it.
    with tempfile.TemporaryDirectory() as d:
        dll = Path(d) / "130.0.0.1" / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll"
        dll.parent.mkdir(parents=True)
        dll.write_bytes(b"MZ not a library")
        folder = "Z:" + str(dll.parents[2]).replace("/", "\\")
        reg("add", STABLE, "/v", "EBWebView", "/t", "REG_SZ", "/d", folder, "/f")
        try:
            rc, lines = start(a.app, hooks)
        finally:
            reg("delete", STABLE, "/f")
        check("broken runtime", rc, lines, MISSING + ": ")

    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
