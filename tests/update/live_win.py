#!/usr/bin/env python3
"""Runs the Windows updater's live test under Wine against the local HTTPS
file host: starts the host on a free port with a CA of its own, makes a second,
unrelated CA, and hands both, the host's origin and its folder to the test
through the environment (paths as Wine sees them, on its Z: drive).

  live_win.py --test TEST.exe --filehost filehost.py --work DIR
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path


# Runs a Windows program under Wine with a time limit, its output kept off our
# pipes by Wine's own processes (see the script).
WINE_RUN = str(Path(__file__).resolve().parents[1] / "support" / "wine-run")


def wine_path(p: Path) -> str:
    return "Z:" + str(p.resolve()).replace("/", "\\")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--test", required=True)
    ap.add_argument("--filehost", required=True)
    ap.add_argument("--work", required=True, type=Path)
    a = ap.parse_args()
    for sub in ("root", "host", "other"):
        shutil.rmtree(a.work / sub, ignore_errors=True)
        (a.work / sub).mkdir(parents=True)

    sys.path.insert(0, str(Path(a.filehost).resolve().parent))
    from devservice import ensure_tls  # noqa: E402
    other_ca, _, _ = ensure_tls(a.work / "other")

    ready = a.work / "host" / "ready.json"
    host = subprocess.Popen([sys.executable, a.filehost, "--root", str(a.work / "root"),
                             "--state", str(a.work / "host"), "--ready-file", str(ready)],
                            stdout=subprocess.DEVNULL)
    try:
        end = time.monotonic() + 30
        while not ready.exists():
            if host.poll() is not None or time.monotonic() > end:
                print("the file host did not start", file=sys.stderr)
                return 1
            time.sleep(0.1)
        info = json.loads(ready.read_text())
        # By name: Wine's check of the server's name does not match an IP
        # address against the certificate's IP entries (Windows does), and
        # the certificate names localhost too.
        origin = info["origin"].replace("//127.0.0.1:", "//localhost:")
        env = dict(os.environ)
        env.update(VANTOR_HOST_ORIGIN=origin, VANTOR_HOST_ROOT=wine_path(a.work / "root"),
                   VANTOR_HOST_CA=wine_path(Path(info["ca_file"])),
                   VANTOR_OTHER_CA=wine_path(other_ca))
        return subprocess.run([WINE_RUN, "230", a.test], env=env, timeout=240).returncode
    finally:
        host.terminate()
        host.wait(timeout=10)


if __name__ == "__main__":
    sys.exit(main())
