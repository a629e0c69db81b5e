#!/usr/bin/env python3
"""The real Windows program's window under Wine, through the substitute
WebView2 runtime (tools/fakewebview2), against the stand-in service.

The substitute is laid out in the Wine prefix where the runtime look-up finds
an installed runtime. It renders nothing; this test plays the page through its
channel (posting web messages made by the program's own bind script, run in
Node) and reads back every call the program made. Checked:

- start-up: the runtime's settings, the bind script and the web-resource
  filter in place before the page is asked for at its own origin, the page
  and each of its files answered from memory byte for byte as page_dump
  writes them with the policy as a header, nothing sent to the network,
  `version` and `view` round trips, "Sair" ending with exit 0 after the
  shut-down steps in order;
- hostile rows: navigations to a file, a site and a script address, a new
  window, a dropped file, messages from a foreign document, about:blank and
  a foreign origin, the runtime's error page after a crash (before and after
  our page is back), an about:blank navigation that ignores the cancel, a
  relative link that raises nothing: each ends with our page loaded, the
  foreign message refused as it arrives and nothing answered to it; a
  message our page posts before any load event is taken, one from elsewhere
  is not;
- the page going away: a renderer that ends and a page stuck in a loop (one
  that answers again in time is left alone; one that does not is loaded
  again and told once), an open vault staying open through both;
- fault rows: a browser process that ends (the failure box, exit 1), a
  refused page (the box with the runtime's error), a controller creation
  that fails once (tried again), a window closed while its controller is
  being made (documented abort, and a runtime that answers late anyway),
  150 % scale (the content 660 x 1050 physical, 440 x 700 CSS pixels), and a
  damaged settings.json (set aside whole; the app starts unpaired, and the
  page hears of it once, before the first answer to its view);
- the runtime as the platform's settings choose it: an environment override
  of the runtime and the data folder, an administrator's policy, a policy
  that names no runtime, and an installed runtime too old (the box says so).

Run inside xvfb-run with WINEPREFIX set (CTest does).
"""
import argparse
import base64
import json
import shutil
import subprocess
import sys
import time
from pathlib import Path

from wine_program import (BOX, MENU_EXIT, PAGE_ORIGIN, PAGE_SOURCE, VERSION, WM_CLOSE,
                          WM_COMMAND, Failed, WineProgram, check, wait_for, wine_path)


class Bench(WineProgram):
    def __init__(self, a):
        super().__init__(a.app, a.runtime, Path(a.work) / "hooks")
        self.work = Path(a.work)

    def settings_file(self):
        return self.config_folder() / "settings.json"


def page_files(work):
    """What page_dump wrote: each file by the path the program serves it at,
    and the policy it sends with them."""
    folder = work / "page"
    files = {"/" if f.name == "index.html" else "/" + f.relative_to(folder).as_posix():
             f.read_bytes() for f in folder.rglob("*") if f.is_file() and f.name != "policy.txt"}
    return files, (folder / "policy.txt").read_text(encoding="utf-8")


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
            "AddScriptToExecuteOnDocumentCreated", "AddWebResourceRequestedFilter",
            "Navigate", "NavigateToString"))]
        check(failures, "the bind script and the filter are in before the page is asked for",
              sorted(order[:2]) == ["AddScriptToExecuteOnDocumentCreated",
                                    "AddWebResourceRequestedFilter"] and order[2:] == ["Navigate"],
              order)
        check(failures, "the filter takes every request for our origin, of every kind",
              rt.calls("AddWebResourceRequestedFilter")[0]["args"] ==
              {"uri": PAGE_ORIGIN + "/*", "context": 0}, rt.calls("AddWebResourceRequestedFilter"))
        check(failures, "the program asks for our page's own address",
              rt.calls("Navigate")[0]["args"] == {"uri": PAGE_SOURCE}, rt.calls("Navigate"))

        # The page and its files, each answered from memory byte for byte as
        # page_dump writes them, with the policy as a header; nothing left to
        # the network.
        files, policy = page_files(b.work)
        rt.wait("every file of the page asked for", lambda r: len(
            {x["uri"] for x in rt.all(lambda x: x.get("t") == "request")}) >= len(files))
        served = {}
        for r in rt.all(lambda r: r.get("t") == "request"):
            served.setdefault(r["uri"][len(PAGE_ORIGIN):], r)
        check(failures, "the document and each file it names are asked for",
              sorted(served) == sorted(files), sorted(served))
        for path, data in sorted(files.items()):
            r = served.get(path, {})
            body = base64.b64decode(r.get("body", ""))
            check(failures, f"{path}: served byte for byte as page_dump writes it",
                  r.get("outcome") == "answered" and r.get("status") == 200 and body == data,
                  {k: v for k, v in r.items() if k != "body"} | {"bytes": len(body),
                                                                  "want": len(data)})
            headers = r.get("headers", {})
            check(failures, f"{path}: the policy travels as a header",
                  headers.get("Content-Security-Policy") == policy and
                  headers.get("X-Content-Type-Options") == "nosniff", headers)
        check(failures, "the document is text/html", served.get("/", {}).get("headers", {}).get(
            "Content-Type") == "text/html; charset=utf-8", served.get("/", {}).get("headers"))
        gone = rt.all(lambda r: r.get("t") == "request" and r.get("outcome") != "answered")
        check(failures, "no request went to the network", not gone, gone)

        b.message(rt, 0, "version")  # reads the bind script the program added
        nav = rt.all(lambda r: r.get("t") == "navigation" and r.get("id") == doc)[0]
        check(failures, "our page's document has the bind script",
              nav["scripts"] == [b.bind_script], nav["scripts"])

        env = b.call(rt, 1, "version")
        check(failures, "version round-trips", env == {"code": "", "error": "", "ok": True,
                                                       "result": VERSION}, env)
        env = b.call(rt, 2, "view")
        check(failures, "view round-trips", env["ok"] and env["result"]["paired"] is False, env)

        # Each row: the hostile act, and what it must have led to before the
        # test goes on; then a call from a foreign document (refused as it
        # arrives, never answered), and one from our page (answered: it is
        # there again).
        def outcome(kind, value):
            return lambda recs: any(r.get("t") == kind and r.get("outcome") == value
                                    for r in recs)

        def ours_again(recs):
            return any(b.shown(r) for r in recs)

        def error_page_then_ours(recs):
            at = [i for i, r in enumerate(recs) if r.get("t") == "navigation" and
                  r.get("error_page") and r.get("outcome") == "committed"]
            return bool(at) and any(b.shown(r) for r in recs[at[0]:])

        def cancel_ignored_then_ours(recs):
            at = [i for i, r in enumerate(recs) if r.get("cancel") == "ignored"]
            return bool(at) and any(b.shown(r) for r in recs[at[0]:])

        def not_found_then_ours(recs):
            at = [i for i, r in enumerate(recs) if r.get("t") == "request" and
                  r.get("status") == 404]
            return bool(at) and any(b.shown(r) for r in recs[at[0]:])

        rows = [
            ("navigation to a file", dict(cmd="navigate", uri="file:///C:/users/Public/x.html"),
             "file:///C:/users/Public/x.html", outcome("navigation", "cancelled")),
            ("navigation to a site", dict(cmd="navigate", uri="https://evil.example/"),
             "https://evil.example/", outcome("navigation", "cancelled")),
            ("navigation to a script address", dict(cmd="navigate", uri="javascript:alert(1)"),
             "javascript:alert(1)", outcome("navigation", "cancelled")),
            ("a new window", dict(cmd="new-window", uri="https://evil.example/popup"),
             "https://evil.example/popup", outcome("new-window", "handled")),
            ("a dropped file", dict(cmd="drop", uri="file:///C:/users/Public/dropped.html"),
             "file:///C:/users/Public/dropped.html",
             outcome("drop", "refused: external drop is off")),
            ("a message from a foreign document", None, "https://evil.example/frame", None),
            ("a message from about:blank", None, "about:blank", None),
            ("a message from a foreign origin", None, "https://app.localhost.evil.example/",
             None),
            ("the crash error page, shown before our page is back",
             dict(cmd="fail", kind=1), "chrome-error://chromewebdata/", error_page_then_ours),
            ("the crash error page, shown after our page is back",
             dict(cmd="fail", kind=1, error_page_after_ms=400), "chrome-error://chromewebdata/",
             error_page_then_ours),
            ("an about:blank navigation that ignores the cancel",
             dict(cmd="navigate", uri="about:blank"), "about:blank", cancel_ignored_then_ours),
            ("a relative link that raises nothing", dict(cmd="link", href="x.html", silent=True),
             PAGE_ORIGIN + "/x.html", not_found_then_ours),
        ]
        for i, (name, act, foreign, settled) in enumerate(rows):
            before = len(rt.all())
            if act:
                rt.send(**act)
                rt.wait(f"{name}: its outcome", lambda r: settled(rt.all()[before:]) and r)
            foreign_id = 100 + i
            rt.send(cmd="post", message=b.message(rt, foreign_id, "view"), source=foreign)
            b.refused_message(foreign)
            ours = b.call(rt, 200 + i, "version")
            state = rt.state()
            outcome_records = [r for r in rt.all()[before:] if r.get("t") in (
                "navigation", "new-window", "drop")]
            check(failures, f"{name}: our page is loaded",
                  state["source"] == PAGE_SOURCE and not state["error_page"] and ours["ok"],
                  {"state": state, "outcome": outcome_records})
            check(failures, f"{name}: nothing is answered to the foreign document",
                  not b.answered(rt, foreign_id))

        # A message our page posts before the program hears that it loads is
        # taken all the same (it is our page's); one from anywhere else is not.
        before = len(rt.all())
        rt.send(cmd="early-post", message=b.message(rt, 300, "version"))
        rt.send(cmd="early-post", message=b.message(rt, 301, "view"), source="about:blank")
        rt.send(cmd="link", href=PAGE_SOURCE)  # the page follows a link to itself
        rt.wait("our page again", lambda r: b.shown(r) and r in rt.all()[before:])
        early = b.reply(rt, 300, "version")
        b.refused_message("about:blank")
        loads = [r["name"] for r in rt.all()[before:] if r.get("t") == "event" and r.get("name") in (
            "WebMessageReceived", "ContentLoading")]
        check(failures, "a message before any load event: taken from our page",
              early["ok"] and loads[:2] == ["WebMessageReceived", "WebMessageReceived"], loads)
        check(failures, "a message before any load event: not from elsewhere",
              not b.answered(rt, 301))

        refused = [l for l in b.notes() if l.startswith("page: refused")]
        check(failures, "every refusal is the program's own, and counted in its notes",
              sum("refused a message" in l for l in refused) >= len(rows) + 1 and
              sum("refused navigation" in l for l in refused) >= 3, refused)

        # "Sair" in the tray menu: the window closes, the shut-down steps run.
        rt.send(cmd="parent-message", msg=WM_COMMAND, wparam=MENU_EXIT, lparam=0)
        code, lines = b.finish(rt, proc)
        steps = [l for l in lines if l.startswith("shut-down: ")]
        want_steps = ["shut-down: stop answering later starts",
                      "shut-down: remove the tray icon", "shut-down: close the hunting side",
                      "shut-down: stop the calls and waiters",
                      "shut-down: stop telling the page of idle locks",
                      "shut-down: destroy the main window",
                      "shut-down: let a later start be the first",
                      "shut-down: relaunch if an update asked for it"]
        check(failures, "\"Sair\" ends with exit 0", code == 0, code)
        check(failures, "the shut-down steps run in order", steps == want_steps, steps)
        check(failures, "the controller is closed at the end", bool(rt.calls("Close")))
    finally:
        if proc.poll() is None:
            proc.kill()
        rt.close()


def test_state_survives_the_page(b, failures, seed):
    """The renderer ends, then the page gets stuck in a loop: each time the
    page comes back and the app keeps its state (paired, the vault open)."""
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

        before = len(rt.all())
        rt.send(cmd="fail", kind=1)
        rt.wait("the page loaded again", lambda r: b.shown(r) and r in rt.all()[before:])
        view = b.call(rt, 3, "view")
        check(failures, "renderer: the app kept its state (still paired and unlocked)",
              view["ok"] and view["result"]["paired"] and view["result"]["unlocked"], view)

        # A page that answers again in time is left as it is.
        rt.send(cmd="hang")
        wait_for("the page reported as not answering", lambda: "page: stopped answering"
                 in b.notes())
        rt.send(cmd="answer")
        wait_for("the page seen answering again", lambda: "page: answers again" in b.notes())

        # One that does not is loaded again 10 s after the first report, and told
        # once.
        told = "window.__reloaded && window.__reloaded(\"A tela travou e foi recarregada.\")"
        before = len(rt.all())
        stuck = time.monotonic()
        rt.send(cmd="hang")
        rt.wait("the stuck page loaded again", lambda r: b.shown(r) and r in rt.all()[before:],
                timeout=60)
        took = time.monotonic() - stuck
        print(f"the stuck page was back after {took:.1f} s")
        rt.wait("the page told of it", lambda r: r.get("method") == "ExecuteScript" and
                r["args"]["script"] == told and r in rt.all()[before:])
        hangs = [r for r in rt.all()[before:] if r.get("t") == "event" and
                 r.get("name") == "ProcessFailed"]
        check(failures, "stuck: reloaded after the runtime said so, by the program's timer",
              hangs and "page: still not answering, loading it again" in b.notes(),
              {"seconds": took, "reports": len(hangs)})
        view = b.call(rt, 4, "view")
        check(failures, "stuck: the app kept its state (still paired and unlocked)",
              view["ok"] and view["result"]["paired"] and view["result"]["unlocked"], view)
        tellings = [r for r in rt.all()[before:] if r.get("method") == "ExecuteScript" and
                    r["args"]["script"] == told]
        check(failures, "stuck: told once, in the new document",
              len(tellings) == 1 and b.shown({"t": "navigation", "outcome": "committed",
                                              "source": tellings[0]["args"]["source"]}),
              tellings)
        rt.send(cmd="parent-message", msg=WM_CLOSE, wparam=0, lparam=0)
        code, _ = b.finish(rt, proc)
        check(failures, "closing the window ends with exit 0", code == 0, code)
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
        ("the page is refused", {"refuse_navigate": True}, lambda rt: None, 1,
         "the page could not be set (Navigate): "),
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


def test_runtime_rows(b, failures):
    """The runtime the platform's own settings choose (an environment
    variable, an administrator's policy), and one too old to take."""
    advice = ("o Windows não tem o WebView2. Instale o Microsoft Edge WebView2 Runtime "
              "(download gratuito da Microsoft: https://go.microsoft.com/fwlink/p/?LinkId=2124703) "
              "e abra de novo")
    fixed = b.fixed_runtime("Fixed")
    data = "C:\\users\\Public\\webview-override"
    policy = r"HKCU\Software\Policies\Microsoft\Edge\WebView2\BrowserExecutableFolder"
    program = Path(b.app).name
    rows = [
        # name, environment, policy value (name, data), installed version,
        # what must happen: the runtime's module and data folder, or the box
        ("an environment override of the runtime and the data folder",
         {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": fixed, "WEBVIEW2_USER_DATA_FOLDER": data}, None,
         "130.0.2849.39", ("runs", fixed + "\\EBWebView", data)),
        ("an administrator's policy naming the runtime for this program", {},
         (program, fixed), "130.0.2849.39", ("runs", fixed + "\\EBWebView", None)),
        ("a policy naming no runtime", {}, ("*", "C:\\nowhere"), "130.0.2849.39",
         ("box", advice + ": the user's BrowserExecutableFolder policy names C:\\nowhere, "
                          "which holds no runtime")),
        ("an installed runtime too old", {}, None, "85.0.564.40",
         ("box", advice + "\nO WebView2 instalado (versão 85.0.564.40) é antigo demais: o "
                          "Vantor App precisa da versão 86.0.616.0 ou mais nova.")),
    ]
    for name, env, value, installed, want in rows:
        b.remove_runtime()
        b.install_runtime(installed)
        if value:
            subprocess.run(["wine", "reg", "add", policy, "/v", value[0], "/t", "REG_SZ", "/d",
                            value[1], "/f"], check=True, capture_output=True, timeout=60)
        b.fresh_profile()
        rt, proc = b.start(env=env)
        try:
            if want[0] == "runs":
                b.running(rt)
                create = rt.calls("CreateWebViewEnvironmentWithOptionsInternal")[0]["args"]
                check(failures, f"{name}: that runtime is loaded",
                      create["module"].lower().startswith(want[1].lower()), create)
                if want[2]:
                    check(failures, f"{name}: with that data folder",
                          create["user_data_folder"] == want[2], create)
                rt.send(cmd="parent-message", msg=WM_CLOSE, wparam=0, lparam=0)
                code, _ = b.finish(rt, proc)
                check(failures, f"{name}: ends with exit 0", code == 0, code)
            else:
                code, _ = b.finish(rt, proc)
                notes = (b.hooks / "notes.txt").read_text(encoding="utf-8")
                check(failures, f"{name}: exit 1", code == 1, code)
                check(failures, f"{name}: the box says so", (BOX + want[1]) in notes, notes)
                check(failures, f"{name}: no runtime was loaded",
                      not rt.calls("CreateWebViewEnvironmentWithOptionsInternal"))
        finally:
            if proc.poll() is None:
                proc.kill()
            rt.close()
            if value:
                subprocess.run(["wine", "reg", "delete", policy, "/f"], capture_output=True,
                               timeout=60)
    b.remove_runtime()
    b.remove_fixed_runtimes()
    b.install_runtime()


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
    damaged = '{\n  "token": "AQAAANCMnd8'  # a save cut off in the middle of the token
    settings.write_text(damaged, encoding="utf-8")
    rt, proc = b.start()
    try:
        b.running(rt)
        view = b.call(rt, 1, "view")
        check(failures, "damaged settings.json: the app starts unpaired",
              view["ok"] and view["result"]["paired"] is False, view)
        said = rt.scripts("window.__notice && window.__notice(")
        check(failures, "damaged settings.json: the page hears of it, in its words",
              len(said) == 1 and "O arquivo de configurações estava danificado." in said[0], said)
        order = [r["args"]["script"][:20] for r in rt.calls("ExecuteScript")
                 if r["args"]["script"].startswith(("window.__notice", "window.__reply(1, "))]
        check(failures, "damaged settings.json: told before the view's answer",
              order == ["window.__notice && w", "window.__reply(1, {\""], order)
        b.call(rt, 2, "view")
        check(failures, "damaged settings.json: told once",
              len(rt.scripts("window.__notice && window.__notice(")) == 1)
        aside = sorted(settings.parent.glob("settings.json.damaged-*"))
        check(failures, "damaged settings.json: set aside whole",
              len(aside) == 1 and aside[0].read_text(encoding="utf-8") == damaged, aside)
        check(failures, "damaged settings.json: nothing written before a change",
              not settings.exists())
        rt.send(cmd="parent-message", msg=WM_CLOSE, wparam=0, lparam=0)
        code, lines = b.finish(rt, proc)
        check(failures, "damaged settings.json: exit 0 at the end, no box", code == 0 and
              not [l for l in lines if l.startswith("box: ")], (code, lines[-5:]))
    finally:
        if proc.poll() is None:
            proc.kill()
        rt.close()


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
        shutil.rmtree(b.work / "page", ignore_errors=True)
        subprocess.run(["wine", a.page_dump, wine_path(b.work / "page")], check=True,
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
        test_state_survives_the_page(b, failures, seed)
        test_fault_rows(b, failures)
        test_runtime_rows(b, failures)
        test_scale(b, failures)
        test_damaged_settings(b, failures)
    except Failed as e:
        failures.append(str(e))
        print("FAIL", e)
    finally:
        # The prefix is shared with the other Windows tests: it is left as it
        # was found.
        b.remove_runtime()
        b.remove_fixed_runtimes()
        b.fresh_profile()
        if service:
            service.terminate()
            service.wait()
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
