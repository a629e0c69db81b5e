#!/usr/bin/env python3
"""The Debian package, made from the built program by packaging/linux/make-deb
and checked as a user's system would take it:

- lintian reports no error and no warning; the desktop entry passes
  desktop-file-validate and the AppStream metadata appstreamcli validate;
- `apt install ./vantor-app_….deb` installs it on this machine: the program
  at /usr/bin/vantor-app, the entry, the metadata, the icons in the hicolor
  theme;
- the desktop entry, launched as a desktop launches it (gio launch), starts
  the installed program, whose window shows on a virtual X display;
- in a Wayland session (a nested weston with XWayland) the installed program
  still opens its window on X11, through XWayland;
- an install under /usr never updates itself: at start the program asks for
  no release manifest, where the same program outside /usr does;
- `apt remove` takes it all away again.

Needs root (it installs a package). Exits 77 (skipped) when not root.
"""
import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ID = "app.vantor.VantorApp"
# The release manifest's port in the builds this test packages (the dev
# settings' loopback service).
MANIFEST_PORT = 47443


class Failed(Exception):
    pass


def run(*args, timeout=300, check=True, env=None, **kw):
    r = subprocess.run(list(args), capture_output=True, text=True, timeout=timeout, env=env, **kw)
    if check and r.returncode != 0:
        raise Failed(f"{' '.join(args)}: exit {r.returncode}\n{r.stdout[-3000:]}{r.stderr[-3000:]}")
    return r


def wait_for(what, check, timeout=60, step=0.2):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        v = check()
        if v:
            return v
        time.sleep(step)
    raise Failed(f"timed out waiting for {what}")


def apt(*args):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    # Another apt on this machine may hold the lock for a while.
    return run("apt", "-y", "-o", "DPkg::Lock::Timeout=300", *args, env=env, timeout=900)


def installed():
    r = run("dpkg-query", "-W", "-f=${Status}", "vantor-app", check=False)
    return r.returncode == 0 and "install ok installed" in r.stdout


class ManifestWatch:
    """Counts connections to the manifest's port while the program runs."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            self.sock.bind(("127.0.0.1", MANIFEST_PORT))
        except OSError:
            self.sock.close()
            self.sock = None
            return
        self.sock.listen(8)
        self.sock.settimeout(0.2)
        self.connections = 0
        self.stop = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while not self.stop:
            try:
                c, _ = self.sock.accept()
                self.connections += 1
                c.close()
            except OSError:
                pass

    def close(self):
        if self.sock is not None:
            self.stop = True
            self.thread.join()
            self.sock.close()


def session_env(home, extra=None):
    env = dict(os.environ)
    for k in ("WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "GDK_BACKEND"):
        env.pop(k, None)
    env.update(HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
               XDG_CACHE_HOME=str(home / ".cache"), XDG_DATA_HOME=str(home / ".local/share"),
               XDG_DATA_DIRS="/usr/local/share:/usr/share", NO_AT_BRIDGE="1")
    env.update(extra or {})
    return env


def x_windows(display, name):
    """(window, pid) of the windows named exactly `name` on the display."""
    env = dict(os.environ, DISPLAY=display)
    r = run("xdotool", "search", "--name", f"^{re.escape(name)}$", check=False, env=env)
    out = []
    for w in r.stdout.split():
        p = run("xprop", "-id", w, "_NET_WM_PID", check=False, env=env).stdout
        m = re.search(r"= (\d+)", p)
        out.append((w, int(m.group(1)) if m else 0))
    return out


def program_of(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return ""


def start_and_see(command, env, display, want_program, watch=None):
    """Starts the command (a launcher or the program), waits for the
    program's window on `display`, then ends the program. Returns the number
    of manifest requests seen while it ran."""
    before = watch.connections if watch and watch.sock else 0
    launcher = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True, start_new_session=True)
    pid = 0
    try:
        def ours():
            for _, p in x_windows(display, "Vantor App"):
                if p and program_of(p) == want_program:
                    return p
            return 0
        pid = wait_for(f"the window of {want_program} on {display}", ours, timeout=90)
        # The page asks for updates as soon as it loads; give it the time.
        time.sleep(4)
        seen = (watch.connections - before) if watch and watch.sock else None
        return pid, seen
    finally:
        if pid:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            wait_for("the program to end", lambda: not Path(f"/proc/{pid}").exists() or
                     "Z" in Path(f"/proc/{pid}/stat").read_text().split(")")[-1][:3], 30)
        try:
            os.killpg(launcher.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        launcher.wait(timeout=30)


def start_weston(runtime):
    """A nested Wayland compositor (headless) with XWayland: (process,
    WAYLAND_DISPLAY, DISPLAY) or None when weston cannot run here."""
    if not shutil.which("weston") or not shutil.which("Xwayland"):
        return None
    runtime.mkdir(mode=0o700, parents=True, exist_ok=True)
    log = runtime / "weston.log"
    env = dict(os.environ, XDG_RUNTIME_DIR=str(runtime))
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    proc = subprocess.Popen(["weston", "--backend=headless-backend.so", "--xwayland",
                             "--socket=vantor-wayland", "--idle-time=0", f"--log={log}"],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def display():
        if proc.poll() is not None:
            raise Failed(f"weston ended: {log.read_text() if log.exists() else ''}")
        m = re.search(r"xserver listening on display (:\d+)", log.read_text()
                      if log.exists() else "")
        return m.group(1) if m else None
    x = wait_for("XWayland's display", display, timeout=60)
    return proc, "vantor-wayland", x


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True, type=Path)
    ap.add_argument("--version", required=True)
    ap.add_argument("--make-deb", required=True)
    a = ap.parse_args()
    if os.geteuid() != 0:
        print("SKIP: installing a package needs root")
        return 77

    began = time.monotonic()
    work = Path(tempfile.mkdtemp(prefix="vantor-deb-"))
    weston = None
    watch = None
    try:
        deb = Path(run(a.make_deb, str(a.program), a.version, str(work / "out"),
                       timeout=600).stdout.strip().splitlines()[-1])
        print(f"built {deb.name} in {time.monotonic() - began:.1f} s")

        # --- The package's own checks.
        r = run("lintian", "--fail-on", "error,warning", "--display-level", ">=warning",
                str(deb), check=False)
        if r.returncode != 0 or r.stdout.strip():
            raise Failed(f"lintian:\n{r.stdout}{r.stderr}")
        tree = work / "tree"
        run("dpkg-deb", "-x", str(deb), str(tree))
        r = run("desktop-file-validate", str(tree / f"usr/share/applications/{ID}.desktop"),
                check=False)
        if r.returncode != 0 or re.search(r"(error|warning):", r.stdout + r.stderr):
            raise Failed(f"desktop-file-validate:\n{r.stdout}{r.stderr}")
        run("appstreamcli", "validate", "--no-net", str(tree / f"usr/share/metainfo/{ID}.metainfo.xml"))
        print(f"lintian, desktop-file-validate and appstreamcli clean at "
              f"{time.monotonic() - began:.1f} s")

        # --- Installed as a user installs a downloaded package.
        if installed():
            apt("remove", "vantor-app")
        apt("install", str(deb.resolve()))
        if not installed():
            raise Failed("apt install left the package not installed")
        files = set(run("dpkg", "-L", "vantor-app").stdout.split())
        want = {"/usr/bin/vantor-app", f"/usr/share/applications/{ID}.desktop",
                f"/usr/share/metainfo/{ID}.metainfo.xml",
                f"/usr/share/icons/hicolor/256x256/apps/{ID}.png",
                f"/usr/share/icons/hicolor/32x32/apps/{ID}.png",
                f"/usr/share/icons/hicolor/scalable/apps/{ID}.svg",
                "/usr/share/doc/vantor-app/copyright"}
        if want - files:
            raise Failed(f"the package lacks {sorted(want - files)}")
        print(f"installed at {time.monotonic() - began:.1f} s")

        # --- Its desktop entry starts it, on a virtual X display.
        home = work / "home"
        home.mkdir()
        desktop_file = f"/usr/share/applications/{ID}.desktop"
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24",
                                 "-nolisten", "tcp"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)
        try:
            display = ":" + xvfb.stdout.readline().strip()
            bus = subprocess.Popen(["dbus-daemon", "--session", "--print-address", "--nofork"],
                                   stdout=subprocess.PIPE, text=True)
            address = bus.stdout.readline().strip()
            try:
                env = session_env(home, {"DISPLAY": display,
                                         "DBUS_SESSION_BUS_ADDRESS": address})
                watch = ManifestWatch()
                pid, asked = start_and_see(["gio", "launch", desktop_file], env, display,
                                           "/usr/bin/vantor-app", watch)
                print(f"the desktop entry started /usr/bin/vantor-app (pid {pid})")
                if asked is None:
                    print(f"note: port {MANIFEST_PORT} is taken here; the update check is "
                          "not watched")
                else:
                    # The same program outside /usr asks; the packaged one must not.
                    outside = work / "outside" / "vantor-app"
                    outside.parent.mkdir()
                    shutil.copy2(a.program, outside)
                    _, asked_outside = start_and_see([str(outside)], env, display, str(outside),
                                                     watch)
                    print(f"manifest requests: packaged {asked}, outside /usr {asked_outside}")
                    if asked != 0:
                        raise Failed("the packaged program asked for a release manifest")
                    if asked_outside == 0:
                        raise Failed("the program outside /usr asked for no manifest either: "
                                     "the check above proves nothing")
            finally:
                bus.terminate()
                bus.wait(timeout=30)
        finally:
            xvfb.terminate()
            xvfb.wait(timeout=30)

        # --- A Wayland session: the program opens its window through XWayland.
        weston = start_weston(work / "wayland-run")
        if weston is None:
            print("note: no weston with XWayland here; the Wayland session is not tried")
        else:
            _, wayland, x = weston
            bus = subprocess.Popen(["dbus-daemon", "--session", "--print-address", "--nofork"],
                                   stdout=subprocess.PIPE, text=True)
            address = bus.stdout.readline().strip()
            try:
                env = session_env(home, {"DISPLAY": x, "WAYLAND_DISPLAY": wayland,
                                         "XDG_RUNTIME_DIR": str(work / "wayland-run"),
                                         "XDG_SESSION_TYPE": "wayland",
                                         "DBUS_SESSION_BUS_ADDRESS": address})
                pid, _ = start_and_see(["gio", "launch", desktop_file], env, x,
                                       "/usr/bin/vantor-app")
                print(f"in a Wayland session the program's window is on XWayland ({x})")
            finally:
                bus.terminate()
                bus.wait(timeout=30)

        # --- Removed again.
        apt("remove", "vantor-app")
        if installed() or Path("/usr/bin/vantor-app").exists():
            raise Failed("apt remove left the program behind")
        print(f"deb test passed in {time.monotonic() - began:.1f} s")
        return 0
    except Failed as e:
        print("FAIL", e)
        return 1
    finally:
        if watch is not None:
            watch.close()
        if weston is not None:
            weston[0].terminate()
            weston[0].wait(timeout=30)
        if installed():
            apt("remove", "vantor-app")
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
