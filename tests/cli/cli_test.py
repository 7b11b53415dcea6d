#!/usr/bin/env python3
"""Tests of tarnwell-cli as a script or a person uses it: arguments, texts on
standard output and standard error, exit status, Ctrl-C."""

import os
import shutil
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
        deadline = time.monotonic() + 30
        while not any(".tmp" in n for n in os.listdir(self.tmp)) and time.monotonic() < deadline:
            time.sleep(0.01)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 130, err)
        self.assertEqual(out, "Packing canceled\n")
        with open(self.path("big.pbo"), "rb") as f:
            self.assertEqual(f.read(), b"old archive")
        self.assertEqual(sorted(os.listdir(self.tmp)), ["big", "big.pbo", "tanks"])



def pbo_bytes(entries):
    """A plain archive: (name, data) records, the terminating record, the data."""
    header = b"".join(name.encode() + b"\0" + (0).to_bytes(16, "little") + len(data).to_bytes(4, "little")
                      for name, data in entries)
    return header + b"\0" * 21 + b"".join(data for _, data in entries)


def identity(path):
    st = os.stat(path)
    return st.st_ino, st.st_size, st.st_mtime_ns


class CliPatchTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="tarnwell-cli-patch-")
        self.tmp = self._tmp.name
        self.archive = self.path("addons", "tanks.pbo")
        write(self.archive, pbo_bytes([("config.cpp", b"old"), ("data\\tank.paa", b"old tank"),
                                       ("keep.txt", b"kept")]))
        write(self.path("addons", "tanks", "config.cpp"), b"the author's own")
        write(self.path("new", "config.cpp"), b"new")
        write(self.path("new", "data", "added.sqf"), b"added")

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def entries(self):
        r = run("list", self.archive)
        return [line.split("\t")[1] + "=" + line.split("\t")[0] for line in r.stdout.splitlines()[:-1]]

    def test_patch_with_and_without_backup(self):
        for flags, names in [([], ["tanks", "tanks.pbo", "tanks.pbo.bak"]), (["--no-backup"], ["tanks", "tanks.pbo"])]:
            with self.subTest(flags=flags):
                if os.path.exists(self.archive + ".bak"):
                    os.remove(self.archive + ".bak")
                r = run("patch", self.archive, self.path("new") + "/", *flags)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, "Pbo successfully patched\n")
                self.assertEqual(r.stderr, "")
                self.assertEqual(sorted(os.listdir(self.path("addons"))), names)
                self.assertEqual(self.entries()[:2], ["config.cpp=3", "data\\added.sqf=5"])
        with open(self.path("addons", "tanks", "config.cpp"), "rb") as f:
            self.assertEqual(f.read(), b"the author's own")

    def test_refusals_and_failures(self):
        os.makedirs(self.path("empty"))
        write(self.path("addons", "none.pbo"), pbo_bytes([]))
        write(self.path("addons", "clash.pbo"), pbo_bytes([("a.txt", b"a"), ("a.txt\\b.txt", b"b")]))
        write(self.path("addons", "tanks.zip"), b"zip")
        cases = [
            ([self.archive, self.path("empty")], 1, "", "Nothing to patch!\n"),
            ([self.archive, self.path("missing")], 1, "", "Directory doesn't exist: " + self.path("missing") + "\n"),
            ([self.archive, "/"], 1, "", "You can't select root directory!\n"),
            ([self.path("addons", "missing.pbo"), self.path("new")], 1, "", "File not found.\n"),
            ([self.path("addons", "tanks.zip"), self.path("new")], 1, "", "must end in \".pbo\""),
            ([self.path("addons", "none.pbo"), self.path("new")], 1, "Patching canceled\n",
             "Directory doesn't exist: " + self.path("addons", ".none.tarnwell-patch-")),
            ([self.path("addons", "clash.pbo"), self.path("new")], 1, "Patching canceled\n",
             "Can't create " + self.path("addons", ".clash.tarnwell-patch-")),
            ([self.archive], 2, "", "Usage:"),
            ([self.archive, self.path("new"), "--force"], 2, "", "Usage:"),
        ]
        before = {name: identity(self.path("addons", name)) for name in os.listdir(self.path("addons"))
                  if name.endswith(".pbo")}
        for args, status, out, err in cases:
            with self.subTest(args=args):
                r = run("patch", *args)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertEqual(r.stdout, out)
                self.assertIn(err, r.stderr)
                self.assertEqual(sorted(os.listdir(self.path("addons"))),
                                 ["clash.pbo", "none.pbo", "tanks", "tanks.pbo", "tanks.zip"])
                for name, was in before.items():
                    self.assertEqual(identity(self.path("addons", name)), was, name)

    def test_an_uncreatable_folder_ends_it_a_failed_copy_does_not(self):
        write(self.path("new", "keep.txt", "in.txt"), b"a folder where the archive has a file")
        # keep.txt/ cannot be made inside the work folder: an error, nothing lost.
        r = run("patch", self.archive, self.path("new"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("Cannot create " + self.path("addons", ".tanks.tarnwell-patch-"), r.stderr)
        self.assertEqual(sorted(os.listdir(self.path("addons"))), ["tanks", "tanks.pbo"])
        # A file where the work folder has a folder cannot be copied: told, and the rest goes on.
        write(self.path("clash", "data"), b"a file where the archive has a folder")
        write(self.path("clash", "config.cpp"), b"newer")
        r = run("patch", self.archive, self.path("clash"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "Pbo successfully patched\n")
        self.assertIn("Cannot copy " + self.path("clash", "data") + " to ", r.stderr)
        self.assertEqual(self.entries(), ["config.cpp=5", "data\\tank.paa=8", "keep.txt=4"])

    def test_ctrl_c_in_each_phase(self):
        # A big entry first, so that each phase lasts; the cancel is seen at
        # the next entry or file (unpack, copy) or block (pack).
        size = 400 * 1024 * 1024
        archive = self.path("big", "big.pbo")
        os.makedirs(self.path("big", "src"))
        header = (b"huge.bin\0" + (0).to_bytes(16, "little") + size.to_bytes(4, "little") +
                  b"small.txt\0" + (0).to_bytes(16, "little") + (1).to_bytes(4, "little") + b"\0" * 21)
        with open(archive, "wb") as f:
            f.write(header)
            f.truncate(len(header) + size)
            f.seek(len(header) + size)
            f.write(b"s")
        with open(self.path("big", "src", "aaa.bin"), "wb") as f:
            f.truncate(size)
        write(self.path("big", "src", "zzz.txt"), b"z")

        def open_files(pid):
            """(path, written) for each file the process has open."""
            found = []
            fd_dir = f"/proc/{pid}/fd"
            for fd in os.listdir(fd_dir) if os.path.isdir(fd_dir) else []:
                try:
                    target = os.readlink(os.path.join(fd_dir, fd))
                    with open(f"/proc/{pid}/fdinfo/{fd}") as info:
                        flags = int(info.read().split("flags:")[1].split()[0], 8)
                except (OSError, IndexError):
                    continue
                found.append((target, flags & 3 != 0))
            return found

        work = os.path.join(self.path("big"), ".big.tarnwell-patch-")
        phases = {  # which big file is open, and how
            "unpack": lambda files: any(p.startswith(work) and p.endswith("/huge.bin") and w for p, w in files),
            "copy": lambda files: any(p == self.path("big", "src", "aaa.bin") for p, _ in files),
            "pack": lambda files: any(p.startswith(work) and p.endswith(".bin") and not w for p, w in files),
        }
        for phase, seen in phases.items():
            with self.subTest(phase=phase):
                before = identity(archive)
                proc = subprocess.Popen([CLI, "patch", archive, self.path("big", "src")], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
                deadline = time.monotonic() + 60
                hit = False
                while proc.poll() is None and time.monotonic() < deadline and not hit:
                    hit = seen(open_files(proc.pid))
                    time.sleep(0.002)
                proc.send_signal(signal.SIGINT)
                self.assertTrue(hit, phase)
                out, err = proc.communicate(timeout=120)
                self.assertEqual(proc.returncode, 130, err)
                self.assertEqual(out, "Patching canceled\n")
                self.assertEqual(identity(archive), before)
                self.assertEqual(sorted(os.listdir(self.path("big"))), ["big.pbo", "src"])

if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
