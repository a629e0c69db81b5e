#!/usr/bin/env python3
"""The package's texts about its releases, from the releases so far:

  release_texts.py HISTORY VERSION DEB_VERSION METAINFO_IN SCREENSHOTS_URL \
                   METAINFO_OUT CHANGELOG_OUT

HISTORY is a JSON list, newest first, of {"version", "time" (seconds since
1970, UTC), "notes"}; its first entry is VERSION. The AppStream metadata gets
a <release> with its notes for each, and the screenshots at SCREENSHOTS_URL;
the Debian changelog an entry for each, the notes as its items.
"""
import json
import sys
import textwrap
import time
from xml.sax.saxutils import escape

# The screenshots the page tests take, as the metadata shows them.
SCREENSHOTS = [
    ("11-accounts.png", "Accounts and characters, each with its login button",
     "Contas e personagens, cada um com o botão de entrar"),
    ("16-access.png", "Sharing access to accounts", "Acesso às contas compartilhado"),
    ("35-hunt-live.png", "The live hunt's figures and events",
     "Os números e eventos da hunt ao vivo"),
]
WIDTH, HEIGHT = 440, 700


def deb_version(version):
    base, _, suffix = version.partition("-")
    return base + ("~" + suffix.replace("-", ".") if suffix else "")


def lines_of(notes):
    return [l.strip() for l in notes.splitlines() if l.strip()]


def releases_xml(history):
    out = []
    for r in history:
        day = time.strftime("%Y-%m-%d", time.gmtime(r["time"]))
        head = f'    <release version="{escape(deb_version(r["version"]))}" date="{day}"'
        notes = lines_of(r.get("notes", ""))
        if not notes:
            out.append(head + "/>")
            continue
        out.append(head + ">")
        out.append("      <description>")
        out += [f"        <p>{escape(l)}</p>" for l in notes]
        out.append("      </description>")
        out.append("    </release>")
    return "\n".join(out)


def screenshots_xml(url):
    out = []
    for i, (name, caption, caption_pt) in enumerate(SCREENSHOTS):
        kind = ' type="default"' if i == 0 else ""
        out += [f"    <screenshot{kind}>",
                f"      <caption>{escape(caption)}</caption>",
                f'      <caption xml:lang="pt-BR">{escape(caption_pt)}</caption>',
                f'      <image type="source" width="{WIDTH}" height="{HEIGHT}">'
                f"{escape(url.rstrip('/'))}/{name}</image>",
                "    </screenshot>"]
    return "\n".join(out)


def changelog(history):
    out = []
    for r in history:
        out.append(f"vantor-app ({deb_version(r['version'])}) stable; urgency=medium")
        out.append("")
        for item in [f"Vantor App {r['version']}."] + lines_of(r.get("notes", "")):
            wrapped = textwrap.wrap(item, 74) or [""]
            out.append("  * " + wrapped[0])
            out += ["    " + w for w in wrapped[1:]]
        out.append("")
        out.append(f" -- Vantor <releases@vantor.app>  {time.strftime('%a, %d %b %Y %H:%M:%S +0000', time.gmtime(r['time']))}")
        out.append("")
    return "\n".join(out[:-1]) + "\n"


def main():
    if len(sys.argv) != 8:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    history_file, version, deb, metainfo_in, shots, metainfo_out, changelog_out = sys.argv[1:]
    history = json.loads(open(history_file, encoding="utf-8").read())
    if not history or history[0]["version"] != version or deb_version(version) != deb:
        print(f"release_texts: the history must start with {version}", file=sys.stderr)
        return 2
    text = open(metainfo_in, encoding="utf-8").read()
    for mark, value in (("    <!--@RELEASES@-->", releases_xml(history)),
                        ("    <!--@SCREENSHOTS@-->", screenshots_xml(shots))):
        if mark not in text:
            print(f"release_texts: {metainfo_in} has no {mark.strip()}", file=sys.stderr)
            return 2
        text = text.replace(mark, value)
    open(metainfo_out, "w", encoding="utf-8").write(text)
    open(changelog_out, "w", encoding="utf-8").write(changelog(history))
    return 0


if __name__ == "__main__":
    sys.exit(main())
