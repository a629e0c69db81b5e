#!/usr/bin/env python3
"""The Debian package, made from the built program by packaging/linux/make-deb
and checked as a user's system would take it:

- lintian reports no error and no warning; the desktop entry passes
  desktop-file-validate and the AppStream metadata appstreamcli validate;
- the entry has TryExec, SingleMainWindow, Version and Portuguese keywords,
  and its category matches the package's section; the metadata has the
  screenshots, each release with its notes, the developer's id and the
  site's addresses; the changelog carries the notes;
- Depends holds on every system of packaging/linux/target-packages (Debian 12
  and 13, Ubuntu 22.04 and 24.04), with no package of RE2 or libjpeg-turbo,
  which are linked into the program;
- `apt install ./vantor-app_….deb` installs it on this machine: the program
  at /usr/bin/vantor-app, the entry, the metadata, the icons in the hicolor
  theme;
- the desktop entry, launched as a desktop launches it (gio launch), starts
  the installed program, whose window shows on a virtual X display with the
  installed icon (not GTK's generic one); the page's logo is the same mark;
- in a Wayland session (a nested weston with XWayland) the installed program
  still opens its window on X11, through XWayland;
- an install under /usr never updates itself: at start the program asks for
  no release manifest, where the same program outside /usr does;
- `apt remove` takes it all away again;
- in a Debian 13 root made with debootstrap from the archive this machine
  uses (kept in a cache: $VANTOR_DEBIAN13_CACHE or /var/cache/vantor/debian13),
  apt installs the same package with what it needs from that archive, the
  entry and metadata pass Debian 13's own validators, and the entry starts
  the program under an Xvfb of that root.

Needs root (it installs a package). Exits 77 (skipped) when not root.
"""
import argparse
import json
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
import xml.etree.ElementTree as ET
import zlib
from pathlib import Path

ID = "app.vantor.VantorApp"
REPO = Path(__file__).resolve().parents[2]
DEPENDS = REPO / "packaging" / "linux" / "depends.py"
NOTES = ["Login mais rápido no client oficial.", "Correções na hunt ao vivo."]
# Debian 12's desktop-file-validate predates the 1.5 entry format: these two
# it calls errors, and Debian 13's takes them (checked in the Debian 13 root).
NEWER_THAN_VALIDATOR = ['value "1.5" for key "Version"', 'key "SingleMainWindow"']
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


def start_and_see(command, env, display, want_program, watch=None, inspect=None):
    """Starts the command (a launcher or the program), waits for the
    program's window on `display`, hands it to `inspect` (window id), then
    ends the program. Returns the program's pid and the number of manifest
    requests seen while it ran."""
    before = watch.connections if watch and watch.sock else 0
    # The program's messages go to a file: a pipe nobody reads would stop it
    # once full.
    said = tempfile.TemporaryFile()
    launcher = subprocess.Popen(command, env=env, stdout=said, stderr=said,
                                start_new_session=True)
    pid = 0
    try:
        def ours():
            for w, p in x_windows(display, "Vantor App"):
                if p and program_of(p) == want_program:
                    return w, p
            return None
        try:
            window, pid = wait_for(f"the window of {want_program} on {display}", ours,
                                   timeout=90)
        except Failed as e:
            said.seek(0)
            raise Failed(f"{e}; it said:\n{said.read()[-3000:].decode(errors='replace')}")
        if inspect:
            inspect(window)
        if watch:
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
        said.close()


def window_icon(display, window):
    """The window's _NET_WM_ICON images as {(width, height): [ARGB]}."""
    out = run("xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON",
              env=dict(os.environ, DISPLAY=display)).stdout
    if "=" not in out:
        return {}
    numbers = [int(x) for x in re.findall(r"\d+", out.split("=", 1)[1])]
    images, i = {}, 0
    while i + 2 <= len(numbers):
        w, h = numbers[i], numbers[i + 1]
        images[(w, h)] = numbers[i + 2:i + 2 + w * h]
        i += 2 + w * h
    return images


def png_argb(path):
    """The pixels of an unfiltered 8-bit RGBA PNG (as make_icon.py writes
    them) as ARGB numbers, and its size."""
    data = path.read_bytes()
    width, height = int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
    chunks, i = b"", 8
    while i < len(data):
        n = int.from_bytes(data[i:i + 4], "big")
        if data[i + 4:i + 8] == b"IDAT":
            chunks += data[i + 8:i + 8 + n]
        i += 12 + n
    raw = zlib.decompress(chunks)
    pixels = []
    for y in range(height):
        row = raw[y * (1 + 4 * width):(y + 1) * (1 + 4 * width)]
        if row[0] != 0:
            raise Failed(f"{path}: filtered rows")
        for x in range(width):
            r, g, b, a = row[1 + 4 * x:5 + 4 * x]
            pixels.append(a << 24 | r << 16 | g << 8 | b)
    return (width, height), pixels


def icon_problem(images, theme):
    """None when the window shows the installed icon: each of its images that
    the package has at that size is that image."""
    if not images:
        return "the window has no icon of its own (GTK's generic one shows)"
    compared = 0
    for png in sorted(theme.glob(f"*/apps/{ID}.png")):
        size, pixels = png_argb(png)
        if size not in images:
            continue
        got = images[size]
        worst = max(max(abs((a >> k & 255) - (b >> k & 255)) for k in (0, 8, 16, 24))
                    for a, b in zip(got, pixels))
        if worst > 2:
            return f"the window's {size} icon is not the installed one (off by {worst})"
        compared += 1
    if compared == 0:
        return f"the window's icon sizes {sorted(images)} are none the package installs"
    return None


def page_mark_problem():
    """None when the page's logo is the drawing of the program's icon."""
    def shapes(svg):
        root = ET.fromstring(svg)
        return root.get("viewBox"), [(e.tag.split("}")[-1], dict(e.attrib)) for e in root]
    page = (REPO / "src/ui/page/index.html").read_text()
    m = re.search(r'<svg class="mark"[^>]*>.*?</svg>', page, re.S)
    if not m:
        return "the page has no logo"
    logo = shapes(m.group(0).replace('class="mark" ', "").replace(' aria-hidden="true"', ""))
    icon = shapes((REPO / "src/ui/icon.svg").read_text())
    if logo != icon:
        return f"the page's logo {logo} is not the icon's drawing {icon}"
    return None


def texts_problems(tree, control):
    """What the desktop entry, the AppStream metadata and the changelog lack."""
    out = []
    entry = (tree / f"usr/share/applications/{ID}.desktop").read_text()
    keys = dict(l.split("=", 1) for l in entry.splitlines() if "=" in l)
    for k, v in {"TryExec": "vantor-app", "SingleMainWindow": "true", "Version": "1.5"}.items():
        if keys.get(k) != v:
            out.append(f"the entry's {k} is {keys.get(k)!r}, want {v!r}")
    pt = keys.get("Keywords[pt_BR]", "")
    if not {"entrar", "conta", "senha", "caçada"} <= set(pt.split(";")):
        out.append(f"the entry's Portuguese keywords are {pt!r}")
    section = {"Utility": "utils", "Game": "games"}.get(keys.get("Categories", "").split(";")[0])
    if section != control.get("Section"):
        out.append(f"the entry's category {keys.get('Categories')!r} and the package's section "
                   f"{control.get('Section')!r} differ")
    meta = ET.parse(tree / f"usr/share/metainfo/{ID}.metainfo.xml").getroot()
    if meta.find("developer") is None or not meta.find("developer").get("id"):
        out.append("the metadata has no developer id")
    urls = {u.get("type") for u in meta.findall("url")}
    if not {"homepage", "help", "contact"} <= urls:
        out.append(f"the metadata's addresses are {urls}")
    shots = [i.text for i in meta.iter("image")]
    if len(shots) < 3 or not all(u.startswith("https://") and u.endswith(".png") for u in shots):
        out.append(f"the metadata's screenshots are {shots}")
    notes = [p.text for r in meta.iter("release") for p in r.iter("p")]
    if notes != NOTES + ["Primeira versão."]:
        out.append(f"the metadata's release notes are {notes}")
    changelog = run("zcat", str(tree / "usr/share/doc/vantor-app/changelog.gz")).stdout
    if not all(n in changelog for n in NOTES) or changelog.count("vantor-app (") != 2:
        out.append(f"the changelog does not carry the releases' notes:\n{changelog}")
    return out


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


def machine_archive():
    """The Debian archive this machine takes its own release's main component
    from, as its apt sources name it."""
    codename = re.search(r"^VERSION_CODENAME=(\S+)", Path("/etc/os-release").read_text(), re.M)
    codename = codename.group(1) if codename else ""
    stanzas = []
    for f in sorted(Path("/etc/apt/sources.list.d").glob("*.sources")):
        stanzas += f.read_text().split("\n\n")
    for stanza in stanzas:
        fields = {}
        for line in stanza.splitlines():
            if ":" in line and not line.lstrip().startswith("#"):
                k, v = line.split(":", 1)
                fields[k.strip().lower()] = v.split()
        if ("deb" in fields.get("types", []) and "main" in fields.get("components", []) and
                codename in fields.get("suites", []) and fields.get("enabled") != ["no"]):
            return fields["uris"][0]
    for f in [Path("/etc/apt/sources.list")] + sorted(Path("/etc/apt/sources.list.d").glob("*.list")):
        for line in f.read_text().splitlines() if f.exists() else []:
            words = re.sub(r"\[[^]]*\]", "", line).split()
            if len(words) >= 4 and words[0] == "deb" and words[2] == codename and "main" in words:
                return words[1]
    return None


class Debian13Root:
    """A Debian 13 ("trixie") root, made once with debootstrap from the
    machine's own archive and kept in the cache; each test works on a copy.
    Commands run in it through chroot, in a mount namespace of their own
    (with /proc, /dev and the cache's package folder), so nothing stays
    mounted when they end."""

    SUITE = "trixie"

    def __init__(self, cache, work):
        self.cache = cache
        self.root = work / "debian13"
        self.archives = cache / "archives"

    def make(self, archive):
        base = self.cache / "base"
        if not (base / ".complete").exists():
            shutil.rmtree(base, ignore_errors=True)
            (self.cache / "debootstrap").mkdir(parents=True, exist_ok=True)
            r = run("debootstrap", "--variant=minbase", f"--cache-dir={self.cache}/debootstrap",
                    self.SUITE, str(base), archive, timeout=900, check=False)
            if r.returncode != 0:
                shutil.rmtree(base, ignore_errors=True)
                return f"debootstrap {self.SUITE} from {archive} failed:\n{r.stdout[-2000:]}"
            # No service starts inside the root.
            (base / "usr/sbin/policy-rc.d").write_text("#!/bin/sh\nexit 101\n")
            (base / "usr/sbin/policy-rc.d").chmod(0o755)
            (base / ".complete").write_text(archive + "\n")
        self.archives.mkdir(parents=True, exist_ok=True)
        run("cp", "-a", str(base), str(self.root), timeout=600)
        shutil.copy("/etc/resolv.conf", self.root / "etc/resolv.conf")
        return None

    def command(self, *args, env=None):
        """The command line that runs `args` inside the root."""
        env = env or {}
        mounts = (f'mount -t proc proc "$0/proc" && mount --rbind /dev "$0/dev" && '
                  f'mount --bind "$1" "$0/var/cache/apt/archives" && shift && '
                  f'exec chroot "$R" /usr/bin/env -i '
                  f'PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"')
        return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                f'R="$0"; {mounts}', str(self.root), str(self.archives)] + \
            [f"{k}={v}" for k, v in env.items()] + list(args)

    def run(self, *args, env=None, timeout=900, check=True):
        return run(*self.command(*args, env=env), timeout=timeout, check=check)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def free_display():
    """A display number no X server of this machine uses: the abstract
    socket its clients reach it by is free (the root's server is reached
    through it too, its socket folder being the root's own)."""
    for n in range(150, 250):
        sock = socket.socket(socket.AF_UNIX)
        try:
            sock.bind(f"\0/tmp/.X11-unix/X{n}")
            return n
        except OSError:
            continue
        finally:
            sock.close()
    raise Failed("no free display number")


def check_in_debian13(deb, work, cache):
    """Installs the package in the Debian 13 root with apt and starts it from
    its desktop entry under that root's Xvfb. Returns a note when the root
    cannot be made here."""
    archive = machine_archive()
    if archive is None:
        return "this machine's apt sources name no Debian archive for its release"
    root = Debian13Root(cache, work)
    problem = root.make(archive)
    if problem:
        return problem
    try:
        shutil.copy(deb, root.root / "tmp" / deb.name)
        root.run("apt-get", "update", "-qq", timeout=600)
        env = {"DEBIAN_FRONTEND": "noninteractive"}
        root.run("apt-get", "install", "-y", "-qq", "--no-install-recommends", f"/tmp/{deb.name}",
                 "xvfb", "dbus-daemon", "libglib2.0-bin", "desktop-file-utils", "appstream",
                 env=env, timeout=1200)
        version = root.run("dpkg-query", "-W", "-f=${Version}", "vantor-app").stdout
        print(f"Debian 13 root: apt installed vantor-app {version} from {archive}")
        r = root.run("desktop-file-validate", f"/usr/share/applications/{ID}.desktop", check=False)
        if r.returncode != 0 or r.stdout.strip() or r.stderr.strip():
            raise Failed(f"Debian 13's desktop-file-validate:\n{r.stdout}{r.stderr}")
        root.run("appstreamcli", "validate", "--no-net", f"/usr/share/metainfo/{ID}.metainfo.xml")

        n = free_display()
        xvfb = subprocess.Popen(root.command("Xvfb", f":{n}", "-screen", "0", "1280x1024x24",
                                             "-nolisten", "tcp"),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        bus = subprocess.Popen(root.command("dbus-daemon", "--session", "--print-address",
                                            "--nofork"), stdout=subprocess.PIPE, text=True)
        try:
            address = bus.stdout.readline().strip()
            display = f":{n}"
            wait_for("the root's Xvfb", lambda: run("xdpyinfo", check=False, env=dict(
                os.environ, DISPLAY=display)).returncode == 0, timeout=60)
            session = {"DISPLAY": display, "DBUS_SESSION_BUS_ADDRESS": address,
                       "XDG_RUNTIME_DIR": "/tmp", "NO_AT_BRIDGE": "1"}
            launch = root.command("gio", "launch", f"/usr/share/applications/{ID}.desktop",
                                  env=session)
            pid, _ = start_and_see(launch, None, display,
                                   str(root.root.resolve() / "usr/bin/vantor-app"))
            print(f"Debian 13 root: the desktop entry started the program (pid {pid}) under the "
                  f"root's Xvfb ({display})")
        finally:
            for p in (bus, xvfb):
                p.terminate()
                p.wait(timeout=30)
    finally:
        root.remove()
    return None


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
        # Two releases with notes, as scripts/release hands them over.
        history = work / "history.json"
        now = int(time.time())
        history.write_text(json.dumps([
            {"version": a.version, "time": now, "notes": "\n".join(NOTES)},
            {"version": "0.0.1", "time": now - 86400, "notes": "Primeira versão."}]))
        deb = Path(run(a.make_deb, "--history", str(history), str(a.program), a.version,
                       str(work / "out"), timeout=600).stdout.strip().splitlines()[-1])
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
        said = [l for l in (r.stdout + r.stderr).splitlines()
                if re.search(r"(error|warning):", l) and
                not any(n in l for n in NEWER_THAN_VALIDATOR)]
        if said:
            raise Failed(f"desktop-file-validate:\n{r.stdout}{r.stderr}")
        run("appstreamcli", "validate", "--no-net", str(tree / f"usr/share/metainfo/{ID}.metainfo.xml"))
        print(f"lintian, desktop-file-validate and appstreamcli clean at "
              f"{time.monotonic() - began:.1f} s")
        control = dict(re.findall(r"^(\S+): (.*)$", run("dpkg-deb", "-f", str(deb)).stdout, re.M))
        problems = texts_problems(tree, control)
        for what in ("Depends", "Recommends"):
            r = run(str(DEPENDS), "check", control[what], check=False)
            if r.returncode != 0:
                problems.append(f"{what} fails a target system:\n{r.stderr}")
        if re.search(r"libre2|turbojpeg|libjpeg", control["Depends"]):
            problems.append(f"Depends names RE2 or libjpeg-turbo: {control['Depends']}")
        needed = run("readelf", "-d", str(tree / "usr/bin/vantor-app")).stdout
        if re.search(r"NEEDED.*(libre2|libturbojpeg|libjpeg)", needed):
            problems.append("the program needs RE2's or libjpeg-turbo's shared library")
        if page_mark_problem():
            problems.append(page_mark_problem())
        if problems:
            raise Failed("\n".join(problems))
        print(f"Depends holds on every target system: {control['Depends']}")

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
                icon = []
                pid, asked = start_and_see(
                    ["gio", "launch", desktop_file], env, display, "/usr/bin/vantor-app", watch,
                    inspect=lambda w: icon.append(icon_problem(
                        window_icon(display, w), Path("/usr/share/icons/hicolor"))))
                print(f"the desktop entry started /usr/bin/vantor-app (pid {pid})")
                if icon != [None]:
                    raise Failed(f"the window's icon: {icon}")
                print("its window shows the installed icon")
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

        # --- Debian 13, in a root of its own.
        cache = Path(os.environ.get("VANTOR_DEBIAN13_CACHE", "/var/cache/vantor/debian13"))
        started = time.monotonic()
        note = check_in_debian13(deb, work, cache)
        if note:
            print(f"note: Debian 13 is not tried here: {note}")
        else:
            print(f"Debian 13 root tried in {time.monotonic() - started:.1f} s")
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
