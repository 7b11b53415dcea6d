#!/usr/bin/env python3
"""tarnwell-cli for Windows, run under an emulator (Wine): the bytes that cat
and extract give out, and the folders that extract and unpack make, in the
system's own path form."""

import os
import struct
import subprocess
import tempfile
import unittest

CLI = os.environ["TARNWELL_CLI"]
EMULATOR = os.environ.get("TARNWELL_EMULATOR", "")

# Line ends, a Ctrl-Z and a zero byte: what a text-mode stream would change.
DATA = b"a\nb\r\nc\x1a\0d\n"


def record(name, size):
    return name + b"\0" + b"\0" * 16 + struct.pack("<I", size)


def archive(*entries):
    head = b"".join(record(name, len(data)) for name, data in entries) + record(b"", 0)
    return head + b"".join(data for _, data in entries)


def run(*args, cwd):
    command = ([EMULATOR] if EMULATOR else []) + [CLI, *args]
    return subprocess.run(command, capture_output=True, cwd=cwd, timeout=120, stdin=subprocess.DEVNULL)


class WindowsCliTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="tarnwell-wcli-")
        self.tmp = self._tmp.name
        with open(os.path.join(self.tmp, "a.pbo"), "wb") as f:
            f.write(archive((b"Data\\Tank.p3d", DATA), (b"config.cpp", b"class X {};\r\n")))

    def tearDown(self):
        self._tmp.cleanup()

    def read(self, *parts):
        with open(os.path.join(self.tmp, *parts), "rb") as f:
            return f.read()

    def test_cat_and_extract_give_the_stored_bytes(self):
        r = run("cat", "a.pbo", "data/tank.p3d", cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, DATA)
        r = run("extract", "a.pbo", "DATA\\TANK.P3D", "config.cpp", "--to", "out\\deep", cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read("out", "deep", "Data", "Tank.p3d"), DATA)
        self.assertEqual(self.read("out", "deep", "config.cpp"), b"class X {};\r\n")

    def test_a_path_that_begins_with_a_slash_is_no_option(self):
        # "/x" is no option here: a path from the current drive's root.
        r = run("list", "/missing.pbo", cwd=self.tmp)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn(b"File not found.", r.stderr)
        r = run("pack", "//", cwd=self.tmp)
        self.assertEqual((r.returncode, r.stderr), (1, b"You can't pack root directory!\r\n"))

    def test_pack_with_a_prefix_and_unpack_into_it(self):
        os.makedirs(os.path.join(self.tmp, "addon", "sub"))
        with open(os.path.join(self.tmp, "addon", "sub", "f.txt"), "wb") as f:
            f.write(DATA)
        r = run("pack", "--prefix", "x\\mod", "addon", "made.pbo", cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        r = run("unpack", "--properties", "--into-prefix", "made.pbo", cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read("made", "x", "mod", "sub", "f.txt"), DATA)
        self.assertEqual(self.read("made", "x", "mod", "$PBOPREFIX$").strip(), b"x\\mod")


if __name__ == "__main__":
    unittest.main()
