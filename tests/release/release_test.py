#!/usr/bin/env python3
"""The release command, run as a maintainer runs it, with keys and a
code-signing certificate made for this test and thrown away after it (test
material: none is kept anywhere):

- it refuses a version that is not major.minor.patch, a missing key file, a
  file that is no key, a certificate whose password is wrong, one that cannot
  sign code and an apt key that is no key, before building anything;
- it builds both release targets, the installer, the Debian package and the
  self-update executable, writes latest.json and prints every artefact's
  SHA-256, which match the files;
- the release builds carry the product settings and this key;
- signed Windows files: given the certificate (its password in the
  environment), the program, the setup and the uninstaller inside it (taken
  out by installing the setup under Wine) pass `osslsigncode verify` against
  the test CA; a file changed after signing does not; a time-stamp is added
  when a time-stamping address is given (a loopback service of this test);
  a release without a certificate says that its Windows files are unsigned;
- the Windows program is stripped: no symbol table, no debugging sections,
  no build path;
- the Linux program is hardened as Debian builds it (full RELRO, BIND_NOW,
  fortified calls, the stack protector), and lintian has no hardening tag;
  its package's Depends holds on every target system;
- the package and its changelog and metadata carry the notes;
- updates on Linux: the release's apt repository, signed with the test's
  OpenPGP key, is served over loopback HTTP; apt installs the first release
  from it, the package puts its own entry in place, the second release is
  published and `apt-get upgrade` brings it; a repository signed with
  another key is refused;
- two clean runs from two checkouts of the same commit at different paths
  make the same bytes: every file of the release and of its apt repository
  but the two OpenPGP signatures, which carry their signing time;
- the app's own release channel, run as a 1.0.0 build with this key's public
  half, is offered the release from the manifest (served over HTTPS on
  loopback) and downloads, verifies and swaps it in; with another key it
  refuses the manifest;
- it then refuses the same version again, and an older one.

Installs packages into this machine (with apt lists and caches of its own,
apart from the machine's). Needs root.

Usage: release_test.py --repo DIR --offer-check PROGRAM
"""
import argparse
import base64
import hashlib
import http.server
import json
import os
import re
import secrets
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
from pathlib import Path


class Failed(Exception):
    pass


def run(*args, env=None, timeout=3600, check=True, cwd=None, input=None):
    r = subprocess.run(list(map(str, args)), capture_output=True, text=True, env=env,
                       timeout=timeout, cwd=cwd, input=input)
    if check and r.returncode != 0:
        raise Failed(f"{' '.join(map(str, args))}: exit {r.returncode}\n"
                     f"{r.stdout[-4000:]}{r.stderr[-4000:]}")
    return r


def new_key(path):
    run("openssl", "genpkey", "-algorithm", "ed25519", "-out", path)
    der = subprocess.run(["openssl", "pkey", "-in", str(path), "-pubout", "-outform", "DER"],
                         capture_output=True, check=True).stdout
    return base64.b64encode(der[-32:]).decode()


def new_openpgp_key(folder, name):
    """An OpenPGP signing key made for this run: its secret key file."""
    home = folder / f"gnupg-{name}"
    home.mkdir(mode=0o700)
    env = dict(os.environ, GNUPGHOME=str(home))
    run("gpg", "--batch", "--passphrase", "", "--quick-gen-key",
        f"Vantor App test repository {name} <test-{name}@vantor.test>", "ed25519", "sign",
        "never", env=env)
    secret = folder / f"apt-{name}.gpg"
    secret.write_bytes(subprocess.run(["gpg", "--batch", "--export-secret-keys"], env=env,
                                      capture_output=True, check=True).stdout)
    subprocess.run(["gpgconf", "--kill", "all"], env=env, capture_output=True)
    return secret


def new_code_signing(folder):
    """A test CA and a code-signing certificate it issued, as a PKCS#12 with
    a random password; also a TLS certificate that cannot sign code."""
    def cnf(name, text):
        p = folder / name
        p.write_text(text)
        return p
    run("openssl", "req", "-x509", "-newkey", "rsa:3072", "-nodes", "-days", "30",
        "-subj", "/CN=Vantor App test CA (test material)", "-keyout", folder / "ca.key",
        "-out", folder / "ca.pem", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    certs = {}
    for name, usage in (("code", "codeSigning"), ("tls", "serverAuth")):
        run("openssl", "req", "-newkey", "rsa:3072", "-nodes", "-subj",
            f"/CN=Vantor test {name}/O=Vantor", "-keyout", folder / f"{name}.key",
            "-out", folder / f"{name}.csr")
        ext = cnf(f"{name}.ext", f"basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                 f"extendedKeyUsage={usage}\n")
        run("openssl", "x509", "-req", "-in", folder / f"{name}.csr", "-CA", folder / "ca.pem",
            "-CAkey", folder / "ca.key", "-CAcreateserial", "-days", "30", "-extfile", ext,
            "-out", folder / f"{name}.pem")
        password = secrets.token_urlsafe(18)
        p12 = folder / f"{name}.p12"
        run("openssl", "pkcs12", "-export", "-inkey", folder / f"{name}.key", "-in",
            folder / f"{name}.pem", "-certfile", folder / "ca.pem", "-out", p12,
            "-passout", "env:P12_PASSWORD", env=dict(os.environ, P12_PASSWORD=password))
        certs[name] = (p12, password)
    return folder / "ca.pem", certs


class TimeStamps:
    """An RFC 3161 time-stamping service on loopback, answering with
    `openssl ts` and a time-stamping certificate of the test CA."""

    def __init__(self, folder, ca):
        self.folder = folder
        run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Vantor test TSA",
            "-keyout", folder / "tsa.key", "-out", folder / "tsa.csr")
        (folder / "tsa.ext").write_text("basicConstraints=CA:FALSE\n"
                                        "keyUsage=critical,digitalSignature\n"
                                        "extendedKeyUsage=critical,timeStamping\n")
        run("openssl", "x509", "-req", "-in", folder / "tsa.csr", "-CA", ca, "-CAkey",
            folder / "ca.key", "-CAcreateserial", "-days", "30", "-extfile",
            folder / "tsa.ext", "-out", folder / "tsa.pem")
        (folder / "tsa.cnf").write_text(
            "[tsa]\ndefault_tsa = t\n[t]\n"
            f"serial = {folder}/tsa.serial\nsigner_cert = {folder}/tsa.pem\n"
            f"certs = {ca}\nsigner_key = {folder}/tsa.key\nsigner_digest = sha256\n"
            "default_policy = 1.2.3.4.1\ndigests = sha256, sha384, sha512\n"
            "accuracy = secs:1\ness_cert_id_chain = no\ness_cert_id_alg = sha256\n")
        (folder / "tsa.serial").write_text("01\n")
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                q = service.folder / f"q-{threading.get_ident()}.tsq"
                q.write_bytes(query)
                r = subprocess.run(["openssl", "ts", "-reply", "-config",
                                    str(service.folder / "tsa.cnf"), "-queryfile", str(q),
                                    "-chain", str(ca)], capture_output=True)
                self.send_response(200 if r.returncode == 0 else 500)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(r.stdout)))
                self.end_headers()
                self.wfile.write(r.stdout)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()


class Folder:
    """A folder served over HTTP on loopback (the apt repository's host)."""

    def __init__(self, root):
        handler = lambda *a, **k: http.server.SimpleHTTPRequestHandler(  # noqa: E731
            *a, directory=str(root), **k)
        handler.log_message = lambda *a: None
        http.server.SimpleHTTPRequestHandler.log_message = lambda *a: None
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()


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


def bump(version):
    a, b, c = (int(x) for x in version.split("."))
    return f"{a}.{b}.{c + 1}"


def settings_of(build):
    text = (build / "src/shell/settings/shell/build_settings.h").read_text()
    return dict(re.findall(r'\.(\w+) = "([^"]*)"', text))


def pe_problems(path, build_paths):
    """What keeps a Windows executable from being stripped: a COFF symbol
    table, debugging sections, a build path in its bytes."""
    data = path.read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    # The COFF header after "PE\0\0": machine, sections, time, symbol table's
    # place and count, optional header's size, characteristics.
    _, sections, _, symbols_at, symbols, optional, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
    out = []
    if symbols_at or symbols:
        out.append(f"a symbol table of {symbols} symbols")
    table = pe + 24 + optional
    names = [data[table + 40 * i:table + 40 * i + 8].rstrip(b"\0") for i in range(sections)]
    if any(n.startswith(b".debug") or n.startswith(b"/") for n in names):
        out.append(f"debugging sections {names}")
    for p in build_paths:
        if str(p).encode() in data:
            out.append(f"the build path {p}")
    return out


def elf_problems(program):
    """What keeps a Linux program from being hardened as Debian builds it."""
    out = []
    headers = run("readelf", "-W", "-l", "-d", program).stdout
    if "GNU_RELRO" not in headers:
        out.append("no RELRO segment")
    if not re.search(r"\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW", headers):
        out.append("not bound at start (BIND_NOW)")
    if "DYN (Position-Independent" not in run("readelf", "-h", program).stdout:
        out.append("not position-independent")
    symbols = run("readelf", "-W", "--dyn-syms", program).stdout
    if "__stack_chk_fail" not in symbols:
        out.append("no stack protector")
    if not re.search(r"__\w+_chk@", symbols):
        out.append("no fortified libc call")
    return out


def verify(osslsigncode_ca, path):
    return run("osslsigncode", "verify", "-CAfile", osslsigncode_ca, "-in", path, check=False)


class Apt:
    """apt on this machine, with lists and caches of the test's own: the
    machine's package lists are left as they are."""

    def __init__(self, work):
        self.state = work / "apt-state"
        for d in ("lists/partial", "cache/archives/partial"):
            (self.state / d).mkdir(parents=True, exist_ok=True)
        self.entry = Path("/etc/apt/sources.list.d/vantor-app.sources")

    def __call__(self, *args, check=True):
        options = ["-o", f"Dir::Etc::SourceList={self.entry}", "-o",
                   "Dir::Etc::SourceParts=/nonexistent", "-o",
                   f"Dir::State::Lists={self.state}/lists", "-o",
                   f"Dir::Cache={self.state}/cache", "-o", "DPkg::Lock::Timeout=300"]
        return run("apt-get", *options, *args, env=dict(os.environ,
                                                        DEBIAN_FRONTEND="noninteractive"),
                   timeout=900, check=check)

    @staticmethod
    def installed():
        r = run("dpkg-query", "-W", "-f=${Status} ${Version}", "vantor-app", check=False)
        return r.stdout.split()[-1] if "install ok installed" in r.stdout else None


def checkout(repo, where):
    """A second checkout of the same commit at another path, with the working
    tree's changes: a clone, and the files that differ from its commit."""
    run("git", "clone", "-q", "--shared", repo, where)
    changed = run("git", "-C", repo, "ls-files", "-m", "-o", "--exclude-standard", "-z").stdout
    for name in filter(None, changed.split("\0")):
        src = repo / name
        if src.is_file():
            (where / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(src, where / name)
    # The page tests' screenshots are where the release looks for them.
    shots = repo / "build/linux/artefacts/page"
    (where / "build/linux/artefacts").mkdir(parents=True)
    shutil.copytree(shots, where / "build/linux/artefacts/page")


def deb_differences(one, other, work):
    """Which members of two packages differ: what a failed comparison says."""
    trees = []
    for i, deb in enumerate((one, other)):
        tree = work / f"compared-{i}"
        shutil.rmtree(tree, ignore_errors=True)
        run("dpkg-deb", "-R", deb, tree)
        trees.append(files_of(tree))
    names = sorted(set(trees[0]) | set(trees[1]))
    differ = [str(n) for n in names if n not in trees[0] or n not in trees[1] or
              trees[0][n].read_bytes() != trees[1][n].read_bytes()]
    return f"\n{one.name}: members {differ or 'alike (the archive itself differs)'}"


def files_of(folder):
    return {p.relative_to(folder): p for p in sorted(folder.rglob("*")) if p.is_file()}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repo", required=True, type=Path)
    ap.add_argument("--offer-check", required=True)
    a = ap.parse_args()
    if os.geteuid() != 0:
        print("SKIP: the release installs packages and the apt test needs root")
        return 77
    repo = a.repo.resolve()
    release = repo / "scripts" / "release"
    work = Path(tempfile.mkdtemp(prefix="vantor-release-"))
    work.chmod(0o755)
    host = apt_host = stamps = None
    apt = Apt(work)
    began = time.monotonic()
    try:
        key = work / "release.pem"
        public = new_key(key)
        other_public = new_key(work / "other.pem")
        apt_key = new_openpgp_key(work, "release")
        other_apt_key = new_openpgp_key(work, "other")
        ca, certs = new_code_signing(work)
        code_p12, code_password = certs["code"]
        releases = work / "releases"
        served = work / "served" / "vantor-login"
        served.mkdir(parents=True)
        apt_root = work / "apt-served"
        apt_root.mkdir()

        # The hosts the release names, started first: their addresses go
        # into the manifest and the package.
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
        apt_host = Folder(apt_root)
        apt_url = apt_host.url + "/apt"
        base_env = dict(os.environ, VANTOR_RELEASES=str(releases),
                        VANTOR_RELEASE_URL=origin["origin"] + "/vantor-login",
                        VANTOR_APT_URL=apt_url)
        for k in ("VANTOR_APT_KEY", "VANTOR_SIGN_PKCS12", "VANTOR_SIGN_PASSWORD",
                  "VANTOR_SIGN_PASSWORD_FILE", "VANTOR_TIMESTAMP_URL"):
            base_env.pop(k, None)
        signed_env = dict(base_env, VANTOR_APT_KEY=str(apt_key),
                          VANTOR_SIGN_PKCS12=str(code_p12), VANTOR_SIGN_PASSWORD=code_password)

        # --- Refusals, before anything is built.
        # A real key of another kind, made for this run.
        not_a_key = work / "p256-key.pem"
        run("openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
            "-out", str(not_a_key))
        tls_p12, tls_password = certs["tls"]
        for name, args, env, says in [
            ("two numbers", ["1.0", key], base_env, "is not major.minor.patch"),
            ("no key file", ["9.9.9", work / "missing.pem"], base_env, "no key file"),
            ("a P-256 key", ["9.9.9", not_a_key], base_env, "is not an Ed25519 private key"),
            ("a wrong certificate password", ["9.9.9", key],
             dict(signed_env, VANTOR_SIGN_PASSWORD="not-the-password"),
             "does not open with that password"),
            ("a certificate that cannot sign code", ["9.9.9", key],
             dict(signed_env, VANTOR_SIGN_PKCS12=str(tls_p12), VANTOR_SIGN_PASSWORD=tls_password),
             "holds no code-signing certificate"),
            ("an apt key that is no key", ["9.9.9", key],
             dict(signed_env, VANTOR_APT_KEY=str(not_a_key)), "is not one OpenPGP secret key"),
        ]:
            r = run(release, *args, env=env, timeout=300, check=False)
            if r.returncode == 0 or says not in r.stderr:
                raise Failed(f"{name}: exit {r.returncode}, stderr {r.stderr!r}; "
                             f"want a refusal saying {says!r}")
            if code_password in r.stdout + r.stderr:
                raise Failed(f"{name}: the certificate's password was printed")
        print(f"refusals checked in {time.monotonic() - began:.1f} s")

        # --- A signed release, with its apt repository.
        version = next_version(repo)
        started = time.monotonic()
        notes = "Notas de teste\nUma segunda linha"
        r = run(release, version, key, notes, env=signed_env)
        print(f"scripts/release {version} took {time.monotonic() - started:.1f} s")
        if code_password in r.stdout + r.stderr:
            raise Failed("the certificate's password was printed")
        if "NOT signed" in r.stdout or "Windows files are signed by" not in r.stdout:
            raise Failed(f"the release does not say its Windows files are signed:\n{r.stdout}")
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
        control = run("dpkg-deb", "-f", files["deb"], "Package", "Version", "Depends").stdout
        if f"Version: {deb_version}" not in control:
            raise Failed(f"the package's control: {control}")

        manifest = json.loads(files["manifest"].read_text())
        want = {"version": version,
                "url": f"{origin['origin']}/vantor-login/{files['exe'].name}",
                "sha256": sha256(files["exe"]), "size": files["exe"].stat().st_size,
                "notes": notes}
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

        # --- Signed Windows files, the uninstaller taken out of the setup by
        # installing it.
        prefix = work / "wine"
        wine_env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        run("wineboot", "-i", env=wine_env, timeout=300)
        run("wine", files["setup"], "/S", r"/D=C:\vantor", env=wine_env, timeout=300)
        run("wineserver", "-w", env=wine_env, timeout=120)
        uninstaller = prefix / "drive_c/vantor/Desinstalar.exe"
        signed = {"program": files["exe"], "setup": files["setup"], "uninstaller": uninstaller}
        for name, f in signed.items():
            r = verify(ca, f)
            if r.returncode != 0 or "Signature verification: ok" not in r.stdout:
                raise Failed(f"osslsigncode does not accept the {name}:\n{r.stdout}{r.stderr}")
            if "Vantor test code" not in r.stdout:
                raise Failed(f"the {name} is not signed by the test's certificate:\n{r.stdout}")
        changed = work / "changed.exe"
        data = bytearray(files["exe"].read_bytes())
        data[len(data) // 3] ^= 0xFF
        changed.write_bytes(bytes(data))
        r = verify(ca, changed)
        if r.returncode == 0:
            raise Failed(f"a program changed after signing passes:\n{r.stdout}")
        print("osslsigncode accepts the program, the setup and the uninstaller; "
              "a changed program it refuses")
        # A time-stamp, when an address is given (the release's own signing
        # step, on a copy of the program).
        stamps = TimeStamps(work, ca)
        stamped = work / "stamped.exe"
        run("osslsigncode", "remove-signature", "-in", files["exe"], "-out", stamped)
        password_file = work / "password"
        password_file.write_text(code_password + "\n")
        password_file.chmod(0o600)
        run(repo / "packaging/windows/sign-file", stamped, env=dict(
            base_env, VANTOR_SIGN_PKCS12=str(code_p12), VANTOR_SIGN_PASSWORD_FILE=str(password_file),
            VANTOR_TIMESTAMP_URL=stamps.url))
        r = run("osslsigncode", "verify", "-CAfile", ca, "-TSA-CAfile", ca, "-in", stamped,
                check=False)
        if r.returncode != 0 or "Vantor test TSA" not in r.stdout:
            raise Failed(f"the time-stamped program:\n{r.stdout}{r.stderr}")
        print("a signature with a time-stamp verifies")

        # --- Stripped and hardened.
        problems = pe_problems(files["exe"], [repo])
        tree = work / "deb-tree"
        run("dpkg-deb", "-x", files["deb"], tree)
        program = tree / "usr/bin/vantor-app"
        problems += elf_problems(program)
        if str(repo).encode() in program.read_bytes():
            problems.append("the Linux program holds the build path")
        r = run("lintian", "-I", "--tags", "hardening-no-bindnow,hardening-no-fortify-functions,"
                "hardening-no-pie,hardening-no-relro", files["deb"], check=False)
        if r.stdout.strip():
            problems.append(f"lintian: {r.stdout}")
        depends = re.search(r"^Depends: (.*)$", control, re.M).group(1)
        r = run(repo / "packaging/linux/depends.py", "check", depends, check=False)
        if r.returncode != 0:
            problems.append(f"Depends fails a target system: {r.stderr}")
        changelog = run("zcat", tree / "usr/share/doc/vantor-app/changelog.gz").stdout
        metainfo = (tree / "usr/share/metainfo/app.vantor.VantorApp.metainfo.xml").read_text()
        for line in notes.splitlines():
            if line not in changelog or f"<p>{line}</p>" not in metainfo:
                problems.append(f"the package does not carry the note {line!r}")
        for shot in ("11-accounts.png", "16-access.png", "35-hunt-live.png"):
            if not (out / "screenshots" / shot).is_file() or \
                    f"/screenshots/{version}/{shot}" not in metainfo:
                problems.append(f"the screenshot {shot} is not published with the metadata")
        if problems:
            raise Failed("\n".join(problems))
        print(f"stripped ({files['exe'].stat().st_size} bytes), hardened, Depends {depends}")

        # --- Two clean runs from two checkouts make the same bytes.
        second = work / "second-checkout"
        checkout(repo, second)
        again = work / "releases-again"
        started = time.monotonic()
        # Its compiler cache paths are its own: the objects the first run
        # compiled are found again.
        run(second / "scripts/release", version, key, notes,
            env=dict(signed_env, VANTOR_RELEASES=str(again), CCACHE_BASEDIR=str(second)))
        print(f"the second checkout's release took {time.monotonic() - started:.1f} s")
        first_files, second_files = files_of(releases), files_of(again)
        if set(first_files) != set(second_files):
            raise Failed(f"the two runs made different files: "
                         f"{sorted(set(first_files) ^ set(second_files))}")
        differ = [str(n) for n in first_files
                  if first_files[n].read_bytes() != second_files[n].read_bytes()]
        signatures = {"apt/dists/stable/InRelease", "apt/dists/stable/Release.gpg"}
        if set(differ) - signatures:
            raise Failed(f"two clean runs differ in {sorted(set(differ) - signatures)}" +
                         "".join(deb_differences(first_files[Path(n)], second_files[Path(n)], work)
                                 for n in differ if n.endswith(".deb")))
        signed_text = [re.sub(r"-----BEGIN PGP SIGNATURE-----.*", "", f.read_text(), flags=re.S)
                       for f in (first_files[Path("apt/dists/stable/InRelease")],
                                 second_files[Path("apt/dists/stable/InRelease")])]
        if signed_text[0] != signed_text[1]:
            raise Failed("the two InRelease files sign different texts")
        print(f"two clean runs: {len(first_files) - len(differ)} of {len(first_files)} files "
              f"byte-identical; differing only in their OpenPGP signatures: {sorted(differ)}")
        shutil.rmtree(second / "build", ignore_errors=True)

        # --- Updates on Linux: installed from the repository, upgraded by apt.
        shutil.copytree(releases / "apt", apt_root / "apt")
        keyring = Path("/etc/apt/keyrings/vantor-app.gpg")
        keyring.parent.mkdir(parents=True, exist_ok=True)
        if Apt.installed():
            run("dpkg", "--remove", "vantor-app")
        # Added by hand, as the README tells a user: the keyring from the
        # repository, an entry that names it.
        with urllib.request.urlopen(f"{apt_url}/vantor-app-archive-keyring.gpg") as answer:
            keyring.write_bytes(answer.read())
        apt.entry.write_text(f"Types: deb\nURIs: {apt_url}\nSuites: stable\nComponents: main\n"
                             f"Signed-By: {keyring}\n")
        apt("update")
        apt("install", "-y", "vantor-app")
        if Apt.installed() != deb_version:
            raise Failed(f"apt installed {Apt.installed()} from the repository, want {version}")
        entry = apt.entry.read_text()
        if apt_url not in entry or "/usr/share/keyrings/vantor-app-archive-keyring.gpg" not in entry:
            raise Failed(f"the package's own source entry:\n{entry}")
        print(f"apt installed {version} from {apt_url}; the package's entry names it")

        newer = bump(version)
        r = run(release, newer, key, "Mais uma versão", env=dict(
            base_env, VANTOR_APT_KEY=str(apt_key)))
        if "Windows files are NOT signed" not in r.stdout:
            raise Failed(f"a release without a certificate does not say so:\n{r.stdout}")
        if verify(ca, releases / newer / f"VantorApp-{newer}.exe").returncode == 0:
            raise Failed("the unsigned release's program verifies")
        shutil.rmtree(apt_root / "apt")
        shutil.copytree(releases / "apt", apt_root / "apt")
        apt("update")
        apt("upgrade", "-y")
        if Apt.installed() != newer:
            raise Failed(f"apt-get upgrade left {Apt.installed()}, want {newer}")
        print(f"published {newer}; apt-get upgrade brought it")

        # A repository signed with another key, offering a newer package.
        forged = work / "forged"
        newest = bump(newer)
        forged_deb = Path(run(repo / "packaging/linux/make-deb", repo / "build/release/src/shell/vantor-app",
                              newest, work / "forged-deb").stdout.strip().splitlines()[-1])
        shutil.copytree(apt_root / "apt", forged)
        run(repo / "packaging/linux/apt-repo", "publish", forged, other_apt_key, forged_deb)
        shutil.rmtree(apt_root / "apt")
        shutil.move(forged, apt_root / "apt")
        r = apt("update", check=False)
        said = r.stdout + r.stderr
        if "NO_PUBKEY" not in said and "not signed" not in said and \
                "signatures couldn't be verified" not in said:
            raise Failed(f"apt took a repository signed with another key:\n{said}")
        apt("upgrade", "-y")
        if Apt.installed() != newer:
            raise Failed(f"a repository signed with another key brought {Apt.installed()}")
        print("a repository signed with another key is refused:",
              next((l for l in said.splitlines() if "NO_PUBKEY" in l or "verified" in l), ""))
        apt("remove", "-y", "vantor-app")
        if apt.entry.exists():
            raise Failed("apt remove left the package's source entry behind")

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
        for again_version in (newer, "1.0.0"):
            r = run(release, again_version, key, env=base_env, timeout=300, check=False)
            if r.returncode == 0 or "is not newer than the last release" not in r.stderr:
                raise Failed(f"release {again_version} after {newer}: exit {r.returncode}, "
                             f"{r.stderr!r}")
        print(f"release test passed in {time.monotonic() - began:.1f} s")
        return 0
    except Failed as e:
        print("FAIL", e)
        return 1
    finally:
        if Apt.installed():
            apt("remove", "-y", "vantor-app", check=False)
        Path("/etc/apt/keyrings/vantor-app.gpg").unlink(missing_ok=True)
        apt.entry.unlink(missing_ok=True)
        for service in (apt_host, stamps):
            if service is not None:
                service.close()
        if host is not None:
            host.terminate()
            host.wait(timeout=30)
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=str(work / "wine")),
                       capture_output=True)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
