#!/usr/bin/env python3
"""The real Windows program's window under Wine, through the substitute
WebView2 runtime (tools/fakewebview2), against the stand-in service.

The substitute is laid out in the Wine prefix where the runtime look-up finds
an installed runtime. It renders nothing; this test plays the page through its
channel (posting web messages made by the program's own bind script, run in
Node) and reads back every call the program made. Checked:

- start-up: the runtime's settings, the bind script in place before the page,
  the page byte for byte as page_dump writes it, `version` and `view` round
  trips, "Sair" ending with exit 0 after the shut-down steps in order;
- hostile rows: navigations to a file, a site and a script address, a new
  window, a dropped file and a message from a foreign document: each leaves
  our page loaded and nothing answered to the foreign document;
- fault rows: a renderer that ends (the page comes back, an unlocked vault
  stays unlocked), a browser process that ends (the failure box, exit 1), a
  refused page (the box with the runtime's error), a controller creation
  that fails once (tried again), a window closed while its controller is
  being made (documented abort, and a runtime that answers late anyway),
  150 % scale (the content 660 x 1050 physical, 440 x 700 CSS pixels), and a
  damaged settings.json (the box shows and waits).

Run inside xvfb-run with WINEPREFIX set (CTest does).
"""
import argparse
import json
import shutil
import subprocess
import sys
import time
from pathlib import Path

from wine_program import (BOX, MENU_EXIT, PAGE_SOURCE, VERSION, WM_CLOSE, WM_COMMAND, Failed,
                          WineProgram, check, wait_for, wine_path)


class Bench(WineProgram):
    def __init__(self, a):
        super().__init__(a.app, a.runtime, Path(a.work) / "hooks")
        self.work = Path(a.work)

    def settings_file(self):
        return self.config_folder() / "settings.json"


def test_startup_and_hostile_rows(b, failures):
    b.fresh_profile()
    rt, proc = b.start()
    try:
        doc = b.running(rt)
        create = rt.calls("CreateWebViewEnvironmentWithOptionsInternal")[0]["args"]
        # Wine gives its processes an elevated token: the data folder is the
        # one kept apart for raised rights.
        check(failures, "the runtime is made with the installed runtime and our data folder",
              create["runtime_type"] == 0 and
              create["user_data_folder"].endswith(("VantorLogin\\webview",
                                                   "VantorLogin\\webview-admin")), create)
        puts = {r["method"]: r["args"] for r in rt.all(lambda r: r.get("t") == "call" and
                                                       r["method"].startswith("put_"))}
        want = {"put_AreDevToolsEnabled": False, "put_AreDefaultContextMenusEnabled": False,
                "put_IsStatusBarEnabled": False, "put_IsZoomControlEnabled": False,
                "put_AreHostObjectsAllowed": False, "put_IsWebMessageEnabled": True,
                "put_AreBrowserAcceleratorKeysEnabled": False}
        for method, value in want.items():
            got = puts.get(method, {}).get("value")
            check(failures, f"setting {method[4:]} is {value}", got is value, puts.get(method))
        check(failures, "external drop is off", puts.get("put_AllowExternalDrop") ==
              {"allow": False}, puts.get("put_AllowExternalDrop"))
        check(failures, "the background is the page's own before it paints",
              puts.get("put_DefaultBackgroundColor") == {"a": 255, "r": 26, "g": 21, "b": 18},
              puts.get("put_DefaultBackgroundColor"))
        order = [r["method"] for r in rt.all(lambda r: r.get("t") == "call" and r["method"] in (
            "AddScriptToExecuteOnDocumentCreated", "NavigateToString"))]
        check(failures, "the bind script is in before the page is set",
              order == ["AddScriptToExecuteOnDocumentCreated", "NavigateToString"], order)
        page = rt.calls("NavigateToString")[0]["args"]["html"]
        dumped = (b.work / "page.html").read_text(encoding="utf-8")
        check(failures, "the page arrives whole, byte for byte as page_dump writes it",
              page == dumped, f"{len(page)} bytes, page_dump wrote {len(dumped)}")
        b.message(rt, 0, "version")  # reads the bind script the program added
        nav = rt.all(lambda r: r.get("t") == "navigation" and r.get("id") == doc)[0]
        check(failures, "our page's document has the bind script",
              nav["scripts"] == [b.bind_script], nav["scripts"])

        env = b.call(rt, 1, "version")
        check(failures, "version round-trips", env == {"code": "", "error": "", "ok": True,
                                                       "result": VERSION}, env)
        env = b.call(rt, 2, "view")
        check(failures, "view round-trips", env["ok"] and env["result"]["paired"] is False, env)

        # Each row: the hostile act, then a call from that foreign document
        # (never answered), then one from our page (answered: still there).
        rows = [
            ("navigation to a file", dict(cmd="navigate", uri="file:///C:/users/Public/x.html"),
             "file:///C:/users/Public/x.html"),
            ("navigation to a site", dict(cmd="navigate", uri="https://evil.example/"),
             "https://evil.example/"),
            ("navigation to a script address", dict(cmd="navigate", uri="javascript:alert(1)"),
             "javascript:alert(1)"),
            ("a new window", dict(cmd="new-window", uri="https://evil.example/popup"),
             "https://evil.example/popup"),
            ("a dropped file", dict(cmd="drop", uri="file:///C:/users/Public/dropped.html"),
             "file:///C:/users/Public/dropped.html"),
            ("a message from a foreign document", None, "https://evil.example/frame"),
        ]
        for i, (name, act, foreign) in enumerate(rows):
            before = len(rt.all())
            if act:
                rt.send(**act)
            time.sleep(0.5)
            foreign_id = 100 + i
            rt.send(cmd="post", message=b.message(rt, foreign_id, "view"), source=foreign)
            answered_foreign = not b.no_reply(rt, foreign_id)
            ours = b.call(rt, 200 + i, "version")
            state = rt.state()
            records = rt.all()[before:]
            outcome = [r for r in records if r.get("t") in ("navigation", "new-window", "drop")]
            check(failures, f"{name}: our page is still loaded",
                  state["source"] == PAGE_SOURCE and state["document"] == doc and ours["ok"],
                  {"state": state, "outcome": outcome})
            check(failures, f"{name}: nothing is answered to the foreign document",
                  not answered_foreign)
            if act and act["cmd"] == "navigate":
                check(failures, f"{name}: refused", any(o.get("outcome") == "cancelled"
                                                        for o in outcome), outcome)
            if act and act["cmd"] == "new-window":
                check(failures, f"{name}: nothing opens", [o.get("outcome") for o in outcome] ==
                      ["handled"], outcome)
            if act and act["cmd"] == "drop":
                check(failures, f"{name}: the view does not take it", [o.get("outcome") for o in
                      outcome] == ["refused: external drop is off"], outcome)

        # "Sair" in the tray menu: the window closes, the shut-down steps run.
        rt.send(cmd="parent-message", msg=WM_COMMAND, wparam=MENU_EXIT, lparam=0)
        code, lines = b.finish(rt, proc)
        steps = [l for l in lines if l.startswith("shut-down: ")]
        want_steps = ["shut-down: remove the tray icon", "shut-down: close the hunting side",
                      "shut-down: stop the calls and waiters",
                      "shut-down: stop telling the page of idle locks",
                      "shut-down: destroy the main window",
                      "shut-down: relaunch if an update asked for it"]
        check(failures, "\"Sair\" ends with exit 0", code == 0, code)
        check(failures, "the shut-down steps run in order", steps == want_steps, steps)
        check(failures, "the controller is closed at the end", bool(rt.calls("Close")))
    finally:
        if proc.poll() is None:
            proc.kill()
        rt.close()


def test_renderer_failure_keeps_state(b, failures, seed):
    b.fresh_profile()
    rt, proc = b.start()
    try:
        b.running(rt)
        pair = b.call(rt, 1, "pair")
        check(failures, "renderer: pairing starts", pair["ok"], pair)
        rt.wait("the pairing's end", lambda r: r.get("method") == "ExecuteScript" and
                r["args"]["script"].startswith("window.__paired("), 60)
        password = seed["users"]["owner"]["vault_password"]
        unlock = b.call(rt, 2, "unlock", [password], timeout=60)
        check(failures, "renderer: the vault opens", unlock["ok"], unlock)
        pages = len(rt.calls("NavigateToString"))
        rt.send(cmd="fail", kind=1)
        rt.wait("the page loaded again", lambda r: r.get("t") == "navigation" and
                r.get("kind") == "string" and r.get("outcome") == "committed" and
                len(rt.calls("NavigateToString")) > pages)
        again = rt.calls("NavigateToString")[-1]["args"]["html"]
        check(failures, "renderer: the same page comes back",
              again == rt.calls("NavigateToString")[0]["args"]["html"])
        view = b.call(rt, 3, "view")
        check(failures, "renderer: the app kept its state (still paired and unlocked)",
              view["ok"] and view["result"]["paired"] and view["result"]["unlocked"], view)
        rt.send(cmd="parent-message", msg=WM_CLOSE, wparam=0, lparam=0)
        code, _ = b.finish(rt, proc)
        check(failures, "renderer: closing the window ends with exit 0", code == 0, code)
    finally:
        if proc.poll() is None:
            proc.kill()
        rt.close()


def test_fault_rows(b, failures):
    browser_ended = "o navegador do WebView2 parou de funcionar. Abra o Vantor App de novo"
    rows = [
        # name, runtime settings, what the test does once started, exit code,
        # box text start (None: no box)
        ("browser process ends", {}, lambda rt: (b.running(rt), rt.send(cmd="fail", kind=0)),
         1, browser_ended),
        ("the page is refused", {"refuse_navigate_to_string": True}, lambda rt: None, 1,
         "the page could not be set (NavigateToString): "),
        ("the controller fails once, then is made", {"controller_failures": 1},
         lambda rt: (b.running(rt), rt.send(cmd="parent-message", msg=WM_CLOSE, wparam=0,
                                             lparam=0)), 0, None),
        ("the controller fails twice", {"controller_failures": 2}, lambda rt: None, 1,
         "o Windows não tem o WebView2. Instale o Microsoft Edge WebView2 Runtime (download gratuito "
         "da Microsoft: https://go.microsoft.com/fwlink/p/?LinkId=2124703) e abra de novo: "),
        ("closed while the controller is made", {"controller_delay_ms": 3000},
         lambda rt: (rt.wait("the controller asked for", lambda r: r.get("method") ==
                             "CreateCoreWebView2Controller", 60),
                     rt.send(cmd="parent-message", msg=WM_CLOSE, wparam=0, lparam=0)), 0, None),
        ("closed, and the controller comes late", {"controller": "late"},
         lambda rt: (rt.wait("the controller asked for", lambda r: r.get("method") ==
                             "CreateCoreWebView2Controller", 60),
                     rt.send(cmd="parent-message", msg=WM_CLOSE, wparam=0, lparam=0)), 0, None),
    ]
    for name, settings, act, want_code, want_box in rows:
        b.fresh_profile()
        rt, proc = b.start(settings)
        try:
            act(rt)
            code, lines = b.finish(rt, proc)
            boxes = [l for l in lines if l.startswith("box: ")]
            check(failures, f"{name}: exit code {want_code}", code == want_code, (code, lines))
            if want_box is None:
                check(failures, f"{name}: no box", not boxes, boxes)
            else:
                check(failures, f"{name}: the box shows and waits", len(boxes) == 1 and
                      boxes[0].startswith(BOX + want_box), boxes)
            check(failures, f"{name}: the shut-down steps ran",
                  "shut-down: relaunch if an update asked for it" in lines, lines)
            if name == "the controller fails once, then is made":
                check(failures, f"{name}: made twice",
                      len(rt.calls("CreateWebViewEnvironmentWithOptionsInternal")) == 2)
            if name == "closed, and the controller comes late":
                late = rt.all(lambda r: r.get("name") == "ControllerCompleted")
                check(failures, f"{name}: the late controller came and was closed",
                      late and late[0]["hr"] == 0 and bool(rt.calls("Close")), late)
            if name == "closed while the controller is made":
                aborted = rt.all(lambda r: r.get("name") == "ControllerCompleted")
                check(failures, f"{name}: the creation was aborted",
                      aborted and aborted[0]["hr"] == -2147467260, aborted)  # E_ABORT
        finally:
            if proc.poll() is None:
                proc.kill()
            rt.close()


def test_scale(b, failures):
    b.set_dpi(144)
    b.fresh_profile()
    rt, proc = b.start()
    try:
        b.running(rt)
        state = rt.state()
        left, top, right, bottom = state["bounds"]
        check(failures, "150 %: the content is 660 x 1050 physical pixels",
              (right - left, bottom - top) == (660, 1050), state)
        check(failures, "150 %: the page is 440 x 700 CSS pixels",
              [round(x) for x in state["css"]] == [440, 700] and state["scale"] == 1.5, state)
        rt.send(cmd="parent-message", msg=WM_CLOSE, wparam=0, lparam=0)
        b.finish(rt, proc)
    finally:
        if proc.poll() is None:
            proc.kill()
        rt.close()
        b.set_dpi(96)


def test_damaged_settings(b, failures):
    b.fresh_profile()
    settings = b.settings_file()
    settings.parent.mkdir(parents=True, exist_ok=True)
    settings.write_text("{ not json", encoding="utf-8")
    rt, proc = b.start()
    code, lines = b.finish(rt, proc)
    boxes = [l for l in lines if l.startswith("box: ")]
    check(failures, "damaged settings.json: exit 1", code == 1, code)
    check(failures, "damaged settings.json: the box shows and waits",
          len(boxes) == 1 and boxes[0].startswith(BOX), boxes)
    check(failures, "damaged settings.json: the file is left as it was",
          settings.read_text(encoding="utf-8") == "{ not json")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--runtime", required=True)
    ap.add_argument("--page-dump", required=True)
    ap.add_argument("--service", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--port", required=True, type=int)
    a = ap.parse_args()
    b = Bench(a)
    for sub in ("service", "hooks"):
        shutil.rmtree(b.work / sub, ignore_errors=True)
        (b.work / sub).mkdir(parents=True)
    failures = []
    service = None
    try:
        subprocess.run(["wine", a.page_dump, wine_path(b.work / "page.html")], check=True,
                       capture_output=True, timeout=120)
        state = b.work / "service"
        seed = json.loads(subprocess.run([sys.executable, a.service, "seed", "--state",
                                          str(state)], check=True, capture_output=True,
                                         text=True).stdout)
        ready = state / "ready.json"
        service = subprocess.Popen([sys.executable, a.service, "serve", "--state", str(state),
                                    "--port", str(a.port), "--ready-file", str(ready),
                                    "--auto-confirm", "ana@vantor.test"],
                                   stdout=subprocess.DEVNULL)
        wait_for("the stand-in service", ready.exists)
        b.install_runtime()
        test_startup_and_hostile_rows(b, failures)
        test_renderer_failure_keeps_state(b, failures, seed)
        test_fault_rows(b, failures)
        test_scale(b, failures)
        test_damaged_settings(b, failures)
    except Failed as e:
        failures.append(str(e))
        print("FAIL", e)
    finally:
        # The prefix is shared with the other Windows tests: it is left as it
        # was found.
        b.remove_runtime()
        b.fresh_profile()
        if service:
            service.terminate()
            service.wait()
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
