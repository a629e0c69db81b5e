#!/usr/bin/env python3
"""The Windows installer under Wine, as a user meets it.

Two installers of the same program are made with packaging/windows/
make-installer: an older version and this build's. Then, in the Wine prefix
of the run (WINEPREFIX), on a virtual display:

- without a WebView2 Runtime, the installer opens with its notice: a sentence
  that starts in capitals, says nothing twice and carries the runtime's
  download link (answered "Não", the wizard follows); with a runtime
  registered, the wizard comes at once;
- the wizard, page by page (a screenshot of each in the artefacts folder):
  the folder page first (no page that asks nothing), its size with a decimal
  comma; the copying; the finish page ("Instalação concluída") with the
  desktop shortcut as a box beside "Abrir o Vantor App agora"; the
  uninstaller's one page with its one box, and its end ("Desinstalação
  concluída"); none of the stock wizard's words ("Próximo", "Completando",
  "feche todos os outros aplicativos", "reiniciar", "Extrair:");
- the older installer, silent, puts the program, the uninstaller, the
  Start-menu and desktop shortcuts and the "Apps & features" entry in place,
  per user, without administrator rights;
- the installed program's version record has its company and copyright, and
  its icon every size Windows asks for;
- the installed program starts: under plain Wine it shows its runtime-missing
  box, with the download link, and ends with code 1;
- the newer installer, silent, upgrades in place while the program runs (on
  the substitute WebView2 runtime): the program is asked to quit, ends with
  code 0, and the upgrade goes on; the user's data stays, the entry shows the
  new version, a declined desktop shortcut stays declined and a
  self-update's leftover goes;
- the silent uninstaller, run while the program runs, ends it too and leaves
  no program behind; it removes the program, its shortcuts and the entry and
  keeps the data; with /REMOVEDATA the data goes too;
- a custom folder: the install makes it the user's own (protected rights for
  the user, SYSTEM and Administrators, nothing inherited), as far as Wine
  keeps rights; a folder that holds other files is refused, and left as it
  was.

Run inside xvfb-run (CTest does), with the Wine server of the prefix stopped
before and after.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\VantorApp"
RUNTIME_KEY = (r"HKCU\Software\Microsoft\EdgeUpdate\ClientState"
               r"\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}")
DOWNLOAD = "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
APP_MISSING = ("o Windows não tem o WebView2. Instale o Microsoft Edge WebView2 Runtime "
               f"(download gratuito da Microsoft: {DOWNLOAD}) e abra de novo")
IDOK, IDNO = 1, 7
OLD_VERSION = "0.0.9"
# Where the program's runtime look-up finds an installed runtime (the stable
# channel's record, per machine): the substitute is laid out there.
MACHINE_RUNTIME_KEY = (r"HKLM\Software\Microsoft\EdgeUpdate\ClientState"
                       r"\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}")
RUNTIME_FOLDER = r"C:\Program Files (x86)\Microsoft\EdgeWebView\Application\130.0.2849.39"
# The words a Windows of today says, and the stock wizard's that it does not.
STOCK_WORDS = ["Próximo", "Completando", "Completado", "Completa", "feche todos os outros",
               "reiniciar", "Extrair:"]
ICON_SIZES = {16, 20, 24, 32, 40, 48, 64, 256}
ARTEFACTS = Path(__file__).resolve().parents[2] / "build" / "windows" / "artefacts" / "installer"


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
        found = [json.loads(l) for l in out.splitlines() if l.startswith("{")]
        # Buttons as they read, without the "&" of their access keys.
        for w in found:
            for k in ("buttons", "checked"):
                w[k] = [b.replace("&", "") for b in w[k]]
        return found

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

    def click(self, w, text):
        r = wine(self.helper, "click", str(w["hwnd"]), text, check=False)
        if r.returncode != 0:
            raise Failed(f"no button {text!r} in {w}")

    def close(self, w):
        wine(self.helper, "close", str(w["hwnd"]))

    def json_of(self, *args):
        return json.loads(wine(self.helper, *args).stdout.strip().splitlines()[-1])


def screenshot(name):
    """The virtual display as it is, for a person to look at."""
    ARTEFACTS.mkdir(parents=True, exist_ok=True)
    subprocess.run(["import", "-window", "root", str(ARTEFACTS / f"{name}.png")],
                   capture_output=True, timeout=60)


def is_wizard(w):
    return "Cancelar" in w["buttons"] or "Concluir" in w["buttons"]


def is_runtime_notice(w):
    return any(DOWNLOAD in t for t in w["texts"])


def words(w):
    return "\n".join([w["title"]] + w["texts"] + w["buttons"])


def stock_words(text):
    return [s for s in STOCK_WORDS if s.lower() in text.lower()]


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
            if not text[:1].isupper():
                raise Failed(f"the notice starts in lower case: {text!r}")
            sentences = [x.strip() for x in text.replace("\n", " ").split(".") if len(x) > 20]
            if len(sentences) != len(set(sentences)) or "WebView2. Instale" in text:
                raise Failed(f"the notice says a thing twice: {text!r}")
            if DOWNLOAD not in text:
                raise Failed(f"the notice lacks the download link: {text!r}")
            # Yes and No, in the system's language (Wine's is English).
            if len(first["buttons"]) != 2:
                raise Failed(f"the notice's buttons are {first['buttons']}")
            print("runtime notice:", json.dumps(first, ensure_ascii=False))
            screenshot("00-runtime-notice")
            windows.press(first, IDNO)
        wizard = windows.wait("the installer's wizard", is_wizard)
        print("wizard:", wizard["title"])
        windows.close(wizard)
        proc.wait(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
    wait_idle()


def walk_wizard(installer, windows, desktop, start_menu):
    """Goes through the wizard as a user does: the folder page, the copying,
    the finish page (the app not started, the desktop box kept)."""
    proc = subprocess.Popen(["wine", str(installer)], env=env(), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    seen = []
    try:
        # A page's buttons change before its own controls are made: each wait
        # is for the page's words.
        folder = windows.wait("the folder page", lambda w: is_wizard(w) and
                              "Instalar" in w["buttons"] and "Pasta de instalação" in words(w))
        seen.append(words(folder))
        screenshot("01-folder")
        text = words(folder)
        if "Pasta de instalação" not in text or not re.search(r"ocupa \d+,\d MB", text):
            raise Failed(f"the first page is not the folder page with its size: {folder}")
        if re.search(r"\d\.\d\s*[KMG]B", text):
            raise Failed(f"a size with a decimal point: {text!r}")
        windows.click(folder, "Instalar")
        run_box, shortcut_box = "Abrir o Vantor App agora", "Criar um atalho na área de trabalho"
        finish = windows.wait("the finish page", lambda w: is_wizard(w) and
                              "Concluir" in w["buttons"] and run_box in w["buttons"] and
                              shortcut_box in w["buttons"], timeout=120)
        seen.append(words(finish))
        screenshot("02-finish")
        for box in (run_box, shortcut_box):
            if box not in finish["buttons"] or box not in finish["checked"]:
                raise Failed(f"the finish page's box {box!r} is missing or not ticked: {finish}")
        if "Instalação concluída" not in words(finish):
            raise Failed(f"the finish page does not say the install is done: {finish}")
        windows.click(finish, run_box)  # not now: the test starts it later
        windows.click(finish, "Concluir")
        if proc.wait(timeout=60) != 0:
            raise Failed(f"the wizard ended with {proc.returncode}")
    finally:
        if proc.poll() is None:
            proc.kill()
    wait_idle()
    if not desktop.is_file() or not start_menu.is_file():
        raise Failed("the wizard made no desktop or Start-menu shortcut")
    return seen


def walk_uninstaller(uninstaller_win, windows):
    """The uninstaller's one page, its one box unticked, then the removal to
    its last word."""
    proc = subprocess.Popen(["wine", uninstaller_win], env=env(), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        box = "Apagar também minhas configurações e hunts"
        page = windows.wait("the uninstaller's page",
                            lambda w: "Cancelar" in w["buttons"] and
                            "Desinstalar" in w["buttons"] and box in w["buttons"])
        screenshot("03-uninstall")
        if box not in page["buttons"] or box in page["checked"]:
            raise Failed(f"the uninstaller's page lacks its unticked box: {page}")
        windows.click(page, "Desinstalar")
        done = windows.wait("the uninstaller's last page",
                            lambda w: "Fechar" in w["buttons"] and
                            "Desinstalação concluída" in words(w), timeout=120)
        screenshot("04-uninstalled")
        windows.click(done, "Fechar")
        proc.wait(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
    wait_idle()
    return words(page) + "\n" + words(done)


def lay_out_runtime(runtime_dll):
    """The substitute WebView2 runtime, where the program's look-up finds an
    installed one: the installed program then runs its window and tray."""
    folder = unix(RUNTIME_FOLDER) / "EBWebView" / "x64"
    folder.mkdir(parents=True, exist_ok=True)
    shutil.copy(runtime_dll, folder / "EmbeddedBrowserWebView.dll")
    wine("reg", "add", MACHINE_RUNTIME_KEY, "/v", "EBWebView", "/t", "REG_SZ", "/d",
         RUNTIME_FOLDER, "/f", "/reg:32")


def remove_runtime():
    wine("reg", "delete", MACHINE_RUNTIME_KEY, "/f", "/reg:32", check=False)
    shutil.rmtree(unix(RUNTIME_FOLDER), ignore_errors=True)


def start_running(program_win, windows):
    """Starts the installed program and waits for its main window."""
    proc = subprocess.Popen(["wine", program_win], env=env(), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        windows.wait("the running program's window",
                     lambda w: w["class"] == "VantorMain" and w["title"] == "Vantor App",
                     timeout=90)
    except Failed:
        proc.kill()
        raise
    return proc


def ended_by_request(proc, what):
    """The program asked to quit by the installer or uninstaller ended by
    itself, as "Sair" ends it."""
    try:
        code = proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        raise Failed(f"the program still runs after {what}")
    if code != 0:
        raise Failed(f"the program asked to quit by {what} ended with {code}, want 0")


def acl(windows, path):
    """The folder's rights as (flags, [(type, flags, rights, trustee)]) and the
    user's SID, read through Windows' own calls."""
    info = windows.json_of("acl", path)
    m = re.fullmatch(r"D:([A-Z]*)((?:\([^)]*\))*)", info["sddl"])
    if not m:
        raise Failed(f"cannot read the rights {info['sddl']!r}")
    aces = [tuple(a.split(";")[i] for i in (0, 1, 2, 5))
            for a in re.findall(r"\(([^)]*)\)", m.group(2))]
    return m.group(1), aces, info["user"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True, type=Path)
    ap.add_argument("--icon", required=True, type=Path)
    ap.add_argument("--version", required=True)
    ap.add_argument("--make-installer", required=True)
    ap.add_argument("--windowtexts", required=True)
    ap.add_argument("--runtime", required=True, type=Path)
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
        program_win = install_win + r"\VantorApp.exe"
        uninstaller_win = install_win + r"\Desinstalar.exe"
        install = unix(install_win)
        program = install / "VantorApp.exe"
        uninstaller = install / "Desinstalar.exe"
        start_menu = unix(shell_folder("Programs")) / "Vantor App.lnk"
        desktop = unix(shell_folder("Desktop")) / "Vantor App.lnk"
        data = [unix(roaming) / "VantorLogin", unix(local) / "VantorLogin"]
        for d in data + [install]:
            shutil.rmtree(d, ignore_errors=True)
        wine("reg", "delete", UNINSTALL_KEY, "/f", check=False)
        remove_runtime()

        # --- The runtime check, as a user opening the installer sees it.
        wine("reg", "delete", RUNTIME_KEY, "/f", "/reg:32", check=False)
        interactive_start(new, windows, with_runtime=False)
        wine("reg", "add", RUNTIME_KEY, "/v", "EBWebView", "/t", "REG_SZ", "/d",
             r"C:\runtime\130.0.0.1", "/f", "/reg:32")
        try:
            interactive_start(new, windows, with_runtime=True)
            if install.exists():
                raise Failed("a cancelled installer left files behind")
            print(f"runtime check done at {time.monotonic() - began:.1f} s")

            # --- The wizard and the uninstaller, page by page.
            seen = walk_wizard(new, windows, desktop, start_menu)
            seen.append(walk_uninstaller(uninstaller_win, windows))
        finally:
            wine("reg", "delete", RUNTIME_KEY, "/f", "/reg:32", check=False)
        for text in seen:
            if stock_words(text):
                raise Failed(f"the stock wizard's words {stock_words(text)} in {text!r}")
        if program.exists() or start_menu.exists() or desktop.exists():
            raise Failed("the uninstaller left the program or its shortcuts behind")
        print(f"the wizard's pages, in their words: {json.dumps(seen, ensure_ascii=False)}")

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

        # --- What Windows reads of the files: the version records, the icon.
        info = windows.json_of("fileinfo", program_win)
        for k, v in {"CompanyName": "Vantor", "LegalCopyright": "© Vantor",
                     "ProductName": "Vantor App"}.items():
            if info["strings"].get(k) != v:
                raise Failed(f"the program's {k} is {info['strings'].get(k)!r}, want {v!r}")
        if set(info["icons"]) != ICON_SIZES:
            raise Failed(f"the program's icon has the sizes {info['icons']}, want {ICON_SIZES}")
        setup_info = windows.json_of("fileinfo", str(new))["strings"]
        if setup_info.get("CompanyName") != "Vantor" or "LegalCopyright" not in setup_info:
            raise Failed(f"the setup's version record: {setup_info}")
        print("the program's record:", info)

        # The user's data, as the program keeps it.
        (data[0] / "hunts").mkdir(parents=True)
        (data[0] / "settings.json").write_text('{"risk_accepted": true}\n')
        (data[0] / "hunts" / "20250101-120000-official.jsonl").write_text("{}\n")
        (data[1] / "webview").mkdir(parents=True)
        (data[1] / "webview" / "state").write_text("x")
        kept = {p: p.read_bytes() for d in data for p in d.rglob("*") if p.is_file()}

        def data_changed():
            """The user's files that are gone or changed (the running program
            may add its own beside them)."""
            return [str(p) for p, b in kept.items() if not p.is_file() or p.read_bytes() != b]

        # --- The installed program starts: its runtime-missing box.
        proc = subprocess.Popen(["wine", program_win], env=env(),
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

        # --- The upgrade, while the program runs (on the substitute runtime):
        # the desktop shortcut declined since, a leftover of a self-update
        # beside the program.
        lay_out_runtime(a.runtime)
        desktop.unlink()
        (install / "VantorApp.exe.old").write_bytes(b"old")
        running = start_running(program_win, windows)
        r = wine(str(new), "/S", check=False, timeout=180)
        ended_by_request(running, "the upgrade")
        if r.returncode != 0:
            raise Failed(f"the upgrade over a running program ended with {r.returncode}")
        entry = reg_values(UNINSTALL_KEY) or {}
        if entry.get("DisplayVersion") != a.version:
            raise Failed(f"after the upgrade the entry shows {entry.get('DisplayVersion')!r}")
        if desktop.exists():
            raise Failed("the upgrade brought back a declined desktop shortcut")
        if not start_menu.is_file() or not program.is_file():
            raise Failed("the upgrade lost the program or its Start-menu shortcut")
        if (install / "VantorApp.exe.old").exists():
            raise Failed("the upgrade kept a self-update's leftover")
        if data_changed():
            raise Failed(f"the upgrade changed the user's data: {data_changed()}")
        print("the running program quit for the upgrade, which went on")

        # --- The uninstall, while the program runs, keeps the data.
        running = start_running(program_win, windows)
        wine(uninstaller_win, "/S")
        wait_idle()
        ended_by_request(running, "the uninstaller")
        for f in (program, uninstaller, start_menu, install):
            if f.exists():
                raise Failed(f"{f} is still there after the uninstall")
        if reg_values(UNINSTALL_KEY) is not None:
            raise Failed("the Apps & features entry is still there")
        if data_changed():
            raise Failed(f"the uninstall touched the user's data: {data_changed()}")
        print("the running program quit for the uninstaller, which left nothing behind")

        # --- ... unless asked.
        wine(str(new), "/S")
        wine(uninstaller_win, "/S", "/REMOVEDATA")
        wait_idle()
        left = [str(d) for d in data + [install] if d.exists()]
        if left:
            raise Failed(f"after an uninstall with /REMOVEDATA: {left} still there")

        # --- A folder of the user's choice becomes the user's own; one that
        # holds other files is refused.
        games = unix(r"C:\Jogos")
        shutil.rmtree(games, ignore_errors=True)
        games.mkdir()
        # NSIS takes /D= unquoted, so this folder has no blank in it.
        custom_win = r"C:\Jogos\Vantor"
        r = wine(str(new), "/S", "/D=" + custom_win, check=False)
        if r.returncode != 0 or not (unix(custom_win) / "VantorApp.exe").is_file():
            raise Failed(f"the install into {custom_win} ended with {r.returncode}")
        # Wine keeps a folder's rights as its Unix permissions: what it reads
        # back is the user and SYSTEM with full control and no one else (on
        # Windows also Administrators, and the "protected" flag that keeps
        # the rights above out).
        flags, aces, user = acl(windows, custom_win)
        print(f"the rights of {custom_win}: {flags} {aces} (the user is {user})")
        trustees = {t for _, _, _, t in aces}
        if not {"SY", user} <= trustees or trustees - {"SY", "BA", user}:
            raise Failed(f"{custom_win} is not the user's own: {flags} {aces}")
        for kind, inherit, rights, trustee in aces:
            if kind != "A" or rights != "FA" or "OI" not in inherit or "CI" not in inherit:
                raise Failed(f"{custom_win}: the entry for {trustee} is {kind};{inherit};{rights}")
        mode = unix(custom_win).stat().st_mode & 0o777
        if mode & 0o007:
            raise Failed(f"{custom_win} is open to other Unix users: {oct(mode)}")
        print(f"its Unix permissions under Wine: {oct(mode)}; inside it, VantorApp.exe has:",
              acl(windows, custom_win + r"\VantorApp.exe")[:2])
        wine(custom_win + r"\Desinstalar.exe", "/S")
        wait_idle()
        others = games / "Outros"
        others.mkdir()
        (others / "save.dat").write_bytes(b"not ours")
        before = acl(windows, r"C:\Jogos\Outros")
        r = wine(str(new), "/S", r"/D=C:\Jogos\Outros", check=False)
        if r.returncode != 2 or (others / "VantorApp.exe").exists():
            raise Failed(f"a folder with other files was taken: exit {r.returncode}, "
                         f"{sorted(p.name for p in others.iterdir())}")
        if (others / "save.dat").read_bytes() != b"not ours" or acl(windows,
                                                                   r"C:\Jogos\Outros") != before:
            raise Failed("the refused folder was changed")
        reg_left = reg_values(UNINSTALL_KEY)
        if reg_left is not None:
            raise Failed(f"a refused install left an entry: {reg_left}")
        print(f"installer test passed in {time.monotonic() - began:.1f} s")
        return 0
    except Failed as e:
        print("FAIL", e)
        return 1
    finally:
        remove_runtime()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
