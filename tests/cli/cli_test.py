#!/usr/bin/env python3
"""Tests of tarnwell-cli as a script or a person uses it: arguments, texts on
standard output and standard error, exit status, Ctrl-C.

With TARNWELL_EMULATOR set (Wine), the Windows build runs the cases that
apply on Windows: paths below the temporary folder are given and shown in
the Windows form (Linux's /x/y is Z:\\x\\y there); the cases of signals,
/proc, permissions and links are Linux's alone."""

import glob
import hashlib
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

CLI = os.environ["TARNWELL_CLI"]
EMULATOR = os.environ.get("TARNWELL_EMULATOR", "")
WINDOWS = bool(EMULATOR)
TMP = tempfile.gettempdir()
TIMEOUT = 120 if WINDOWS else 60
linux_only = unittest.skipIf(WINDOWS, "Linux only")


def native(path):
    """A path below the temporary folder as the program takes and shows it."""
    if WINDOWS and isinstance(path, str) and path.startswith(TMP + "/"):
        return "Z:" + path.replace("/", "\\")
    if WINDOWS and isinstance(path, bytes) and path.startswith(TMP.encode() + b"/"):
        return b"Z:" + path.replace(b"/", b"\\")
    return path


def text_bytes(text):
    """What a text written by the program comes out as, in bytes."""
    return text.replace(b"\n", b"\r\n") if WINDOWS else text


def command(args):
    return ([EMULATOR] if EMULATOR else []) + [CLI, *map(native, args)]


def run(*args, cwd=None):
    return subprocess.run(command(args), capture_output=True, text=True, cwd=cwd, timeout=TIMEOUT,
                          stdin=subprocess.DEVNULL)


def record(name, size):
    return name + b"\0" + b"\0" * 16 + struct.pack("<I", size)


def assert_usage_error(test, r, command=""):
    """A usage error: status 2, nothing on standard output, and on standard
    error one line naming the problem and one pointing to the help."""
    program = "tarnwell-cli" + (" " + command if command else "")
    test.assertEqual(r.returncode, 2, r.stderr)
    test.assertEqual(r.stdout, "")
    lines = r.stderr.splitlines()
    test.assertEqual(len(lines), 2, r.stderr)
    test.assertTrue(lines[0].startswith(program + ": "), r.stderr)
    test.assertEqual(lines[1], "Try '%s --help' for more information." % program)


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
        for args in (["--help"], ["-h"]):
            r = run(*args)
            self.assertEqual((r.returncode, r.stderr), (0, ""))
            self.assertTrue(r.stdout.startswith("Usage:\n"))
            for command in ("pack", "unpack", "list", "extract", "cat", "check", "patch", "config"):
                self.assertIn("  tarnwell-cli %s " % command, r.stdout)
        r = run("--version")
        self.assertEqual((r.returncode, r.stdout), (0, "Tarnwell v0.9 beta\n"))
        cases = [
            ([], "", "no command given"),
            (["frobnicate"], "", "unknown command frobnicate"),
            (["--force"], "", "unknown option --force"),
            (["pack"], "pack", "expects a folder and at most one archive"),
            (["pack", "a", "b.pbo", "c"], "pack", "expects a folder and at most one archive"),
            (["pack", "a", "--force"], "pack", "unknown option --force"),
            (["pack", "a", "--version"], "pack", "unknown option --version"),
            (["unpack"], "unpack", "expects one archive"),
            (["unpack", "a.pbo", "--force"], "unpack", "unknown option --force"),
            (["unpack", "a.pbo", "b.pbo", "--replace"], "unpack", "expects one archive"),
            (["list", "a.pbo", "b.pbo"], "list", "expects one archive"),
            (["check", "a.pbo", "list"], "check", "expects one archive"),  # a command's name is no command here
            (["extract", "a.pbo", "-rf"], "extract", "unknown option -rf"),
        ]
        for args, command, problem in cases:
            with self.subTest(args=args):
                r = run(*args)
                assert_usage_error(self, r, command)
                self.assertEqual(r.stderr.splitlines()[0], "tarnwell-cli%s: %s" % (" " + command if command else "",
                                                                                    problem))

    def test_each_command_has_its_own_help(self):
        whole = run("--help").stdout
        for command in ("pack", "unpack", "list", "extract", "cat", "check", "patch", "config"):
            for args in ([command, "--help"], [command, "-h"], [command, "x", "--unknown", "--help"]):
                with self.subTest(args=args):
                    r = run(*args)
                    self.assertEqual((r.returncode, r.stderr), (0, ""))
                    self.assertTrue(r.stdout.startswith("Usage:\n  tarnwell-cli %s " % command), r.stdout)
                    # that command's part of the whole help, and no other command's
                    self.assertIn(r.stdout[len("Usage:\n"):], whole)
                    self.assertEqual(r.stdout.count("tarnwell-cli "), 1, r.stdout)

    def test_a_double_dash_ends_the_options(self):
        write(self.path("-x.pbo"), plain((b"-rf", b"not an option"), (b"--to", b"nor this")))
        cases = [
            (["cat", "--", "-x.pbo", "-rf"], "not an option"),
            (["cat", "--", "-x.pbo", "--to"], "nor this"),
            (["list", "--", "-x.pbo"], "13\t-rf\tnone\t0\n8\t--to\tnone\t0\nTrailer: none\n"),
        ]
        for args, out in cases:
            with self.subTest(args=args):
                r = run(*args, cwd=self.tmp)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, out)
        r = run("extract", "--to", "out", "--", "-x.pbo", "-rf", "--to", cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["--to", "-rf"])
        # Paths and names stand on both sides of "--", options before it
        # anywhere.
        write(self.path("t.pbo"), plain((b"ok.txt", b"ok"), (b"-x.txt", b"dash"), (b"--", b"two dashes")))
        write(self.path("-src", "a.txt"), b"a")
        write(self.path("src", "a.txt"), b"a")
        cases = [
            (["extract", "t.pbo", "ok.txt", "--", "-x.txt"], "both", ["-x.txt", "ok.txt"]),
            (["extract", "--to", "both", "t.pbo", "--", "ok.txt", "-x.txt"], "both", ["-x.txt", "ok.txt"]),
            (["extract", "t.pbo", "--to", "both", "ok.txt", "--", "--"], "both", ["--", "ok.txt"]),
            (["pack", "--no-backup", "--", "-src", "-src.pbo"], ".", None),
            (["pack", "src", "--", "-out.pbo"], ".", None),
        ]
        for args, folder, files in cases:
            with self.subTest(args=args):
                if args[0] == "extract":
                    subprocess.run(["rm", "-rf", self.path("both")], check=True)
                if args[0] == "extract" and "--to" not in args:
                    args = [args[0], "--to", "both", *args[1:]]
                r = run(*args, cwd=self.tmp)
                self.assertEqual(r.returncode, 0, r.stderr)
                if files:
                    self.assertEqual(sorted(os.listdir(self.path(folder))), files)
        with open(self.path("both", "--"), "rb") as f:
            self.assertEqual(f.read(), b"two dashes")
        self.assertEqual(run("list", "-out.pbo", cwd=self.tmp).returncode, 2)  # an option, before no "--"
        self.assertEqual(run("list", "--", "-out.pbo", cwd=self.tmp).stdout, "1\ta.txt\tnone\t0\nTrailer: none\n")
        self.assertEqual(run("cat", "t.pbo", "--", "-x.txt", cwd=self.tmp).stdout, "dash")
        assert_usage_error(self, run("cat", "t.pbo", "ok.txt", "--", "-x.txt", cwd=self.tmp), "cat")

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
        write(self.path("tanks", "..pbo"), b"x" * 21)
        write(self.path("tanks", "data", "...pbo"), b"\0" * 21)
        cases = [
            (["pack", "/"], "You can't pack root directory!\n"),
            (["pack", "//"], "You can't pack root directory!\n"),
            (["pack", self.path("missing")], "Directory doesn't exist: " + native(self.path("missing")) + "\n"),
            (["pack", self.path("tanks"), self.path("tanks.zip")], "must end in \".pbo\""),
            (["unpack", self.path("missing.pbo")], "File not found.\n"),
            (["unpack", self.path("tanks", "config.cpp")], "must end in \".pbo\""),
            # the output folder would be the archive's own folder or its parent
            (["unpack", self.path("tanks", "..pbo")], "must not be \".\" or \"..\""),
            (["unpack", self.path("tanks", "data", "...pbo"), "--replace"], "must not be \".\" or \"..\""),
            (["pack", self.path("tanks"), self.path("tanks", "data", "..pbo")], "must not be \".\" or \"..\""),
            (["list", self.path("missing.pbo")], "File not found.\n"),
        ]
        if WINDOWS:  # drive roots, of a drive that need not exist
            cases += [(["pack", "Q:\\"], "You can't pack root directory!\n"),
                      (["pack", "q:/"], "You can't pack root directory!\n")]
        for args, message in cases:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 1)
                self.assertIn(message, r.stderr)
                self.assertEqual(r.stdout, "")
        self.assertFalse(os.path.exists(self.path("tanks.zip")))
        self.assertEqual(sorted(os.listdir(self.path("tanks"))), ["..pbo", "config.cpp", "data"])
        self.assertEqual(sorted(os.listdir(self.path("tanks", "data"))), ["...pbo", "tank.p3d"])

    def test_default_archive_name_is_the_folders_real_name(self):
        cases = [
            (self.path("tanks"), ".", "tanks.pbo"),
            (self.path("tanks"), "./", "tanks.pbo"),
            (self.path("tanks", "data"), "..", "tanks.pbo"),
            (self.path("tanks", "data"), "../data/.", "tanks/data.pbo"),
            (self.tmp, "tanks/data/..", "tanks.pbo"),
            (self.tmp, "tanks//", "tanks.pbo"),
        ]
        for cwd, folder, archive in cases:
            with self.subTest(cwd=cwd, folder=folder):
                r = run("pack", folder, cwd=cwd)
                self.assertEqual(r.returncode, 0, r.stderr)
                os.remove(self.path(archive))
                self.assertEqual(sorted(os.listdir(self.tmp)), ["tanks"])
                self.assertEqual(sorted(os.listdir(self.path("tanks"))), ["config.cpp", "data"])

    def test_unpack_into_a_folder_that_is_not_empty_needs_replace(self):
        self.assertEqual(run("pack", self.path("tanks")).returncode, 0)
        write(self.path("tanks", "work.txt"), b"unsaved")
        r = run("unpack", self.path("tanks.pbo"))
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, "")
        self.assertEqual(r.stderr, "The output folder exists and is not empty: " + native(self.path("tanks")) + "\n"
                         "--replace deletes it and unpacks the archive anew.\n")
        self.assertTrue(os.path.isfile(self.path("tanks", "work.txt")))

        r = run("unpack", "--replace", self.path("tanks.pbo"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(os.listdir(self.path("tanks"))), ["config.cpp", "data"])

        # an empty folder, or none, is simply unpacked into
        for prepare in (lambda: os.mkdir(self.path("tanks")), lambda: None):
            subprocess.run(["rm", "-rf", self.path("tanks")], check=True)
            prepare()
            r = run("unpack", self.path("tanks.pbo"))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(sorted(os.listdir(self.path("tanks"))), ["config.cpp", "data"])

    def test_an_unpack_stopped_by_a_folder_it_cannot_create_fails(self):
        # the entry "data" is a file where the next one needs a folder
        write(self.path("blocked.pbo"), plain((b"data", b"d"), (b"data\\a.txt", b"a")))
        r = run("unpack", self.path("blocked.pbo"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("Can't create " + native(self.path("blocked", "data") + "/"), r.stderr)
        self.assertEqual(r.stdout, "")  # no result line for a run that failed

    def test_a_file_or_a_link_where_the_output_folder_goes_is_replaced_only_when_asked(self):
        write(self.path("x.pbo"), plain((b"a.txt", b"a")))
        write(self.path("elsewhere", "kept.txt"), b"kept")
        cases = [("a file", lambda: write(self.path("x"), b"a file"))]
        if not WINDOWS:
            cases += [("a link to a folder", lambda: os.symlink(self.path("elsewhere"), self.path("x"))),
                      ("a dangling link", lambda: os.symlink(self.path("missing"), self.path("x")))]
        for what, make in cases:
            with self.subTest(what):
                make()
                r = run("unpack", self.path("x.pbo"))
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr, "Not a folder: " + native(self.path("x")) + "\n"
                                 "--replace deletes it and unpacks the archive anew.\n")
                self.assertTrue(os.path.lexists(self.path("x")) and not os.path.isdir(self.path("x"))
                                or os.path.islink(self.path("x")))
                r = run("unpack", "--replace", self.path("x.pbo"))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertFalse(os.path.islink(self.path("x")))
                self.assertEqual(os.listdir(self.path("x")), ["a.txt"])
                self.assertEqual(os.listdir(self.path("elsewhere")), ["kept.txt"])
                subprocess.run(["rm", "-rf", self.path("x")], check=True)

    @linux_only
    def test_unpack_refuses_to_replace_the_folder_that_holds_the_archive(self):
        write(self.path("mod", "real.pbo"), plain((b"a.txt", b"a")))
        write(self.path("mod", "work.txt"), b"work")
        os.symlink(self.path("mod", "real.pbo"), self.path("mod.pbo"))
        r = run("unpack", "--replace", self.path("mod.pbo"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("The archive lies inside the folder that unpacking it would replace: ", r.stderr)
        self.assertEqual(r.stdout, "")
        self.assertEqual(sorted(os.listdir(self.path("mod"))), ["real.pbo", "work.txt"])

    def test_pack_passes_over_what_killed_runs_left_beside_the_archive(self):
        # the archive is written inside the folder being packed
        write(self.path("m", "a.txt"), b"a")
        write(self.path("m", ".tarnwell-Ab12Cd"), b"a commit's temporary file")
        write(self.path("m", ".tarnwell-Ab12Ce", "half.txt"), b"an unpack's hidden folder")
        write(self.path("m", "sub", ".tarnwell-Ab12Cf"), b"not beside the archive: packed")
        r = run("pack", self.path("m"), self.path("m", "m.pbo"))
        self.assertEqual(r.returncode, 0, r.stderr)
        r = run("list", self.path("m", "m.pbo"))
        names = [line.split("\t")[1] for line in r.stdout.splitlines() if "\t" in line]
        self.assertEqual(names, ["a.txt", "sub\\.tarnwell-Ab12Cf"])

    def test_a_short_archive_unpacks_the_entries_before_the_cut_and_fails(self):
        archive = plain((b"a.txt", b"a" * 100), (b"data\\b.txt", b"b" * 1000), (b"c.txt", b"c" * 4000))
        write(self.path("cut.pbo"), archive[:len(archive) - 2000])
        r = run("unpack", self.path("cut.pbo"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("Read beyond end of file for entry c.txt in " + native(self.path("cut.pbo")) + "; the folder " +
                      native(self.path("cut")) + " holds only what was unpacked before the damage: 2 entries.\n",
                      r.stderr)
        self.assertEqual(sorted(os.listdir(self.path("cut"))), ["a.txt", "data"])
        self.assertEqual(os.listdir(self.path("cut", "data")), ["b.txt"])
        # check names the same entry, beside the data area's shortfall
        r = run("check", self.path("cut.pbo"))
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, "Entry c.txt: read beyond end of file\n"
                                   "Data area: 2000 bytes shorter than the header says\n")

    @linux_only
    def test_an_output_folder_that_cannot_be_listed_is_not_taken_for_empty(self):
        # As root every folder can be listed: the unpack runs as another user.
        os.mkdir(self.path("work"))
        self.assertEqual(run("pack", self.path("tanks"), self.path("work", "tanks.pbo")).returncode, 0)
        os.mkdir(self.path("work", "tanks"), 0)
        user = {}
        if os.geteuid() == 0:
            user = {"user": 65534, "group": 65534}
            os.chmod(self.tmp, 0o755)
            for p in (self.path("work"), self.path("work", "tanks"), self.path("work", "tanks.pbo")):
                os.chown(p, 65534, 65534)
        r = subprocess.run([CLI, "unpack", self.path("work", "tanks.pbo")], capture_output=True, text=True,
                           timeout=TIMEOUT, stdin=subprocess.DEVNULL, **user)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("The output folder exists and is not empty: " + self.path("work", "tanks"), r.stderr)
        self.assertEqual(os.stat(self.path("work", "tanks")).st_mode & 0o7777, 0)
        self.assertEqual(sorted(os.listdir(self.path("work"))), ["tanks", "tanks.pbo"])
        os.chmod(self.path("work", "tanks"), 0o700)

    def test_a_truncated_header_is_an_error(self):
        write(self.path("cut.pbo"), b"config.cpp\0" + b"\0" * 8)
        r = run("unpack", self.path("cut.pbo"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("Not a PBO archive, or damaged: " + native(self.path("cut.pbo")) + ".", r.stderr)

    @linux_only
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

    @linux_only
    def test_ctrl_c_interrupts_no_system_call(self):
        # cat writes into a pipe that is full already: its first write waits,
        # and Ctrl-C comes then. The write goes on rather than fail with
        # "Interrupted system call", and cat, which has nothing to cancel,
        # ends well.
        data = bytes(range(256)) * 1024
        write(self.path("a.pbo"), plain((b"big.bin", data)))
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        filler = 0
        for chunk in (4096, 1):  # to the last byte it takes
            try:
                while True:
                    filler += os.write(write_end, b"f" * chunk)
            except BlockingIOError:
                pass
        os.set_blocking(write_end, True)
        proc = subprocess.Popen([CLI, "cat", self.path("a.pbo"), "big.bin"], stdout=write_end,
                                stderr=subprocess.PIPE)
        os.close(write_end)
        deadline = time.monotonic() + 30
        while proc.poll() is None and time.monotonic() < deadline:
            with open(f"/proc/{proc.pid}/wchan") as f:
                if "pipe_write" in f.read():
                    break
            time.sleep(0.01)
        proc.send_signal(signal.SIGINT)
        # The handler is a one-time one: once it has run, the signal is no
        # longer caught. Only then is the pipe read, which lets the write on.
        while proc.poll() is None and time.monotonic() < deadline:
            try:
                with open(f"/proc/{proc.pid}/status") as f:
                    caught = next(int(l.split()[1], 16) for l in f if l.startswith("SigCgt:"))
            except (OSError, StopIteration):
                break
            if not caught & (1 << (signal.SIGINT - 1)):
                break
            time.sleep(0.01)
        with os.fdopen(read_end, "rb") as f:
            out = f.read()
        err = proc.communicate(timeout=60)[1]
        self.assertEqual(err, b"")
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(out, b"f" * filler + data)

    @linux_only
    def test_ctrl_c_cancels_an_unpack(self):
        size = 1900 * 1024 * 1024
        with open(self.path("big.pbo"), "wb") as f:
            f.write(record(b"huge.bin", size) + b"\0" * 21)
            f.truncate(f.tell() + size)  # sparse: quick to make, slow enough to copy
        proc = subprocess.Popen([CLI, "unpack", self.path("big.pbo")], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        # the run writes into a hidden folder beside the output folder
        deadline = time.monotonic() + 30
        while not glob.glob(self.path(".tarnwell-*", "huge.bin")) and time.monotonic() < deadline:
            time.sleep(0.01)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 130, err)
        self.assertEqual(out, "Unpacking canceled\n")
        self.assertEqual(sorted(os.listdir(self.tmp)), ["big.pbo", "tanks"])


def runb(*args, cwd=None):
    """run() for arguments and output that are bytes in any code page."""
    return subprocess.run(command(args), capture_output=True, cwd=cwd, timeout=TIMEOUT, stdin=subprocess.DEVNULL)


def extension(properties):
    out = b"\0" + struct.pack("<I", 0x56657273) + b"\0" * 16
    for key, value in properties:
        out += key + b"\0" + value + b"\0"
    return out + b"\0"


def with_sha1(archive):
    return archive + b"\0" + hashlib.sha1(archive).digest()


def plain(*entries):
    """An archive as the packer writes it: records, terminator, data."""
    return b"".join(record(n, len(d)) for n, d in entries) + b"\0" * 21 + b"".join(d for _, d in entries)


PEERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "shared", "fixtures", "peers")


class AddOnTest(unittest.TestCase):
    """The later games' add-ons: properties, the trailer, single entries, the check."""

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="tarnwell-cli-")
        self.tmp = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def read(self, *parts):
        with open(self.path(*parts), "rb") as f:
            return f.read()

    def test_bad_usage_of_the_new_options_and_commands(self):
        cases = [
            (["pack", "f", "--property", "novalue"], "--property takes KEY=VALUE, not novalue"),
            (["pack", "f", "--prefix"], "--prefix needs a value"),
            (["pack", "f", "--property"], "--property needs a value"),
            (["pack", "f", "--sha1", "--no-sha1"], "--sha1 and --no-sha1 exclude each other"),
            (["pack", "f", "--no-sha1", "--sha1"], "--sha1 and --no-sha1 exclude each other"),
            (["extract", "a.pbo"], "expects an archive and at least one name"),
            (["extract", "a.pbo", "n", "--to"], "--to needs a value"),
            (["extract", "a.pbo", "n", "--into"], "unknown option --into"),
            (["cat", "a.pbo"], "expects an archive and one name"),
            (["cat", "a.pbo", "n", "m"], "expects an archive and one name"),
            (["check"], "expects one archive"),
            (["check", "a.pbo", "b.pbo"], "expects one archive"),
        ]
        for args, problem in cases:
            with self.subTest(args=args):
                r = run(*args)
                assert_usage_error(self, r, args[0])
                self.assertEqual(r.stderr.splitlines()[0], "tarnwell-cli %s: %s" % (args[0], problem))
        r = run("--help")
        for text in ("--prefix PATH", "--property KEY=VALUE", "--sha1", "--no-sha1", "--properties", "--into-prefix",
                     "extract ARCHIVE NAME...", "cat ARCHIVE NAME", "check ARCHIVE", "$PBOPREFIX$", "pbo.json"):
            self.assertIn(text, r.stdout)

    def test_pack_with_a_prefix_and_the_trailer(self):
        write(self.path("f", "a.txt"), b"abc")
        write(self.path("f", "$PBOPREFIX$"), b"x\\mod\n")
        cases = [
            ([], [(b"prefix", b"x\\mod")], True),
            (["--no-sha1"], [(b"prefix", b"x\\mod")], False),
            (["--sha1", "--sha1"], [(b"prefix", b"x\\mod")], True),
            (["--prefix", "y\\mod", "--property", "version=3", "--property", "k=a=b"],
             [(b"prefix", b"y\\mod"), (b"version", b"3"), (b"k", b"a=b")], True),
            # --prefix and --property count in the order given
            (["--property", "prefix=a", "--prefix", "b"], [(b"prefix", b"b")], True),
            (["--prefix", "b", "--property", "prefix=a"], [(b"prefix", b"a")], True),
        ]
        for options, properties, sha1 in cases:
            with self.subTest(options=options):
                r = run("pack", self.path("f"), self.path("f.pbo"), "--no-backup", *options)
                self.assertEqual(r.returncode, 0, r.stderr)
                expected = extension(properties) + plain((b"a.txt", b"abc"))
                self.assertEqual(self.read("f.pbo"), with_sha1(expected) if sha1 else expected)
                r = run("list", self.path("f.pbo"))
                self.assertTrue(r.stdout.endswith("Trailer: SHA1, matches\n" if sha1 else "Trailer: none\n"))
                self.assertEqual(run("check", self.path("f.pbo")).returncode, 0 if sha1 else 1)
        # without properties: the plain archive, unless --sha1 is given
        os.remove(self.path("f", "$PBOPREFIX$"))
        for options, sha1 in (([], False), (["--no-sha1"], False), (["--sha1"], True)):
            with self.subTest(options=options):
                self.assertEqual(run("pack", self.path("f"), self.path("f.pbo"), "--no-backup", *options).returncode, 0)
                expected = plain((b"a.txt", b"abc"))
                self.assertEqual(self.read("f.pbo"), with_sha1(expected) if sha1 else expected)
        r = run("pack", self.path("f"), self.path("g.pbo"), "--prefix", "/x/mod")
        self.assertEqual(r.returncode, 1)
        self.assertIn("A prefix must not begin with \\ or hold /: /x/mod", r.stderr)
        self.assertFalse(os.path.exists(self.path("g.pbo")))

    def test_properties_go_round_through_unpack_and_pack(self):
        entries = plain((b"config.cpp", b"class X {};"), (b"data\\tank.p3d", b"P3D"))
        cases = [
            ("no properties", entries, [], []),
            ("a prefix alone", with_sha1(extension([(b"prefix", b"x\\mod")]) + entries), [], ["$PBOPREFIX$"]),
            ("a prefix without the trailer", extension([(b"prefix", b"x\\mod")]) + entries, ["--no-sha1"],
             ["$PBOPREFIX$"]),
            ("a prefix and others", with_sha1(extension([(b"prefix", b"x\\mod"), (b"version", b"3"),
                                                         (b"author", b'"Q" \\ \xe9')]) + entries),
             [], ["$PBOPREFIX$", "pbo.json"]),
            ("a prefix that begins with a blank", with_sha1(extension([(b"prefix", b" x\\y")]) + entries), [],
             ["pbo.json"]),
            ("a prefix that ends in blanks", with_sha1(extension([(b"prefix", b"x\\y \t")]) + entries), [],
             ["pbo.json"]),
            ("a prefix that reads as prefix=", with_sha1(extension([(b"prefix", b"prefix=x")]) + entries), [],
             ["pbo.json"]),
            ("others without a prefix", extension([(b"Mikero", b"libdepbo"), (b"prefix2", b"")]) + entries, [],
             ["pbo.json"]),
            ("others without a prefix, with the trailer",
             with_sha1(extension([(b"version", b"3")]) + entries), ["--sha1"], ["pbo.json"]),
            ("an empty prefix", with_sha1(extension([(b"prefix", b"")]) + entries), [], ["pbo.json"]),
            ("the Resistance product header", extension([(b"product", b"OFP: Resistance")]) + entries, [],
             ["pbo.json"]),
        ]
        for what, archive, options, files in cases:
            with self.subTest(what):
                subprocess.run(["rm", "-rf", self.path("a"), self.path("b.pbo")], check=True)
                write(self.path("a.pbo"), archive)
                r = run("unpack", self.path("a.pbo"), "--properties")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(sorted(os.listdir(self.path("a"))), sorted(["config.cpp", "data"] + files))
                r = run("pack", self.path("a"), self.path("b.pbo"), *options)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.read("b.pbo"), archive)

    def test_unpack_into_the_prefix(self):
        archive = with_sha1(extension([(b"prefix", b"x\\hemtt\\addons\\shoot"), (b"version", b"1")])
                            + plain((b"config.bin", b"cfg")))
        write(self.path("a.pbo"), archive)
        r = run("unpack", self.path("a.pbo"), "--into-prefix", "--properties")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.listdir(self.path("a")), ["x"])
        below = self.path("a", "x", "hemtt", "addons", "shoot")
        self.assertEqual(sorted(os.listdir(below)), ["$PBOPREFIX$", "config.bin", "pbo.json"])
        self.assertEqual(run("pack", below, self.path("b.pbo")).returncode, 0)
        self.assertEqual(self.read("b.pbo"), archive)

        # a folder in the way needs --replace, as for a plain unpack; then
        # the whole folder is replaced
        write(self.path("a", "mine.txt"), b"old")
        write(self.path("a", "x", "hemtt", "mine.txt"), b"old")
        self.assertEqual(run("unpack", self.path("a.pbo"), "--into-prefix").returncode, 1)
        r = run("unpack", self.path("a.pbo"), "--into-prefix", "--replace")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([(os.path.relpath(d, self.path("a")), sorted(ds), sorted(fs))
                          for d, ds, fs in os.walk(self.path("a"))],
                         [(".", ["x"], []), ("x", ["hemtt"], []), (os.path.join("x", "hemtt"), ["addons"], []),
                          (os.path.join("x", "hemtt", "addons"), ["shoot"], []),
                          (os.path.join("x", "hemtt", "addons", "shoot"), [], ["config.bin"])])

        # a prefix key in any letter case is the prefix
        write(self.path("u.pbo"), with_sha1(extension([(b"PREFIX", b"x\\up")]) + plain((b"config.bin", b"cfg"))))
        self.assertEqual(run("unpack", self.path("u.pbo"), "--into-prefix").returncode, 0)
        self.assertEqual(self.read("u", "x", "up", "config.bin"), b"cfg")

        # without a prefix: the output folder itself
        write(self.path("c.pbo"), plain((b"config.bin", b"cfg")))
        self.assertEqual(run("unpack", self.path("c.pbo"), "--into-prefix").returncode, 0)
        self.assertEqual(os.listdir(self.path("c")), ["config.bin"])

    def test_a_prefix_that_would_leave_the_output_folder_is_refused(self):
        # From deep/er/a, ../../victim is deep/victim: it stays, and so does
        # everything else
        write(self.path("deep", "victim", "work.txt"), b"precious")
        for prefix in (b"../../victim", b"x/../../../victim", b"..\\..\\victim", b"x\\..\\y", b"..",
                       b"\\victim", b"/victim", b"\\\\server\\share", b"C:\\victim", b"c:victim", b"C:"):
            for options in (["--into-prefix"], ["--into-prefix", "--replace"]):
                with self.subTest(prefix=prefix, options=options):
                    write(self.path("deep", "er", "a.pbo"), extension([(b"prefix", prefix)]) + plain((b"a", b"1")))
                    r = runb("unpack", self.path("deep", "er", "a.pbo"), *options)
                    self.assertEqual(r.returncode, 1)
                    self.assertIn(b"The prefix cannot be a folder inside the output folder: " + prefix, r.stderr)
                    self.assertEqual(sorted(os.listdir(self.path("deep"))), ["er", "victim"])
                    self.assertEqual(os.listdir(self.path("deep", "er")), ["a.pbo"])
                    self.assertEqual(os.listdir(self.path("deep", "victim")), ["work.txt"])
        # separators of both kinds, "." and empty segments are taken in
        write(self.path("deep", "er", "a.pbo"), extension([(b"prefix", b"x/./y\\\\z\\")]) + plain((b"a", b"1")))
        r = run("unpack", self.path("deep", "er", "a.pbo"), "--into-prefix")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.path("deep", "er", "a", "x", "y", "z", "a"), "rb") as f:
            self.assertEqual(f.read(), b"1")

    def test_unpack_refuses_what_it_cannot_write_back(self):
        cases = [
            ("a prefix that leaves the folder", extension([(b"prefix", b"..\\..\\up")]) + plain((b"a", b"1")),
             ["--into-prefix"], "The prefix cannot be a folder inside the output folder: ..\\..\\up"),
            ("an entry named like a property file", extension([(b"prefix", b"x")]) + plain((b"PBO.json", b"{}")),
             ["--properties"], "The archive holds an entry named PBO.json"),
            ("a folder of entries named like a property file",
             extension([(b"prefix", b"x")]) + plain((b"$PBOPREFIX$\\x.txt", b"x")), ["--properties"],
             "The archive holds an entry named $PBOPREFIX$\\x.txt"),
        ]
        for what, archive, options, message in cases:
            with self.subTest(what):
                write(self.path("a.pbo"), archive)
                r = run("unpack", self.path("a.pbo"), *options)
                self.assertEqual(r.returncode, 1)
                self.assertIn(message, r.stderr)
                self.assertEqual(sorted(os.listdir(self.tmp)), ["a.pbo"])
                # refused before an old folder is touched
                write(self.path("a", "work.txt"), b"work")
                r = run("unpack", self.path("a.pbo"), "--replace", *options)
                self.assertEqual(r.returncode, 1)
                self.assertIn(message, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertEqual(sorted(os.listdir(self.tmp)), ["a", "a.pbo"])
                self.assertEqual(os.listdir(self.path("a")), ["work.txt"])
                subprocess.run(["rm", "-rf", self.path("a")], check=True)

    def test_extract_cat_and_check(self):
        good = with_sha1(extension([(b"prefix", b"x\\mod")]) + plain((b"Data\\Tank.p3d", b"P3D\0\xff"),
                                                                      (b"config.cpp", b"class X {};")))
        write(self.path("good.pbo"), good)
        broken = bytearray(good)
        broken[-1] ^= 1
        write(self.path("broken.pbo"), bytes(broken))
        write(self.path("twice.pbo"), plain((b"a.txt", b"1"), (b"A.TXT", b"2"), (b"..\\up", b"3")))
        write(self.path("cut.pbo"), plain((b"a.txt", b"abc"))[:-1])
        write(self.path("header.pbo"), b"a.txt\0\0\0")
        out = self.path("out")
        cases = [
            (["extract", "good.pbo", "data/tank.P3D", "CONFIG.CPP", "--to", out], 0,
             b"Extracted files: 2\tTotal size: 16 bytes\n", ""),
            (["extract", "good.pbo", "config.cpp", "missing.txt", "--to", out], 1, b"",
             "No entry named missing.txt in good.pbo\n"),
            (["cat", "good.pbo", "DATA\\TANK.P3D"], 0, b"P3D\0\xff", ""),
            (["cat", "good.pbo", "tank.p3d"], 1, b"", "No entry named tank.p3d in good.pbo\n"),
            (["check", "good.pbo"], 0, b"", ""),
            (["check", "broken.pbo"], 1, b"Trailer: the SHA-1 does not match\n", ""),
            (["check", "twice.pbo"], 1, b"Entry A.TXT: repeats a.txt\n"
                                        b"Entry ..\\up: names no file inside the output folder\n", ""),
            (["check", "cut.pbo"], 1, b"Entry a.txt: read beyond end of file\n"
                                       b"Data area: 1 bytes shorter than the header says\n", ""),
            (["check", "header.pbo"], 1, b"", "Not a PBO archive, or damaged: header.pbo.\n"),
            (["check", "missing.pbo"], 1, b"", "File not found.\n"),
        ]
        for args, status, stdout, stderr in cases:
            with self.subTest(args=args):
                subprocess.run(["rm", "-rf", out], check=True)
                r = runb(*args, cwd=self.tmp)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertEqual(r.stdout, stdout if args[0] == "cat" else text_bytes(stdout))
                self.assertIn(text_bytes(stderr.encode()), r.stderr)
        run("extract", "good.pbo", "data/tank.P3D", "CONFIG.CPP", "--to", out, cwd=self.tmp)
        with open(os.path.join(out, "Data", "Tank.p3d"), "rb") as f:
            self.assertEqual(f.read(), b"P3D\0\xff")
        # a name that is not found leaves nothing written
        subprocess.run(["rm", "-rf", out], check=True)
        run("extract", "good.pbo", "config.cpp", "missing.txt", "--to", out, cwd=self.tmp)
        self.assertFalse(os.path.exists(out))
        # the default folder is the current one
        self.assertEqual(run("extract", "good.pbo", "config.cpp", cwd=self.tmp).returncode, 0)
        self.assertEqual(self.read("config.cpp"), b"class X {};")

    def test_a_failed_extract_leaves_the_file_it_would_replace(self):
        def compressed(name, original_size, stream):
            return (name + b"\0" + b"Cprs"[::-1] + struct.pack("<III", original_size, 0, 0) +
                    struct.pack("<I", len(stream)))
        wrong_checksum = b"\x0f" + b"abcd" + struct.pack("<I", 7)  # four literals, then a wrong sum
        cut = b"\xff" + b"abcd"  # 100 bytes promised, the data end after four
        cases = [
            ("a wrong checksum", compressed(b"c.txt", 4, wrong_checksum) + b"\0" * 21 + wrong_checksum,
             "Checksum mismatch of the compressed data for entry c.txt"),
            ("data that end early", compressed(b"c.txt", 100, cut) + b"\0" * 21 + cut,
             "Compressed data ends early for entry c.txt"),
            ("an archive cut inside the entry", plain((b"c.txt", b"0123456789"))[:-4], "Read beyond end of file"),
        ]
        for what, archive, message in cases:
            with self.subTest(what):
                write(self.path("a.pbo"), archive)
                write(self.path("out", "c.txt"), b"precious")
                r = run("extract", self.path("a.pbo"), "c.txt", "--to", self.path("out"))
                self.assertEqual(r.returncode, 1)
                self.assertIn(message, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertEqual(self.read("out", "c.txt"), b"precious")
                self.assertEqual(os.listdir(self.path("out")), ["c.txt"])  # no temporary file left

    @linux_only
    def test_extract_replaces_a_link_and_never_writes_through_one(self):
        write(self.path("a.pbo"), plain((b"config.cpp", b"new config"), (b"data\\x.txt", b"new x"),
                                        (b"dangling.txt", b"new d"), (b"file\\y.txt", b"new y"),
                                        (b"keep.txt", b"new keep")))
        write(self.path("src", "config.cpp"), b"source config")
        write(self.path("src", "data", "x.txt"), b"source x")
        write(self.path("out", "file"), b"a file where a folder should be")
        write(self.path("out", "keep.txt"), b"old keep")
        os.chmod(self.path("out", "keep.txt"), 0o640)
        os.symlink("../src/config.cpp", self.path("out", "config.cpp"))
        os.symlink("../src/data", self.path("out", "data"))
        os.symlink("../nowhere.txt", self.path("out", "dangling.txt"))
        cases = [
            ("config.cpp", 0, ""),
            ("dangling.txt", 0, ""),
            ("keep.txt", 0, ""),
            ("data/x.txt", 1, "Is a link, so extract does not write through it: " + self.path("out", "data") + ".\n"),
            ("file/y.txt", 1, "Is not a folder, so extract cannot write into it: " + self.path("out", "file") + ".\n"),
        ]
        for name, status, err in cases:
            with self.subTest(name=name):
                r = run("extract", self.path("a.pbo"), name, "--to", self.path("out"))
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertEqual(r.stderr, err)
        # The links at the files became files; what they pointed at, and the
        # folder behind the link, are as they were.
        for name, data in (("config.cpp", b"new config"), ("dangling.txt", b"new d"), ("keep.txt", b"new keep")):
            self.assertFalse(os.path.islink(self.path("out", name)), name)
            self.assertEqual(self.read("out", name), data)
        self.assertEqual(os.stat(self.path("out", "keep.txt")).st_mode & 0o777, 0o640)
        self.assertEqual(self.read("src", "config.cpp"), b"source config")
        self.assertEqual(self.read("src", "data", "x.txt"), b"source x")
        self.assertEqual(sorted(os.listdir(self.path("src", "data"))), ["x.txt"])
        self.assertTrue(os.path.islink(self.path("out", "data")))
        self.assertFalse(os.path.lexists(self.path("nowhere.txt")))
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["config.cpp", "dangling.txt", "data", "file", "keep.txt"])

    def test_extract_and_cat_take_the_entry_that_unpack_leaves(self):
        write(self.path("dup.pbo"), plain((b"dup.txt", b"first"), (b"DUP.TXT", b"upper"), (b"dup.txt", b"last")))
        # On Windows names equal but for letter case are one file: the last
        # of them all is what unpack leaves.
        cases = [("dup.txt", "dup.txt", b"last"),
                 ("DUP.TXT", "dup.txt", b"last") if WINDOWS else ("DUP.TXT", "DUP.TXT", b"upper"),
                 ("Dup.txt", "dup.txt", b"last")]
        for name, stored, data in cases:
            with self.subTest(name=name):
                self.assertEqual(runb("cat", self.path("dup.pbo"), name).stdout, data)
                subprocess.run(["rm", "-rf", self.path("out")], check=True)
                self.assertEqual(run("extract", self.path("dup.pbo"), name, "--to", self.path("out")).returncode, 0)
                self.assertEqual(self.read("out", stored), data)
        # unpack leaves the last of the exact duplicates
        self.assertEqual(run("unpack", self.path("dup.pbo")).returncode, 0)
        self.assertEqual(self.read("dup", "dup.txt"), b"last")

    def test_extract_never_writes_over_the_archive_it_reads(self):
        archive = plain((b"config.cpp", b"class X {};"), (b"t.pbo", b"an entry named like the archive"))
        write(self.path("t.pbo"), archive)
        r = run("extract", "t.pbo", "t.pbo", "config.cpp", cwd=self.tmp)
        self.assertEqual(r.returncode, 1)
        self.assertIn("Is the archive being read, so extract does not write over it: ", r.stderr)
        self.assertEqual(r.stdout, "")
        self.assertEqual(self.read("t.pbo"), archive)
        self.assertEqual(sorted(os.listdir(self.tmp)), ["t.pbo"])  # nothing written, the other entry neither
        # the same file under another name (a hard link) is the archive too
        os.link(self.path("t.pbo"), self.path("hard.pbo"))
        r = run("extract", "hard.pbo", "t.pbo", cwd=self.tmp)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(self.read("t.pbo"), archive)
        os.remove(self.path("hard.pbo"))
        # elsewhere the entry is written as any other
        r = run("extract", "t.pbo", "t.pbo", "config.cpp", "--to", "out", cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read("out", "t.pbo"), b"an entry named like the archive")
        self.assertEqual(self.read("out", "config.cpp"), b"class X {};")

    def test_one_rule_for_which_entry_a_name_means(self):
        # "z\..\b" is an alias of "b": no command takes it for b's file.
        write(self.path("a.pbo"), plain((b"b", b"old b"), (b"z\\..\\b", b"alias"), (b"ok.txt", b"ok")))
        write(self.path("new", "b"), b"new b")
        r = run("patch", self.path("a.pbo"), self.path("new"), "--no-backup")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(run("unpack", self.path("a.pbo")).returncode, 0)
        self.assertEqual(sorted(os.listdir(self.path("a"))), ["b", "ok.txt"])
        self.assertEqual(self.read("a", "b"), b"new b")
        self.assertEqual(runb("cat", self.path("a.pbo"), "b").stdout, b"new b")
        self.assertEqual(runb("cat", self.path("a.pbo"), "z/../b").stdout, b"alias")  # by its own stored name
        r = run("extract", self.path("a.pbo"), "z\\..\\b", "--to", self.path("out"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("Entry z\\..\\b names no file inside the folder", r.stderr)
        self.assertFalse(os.path.exists(self.path("out")))
        r = run("check", self.path("a.pbo"))
        self.assertEqual((r.returncode, r.stdout), (1, "Entry z\\..\\b: names no file inside the output folder\n"))

    @linux_only  # Windows' ANSI calls stop at 260 characters
    def test_long_names_are_whole_and_cut_only_where_a_file_is_made(self):
        long_a, long_b = b"n" * 300 + b"a", b"n" * 300 + b"b"
        write(self.path("a.pbo"), plain((long_a, b"long a"), (long_b, b"long b"), (b"ok.txt", b"ok")))
        r = run("list", self.path("a.pbo"))
        self.assertEqual(r.stdout, "6\t%s\tnone\t0\n6\t%s\tnone\t0\n2\tok.txt\tnone\t0\nTrailer: none\n"
                         % (long_a.decode(), long_b.decode()))
        self.assertEqual(runb("cat", self.path("a.pbo"), long_a).stdout, b"long a")
        self.assertEqual(runb("cat", self.path("a.pbo"), long_b).stdout, b"long b")
        r = run("check", self.path("a.pbo"))
        self.assertEqual(r.stdout, "Entry %s: repeats %s\n" % (long_b.decode(), long_a.decode()))
        self.assertEqual(run("extract", self.path("a.pbo"), long_a.decode(), "--to", self.path("out")).returncode, 0)
        self.assertEqual(self.read("out", "n" * 255), b"long a")
        write(self.path("new", "ok.txt"), b"new ok")
        r = run("patch", self.path("a.pbo"), self.path("new"), "--no-backup")
        self.assertEqual((r.returncode, r.stderr), (0, ""))  # nothing merged
        self.assertEqual(runb("cat", self.path("a.pbo"), long_b).stdout, b"long b")
        self.assertEqual(run("unpack", self.path("a.pbo")).returncode, 0)
        self.assertEqual(self.read("a", "n" * 255), b"long b")  # the last of the one file

    @linux_only  # Wine takes Linux's names as UTF-8
    def test_names_in_a_legacy_code_page_stay_bytes(self):
        tmp = self.tmp.encode()
        name = b"d\xfcn/\xe9t\xe9.txt"  # "dün/été.txt" in an 8-bit code page
        write(os.path.join(tmp, b"f", name), b"legacy")
        write(os.path.join(tmp, b"f", b"pbo.json"),
              b'{"headers":[{"name":"prefix","value":"x\\\\\xe9t\xe9"},{"name":"v","value":"1"}]}')
        self.assertEqual(runb(b"pack", os.path.join(tmp, b"f")).returncode, 0)
        r = runb(b"list", os.path.join(tmp, b"f.pbo"))
        self.assertEqual(r.stdout, b"Property: prefix=x\\\xe9t\xe9\nProperty: v=1\n"
                                   b"6\td\xfcn\\\xe9t\xe9.txt\tnone\t0\nTrailer: SHA1, matches\n")
        r = runb(b"cat", os.path.join(tmp, b"f.pbo"), b"D\xfcN\\\xe9t\xe9.TXT")
        self.assertEqual((r.returncode, r.stdout), (0, b"legacy"))
        self.assertEqual(runb(b"extract", os.path.join(tmp, b"f.pbo"), name, b"--to", os.path.join(tmp, b"x"))
                         .returncode, 0)
        with open(os.path.join(tmp, b"x", name), "rb") as f:
            self.assertEqual(f.read(), b"legacy")
        os.rename(os.path.join(tmp, b"f"), os.path.join(tmp, b"orig"))
        self.assertEqual(runb(b"unpack", os.path.join(tmp, b"f.pbo"), b"--properties").returncode, 0)
        with open(os.path.join(tmp, b"f", name), "rb") as f:
            self.assertEqual(f.read(), b"legacy")
        self.assertEqual(runb(b"pack", os.path.join(tmp, b"f"), os.path.join(tmp, b"g.pbo")).returncode, 0)
        self.assertEqual(self.read("g.pbo"), self.read("f.pbo"))

    def test_peer_archives_keep_their_properties_through_unpack_and_pack(self):
        peer = os.path.join(PEERS, "arma_hemtt_photoshoot.pbo")
        if not os.path.isfile(peer):
            self.skipTest("no peer archives on this machine")
        shutil.copyfile(peer, self.path("a.pbo"))
        self.assertEqual(run("unpack", self.path("a.pbo"), "--properties").returncode, 0)
        self.assertEqual(run("pack", self.path("a"), self.path("b.pbo")).returncode, 0)
        before, after = run("list", self.path("a.pbo")).stdout, run("list", self.path("b.pbo")).stdout
        self.assertIn("Property: prefix=x\\hemtt\\addons\\photoshoot\n", after)
        self.assertEqual([l for l in after.splitlines() if l.startswith("Property:")],
                         [l for l in before.splitlines() if l.startswith("Property:")])
        self.assertEqual(run("check", self.path("b.pbo")).returncode, 0)

    def test_other_tools_read_an_archive_with_a_prefix_and_the_trailer(self):
        readers = [tool for tool in ("armake2", "extractpbo") if shutil.which(tool)]
        if not readers:
            self.skipTest("no other PBO reader on this machine")
        write(self.path("f", "config.cpp"), b"class X {};")
        write(self.path("f", "$PBOPREFIX$"), b"x\\mod")
        self.assertEqual(run("pack", self.path("f")).returncode, 0)
        for tool in readers:
            with self.subTest(tool=tool):
                out = self.path("by-" + tool)
                args = [tool, "unpack", self.path("f.pbo"), out] if tool == "armake2" else \
                    [tool, self.path("f.pbo"), out]
                r = subprocess.run(args, capture_output=True, timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr)


class HonestOutputTest(unittest.TestCase):
    """Entries passed over are told, output that is lost is an error, only a
    regular file is read as an archive, and names reach no terminal raw."""

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="tarnwell-cli-out-")
        self.tmp = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def test_entries_passed_over_are_named_on_standard_error(self):
        header = b"Passed over %d entries whose names give no file inside the output folder:\n"
        many = [(b"..\\x%d" % i, b"x") for i in range(25)]
        cases = [
            ("escaping, rooted and folder names", [(b"..\\evil.txt", b"E"), (b"ok.txt", b"ok"), (b"sub\\", b""),
                                                   (b"\\root.txt", b"R")], [],
             header % 3 + b"  ..\\evil.txt\n  sub\\\n  \\root.txt\n"),
            ("one, with a name that holds an escape", [(b"..\\\x1b[2Jx", b"E"), (b"ok.txt", b"ok")], [],
             b"Passed over 1 entry whose name gives no file inside the output folder:\n  ..\\\\x1b[2Jx\n"),
            ("many: the first ten and a count", many + [(b"ok.txt", b"ok")], [],
             header % 25 + b"".join(b"  ..\\x%d\n" % i for i in range(10)) + b"  and 15 more\n"),
            ("into the prefix", [(b"..\\evil.txt", b"E"), (b"ok.txt", b"ok")], ["--into-prefix", "--properties"],
             header.replace(b"%d entries", b"1 entry").replace(b"names give", b"name gives") + b"  ..\\evil.txt\n"),
            ("none", [(b"ok.txt", b"ok")], [], b""),
        ]
        if WINDOWS:  # names that Windows cannot hold
            cases.append(("names Windows cannot hold",
                          [(b"CON", b"c"), (b"a.", b"a"), (b"b ", b"b"), (b"x<y", b"x"), (b"q?.txt", b"q"),
                           (b"COM\xb9", b"s"), (b"ok.txt", b"ok")], [],
                          header % 6 + b"  CON\n  a.\n  b \n  x<y\n  q?.txt\n  COM\xb9\n"))
        for what, entries, options, told in cases:
            with self.subTest(what):
                archive = self.path("a.pbo")
                write(archive, plain(*entries))
                r = runb("unpack", "--replace", archive, *options)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, text_bytes(b"Unpacked files: 1\tTotal size: 2 bytes\n"))
                self.assertEqual(r.stderr, text_bytes(told))
                files = [os.path.relpath(os.path.join(d, f), self.path("a"))
                         for d, _, fs in os.walk(self.path("a")) for f in fs]
                self.assertEqual(files, ["ok.txt"])
        if WINDOWS:
            r = runb("check", self.path("a.pbo"))
            self.assertEqual(r.returncode, 1)
            self.assertIn(text_bytes(b"Entry x<y: is not a file name that Windows can hold\n"), r.stdout)

    @linux_only
    def test_output_that_is_lost_is_an_error(self):
        write(self.path("a.pbo"), plain((b"ok.txt", b"ok"), (b"..\\evil", b"E")))
        write(self.path("long.pbo"), plain(*[(b"entry%05d.txt" % i, b"") for i in range(2000)]))
        write(self.path("src", "f.txt"), b"f")
        cases = [
            ["list", "a.pbo"],
            ["list", "long.pbo"],  # fails in the middle, not only at the end
            ["check", "a.pbo"],
            ["cat", "a.pbo", "ok.txt"],
            ["extract", "a.pbo", "ok.txt", "--to", "out"],
            ["unpack", "--replace", "a.pbo"],
            ["pack", "src"],
            ["--help"],
            ["list", "--help"],
            ["--version"],
        ]
        for args in cases:
            with self.subTest(args=args):
                with open("/dev/full", "wb") as full:
                    r = subprocess.run(command(args), stdout=full, stderr=subprocess.PIPE, cwd=self.tmp,
                                       timeout=TIMEOUT, stdin=subprocess.DEVNULL)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertTrue(r.stderr.endswith(b"Disk full.\n  standard output\n"), r.stderr)
                self.assertEqual(r.stderr.count(b"Disk full"), 1, r.stderr)
        # The same commands into a pipe that is read: all is well.
        r = runb("list", "long.pbo", cwd=self.tmp)
        self.assertEqual((r.returncode, r.stdout.count(b"\n")), (0, 2001))

    def test_only_a_regular_file_is_read_as_an_archive(self):
        write(self.path("real.pbo"), plain((b"ok.txt", b"ok")))
        write(self.path("src", "f.txt"), b"f")
        os.mkdir(self.path("folder.pbo"))
        archives = ["folder.pbo"]
        if not WINDOWS:
            os.symlink("/dev/zero", self.path("zero.pbo"))
            os.mkfifo(self.path("fifo.pbo"))
            archives += ["zero.pbo", "fifo.pbo"]
        commands = [["list"], ["check"], ["unpack"], ["unpack", "--properties"], ["extract", "--to", "out", "--"],
                    ["cat", "--"]]
        for archive in archives:
            for args in commands:
                names = ["ok.txt"] if args[0] in ("extract", "cat") else []
                with self.subTest(archive=archive, args=args):
                    r = runb(*args, archive, *names, cwd=self.tmp)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertEqual(r.stdout, b"")
                    self.assertIn(b"Is not a regular file, so it is not read as an archive: " + archive.encode(),
                                  r.stderr)
            with self.subTest(archive=archive, args="patch"):
                r = runb("patch", archive, "src", cwd=self.tmp)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stdout, b"")
        self.assertEqual(sorted(os.listdir(self.tmp)), sorted(archives + ["real.pbo", "src"]))
        if not WINDOWS:  # a link to an archive is read as the archive
            os.symlink("real.pbo", self.path("link.pbo"))
            r = runb("list", "link.pbo", cwd=self.tmp)
            self.assertEqual((r.returncode, r.stdout), (0, b"2\tok.txt\tnone\t0\nTrailer: none\n"))

    def test_names_are_shown_escaped_and_kept_as_bytes(self):
        forged = b"a\nTrailer: SHA1, matches"
        names = [forged, b"\x1b]0;owned\x07\x1b[2J.txt", b"tab\there"]
        write(self.path("a.pbo"), extension([(b"pre\nfix", b"x\x1b[31m")]) +
              plain(*[(n, b"%d" % i) for i, n in enumerate(names)]))
        r = runb("list", "a.pbo", cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, text_bytes(b"Property: pre\\nfix=x\\x1b[31m\n"
                                              b"1\ta\\nTrailer: SHA1, matches\tnone\t0\n"
                                              b"1\t\\x1b]0;owned\\x07\\x1b[2J.txt\tnone\t0\n"
                                              b"1\ttab\\there\tnone\t0\n"
                                              b"Trailer: none\n"))
        r = runb("check", "a.pbo", cwd=self.tmp)
        self.assertEqual(r.stdout, text_bytes(
            b"Entry a\\nTrailer: SHA1, matches: is not a file name that Windows can hold\n"
            b"Entry \\x1b]0;owned\\x07\\x1b[2J.txt: is not a file name that Windows can hold\n"
            b"Entry tab\\there: is not a file name that Windows can hold\n"))
        r = runb("cat", "a.pbo", "\x1b[2J", cwd=self.tmp)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"No entry named \\x1b[2J in a.pbo", r.stderr)
        self.assertNotIn(b"\x1b", r.stderr)
        for i, name in enumerate(names):
            with self.subTest(name=name):
                r = runb("cat", "a.pbo", name, cwd=self.tmp)
                self.assertEqual((r.returncode, r.stdout), (0, b"%d" % i))
        if not WINDOWS:  # Linux holds such names: unpack and extract keep their bytes
            r = runb("unpack", "a.pbo", cwd=self.tmp)
            self.assertEqual((r.returncode, r.stderr), (0, b""))
            self.assertEqual(sorted(os.listdir(self.path("a").encode())), sorted(names))
            r = runb("extract", "a.pbo", forged, "--to", "out", cwd=self.tmp)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(os.listdir(self.path("out").encode()), [forged])


CONFIG_TEXT = b'''#define QUOTE(x) #x
#include "values.hpp"
class CfgPatches
{
	class tanks
	{
		units[] = {QUOTE(tank), "say ""hi"""};
		weight = WEIGHT;
		nested[] = {{1, 2.5}, {}};
	};
};
'''


class ConfigTest(unittest.TestCase):
    """Binarized configs: the config command, unpack --config-text, pack --binarize-config, check."""

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="tarnwell-cli-")
        self.tmp = self._tmp.name
        write(self.path("src", "config.cpp"), CONFIG_TEXT)
        write(self.path("src", "values.hpp"), b"#define WEIGHT 12\n")

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def read(self, *parts):
        with open(self.path(*parts), "rb") as f:
            return f.read()

    def config(self, *args, status=0):
        r = runb("config", *args, cwd=self.tmp)
        self.assertEqual(r.returncode, status, r.stderr)
        return r

    def test_config_converts_both_ways_and_round_trips(self):
        for form, options in (("later", []), ("ofp", ["--ofp"])):
            with self.subTest(form=form):
                # config.cpp gives config.bin beside it, and back
                r = self.config(self.path("src", "config.cpp"), *options)
                self.assertEqual(r.stdout, text_bytes(("Written: %s\n" % native(self.path("src", "config.bin"))).encode()))
                binary = self.read("src", "config.bin")
                self.assertEqual(binary[:4], b"\0raP")
                shutil.move(self.path("src", "config.bin"), self.path(form + ".bin"))
                text = self.config(self.path(form + ".bin")).stdout  # another name: standard output
                self.assertIn(b'"say ""hi"""', text)
                self.assertIn(b"12", text)
                self.assertNotIn(b"WEIGHT", text)
                # text -> raP -> text and raP -> text -> raP give the same
                write(self.path("back", "config.cpp"), text)
                self.config(self.path("back", "config.cpp"), *options)
                self.assertEqual(self.read("back", "config.bin"), binary)
                self.config(self.path("back", "config.bin"))
                self.assertEqual(self.read("back", "config.cpp"), text)
                # --to names the output, whatever its name
                out = self.path("out-" + form, "anything.txt")
                self.config(self.path(form + ".bin"), "--to", out, status=1)  # into a folder that is not there
                os.makedirs(os.path.dirname(out))
                self.config(self.path(form + ".bin"), "--to", out)
                self.assertEqual(self.read(out), text)
        self.assertNotEqual(self.read("later.bin"), self.read("ofp.bin"))

    def test_config_errors_name_the_file_and_line_and_write_nothing(self):
        write(self.path("bad", "config.cpp"), b"class A\n{\n#inclde \"x.hpp\"\n};\n")
        write(self.path("extern.cpp"), b"class Base;\n")
        write(self.path("bad", "config.bin"), b"the old one")
        write(self.path("broken.bin"), b"\0raP\0\0\0\0\x08\0\0\0")
        cases = [
            ([self.path("bad", "config.cpp")], native(self.path("bad", "config.cpp")) + ", line 3"),
            ([self.path("broken.bin")], native(self.path("broken.bin"))),
            ([self.path("extern.cpp"), "--ofp", "--to", self.path("extern.bin")], "extern class Base"),
            ([self.path("missing.cpp")], "File not found"),
            ([self.path("src", "config.cpp"), "--to", self.path("src")], "Is a folder"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = self.config(*args, status=1)
                self.assertEqual(r.stdout, b"")
                self.assertIn(message.encode(), r.stderr)
        self.assertEqual(self.read("bad", "config.bin"), b"the old one")
        self.assertFalse(os.path.exists(self.path("src", "config.bin")))
        self.assertFalse(os.path.exists(self.path("extern.bin")))
        assert_usage_error(self, run("config"), "config")
        assert_usage_error(self, run("config", "a", "b"), "config")

    def binarized(self, text=CONFIG_TEXT):
        """The text, binarized for the later games by the config command."""
        write(self.path("tmp", "config.cpp"), text)
        write(self.path("tmp", "values.hpp"), b"#define WEIGHT 12\n")
        self.config(self.path("tmp", "config.cpp"))
        return self.read("tmp", "config.bin")

    def test_unpack_config_text(self):
        rap = self.binarized()
        self.config(self.path("tmp", "config.bin"))
        text = self.read("tmp", "config.cpp")
        broken = rap[:len(rap) // 2]
        write(self.path("a.pbo"), plain((b"config.bin", rap), (b"data\\mission.sqm", rap), (b"data\\t.paa", b"paa")))
        write(self.path("both.pbo"), plain((b"config.bin", rap), (b"config.cpp", b"class A {};"),
                                           (b"x.rvmat", broken)))
        r = runb("unpack", "a.pbo", "--config-text", cwd=self.tmp)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(self.read("a", "config.cpp"), text)
        self.assertEqual(self.read("a", "data", "mission.sqm"), text)
        self.assertEqual(self.read("a", "data", "t.paa"), b"paa")
        self.assertFalse(os.path.exists(self.path("a", "config.bin")))
        # without the option, the bytes as stored
        r = runb("unpack", "a.pbo", "--replace", cwd=self.tmp)
        self.assertEqual(self.read("a", "config.bin"), rap)
        # config.bin beside config.cpp, and an entry that does not read: as stored, and said so
        r = runb("unpack", "both.pbo", "--config-text", "--properties", cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"Entry config.bin kept as stored: the archive holds config.cpp as well", r.stderr)
        self.assertIn(b"Entry x.rvmat kept as stored: ", r.stderr)
        self.assertEqual(self.read("both", "config.bin"), rap)
        self.assertEqual(self.read("both", "config.cpp"), b"class A {};")
        self.assertEqual(self.read("both", "x.rvmat"), broken)
        # check names the entry that does not read
        r = runb("check", "both.pbo", cwd=self.tmp)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"Entry x.rvmat: binarized config does not read: x.rvmat", r.stdout)
        self.assertNotIn(b"config.bin", r.stdout)
        self.assertEqual(runb("check", "a.pbo", cwd=self.tmp).returncode, 0)

    def test_pack_binarize_config(self):
        write(self.path("mod", "$PBOPREFIX$"), b"x\\mod\n")
        write(self.path("mod", "config.cpp"), CONFIG_TEXT.replace(b'"values.hpp"', b'"\\x\\mod\\inc\\values.hpp"'))
        write(self.path("mod", "inc", "values.hpp"), b"#define WEIGHT 12\n")
        write(self.path("mod", "sub", "Config.cpp"), b"class Sub {};\n")
        write(self.path("mod", "data", "t.paa"), b"paa")
        for form, options in (("later", ["--binarize-config"]), ("ofp", ["--binarize-config=ofp"])):
            with self.subTest(form=form):
                r = runb("pack", "mod", "--no-backup", *options, cwd=self.tmp)
                self.assertEqual(r.returncode, 0, r.stderr)
                names = [line.split(b"\t")[1] for line in runb("list", "mod.pbo", cwd=self.tmp).stdout.splitlines()
                         if b"\t" in line]
                self.assertIn(b"config.bin", names)
                self.assertIn(b"sub\\Config.bin", names)
                self.assertNotIn(b"config.cpp", names)
                self.assertIn(b"inc\\values.hpp", names)
                entry = runb("cat", "mod.pbo", "config.bin", cwd=self.tmp).stdout
                self.assertEqual(entry[:4], b"\0raP")
                if form == "later":  # as the config command makes it of the same text
                    self.assertEqual(entry, self.binarized())
                self.assertEqual(runb("check", "mod.pbo", cwd=self.tmp).returncode, 0)
        packed = self.read("mod.pbo")
        # an error stops the pack before anything is written, naming the file and line
        write(self.path("mod", "sub", "Config.cpp"), b"class Sub {\n\tx = \"open;\n};\n")
        r = runb("pack", "mod", "--binarize-config", cwd=self.tmp)
        self.assertEqual(r.returncode, 1)
        shown = b"mod\\sub\\Config.cpp" if WINDOWS else b"mod/sub/Config.cpp"
        self.assertIn(shown + b", line 2", r.stderr)
        self.assertEqual(self.read("mod.pbo"), packed)
        # config.bin beside config.cpp would be two entries of one name
        write(self.path("mod", "sub", "Config.cpp"), b"class Sub {};\n")
        write(self.path("mod", "sub", "config.bin"), b"old")
        r = runb("pack", "mod", "--binarize-config", cwd=self.tmp)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"beside", r.stderr)
        self.assertEqual(self.read("mod.pbo"), packed)
        r = run("pack", "mod", "--binarize-config=arma", cwd=self.tmp)
        assert_usage_error(self, r, "pack")
        self.assertIn("--binarize-config takes =ofp or no value, not =arma", r.stderr)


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


@linux_only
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



def strace(args, *options):
    """Runs the command line under strace; its result and the system calls it made, by name, in order."""
    with tempfile.TemporaryDirectory(prefix="tarnwell-strace-") as tmp:
        log = os.path.join(tmp, "log")
        r = subprocess.run(["strace", "-f", "-qq", "-o", log, *options, CLI, *args], capture_output=True, text=True,
                           timeout=TIMEOUT)
        with open(log) as f:
            calls = [m.group(1) for m in (re.match(r"\d+ +(\w+)\(", line) for line in f) if m]
    return r, calls


RENAMES = ("rename", "renameat", "renameat2")


@linux_only
@unittest.skipUnless(shutil.which("strace"), "strace is not installed")
class FlushAndCommitTest(unittest.TestCase):
    TRACED = "trace=fdatasync,fsync,syncfs,linkat,unlinkat,unlink,rmdir," + ",".join(RENAMES)

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="tarnwell-cli-")
        self.tmp = self._tmp.name
        write(os.path.join(self.tmp, "m", "a.txt"), b"a")

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def test_a_replaced_archive_is_flushed_before_the_old_one_loses_its_name(self):
        for options in ([], ["--no-backup"]):
            with self.subTest(options=options):
                write(self.path("m.pbo"), b"old archive")
                r, calls = strace(["pack", self.path("m"), *options], "-e", self.TRACED)
                self.assertEqual(r.returncode, 0, r.stderr)
                renames = [i for i, c in enumerate(calls) if c in RENAMES]
                self.assertTrue(renames, calls)
                self.assertLess(calls.index("fdatasync"), renames[0], calls)
                self.assertGreater(len(calls) - 1 - calls[::-1].index("fsync"), renames[-1], calls)
        # a new archive replaces nothing: no flush
        os.remove(self.path("m.pbo"))
        os.remove(self.path("m.pbo.bak"))
        r, calls = strace(["pack", self.path("m")], "-e", self.TRACED)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse({"fdatasync", "fsync", "syncfs"} & set(calls), calls)

    def test_an_unpack_flushes_the_new_files_before_the_old_folder_goes(self):
        write(self.path("u.pbo"), plain((b"a.txt", b"a")))
        r, calls = strace(["unpack", self.path("u.pbo")], "-e", self.TRACED)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("syncfs", calls)  # nothing replaced
        write(self.path("u", "old.txt"), b"old")
        r, calls = strace(["unpack", "--replace", self.path("u.pbo")], "-e", self.TRACED)
        self.assertEqual(r.returncode, 0, r.stderr)
        first_rename = min(i for i, c in enumerate(calls) if c in RENAMES)
        self.assertLess(calls.index("syncfs"), first_rename, calls)
        self.assertEqual(os.listdir(self.path("u")), ["a.txt"])

    def test_a_second_ctrl_c_during_the_commit_waits_until_it_is_done(self):
        # Every link and rename gets a SIGINT: the first cancels what can
        # still be cancelled (nothing, once the commit has begun), the
        # second would end the program in the middle of the commit.
        write(self.path("m.pbo"), b"old archive")
        write(self.path("m.pbo.bak"), b"older backup")
        links = "linkat," + ",".join(RENAMES)
        r, calls = strace(["pack", self.path("m")], "-e", "trace=" + links, "-e", f"inject={links}:signal=INT")
        self.assertGreaterEqual(len(calls), 3, calls)
        self.assertEqual(sorted(os.listdir(self.tmp)), ["m", "m.pbo", "m.pbo.bak"], r.stderr)
        with open(self.path("m.pbo.bak"), "rb") as f:
            self.assertEqual(f.read(), b"old archive")
        with open(self.path("m.pbo"), "rb") as f:
            self.assertTrue(f.read().startswith(b"a.txt\0"))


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
        write(self.path("addons", "tanks.zip"), b"zip")
        write(self.path("addons", "short.pbo"), pbo_bytes([("a.txt", b"abc")])[:-1])
        write(self.path("only", "x.pbo"), pbo_bytes([("a.txt", b"abc")]))
        write(self.path("only", "x.pbo.bak"), b"an older backup")
        only_before = identity(self.path("only", "x.pbo"))
        cases = [
            ([self.archive, self.path("empty")], 1, "", "Nothing to patch!\n"),
            ([self.path("only", "x.pbo"), self.path("only")], 1, "", "Nothing to patch!\n"),  # only the archive
            ([self.archive, self.path("missing")], 1, "", "Directory doesn't exist: " + native(self.path("missing")) + "\n"),
            ([self.archive, "/"], 1, "", "You can't select root directory!\n"),
            ([self.path("addons", "missing.pbo"), self.path("new")], 1, "", "File not found.\n"),
            ([self.path("addons", "tanks.zip"), self.path("new")], 1, "", "must end in \".pbo\""),
            ([self.path("addons", "short.pbo"), self.path("new")], 1, "",
             "Read beyond end of file for entry a.txt in " + native(self.path("addons", "short.pbo"))),
            ([self.archive], 2, "", "tarnwell-cli patch: expects an archive and a folder\n"),
            ([self.archive, self.path("new"), "--force"], 2, "", "tarnwell-cli patch: unknown option --force\n"),
        ]
        if WINDOWS:  # a drive root, of a drive that need not exist
            cases.append(([self.archive, "Q:\\"], 1, "", "You can't select root directory!\n"))
        os.rename(self.path("addons", "tanks"), self.path("tanks-source"))
        before = {name: identity(self.path("addons", name)) for name in os.listdir(self.path("addons"))
                  if name.endswith(".pbo")}
        for args, status, out, err in cases:
            with self.subTest(args=args):
                r = run("patch", *args)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertEqual(r.stdout, out)
                self.assertIn(err, r.stderr)
                self.assertNotIn("canceled", r.stdout + r.stderr)
                self.assertEqual(sorted(os.listdir(self.path("addons"))), ["short.pbo", "tanks.pbo", "tanks.zip"])
                for name, was in before.items():
                    self.assertEqual(identity(self.path("addons", name)), was, name)
        self.assertEqual(identity(self.path("only", "x.pbo")), only_before)
        self.assertEqual(sorted(os.listdir(self.path("only"))), ["x.pbo", "x.pbo.bak"])

    def test_every_entry_is_kept_and_duplicates_are_merged(self):
        write(self.archive, pbo_bytes([("DUP.txt", b"1"), ("keep.txt", b"kept"), ("dup.TXT", b"22"),
                                       ("..\\up.txt", b"up"), ("a.txt", b"a"), ("a.txt\\b.txt", b"b")]))
        write(self.path("new", "keep.txt", "in.txt"), b"a folder where the archive has a file")
        r = run("patch", self.archive, self.path("new"), "--no-backup")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "Pbo successfully patched\n")
        self.assertEqual(r.stderr, "Merged 1 duplicate entry: each name (letter case aside) is kept once, under its "
                                   "first spelling, with the bytes of its last copy.\n")
        self.assertEqual(self.entries(), ["..\\up.txt=2", "a.txt=1", "a.txt\\b.txt=1", "config.cpp=3",
                                          "data\\added.sqf=5", "DUP.txt=2", "keep.txt=4", "keep.txt\\in.txt=37"])
        # An archive without entries takes the files.
        write(self.archive, pbo_bytes([]))
        r = run("patch", self.archive, self.path("new"), "--no-backup")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")
        self.assertEqual(self.entries(), ["config.cpp=3", "data\\added.sqf=5", "keep.txt\\in.txt=37"])

    @linux_only
    def test_a_linked_archive_or_backup_is_refused_before_any_work(self):
        # The archive itself is no archive: anything that read it would fail otherwise.
        real = self.path("elsewhere", "real.pbo")
        for command_name in ("pack", "patch"):
            for linked in ("archive", "backup"):
                with self.subTest(command=command_name, linked=linked):
                    for name in ("tanks.pbo", "tanks.pbo.bak"):
                        if os.path.lexists(self.path("addons", name)):
                            os.remove(self.path("addons", name))
                    write(real, b"real archive")
                    write(self.archive, b"not an archive")
                    link = self.archive if linked == "archive" else self.archive + ".bak"
                    if linked == "archive":
                        os.remove(self.archive)
                    os.symlink(real, link)
                    before = sorted(os.listdir(self.path("addons")))
                    args = ([self.path("new"), self.archive] if command_name == "pack"
                            else [self.archive, self.path("new")])
                    r = run(command_name, *args)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertEqual(r.stdout, "")
                    self.assertEqual(r.stderr, "Is a symbolic link, so it cannot be replaced by an archive: " +
                                     link + ".\n")
                    self.assertEqual(sorted(os.listdir(self.path("addons"))), before)
                    with open(real, "rb") as f:
                        self.assertEqual(f.read(), b"real archive")

    @linux_only
    def test_pack_and_patch_change_no_mode_and_refuse_an_unreadable_file(self):
        modes = {self.path("new", "config.cpp"): 0o444, self.path("new", "data", "added.sqf"): 0o000}
        for path, mode in modes.items():
            os.chmod(path, mode)
        runs = [("patch", self.archive, self.path("new")), ("pack", self.path("new"), self.path("new.pbo"))]
        if os.geteuid() == 0:
            # Root reads every file: both runs go through, and change no mode.
            for args in runs:
                r = run(*args)
                self.assertEqual(r.returncode, 0, r.stderr)
            for path, mode in modes.items():
                self.assertEqual(os.stat(path).st_mode & 0o7777, mode, path)
            # The same as the files' owner, who may not read added.sqf.
            os.remove(self.path("new.pbo"))
            write(self.archive, pbo_bytes([("config.cpp", b"old")]))
            os.remove(self.archive + ".bak")
            for root, dirs, files in os.walk(self.tmp):
                for name in dirs + files:
                    os.lchown(os.path.join(root, name), 65534, 65534)
            os.chown(self.tmp, 65534, 65534)
            as_owner = {"user": 65534, "group": 65534, "extra_groups": []}
        else:
            as_owner = {}
        before = identity(self.archive)
        for args in runs:
            with self.subTest(args=args[0]):
                r = subprocess.run(command(args), capture_output=True, text=True, timeout=TIMEOUT,
                                   stdin=subprocess.DEVNULL, **as_owner)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stderr, "File access denied.\n  " + self.path("new", "data", "added.sqf") + "\n")
                self.assertEqual(identity(self.archive), before)
                self.assertEqual(sorted(os.listdir(self.path("addons"))), ["tanks", "tanks.pbo"])
                self.assertFalse(os.path.exists(self.path("new.pbo")))
        for path, mode in modes.items():
            self.assertEqual(os.stat(path).st_mode & 0o7777, mode, path)

    @linux_only
    def test_ctrl_c_in_each_phase(self):
        # A big file and a big entry, so that the writing of each lasts; the
        # cancel is seen at the next block.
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

        src = self.path("big", "src", "aaa.bin")
        big = self.path("big")

        def writing(files):
            return any(w and p.startswith(big) for p, w in files)

        phases = {  # the chosen file first (aaa.bin), then the archive's own big entry
            "file": lambda files, seen: any(p == src for p, _ in files),
            "entry": lambda files, seen: seen and writing(files) and not any(p == src for p, _ in files),
        }
        for phase, seen in phases.items():
            with self.subTest(phase=phase):
                before = identity(archive)
                proc = subprocess.Popen([CLI, "patch", archive, self.path("big", "src")], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
                deadline = time.monotonic() + 60
                hit = False
                file_seen = False
                while proc.poll() is None and time.monotonic() < deadline and not hit:
                    files = open_files(proc.pid)
                    hit = seen(files, file_seen)
                    file_seen = file_seen or any(p == src for p, _ in files)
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
