#!/usr/bin/env python3
"""wine-run, which runs the Windows tests under Wine: a program's output and
exit status come through; a program that runs past its limit is stopped and
said to be; and a program that starts the prefix's Wine session hands its
caller an ended output at once, although the session (and its processes,
which got that program's streams) lives on for another Wine program.

Stops the prefix's Wine server to start from no session: run it alone."""
import os
import subprocess
import time
import unittest
from pathlib import Path

WINE_RUN = str(Path(__file__).resolve().parent / "support" / "wine-run")
PREFIX = os.environ.get("WINEPREFIX", str(Path.home() / ".wine")).encode()


def session_up():
    """Whether this prefix's Wine session has started its services."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            cmd = Path(f"/proc/{pid}/cmdline").read_bytes()
            env = Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
        except OSError:
            continue
        if b"services.exe" in cmd and b"WINEPREFIX=" + PREFIX in env:
            return True
    return False


def run(*args, timeout=120):
    return subprocess.run([WINE_RUN, *args], capture_output=True, text=True, timeout=timeout)


class WineRunTest(unittest.TestCase):
    def test_output_and_exit_status(self):
        cases = [  # (command line for cmd /c, exit status, text in the output)
            ("echo first words& exit 0", 0, "first words"),
            ("echo before failing& exit 3", 3, "before failing"),
            ("echo to the error stream 1>&2& exit 1", 1, "to the error stream"),
        ]
        for line, status, text in cases:
            with self.subTest(line=line):
                r = run("60", "cmd", "/c", line)
                self.assertEqual(r.returncode, status, r.stdout + r.stderr)
                self.assertIn(text, r.stdout)

    def test_a_program_past_its_limit_is_stopped(self):
        r = run("3", "cmd", "/c", "echo waiting& ping -n 60 127.0.0.1 >nul")
        self.assertEqual(r.returncode, 124, r.stdout + r.stderr)
        self.assertIn("waiting", r.stdout)
        self.assertIn("did not end within 3 s", r.stderr)

    def test_the_session_it_starts_does_not_hold_its_output(self):
        subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], stderr=subprocess.DEVNULL)
        # Starts the session, and lasts long enough for the other program to
        # join it before it ends.
        # Both streams into one pipe, as CTest has them.
        ours = subprocess.Popen([WINE_RUN, "60", "cmd", "/c", "ping -n 4 127.0.0.1 >nul& echo ours"],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        other = None
        try:
            # The other program joins once ours is in the session, and outlives
            # it by far.
            while not session_up():
                self.assertIsNone(ours.poll(), "ours ended before the session was up")
                time.sleep(0.05)
            other = subprocess.Popen(["wine", "cmd", "/c", "ping -n 90 127.0.0.1 >nul"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            out, _ = ours.communicate(timeout=60)
            self.assertEqual(ours.returncode, 0)
            self.assertIn("ours", out)
            self.assertIsNone(other.poll(), "the other program ended first: nothing was shown")
        finally:
            ours.kill()
            if other:
                other.kill()
                other.wait()
            subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    unittest.main(verbosity=2)
