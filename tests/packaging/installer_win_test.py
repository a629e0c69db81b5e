#!/usr/bin/env python3
"""The Windows installer under Wine, as a user meets it.

Two installers of the same program are made with packaging/windows/
make-installer: an older version and this build's. Then, in the Wine prefix
of the run (WINEPREFIX), on a virtual display:

- without a WebView2 Runtime, the installer opens with the app's own message
  and the runtime's download link (answered "Não", the wizard follows); with a
  runtime registered, the wizard comes at once;
- the older installer, silent, puts the program, the uninstaller, the
  Start-menu and desktop shortcuts and the "Apps & features" entry in place,
  per user, without administrator rights;
- the installed program starts: under plain Wine it shows its runtime-missing
  box and ends with code 1;
- the newer installer, silent, upgrades in place: the user's data stays, the
  entry shows the new version, a declined desktop shortcut stays declined and
  a self-update's leftover goes;
- the silent uninstaller removes the program, its shortcuts and the entry and
  keeps the data; with /REMOVEDATA the data goes too.

Run inside xvfb-run (CTest does), with the Wine server of the prefix stopped
before and after.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\VantorApp"
RUNTIME_KEY = (r"HKCU\Software\Microsoft\EdgeUpdate\ClientState"
               r"\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}")
APP_MISSING = ("o Windows não tem o WebView2. Instale o Microsoft Edge WebView2 Runtime "
               "e abra de novo")
DOWNLOAD = "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
IDOK, IDNO = 1, 7
OLD_VERSION = "0.0.9"


class Failed(Exception):
    pass


def env():
    e = dict(os.environ)
    # Shortcuts made under Wine must not become menu entries of this machine.
    overrides = [o for o in e.get("WINEDLLOVERRIDES", "").split(";") if o]
    e["WINEDLLOVERRIDES"] = ";".join(overrides + ["winemenubuilder.exe=d"])
    e.setdefault("WINEDEBUG", "-all")
    return e


def wine(*args, timeout=120, check=True):
    r = subprocess.run(["wine", *args], capture_output=True, text=True, timeout=timeout,
                       env=env())
    if check and r.returncode != 0:
        raise Failed(f"wine {' '.join(args)}: exit {r.returncode}: {r.stderr[-2000:]}")
    return r


def wait_idle(timeout=120):
    """Until every program of the prefix has ended."""
    subprocess.run(["wineserver", "-w"], timeout=timeout, env=env())


def unix(path):
    r = subprocess.run(["winepath", "-u", path], capture_output=True, text=True, timeout=60,
                       env=env(), check=True)
    return Path(r.stdout.strip())


def windows_folder(var):
    return wine("cmd", "/c", f"echo %{var}%").stdout.strip()


def shell_folder(name):
    r = wine("reg", "query",
             r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders",
             "/v", name)
    for line in r.stdout.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[0] == name:
            return parts[2].strip()
    raise Failed(f"no shell folder {name}")


def reg_values(key):
    """The key's values as {name: text}, or None when the key is missing."""
    r = wine("reg", "query", key, check=False)
    if r.returncode != 0:
        return None
    values = {}
    for line in r.stdout.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2] if len(parts) == 3 else ""
    return values


class Windows:
    def __init__(self, helper):
        self.helper = helper

    def list(self):
        # A program still starting may hold a look at its windows up under
        # Wine; the next look is taken then.
        try:
            out = wine(self.helper, "list", timeout=20).stdout
        except subprocess.TimeoutExpired:
            return []
        return [json.loads(l) for l in out.splitlines() if l.startswith("{")]

    def wait(self, what, match, timeout=60):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for w in self.list():
                if match(w):
                    return w
            time.sleep(0.3)
        raise Failed(f"no {what} within {timeout} s; windows: {self.list()}")

    def press(self, w, button):
        wine(self.helper, "press", str(w["hwnd"]), str(button))

    def close(self, w):
        wine(self.helper, "close", str(w["hwnd"]))


def is_wizard(w):
    return "Cancelar" in w["buttons"]


def is_runtime_notice(w):
    return any(DOWNLOAD in t for t in w["texts"])


def interactive_start(installer, windows, with_runtime):
    """Opens the installer as a user would and sees what comes first."""
    proc = subprocess.Popen(["wine", str(installer)], env=env(), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        first = windows.wait("installer window", lambda w: is_wizard(w) or is_runtime_notice(w))
        if with_runtime:
            if not is_wizard(first):
                raise Failed(f"with a runtime, the installer showed {first}")
        else:
            if not is_runtime_notice(first):
                raise Failed(f"without a runtime, the installer showed {first} first")
            text = "\n".join(first["texts"])
            if APP_MISSING not in text:
                raise Failed(f"the notice lacks the app's own message: {text!r}")
            # Yes and No, in the system's language (Wine's is English).
            if len(first["buttons"]) != 2:
                raise Failed(f"the notice's buttons are {first['buttons']}")
            print("runtime notice:", json.dumps(first, ensure_ascii=False))
            windows.press(first, IDNO)
        wizard = windows.wait("the installer's wizard", is_wizard)
        print("wizard:", wizard["title"])
        windows.close(wizard)
        proc.wait(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
    wait_idle()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True, type=Path)
    ap.add_argument("--icon", required=True, type=Path)
    ap.add_argument("--version", required=True)
    ap.add_argument("--make-installer", required=True)
    ap.add_argument("--windowtexts", required=True)
    a = ap.parse_args()

    work = Path(tempfile.mkdtemp(prefix="vantor-installer-"))
    began = time.monotonic()
    try:
        old = work / f"VantorApp-{OLD_VERSION}-setup.exe"
        new = work / f"VantorApp-{a.version}-setup.exe"
        for version, out in ((OLD_VERSION, old), (a.version, new)):
            subprocess.run([a.make_installer, str(a.exe), str(a.icon), version, str(out)],
                           check=True, timeout=600)
        print(f"installers made in {time.monotonic() - began:.1f} s")
        windows = Windows(a.windowtexts)

        local = windows_folder("LOCALAPPDATA")
        roaming = windows_folder("APPDATA")
        install_win = local + r"\Programs\Vantor App"
        install = unix(install_win)
        program = install / "VantorApp.exe"
        uninstaller = install / "Desinstalar.exe"
        start_menu = unix(shell_folder("Programs")) / "Vantor App.lnk"
        desktop = unix(shell_folder("Desktop")) / "Vantor App.lnk"
        data = [unix(roaming) / "VantorLogin", unix(local) / "VantorLogin"]
        for d in data + [install]:
            shutil.rmtree(d, ignore_errors=True)
        wine("reg", "delete", UNINSTALL_KEY, "/f", check=False)

        # --- The runtime check, as a user opening the installer sees it.
        wine("reg", "delete", RUNTIME_KEY, "/f", "/reg:32", check=False)
        interactive_start(new, windows, with_runtime=False)
        wine("reg", "add", RUNTIME_KEY, "/v", "EBWebView", "/t", "REG_SZ", "/d",
             r"C:\runtime\130.0.0.1", "/f", "/reg:32")
        try:
            interactive_start(new, windows, with_runtime=True)
        finally:
            wine("reg", "delete", RUNTIME_KEY, "/f", "/reg:32", check=False)
        if install.exists():
            raise Failed("a cancelled installer left files behind")
        print(f"runtime check done at {time.monotonic() - began:.1f} s")

        # --- The older release, installed silently.
        wine(str(old), "/S")
        for f in (program, uninstaller, start_menu, desktop):
            if not f.is_file():
                raise Failed(f"{f} is missing after the install")
        if program.read_bytes() != a.exe.read_bytes():
            raise Failed("the installed program is not the built one")
        entry = reg_values(UNINSTALL_KEY)
        if entry is None:
            raise Failed("no Apps & features entry")
        want = {
            "DisplayName": "Vantor App",
            "DisplayVersion": OLD_VERSION,
            "Publisher": "Vantor",
            "DisplayIcon": f'"{install_win}\\VantorApp.exe",0',
            "InstallLocation": install_win,
            "UninstallString": f'"{install_win}\\Desinstalar.exe"',
            "QuietUninstallString": f'"{install_win}\\Desinstalar.exe" /S',
        }
        for k, v in want.items():
            if entry.get(k) != v:
                raise Failed(f"entry {k} = {entry.get(k)!r}, want {v!r}")
        size_kb = int(entry.get("EstimatedSize", "0"), 0)
        if not program.stat().st_size // 1024 <= size_kb < program.stat().st_size // 1024 + 1024:
            raise Failed(f"EstimatedSize {size_kb} KB for a program of {program.stat().st_size} B")
        print("entry:", entry)

        # The user's data, as the program keeps it.
        (data[0] / "hunts").mkdir(parents=True)
        (data[0] / "settings.json").write_text('{"risk_accepted": true}\n')
        (data[0] / "hunts" / "20250101-120000-official.jsonl").write_text("{}\n")
        (data[1] / "webview").mkdir(parents=True)
        (data[1] / "webview" / "state").write_text("x")
        kept = {p: p.read_bytes() for d in data for p in d.rglob("*") if p.is_file()}

        # --- The installed program starts: its runtime-missing box.
        proc = subprocess.Popen(["wine", install_win + r"\VantorApp.exe"], env=env(),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            box = windows.wait("the program's box",
                               lambda w: w["title"] == "Vantor App" and w["texts"])
            if APP_MISSING not in "\n".join(box["texts"]):
                raise Failed(f"the program's box says {box}")
            windows.press(box, IDOK)
            code = proc.wait(timeout=60)
        finally:
            if proc.poll() is None:
                proc.kill()
        if code != 1:
            raise Failed(f"the program ended with {code}, want 1")
        print("the installed program started and showed:", box["texts"])

        # --- The upgrade: the desktop shortcut declined since, a leftover of
        # a self-update beside the program.
        desktop.unlink()
        (install / "VantorApp.exe.old").write_bytes(b"old")
        wine(str(new), "/S")
        entry = reg_values(UNINSTALL_KEY) or {}
        if entry.get("DisplayVersion") != a.version:
            raise Failed(f"after the upgrade the entry shows {entry.get('DisplayVersion')!r}")
        if desktop.exists():
            raise Failed("the upgrade brought back a declined desktop shortcut")
        if not start_menu.is_file() or not program.is_file():
            raise Failed("the upgrade lost the program or its Start-menu shortcut")
        if (install / "VantorApp.exe.old").exists():
            raise Failed("the upgrade kept a self-update's leftover")
        now = {p: p.read_bytes() for d in data for p in d.rglob("*") if p.is_file()}
        if now != kept:
            raise Failed("the upgrade changed the user's data")

        # --- The uninstall keeps the data.
        wine(install_win + r"\Desinstalar.exe", "/S")
        wait_idle()
        for f in (program, uninstaller, start_menu, install):
            if f.exists():
                raise Failed(f"{f} is still there after the uninstall")
        if reg_values(UNINSTALL_KEY) is not None:
            raise Failed("the Apps & features entry is still there")
        now = {p: p.read_bytes() for d in data for p in d.rglob("*") if p.is_file()}
        if now != kept:
            raise Failed("the uninstall touched the user's data")

        # --- ... unless asked.
        wine(str(new), "/S")
        wine(install_win + r"\Desinstalar.exe", "/S", "/REMOVEDATA")
        wait_idle()
        left = [str(d) for d in data + [install] if d.exists()]
        if left:
            raise Failed(f"after an uninstall with /REMOVEDATA: {left} still there")
        print(f"installer test passed in {time.monotonic() - began:.1f} s")
        return 0
    except Failed as e:
        print("FAIL", e)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
