"""The real Windows program under Wine, through the substitute WebView2
runtime (tools/fakewebview2): what the Windows program tests share.

`Runtime` is the test's end of the substitute's channel for one start of the
program (records in, commands out). `WineProgram` lays the substitute out in
the Wine prefix where the runtime look-up finds an installed runtime, starts
the program, plays the page through the program's own bind script (run in
Node), and reads the failure box and the shut-down steps the test build
writes to its hooks folder.
"""
import glob
import json
import os
import shutil
import socket
import subprocess
import threading
import time
from pathlib import Path

# The version the program was built with: the one in VERSION.
VERSION = (Path(__file__).resolve().parents[2] / "VERSION").read_text().splitlines()[0].strip()
STABLE = r"HKLM\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_FOLDER = r"C:\Program Files (x86)\Microsoft\EdgeWebView\Application\130.0.2849.39"
BOX = "box: owner=none flags=16 quit=none caption=Vantor App text="
WM_CLOSE, WM_COMMAND = 0x0010, 0x0111
MENU_EXIT = 4098
# Our page's own origin, every request for which the program answers itself.
PAGE_ORIGIN = "https://app.localhost"
PAGE_SOURCE = PAGE_ORIGIN + "/"


class Failed(Exception):
    pass


def wine_path(p):
    return "Z:" + str(Path(p).resolve()).replace("/", "\\")


def wait_for(what, fn, timeout=30.0, interval=0.05):
    end = time.monotonic() + timeout
    while True:
        value = fn()
        if value:
            return value
        if time.monotonic() > end:
            raise Failed(f"timed out waiting for {what}")
        time.sleep(interval)


def check(failures, name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + (f": {detail}" if detail and not ok else ""),
          flush=True)
    if not ok:
        failures.append(name)


class Runtime:
    """The test's end of the substitute runtime's channel, for one start."""

    def __init__(self, settings, server=None):
        self.settings = settings
        self.owner = server is None
        if server is None:
            server = socket.socket()
            server.bind(("127.0.0.1", 0))
            server.listen(1)
        self.server = server
        self.address = "127.0.0.1:%d" % self.server.getsockname()[1]
        self.records = []
        self.lock = threading.RLock()
        self.conn = None
        self.ended = threading.Event()  # the program's end of the channel closed
        self.state_id = 0
        threading.Thread(target=self._serve, daemon=True).start()

    def next_start(self):
        """The channel of the next program that the one on this channel
        starts (a relaunch inherits its address): the listening socket passes
        to it."""
        self.owner = False
        return Runtime(self.settings, self.server)

    def _serve(self):
        self.server.settimeout(120)
        try:
            conn, _ = self.server.accept()
        except OSError:
            self.ended.set()
            return
        conn.sendall((json.dumps(self.settings) + "\n").encode())
        self.conn = conn
        buf = b""
        while True:
            try:
                data = conn.recv(1 << 20)
            except OSError:
                break
            if not data:
                break
            buf += data
            while b"\n" in buf:
                line, buf = buf.split(b"\n", 1)
                with self.lock:
                    self.records.append(json.loads(line))
        self.ended.set()

    def send(self, **command):
        wait_for("the runtime's channel", lambda: self.conn)
        self.conn.sendall((json.dumps(command) + "\n").encode())

    def all(self, pred=lambda r: True):
        with self.lock:
            return [r for r in self.records if pred(r)]

    def wait(self, what, pred, timeout=30.0):
        return wait_for(what, lambda: self.all(pred), timeout)[0]

    def calls(self, method):
        return self.all(lambda r: r.get("t") == "call" and r.get("method") == method)

    def scripts(self, prefix):
        """The scripts the program ran in the page that start with `prefix`."""
        return [r["args"]["script"] for r in self.calls("ExecuteScript")
                if r["args"]["script"].startswith(prefix)]

    def state(self):
        self.state_id += 1
        sid = self.state_id
        self.send(cmd="state", id=sid)
        return self.wait("the runtime's state", lambda r: r.get("t") == "state" and
                         r.get("id") == sid)

    def close(self):
        if self.conn:
            try:
                self.conn.close()
            except OSError:
                pass
        if self.owner:
            self.server.close()


class WineProgram:
    """One Windows program (a test build with hooks) in the prefix WINEPREFIX
    names, run through the substitute runtime."""

    def __init__(self, app, runtime_dll, hooks):
        self.app = app
        self.runtime_dll = runtime_dll
        self.hooks = Path(hooks)
        self.prefix = Path(os.environ["WINEPREFIX"])
        self.bind_script = None
        self.runtime_root = None

    # ---- the Wine prefix ----

    @staticmethod
    def reg(*args):
        subprocess.run(["wine", "reg", *args, "/reg:32"], check=True, capture_output=True,
                       timeout=60)

    def install_runtime(self, version="130.0.2849.39"):
        folder = self.prefix / "drive_c/Program Files (x86)/Microsoft/EdgeWebView/Application"
        dll = folder / version / "EBWebView/x64/EmbeddedBrowserWebView.dll"
        dll.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(self.runtime_dll, dll)
        self.reg("add", STABLE, "/v", "EBWebView", "/t", "REG_SZ", "/d",
                 RUNTIME_FOLDER.replace("130.0.2849.39", version), "/f")
        self.runtime_root = folder

    def fixed_runtime(self, name):
        """A runtime folder of its own (as a fixed-version runtime is laid
        out), for the overrides that name one; its Windows path."""
        folder = self.prefix / "drive_c/FixedRuntimes" / name
        dll = folder / "EBWebView/x64/EmbeddedBrowserWebView.dll"
        dll.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(self.runtime_dll, dll)
        return "C:\\FixedRuntimes\\" + name

    def remove_fixed_runtimes(self):
        shutil.rmtree(self.prefix / "drive_c/FixedRuntimes", ignore_errors=True)

    def remove_runtime(self):
        subprocess.run(["wine", "reg", "delete", STABLE, "/f", "/reg:32"], capture_output=True,
                       timeout=60)
        if self.runtime_root:
            shutil.rmtree(self.runtime_root, ignore_errors=True)

    def set_dpi(self, dpi):
        subprocess.run(["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                        "/t", "REG_DWORD", "/d", str(dpi), "/f"], check=True, capture_output=True,
                       timeout=60)
        subprocess.run(["wineserver", "-k"], capture_output=True)

    def user_folder(self):
        users = [u for u in glob.glob(str(self.prefix / "drive_c/users/*"))
                 if not u.endswith("Public")]
        return Path(users[0])

    def config_folder(self):
        """The program's own folder in the user's roaming configuration."""
        return self.user_folder() / "AppData/Roaming/VantorLogin"

    def fresh_profile(self):
        for f in glob.glob(str(self.prefix / "drive_c/users/*/AppData/*/VantorLogin")):
            shutil.rmtree(f, ignore_errors=True)

    # ---- one start of the program ----

    def start(self, settings=None, app=None, env=None):
        notes = self.hooks / "notes.txt"
        notes.unlink(missing_ok=True)
        rt = Runtime(settings or {})
        env = dict(os.environ, **(env or {}), FAKE_WEBVIEW2_CONTROL=rt.address, BROWSER="true")
        proc = subprocess.Popen(["wine", str(app or self.app)], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return rt, proc

    def notes(self):
        notes = self.hooks / "notes.txt"
        return notes.read_text(encoding="utf-8").splitlines() if notes.exists() else []

    def finish(self, rt, proc, timeout=60):
        try:
            code = proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            raise Failed("the program did not end")
        finally:
            rt.close()
        return code, self.notes()

    @staticmethod
    def shown(r):
        """Whether record `r` is our page's document coming to show."""
        return (r.get("t") == "navigation" and r.get("outcome") == "committed" and
                r.get("source") == PAGE_SOURCE and not r.get("error_page"))

    @classmethod
    def running(cls, rt, timeout=60):
        """Waits for our page to be in and shown; its navigation's id."""
        nav = rt.wait("our page shown", lambda r: r.get("t") == "navigation" and
                      r.get("kind") == "api" and r.get("outcome") == "committed", timeout)
        if not cls.shown(nav):
            raise Failed(f"our page shows as {nav!r}")
        return nav["id"]

    def message(self, rt, id, method, args=()):
        """What the page's own __call(id, method, args) posts, made by the
        program's bind script run in Node."""
        added = rt.calls("AddScriptToExecuteOnDocumentCreated")
        if not added:
            raise Failed("no bind script was added")
        self.bind_script = added[-1]["args"]["script"]
        program = (
            "const posted = []; const window = {chrome: {webview: {postMessage: m => posted.push(m)}}};"
            "window.top = window; eval(process.argv[1]);"
            "window.__call(JSON.parse(process.argv[2]), process.argv[3], JSON.parse(process.argv[4]));"
            "process.stdout.write(JSON.stringify(posted));")
        out = subprocess.run(["node", "-e", program, self.bind_script, json.dumps(id), method,
                              json.dumps(list(args))], capture_output=True, text=True, check=True)
        posted = json.loads(out.stdout)
        if len(posted) != 1 or not isinstance(posted[0], str):
            raise Failed(f"the bind script posted {posted!r}")
        return posted[0]

    def post(self, rt, id, method, args=(), source=None):
        """Posts a call as the page would, without waiting for its reply."""
        command = dict(cmd="post", message=self.message(rt, id, method, args))
        if source is not None:
            command["source"] = source
        rt.send(**command)

    @staticmethod
    def reply(rt, id, method, timeout=30):
        """The envelope of the reply to call `id`, once it came."""
        prefix = f"window.__reply({id}, "
        script = wait_for(f"the reply to {method} ({id})", lambda: rt.scripts(prefix), timeout)[0]
        return json.loads(script[len(prefix):-1])

    def call(self, rt, id, method, args=(), source=None, timeout=30):
        """Posts a call as the page would; the envelope of its reply."""
        self.post(rt, id, method, args, source)
        return self.reply(rt, id, method, timeout)

    def refused_message(self, source, timeout=30):
        """Waits for the program's note that it refused a message from
        `source` (made when the message arrives, before anything could
        answer it)."""
        note = "page: refused a message from " + source[:200]
        wait_for(f"the refusal of a message from {source}", lambda: note in self.notes(), timeout)

    @staticmethod
    def answered(rt, id):
        return bool(rt.scripts(f"window.__reply({id}, "))
