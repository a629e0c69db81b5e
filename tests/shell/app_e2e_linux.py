#!/usr/bin/env python3
"""The real program end to end on a virtual X display, against the local
stand-in service: the window opens and shows the page, a call goes all the way
round through the bridge, minimising hides it to the tray, the tray's "Abrir"
(over D-Bus, as a tray host sends it) and Ctrl+Alt+T (through XTest, also with
Caps Lock on) bring it back, the hot key tells the page so, Esc on the page
hides the window to the tray, the page paired and its vault opened through
the bridge gets stuck in a loop and is loaded again, told so once, with the
vault still open, a second start brings the first copy's window back in front
and ends with code 0 having opened nothing, "Sair" ends the program with code
0 after its shut-down steps, a broken settings file is set aside whole and the
page says so once, and a copy started as root through the privilege prompt
keeps off the user's session bus and runtime folder.

Run inside xvfb-run and tests/support/with-keyring (CTest does); the program is the test
build (vantor-app-e2e), whose build settings name this test's service port and
CA, and whose hooks folder receives what the page shows and the shut-down steps,
and runs a script a test puts there (run.js) in the page, as the page would.
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

TITLE = "Vantor App"
# The version the program was built with: the one in VERSION.
VERSION = (Path(__file__).resolve().parents[2] / "VERSION").read_text().splitlines()[0].strip()


class Failed(Exception):
    pass


def wait_for(what, fn, timeout=20.0, interval=0.1):
    end = time.monotonic() + timeout
    while True:
        value = fn()
        if value:
            return value
        if time.monotonic() > end:
            raise Failed(f"timed out waiting for {what}")
        time.sleep(interval)


def run(*args, check=True):
    r = subprocess.run(args, capture_output=True, text=True)
    if check and r.returncode != 0:
        raise Failed(f"{' '.join(map(str, args))}: exit {r.returncode}: {r.stderr.strip()}")
    return r


def fresh_dirs(work, names):
    """Empty folders `names` under `work`, made anew for this run."""
    for sub in names:
        shutil.rmtree(work / sub, ignore_errors=True)
        (work / sub).mkdir(parents=True)


def env_for(home):
    """This environment with HOME and the XDG folders under `home`, so the
    program's settings and secrets are this run's alone."""
    env = dict(os.environ)
    env.update(HOME=str(home), XDG_CONFIG_HOME=str(home / "config"),
               XDG_CACHE_HOME=str(home / "cache"), XDG_DATA_HOME=str(home / "data"))
    return env


class Processes:
    """The programs a run starts, ended last-started first when it is over."""

    def __init__(self):
        self.procs = []

    def start(self, args, **kw):
        p = subprocess.Popen(args, **kw)
        self.procs.append(p)
        return p

    def stop_all(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()


def start_openbox(procs):
    """A window manager (focus and stacking, minimising, the window list),
    started and waited for."""
    procs.start(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
    wait_for("openbox", lambda: "window id" in run(
        "xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False).stdout)


def client_list():
    out = run("xprop", "-root", "_NET_CLIENT_LIST", check=False).stdout
    return {int(x, 16) for x in re.findall(r"0x[0-9a-f]+", out)}


def viewable(wid):
    out = run("xwininfo", "-id", str(wid), check=False).stdout
    return "IsViewable" in out


def shown(wid):
    """Mapped and managed: on screen, with its place in the window list."""
    return viewable(wid) and wid in client_list()


def hidden(wid):
    """Withdrawn to the tray: not on screen and gone from the window list
    (a merely minimised window stays in it)."""
    return not viewable(wid) and wid not in client_list()


def windows_of(pid):
    """The process's windows titled "Vantor App" that are on screen."""
    out = run("xdotool", "search", "--all", "--pid", str(pid), "--name", f"^{TITLE}$",
              check=False).stdout
    return [int(w) for w in out.split() if viewable(int(w)) and
            run("xdotool", "getwindowname", w, check=False).stdout.strip() == TITLE]


def children_of(pid):
    """Every process below `pid` (the web view's own processes)."""
    found, todo = set(), [pid]
    while todo:
        p = todo.pop()
        try:
            kids = Path(f"/proc/{p}/task/{p}/children").read_text().split()
        except OSError:
            continue
        for k in map(int, kids):
            if k not in found:
                found.add(k)
                todo.append(k)
    return found


def bus_connections_of(pids):
    """The session bus's connections that belong to any of `pids`."""
    out = run("gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
              "--object-path", "/org/freedesktop/DBus",
              "--method", "org.freedesktop.DBus.ListNames").stdout
    found = []
    for name in re.findall(r"':[0-9.]+'", out):
        name = name.strip("'")
        r = run("gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                "--object-path", "/org/freedesktop/DBus",
                "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name, check=False)
        m = re.search(r"uint32 (\d+)", r.stdout) if r.returncode == 0 else None
        if m and int(m.group(1)) in pids:
            found.append(name)
    return found


def active_window():
    out = run("xdotool", "getactivewindow", check=False).stdout.strip()
    return int(out) if out else None


class Tray:
    """The app's tray menu as a tray host sees it on the session bus."""

    def __init__(self, pid):
        self.name, self.path = wait_for("the tray menu on the session bus",
                                        lambda: self._find(pid))

    @staticmethod
    def _find(pid):
        """The app's connection (it has several) that exports the menu."""
        out = run("gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                  "--object-path", "/org/freedesktop/DBus",
                  "--method", "org.freedesktop.DBus.ListNames").stdout
        for name in re.findall(r"':[0-9.]+'", out):
            name = name.strip("'")
            r = run("gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                    "--object-path", "/org/freedesktop/DBus",
                    "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name,
                    check=False)
            if r.returncode != 0 or not re.search(rf"\b{pid}\b", r.stdout):
                continue
            r = run("gdbus", "introspect", "--session", "--dest", name, "--object-path", "/",
                    "--recurse", check=False)
            path = None
            for line in r.stdout.splitlines():
                m = re.match(r"\s*node (\S+)", line)
                if m:
                    path = m.group(1)
                if "interface com.canonical.dbusmenu" in line and path:
                    return name, path
        return None

    def click(self, label):
        layout = run("gdbus", "call", "--session", "--dest", self.name, "--object-path",
                     self.path, "--method", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1",
                     "@as []").stdout
        m = re.search(r"\((\d+), \{[^}]*'label': <'" + re.escape(label) + "'>", layout)
        if not m:
            raise Failed(f"no tray menu item {label!r} in {layout}")
        r = run("gdbus", "call", "--session", "--dest", self.name, "--object-path", self.path,
                "--method", "com.canonical.dbusmenu.Event", "--", m.group(1), "clicked",
                "<int32 0>", "uint32 0", check=False)
        # "Sair" may end the app before its answer to the click leaves.
        if r.returncode != 0 and not (label == "Sair" and "NoReply" in r.stderr):
            raise Failed(f"clicking {label}: {r.stderr.strip()}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--service", required=True)
    ap.add_argument("--work", required=True, type=Path)
    ap.add_argument("--port", required=True, type=int)
    a = ap.parse_args()

    work = a.work
    fresh_dirs(work, ("service", "hooks", "home", "home-broken", "home-raised", "user-runtime"))
    hooks = work / "hooks"
    notes = hooks / "notes.txt"
    page_text = hooks / "page.txt"

    procs = Processes()
    start = procs.start

    try:
        # The stand-in service, on the port and with the CA the test build trusts.
        state = work / "service"
        seed = json.loads(run(sys.executable, a.service, "seed", "--state", str(state)).stdout)
        ready = state / "ready.json"
        start([sys.executable, a.service, "serve", "--state", str(state), "--port", str(a.port),
               "--ready-file", str(ready), "--auto-confirm", "ana@vantor.test"],
              stdout=subprocess.DEVNULL)
        wait_for("the stand-in service", ready.exists)

        start_openbox(procs)

        # --- the app starts and shows the page
        home = work / "home"
        errors = open(work / "app.stderr", "w")
        app = start([a.app], env=env_for(home), stderr=errors)
        wid = wait_for("the main window", lambda: windows_of(app.pid))[0]
        geometry = run("xdotool", "getwindowgeometry", str(wid)).stdout
        size = re.search(r"Geometry: (\d+)x(\d+)", geometry)
        print("window", wid, size.group(0))
        if (int(size.group(1)), int(size.group(2))) != (440, 700):
            raise Failed(f"window size {size.group(0)}, want 440x700")

        # A call goes round: page -> __call -> bridge -> worker -> __reply.
        wait_for("the version call's reply", lambda: notes.exists() and re.search(
            r'eval: window.__reply\(987654321, \{"code":"","error":"","ok":true,"result":"'
            + re.escape(VERSION) + r'"\}\)', notes.read_text()))
        # What the page shows, read out of the page itself.
        wait_for("the version on the page", lambda: page_text.exists()
                 and ("v" + VERSION) in page_text.read_text())
        text = page_text.read_text()
        for placeholder in ("{{FONT_SANS}}", "{{FONT_DISPLAY}}", "{{VERSION}}", "{{HUNT_UI}}"):
            if placeholder in text:
                raise Failed(f"placeholder {placeholder} on the page")
        # And from the outside: a screenshot of the window is not one flat
        # colour once the page has painted.
        shot = work / "window.png"

        def painted():
            run("import", "-window", str(wid), str(shot))
            spread = float(run("convert", str(shot), "-colorspace", "gray", "-format",
                               "%[fx:standard_deviation]", "info:").stdout)
            return spread > 0.01 and spread

        print("screenshot", shot, "grey spread", wait_for("the page painted", painted, 15, 0.5))

        tray = Tray(app.pid)
        print("tray menu", tray.name, tray.path)

        # --- minimise hides to the tray; "Abrir" brings it back in front
        run("xdotool", "windowminimize", str(wid))
        wait_for("the window hidden to the tray", lambda: hidden(wid))
        tray.click("Abrir")
        wait_for("the window back after Abrir", lambda: shown(wid))
        wait_for("the window in front after Abrir", lambda: active_window() == wid)

        # --- Ctrl+Alt+T, also with Caps Lock on (another lock-modifier state)
        for locks in ([], ["Caps_Lock"]):
            for key in locks:
                run("xdotool", "key", key)
            run("xdotool", "windowminimize", str(wid))
            wait_for("the window hidden again", lambda: hidden(wid))
            run("xdotool", "key", "ctrl+alt+t")
            wait_for(f"the window back after Ctrl+Alt+T (locks {locks})", lambda: shown(wid))
            for key in locks:
                run("xdotool", "key", key)
        # Each time the page is told, so it can ready its quick login.
        pushes = notes.read_text().count("eval: window.__hotKey && window.__hotKey()")
        if pushes != 2:
            raise Failed(f"the hot key reached the page {pushes} times, want 2")

        # --- Esc, typed into the page, hides the window to the tray (the
        # pairing screen has no search to clear first): page, bridge, the
        # hide call, the window. The page takes keys only once its opening
        # screen has gone, which is after the update check and before it asks
        # for the status: so the status call's reply says Esc will be heard.
        wait_for("the page past its opening screen",
                 lambda: '"result":{"paired":' in notes.read_text())
        wait_for("the window in front", lambda: active_window() == wid)
        run("xdotool", "key", "Escape")
        wait_for("the window hidden by Esc", lambda: hidden(wid))
        run("xdotool", "key", "ctrl+alt+t")
        wait_for("the window back after Esc", lambda: shown(wid))

        # --- the page, paired and with its vault open through the bridge,
        # gets stuck in a loop: WebKit finds it unresponsive once input goes
        # unanswered, and the window loads it again 10 s later and tells it
        # so once; the app's state is as it was.
        def run_in_page(script):
            staged = hooks / "run.js.tmp"
            staged.write_text(script)
            staged.rename(hooks / "run.js")
            wait_for("the page's script taken", lambda: not (hooks / "run.js").exists())

        def reply(id):
            return wait_for(f"the reply to call {id}", lambda: re.search(
                r"^eval: window\.__reply\(" + str(id) + r", (.*)$", notes.read_text(),
                re.M), 60).group(1)

        run_in_page("window.__call(501, 'pair', []);")
        if '"ok":true' not in reply(501):
            raise Failed("pairing did not start")
        wait_for("the pairing's end", lambda: 'eval: window.__paired({"error":"","ok":true})'
                 in notes.read_text(), 60)
        password = seed["users"]["owner"]["vault_password"]
        run_in_page("window.__call(502, 'unlock', [" + json.dumps(password) + "]);")
        if '"ok":true' not in reply(502):
            raise Failed("the vault did not open")
        run_in_page("setTimeout(function () { for (;;) {} }, 0);")
        stuck = time.monotonic()
        run("xdotool", "windowactivate", "--sync", str(wid))
        run("xdotool", "key", "shift")
        wait_for("the stuck page loaded again", lambda: "page: still not answering, loading it "
                 "again" in notes.read_text(), 60)
        wait_for("the page told of it", lambda: "A tela travou e foi recarregada."
                 in page_text.read_text(), 60)
        print("stuck page back after", round(time.monotonic() - stuck, 1), "s")
        told = notes.read_text().count('eval: window.__reloaded && window.__reloaded("A tela '
                                       'travou e foi recarregada.")')
        if told != 1:
            raise Failed(f"the page was told {told} times, want once")
        run_in_page("window.__call(503, 'view', []);")
        if '"paired":true,"unlocked":true' not in reply(503):
            raise Failed(f"the app lost its state: {reply(503)}")

        # --- a second start: the first copy's window comes back in front, and
        # the second ends at once with code 0, with no window, tray or hot key
        # of its own
        run("xdotool", "windowminimize", str(wid))
        wait_for("the window hidden before the second start", lambda: hidden(wid))
        notes_before = notes.read_text()
        second_errors = work / "second.stderr"
        with open(second_errors, "w") as f:
            second = start([a.app], env=env_for(home), stderr=f)
        code = second.wait(timeout=20)
        if code != 0:
            raise Failed(f"the second start ended with {code}")
        wait_for("the first copy's window back after the second start", lambda: shown(wid))
        wait_for("the first copy's window in front", lambda: active_window() == wid)
        after = notes.read_text()[len(notes_before):]
        if "another copy runs: asked it forward" not in after:
            raise Failed("the second start did not find the first")
        if "brought forward by a later start" not in after:
            raise Failed("the first copy was not asked forward")
        for sign in ("running", "shut-down: "):
            if any(l.startswith(sign) for l in after.splitlines()):
                raise Failed(f"the second start went on to start ({sign!r} in its notes)")
        # The first copy still has the key.
        run("xdotool", "windowminimize", str(wid))
        wait_for("the window hidden once more", lambda: hidden(wid))
        run("xdotool", "key", "ctrl+alt+t")
        wait_for("the first copy's window back by its hot key", lambda: shown(wid))

        # --- "Sair" ends the program through its shut-down steps
        notes_before = notes.read_text()
        tray.click("Sair")
        code = app.wait(timeout=30)
        if code != 0:
            raise Failed(f"the app ended with {code}")
        steps = [l for l in notes.read_text()[len(notes_before):].splitlines()
                 if l.startswith("shut-down: ")]
        want = ["shut-down: stop answering later starts",
                "shut-down: remove the tray icon", "shut-down: close the hunting side",
                "shut-down: stop the calls and waiters",
                "shut-down: stop telling the page of idle locks",
                "shut-down: destroy the main window",
                "shut-down: let a later start be the first",
                "shut-down: relaunch if an update asked for it"]
        if steps != want:
            raise Failed(f"shut-down steps {steps}, want {want}")

        # --- a settings file that is not JSON (a save cut off): the app
        # starts all the same, the file goes aside whole, and the page says so
        # once, over the pairing screen
        broken = work / "home-broken"
        folder = broken / "config" / "VantorLogin"
        settings = folder / "settings.json"
        folder.mkdir(parents=True)
        damaged = '{\n  "token": "UHZ'
        settings.write_text(damaged)
        notes_before = notes.read_text()
        failing = start([a.app], env=env_for(broken), stderr=subprocess.DEVNULL)
        box = wait_for("the window over the damaged settings", lambda: windows_of(failing.pid))[0]
        said = "eval: window.__notice && window.__notice(\"O arquivo de configurações estava danificado."
        wait_for("the page told of the damaged settings",
                 lambda: said in notes.read_text()[len(notes_before):])
        wait_for("the notice on the page", lambda: "Configurações danificadas" in page_text.read_text()
                 and "Conectar ao Vantor" in page_text.read_text())
        aside = sorted(folder.glob("settings.json.damaged-*"))
        if len(aside) != 1 or aside[0].read_text() != damaged:
            raise Failed(f"the damaged file was not set aside whole: {aside}")
        if settings.exists():
            raise Failed("a settings file was written before any change")
        count = notes.read_text()[len(notes_before):].count("eval: window.__notice")
        if count != 1:
            raise Failed(f"the page was told {count} times")
        Tray(failing.pid).click("Sair")
        code = failing.wait(timeout=20)
        if code != 0:
            raise Failed(f"the start over damaged settings ended with {code}, want 0")

        # --- a copy raised to root through the privilege prompt, given what an
        # older relaunch gave it too (the user's runtime folder and session
        # bus by their own names): it keeps to a runtime folder of its own,
        # root's, and off the user's bus, where nothing of it connects
        user_runtime = work / "user-runtime"
        raised_env = {"PATH": os.environ["PATH"], "HOME": str(work / "home-raised"),
                      "USER": "root", "LOGNAME": "root", "SHELL": "/bin/sh",
                      "PKEXEC_UID": "65534", "DISPLAY": os.environ["DISPLAY"],
                      "XDG_RUNTIME_DIR": str(user_runtime),
                      "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"],
                      "VANTOR_DESK_XDG_RUNTIME_DIR": str(user_runtime),
                      "VANTOR_DESK_DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"]}
        if "XAUTHORITY" in os.environ:
            raised_env["XAUTHORITY"] = os.environ["XAUTHORITY"]
        before_own = set(Path("/run").glob("vantor-app-raised-*")) | set(
            Path("/tmp").glob("vantor-app-raised-*"))
        notes_before = notes.read_text()
        raised = start([a.app], env=raised_env, stderr=subprocess.DEVNULL)
        raised_wid = wait_for("the raised copy's window", lambda: windows_of(raised.pid))[0]
        wait_for("the raised copy's page", lambda: "eval: window.__reply(987654321" in
                 notes.read_text()[len(notes_before):])
        own = (set(Path("/run").glob("vantor-app-raised-*")) |
               set(Path("/tmp").glob("vantor-app-raised-*"))) - before_own
        if len(own) != 1:
            raise Failed(f"the raised copy made no runtime folder of its own: {own}")
        own = own.pop()
        st = own.stat()
        if st.st_uid != 0 or (st.st_mode & 0o777) != 0o700:
            raise Failed(f"its runtime folder is {oct(st.st_mode)} of uid {st.st_uid}")
        on_bus = bus_connections_of({raised.pid} | children_of(raised.pid))
        if on_bus:
            raise Failed(f"the raised copy is on the user's session bus: {on_bus}")
        left = sorted(str(p) for p in user_runtime.rglob("*"))
        if left:
            raise Failed(f"the raised copy left files in the user's runtime folder: {left}")
        run("xdotool", "windowactivate", "--sync", str(raised_wid))
        run("xdotool", "key", "alt+F4")
        code = raised.wait(timeout=30)
        if code != 0:
            raise Failed(f"the raised copy ended with {code}")
        if own.exists():
            raise Failed(f"the raised copy's runtime folder {own} was left behind")
        print("ok")
        return 0
    except Failed as e:
        print("FAILED:", e, file=sys.stderr)
        for f in (notes, work / "app.stderr"):
            if f.exists():
                print(f"--- {f.name}\n{f.read_text()[-3000:]}", file=sys.stderr)
        return 1
    finally:
        procs.stop_all()


if __name__ == "__main__":
    sys.exit(main())
