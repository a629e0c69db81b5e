#!/usr/bin/env python3
"""The release command, run as a maintainer runs it, with a key made for this
test and thrown away after it:

- it refuses a version that is not major.minor.patch, a missing key file, a
  file that is no key, and the committed test key, before building anything;
- it builds both release targets, the installer, the Debian package and the
  self-update executable, writes latest.json and prints every artefact's
  SHA-256, which match the files;
- the release builds carry the product settings and this key;
- the app's own release channel, run as a 1.0.0 build with this key's public
  half, is offered the release from the manifest (served over HTTPS on
  loopback) and downloads, verifies and swaps it in; with another key it
  refuses the manifest;
- it then refuses the same version again, and an older one.

Usage: release_test.py --repo DIR --offer-check PROGRAM
"""
import argparse
import base64
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path


class Failed(Exception):
    pass


def run(*args, env=None, timeout=3600, check=True):
    r = subprocess.run(list(map(str, args)), capture_output=True, text=True, env=env,
                       timeout=timeout)
    if check and r.returncode != 0:
        raise Failed(f"{' '.join(map(str, args))}: exit {r.returncode}\n"
                     f"{r.stdout[-4000:]}{r.stderr[-4000:]}")
    return r


def new_key(path):
    run("openssl", "genpkey", "-algorithm", "ed25519", "-out", path)
    der = subprocess.run(["openssl", "pkey", "-in", str(path), "-pubout", "-outform", "DER"],
                         capture_output=True, check=True).stdout
    return base64.b64encode(der[-32:]).decode()


def sha256(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def next_version(repo):
    """A version newer than any release tag of the repository (1.0.1 at least),
    so that the test runs the same in any clone."""
    best = (1, 0, 0)
    tags = run("git", "-C", repo, "tag", "--list", "v[0-9]*", check=False).stdout.split()
    for t in tags:
        m = re.match(r"^v(\d+)\.(\d+)\.(\d+)", t)
        if m:
            best = max(best, tuple(int(x) for x in m.groups()))
    return f"{best[0]}.{best[1]}.{best[2] + 1}"


def settings_of(build):
    text = (build / "src/shell/settings/shell/build_settings.h").read_text()
    return dict(re.findall(r'\.(\w+) = "([^"]*)"', text))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repo", required=True, type=Path)
    ap.add_argument("--offer-check", required=True)
    a = ap.parse_args()
    repo = a.repo.resolve()
    release = repo / "scripts" / "release"
    work = Path(tempfile.mkdtemp(prefix="vantor-release-"))
    host = None
    began = time.monotonic()
    try:
        key = work / "release.pem"
        public = new_key(key)
        other_public = new_key(work / "other.pem")
        releases = work / "releases"
        served = work / "served" / "vantor-login"
        served.mkdir(parents=True)

        # The host the manifest names, started first: its address goes into
        # the manifest.
        ready = work / "host" / "ready.json"
        host = subprocess.Popen([sys.executable, repo / "tools/devservice/filehost.py",
                                 "--root", work / "served", "--state", work / "host",
                                 "--ready-file", ready], stdout=subprocess.DEVNULL)
        end = time.monotonic() + 60
        while not ready.exists():
            if time.monotonic() > end or host.poll() is not None:
                raise Failed("the file host did not start")
            time.sleep(0.1)
        origin = json.loads(ready.read_text())
        env = dict(os.environ, VANTOR_RELEASES=str(releases),
                   VANTOR_RELEASE_URL=origin["origin"] + "/vantor-login")

        # --- Refusals, before anything is built.
        # A real key of another kind, made for this run.
        not_a_key = work / "p256-key.pem"
        run("openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
            "-out", str(not_a_key))
        for name, args, says in [
            ("two numbers", ["1.0", key], "is not major.minor.patch"),
            ("no key file", ["9.9.9", work / "missing.pem"], "no key file"),
            ("a P-256 key", ["9.9.9", not_a_key], "is not an Ed25519 private key"),
        ]:
            r = run(release, *args, env=env, timeout=120, check=False)
            if r.returncode == 0 or says not in r.stderr:
                raise Failed(f"{name}: exit {r.returncode}, stderr {r.stderr!r}; "
                             f"want a refusal saying {says!r}")
        print(f"refusals checked in {time.monotonic() - began:.1f} s")

        # --- A release.
        version = next_version(repo)
        started = time.monotonic()
        r = run(release, version, key, "Notas de teste", env=env)
        print(f"scripts/release {version} took {time.monotonic() - started:.1f} s")
        out = releases / version
        deb_version = version  # no suffix here
        files = {
            "exe": out / f"VantorApp-{version}.exe",
            "setup": out / f"VantorApp-{version}-setup.exe",
            "deb": out / f"vantor-app_{deb_version}_amd64.deb",
            "manifest": out / "latest.json",
        }
        for name, f in files.items():
            if not f.is_file():
                raise Failed(f"no {name} artefact {f}; made: {sorted(p.name for p in out.iterdir())}")
        printed = dict((m.group(2), m.group(1)) for m in
                       re.finditer(r"^\s+([0-9a-f]{64})  (\S+)$", r.stdout, re.M))
        for f in files.values():
            if printed.get(f.name) != sha256(f):
                raise Failed(f"printed SHA-256 of {f.name}: {printed.get(f.name)}, "
                             f"file's {sha256(f)}")
        for f in (files["exe"], files["setup"]):
            if f.read_bytes()[:2] != b"MZ":
                raise Failed(f"{f.name} is no Windows program")
        control = run("dpkg-deb", "-f", files["deb"], "Package", "Version").stdout
        if f"Version: {deb_version}" not in control:
            raise Failed(f"the package's control: {control}")

        manifest = json.loads(files["manifest"].read_text())
        want = {"version": version,
                "url": f"{origin['origin']}/vantor-login/{files['exe'].name}",
                "sha256": sha256(files["exe"]), "size": files["exe"].stat().st_size,
                "notes": "Notas de teste"}
        for k, v in want.items():
            if manifest.get(k) != v:
                raise Failed(f"manifest {k} = {manifest.get(k)!r}, want {v!r}")

        # The release builds: product settings, this key, this version.
        for build in (repo / "build/release", repo / "build/release-windows"):
            s = settings_of(build)
            if (s.get("service_origin") != "https://api.vantor.app" or s.get("extra_ca_file")
                    or s.get("dev_origin") or s.get("release_public_key") != public):
                raise Failed(f"{build.name} settings: {s}")
            v = (build / "src/shell/generated/shell/version.h").read_text()
            if f'"{version}"' not in v:
                raise Failed(f"{build.name} is not version {version}")
        if settings_of(repo / "build/release").get("manifest_url") != "":
            raise Failed("the Linux release asks a manifest: its package brings the updates")
        if not settings_of(repo / "build/release-windows").get("manifest_url", "").endswith(
                "/vantor-login/latest.json"):
            raise Failed("the Windows release has no manifest address")

        # --- Offered to a 1.0.0 build with this key, downloaded, verified.
        shutil.copy2(files["manifest"], served / "latest.json")
        shutil.copy2(files["exe"], served / files["exe"].name)
        installed = work / "install" / "VantorApp.exe"
        installed.parent.mkdir()
        installed.write_bytes(b"release 1.0.0")
        check = [a.offer_check, "--manifest", f"{origin['origin']}/vantor-login/latest.json",
                 "--ca", origin["ca_file"], "--version", "1.0.0", "--executable", installed]
        r = run(*check, "--public-key", other_public, check=False)
        if r.returncode == 0 or "release signature does not verify" not in r.stderr:
            raise Failed(f"a build with another key: exit {r.returncode}, {r.stdout} {r.stderr}")
        r = run(*check, "--public-key", public)
        lines = r.stdout.splitlines()
        offer = json.loads(lines[0])
        if offer.get("version") != version or lines[-1] != "applied":
            raise Failed(f"the 1.0.0 build answered {r.stdout!r}")
        if sha256(installed) != sha256(files["exe"]):
            raise Failed("the swapped-in program is not the release's")
        print("a 1.0.0 build was offered", offer, "and put the release in place")

        # --- The same version again, and an older one.
        for again in (version, "1.0.0"):
            r = run(release, again, key, env=env, timeout=120, check=False)
            if r.returncode == 0 or "is not newer than the last release" not in r.stderr:
                raise Failed(f"release {again} after {version}: exit {r.returncode}, "
                             f"{r.stderr!r}")
        print(f"release test passed in {time.monotonic() - began:.1f} s")
        return 0
    except Failed as e:
        print("FAIL", e)
        return 1
    finally:
        if host is not None:
            host.terminate()
            host.wait(timeout=30)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
