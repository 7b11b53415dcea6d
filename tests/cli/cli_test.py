#!/usr/bin/env python3
"""Tests of tarnwell-cli as a script or a person uses it: arguments, texts on
standard output and standard error, exit status, Ctrl-C."""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

CLI = os.environ["TARNWELL_CLI"]


def run(*args, cwd=None):
    return subprocess.run([CLI, *args], capture_output=True, text=True, cwd=cwd, timeout=60)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


class CliTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="tarnwell-cli-")
        self.tmp = self._tmp.name
        write(os.path.join(self.tmp, "tanks", "config.cpp"), b"class X {};")
        write(os.path.join(self.tmp, "tanks", "data", "tank.p3d"), b"P3D")

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def test_help_version_and_bad_usage(self):
        cases = [
            (["--help"], 0, "Usage:"),
            (["--version"], 0, "Tarnwell v0.9 beta"),
            ([], 2, ""),
            (["frobnicate"], 2, ""),
            (["pack"], 2, ""),
            (["pack", "a", "b.pbo", "c"], 2, ""),
            (["pack", "a", "--force"], 2, ""),
            (["unpack"], 2, ""),
            (["list", "a.pbo", "b.pbo"], 2, ""),
        ]
        for args, status, out in cases:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn(out, r.stdout)
                if status == 2:
                    self.assertIn("Usage:", r.stderr)

    def test_pack_unpack_and_list(self):
        r = run("pack", self.path("tanks") + "/")  # a trailing separator means the same folder
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "Packed files: 2\tTotal size: 14 bytes\n")
        self.assertTrue(os.path.isfile(self.path("tanks.pbo")))

        r = run("list", self.path("tanks.pbo"))
        self.assertEqual(r.stdout, "11\tconfig.cpp\tnone\t0\n3\tdata\\tank.p3d\tnone\t0\nTrailer: none\n")

        os.rename(self.path("tanks"), self.path("original"))
        r = run("unpack", self.path("tanks.pbo"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "Unpacked files: 2\tTotal size: 14 bytes\n")
        with open(self.path("tanks", "data", "tank.p3d"), "rb") as f:
            self.assertEqual(f.read(), b"P3D")

    def test_backups_and_explicit_archive(self):
        archive = self.path("out", "mine.PBO")
        os.makedirs(self.path("out"))
        self.assertEqual(run("pack", self.path("tanks"), archive).returncode, 0)
        self.assertEqual(run("pack", self.path("tanks"), archive).returncode, 0)
        self.assertTrue(os.path.isfile(archive + ".bak"))
        os.remove(archive + ".bak")
        self.assertEqual(run("pack", self.path("tanks"), archive, "--no-backup").returncode, 0)
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["mine.PBO"])

    def test_refusals_and_errors(self):
        cases = [
            (["pack", "/"], "You can't pack root directory!\n"),
            (["pack", "//"], "You can't pack root directory!\n"),
            (["pack", self.path("missing")], "Directory doesn't exist: " + self.path("missing") + "\n"),
            (["pack", self.path("tanks"), self.path("tanks.zip")], "must end in \".pbo\""),
            (["unpack", self.path("missing.pbo")], "File not found.\n"),
            (["unpack", self.path("tanks", "config.cpp")], "must end in \".pbo\""),
            (["list", self.path("missing.pbo")], "File not found.\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 1)
                self.assertIn(message, r.stderr)
                self.assertEqual(r.stdout, "")
        self.assertFalse(os.path.exists(self.path("tanks.zip")))

    def test_a_truncated_header_is_an_error(self):
        write(self.path("cut.pbo"), b"config.cpp\0" + b"\0" * 8)
        r = run("unpack", self.path("cut.pbo"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("Read beyond end of file.", r.stderr)

    def test_ctrl_c_cancels_a_pack(self):
        big = self.path("big", "huge.bin")
        os.makedirs(self.path("big"))
        with open(big, "wb") as f:
            f.truncate(1900 * 1024 * 1024)  # sparse: quick to make, slow enough to copy
        write(self.path("big.pbo"), b"old archive")
        proc = subprocess.Popen([CLI, "pack", self.path("big")], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        wait_until_reading(proc, big)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 130, err)
        self.assertEqual(out, "Packing canceled\n")
        with open(self.path("big.pbo"), "rb") as f:
            self.assertEqual(f.read(), b"old archive")
        self.assertEqual(sorted(os.listdir(self.tmp)), ["big", "big.pbo", "tanks"])


def wait_until_reading(proc, path, timeout=30):
    """Waits until the process has path open (the pack is copying it)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            fds = os.listdir(f"/proc/{proc.pid}/fd")
            if any(os.readlink(f"/proc/{proc.pid}/fd/{fd}") == path for fd in fds):
                return
        except OSError:
            pass
        time.sleep(0.01)


class InterruptedPackTest(unittest.TestCase):
    def test_a_killed_or_twice_interrupted_pack_leaves_nothing_behind(self):
        for signals in ([signal.SIGKILL], [signal.SIGINT, signal.SIGINT]):
            with tempfile.TemporaryDirectory(prefix="tarnwell-cli-") as tmp:
                big = os.path.join(tmp, "big", "huge.bin")
                os.makedirs(os.path.dirname(big))
                with open(big, "wb") as f:
                    f.truncate(1900 * 1024 * 1024)
                write(os.path.join(tmp, "big.pbo"), b"old archive")
                proc = subprocess.Popen([CLI, "pack", os.path.dirname(big), "--no-backup"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                wait_until_reading(proc, big)
                for sig in signals:
                    proc.send_signal(sig)
                proc.wait(timeout=60)
                self.assertNotEqual(proc.returncode, 0, signals)
                self.assertEqual(sorted(os.listdir(tmp)), ["big", "big.pbo"], signals)
                with open(os.path.join(tmp, "big.pbo"), "rb") as f:
                    self.assertEqual(f.read(), b"old archive")


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
