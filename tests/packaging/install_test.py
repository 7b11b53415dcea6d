#!/usr/bin/env python3
"""Tests of what `cmake --install` puts on a machine: the tree under a
DESTDIR, the programs run from there, the launcher, the .pbo file type as the
desktop's tools see it, the manual pages and the bash completion."""

import gzip
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

BUILD = os.environ["TARNWELL_BUILD_DIR"]
VERSION = os.environ["TARNWELL_VERSION"]
GUI = os.environ.get("TARNWELL_GUI", "ON") == "ON"

PBO_TYPE = "application/x-pbo"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
SCREENSHOTS = ("tab-1-patch", "tab-2-pack-unpack", "tab-3-settings", "tab-4-about",
               "windows-tab-1-patch", "windows-tab-2-pack-unpack", "windows-tab-3-settings", "windows-tab-4-about")


def expected_tree():
    files = {
        "usr/bin/tarnwell-cli",
        "usr/share/man/man1/tarnwell-cli.1.gz",
        "usr/share/bash-completion/completions/tarnwell-cli",
        "usr/share/doc/tarnwell/README.md",
        "usr/share/doc/tarnwell/copyright",
        "usr/share/doc/tarnwell/changelog.gz",
    }
    files |= {"usr/share/doc/tarnwell/docs/%s.png" % name for name in SCREENSHOTS}
    if GUI:
        files |= {
            "usr/bin/tarnwell",
            "usr/share/man/man1/tarnwell.1.gz",
            "usr/share/applications/tarnwell.desktop",
            "usr/share/mime/packages/tarnwell.xml",
        }
        files |= {"usr/share/icons/hicolor/%dx%d/apps/tarnwell.png" % (s, s) for s in ICON_SIZES}
    return files


def files_below(root):
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def desktop_entry(path):
    """The keys of the [Desktop Entry] group."""
    entry, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                entry[key] = value
    return entry


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


def install_into(destdir):
    env = dict(os.environ, DESTDIR=destdir)
    subprocess.run(["cmake", "--install", BUILD, "--prefix", "/usr"], env=env, check=True,
                   stdout=subprocess.DEVNULL)


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory(prefix="tarnwell-install-")
        cls.tmp = cls._tmp.name
        cls.root = os.path.join(cls.tmp, "root")
        install_into(cls.root)
        cls.share = os.path.join(cls.root, "usr", "share")

    @classmethod
    def tearDownClass(cls):
        cls._tmp.cleanup()

    def test_every_file_in_its_place_and_nothing_else(self):
        self.assertEqual(files_below(self.root), expected_tree())
        for name in expected_tree():
            mode = os.stat(os.path.join(self.root, name)).st_mode & 0o7777
            with self.subTest(name=name):
                self.assertEqual(mode, 0o755 if name.startswith("usr/bin/") else 0o644)

    def test_command_line_runs_from_the_tree(self):
        r = subprocess.run([os.path.join(self.root, "usr/bin/tarnwell-cli"), "--version"],
                           capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "Tarnwell v%s beta\n" % VERSION)

    def test_changelog_names_the_version(self):
        with gzip.open(os.path.join(self.share, "doc/tarnwell/changelog.gz"), "rt") as f:
            first = f.readline()
        self.assertTrue(first.startswith("tarnwell (%s) " % VERSION), first)

    def test_manual_pages_render_cleanly_and_cover_the_usage(self):
        help_text = subprocess.run([os.path.join(self.root, "usr/bin/tarnwell-cli"), "--help"],
                                   capture_output=True, text=True, timeout=30).stdout
        pages = ["tarnwell-cli"] + (["tarnwell"] if GUI else [])
        for page in pages:
            path = os.path.join(self.share, "man/man1/%s.1.gz" % page)
            with self.subTest(page=page):
                r = subprocess.run(["man", "--warnings", "-l", "-Tutf8", "-E", "UTF-8", path],
                                   capture_output=True, text=True, timeout=30,
                                   env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, "")
                self.assertIn(VERSION, r.stdout)
        # Every command and option of the usage is in tarnwell-cli(1).
        with gzip.open(os.path.join(self.share, "man/man1/tarnwell-cli.1.gz"), "rt") as f:
            page = f.read().replace("\\-", "-")
        words = {w for line in help_text.splitlines() if line.strip().startswith("tarnwell-cli ")
                 for w in line.split()[1:2]}
        words |= {w.strip("[]|,.") for w in help_text.split() if w.strip("[]").startswith("--")}
        self.assertTrue({"pack", "unpack", "list", "extract", "cat", "check", "patch", "--help", "--version",
                         "--no-backup", "--property", "--to"} <= words, words)
        for word in sorted(words):
            with self.subTest(word=word):  # as a word of its own: "cat" in "located" is no cover
                self.assertRegex(page, r"(?<![\w-])%s(?![\w-])" % re.escape(word))

    def test_bash_completion(self):
        work = os.path.join(self.tmp, "completion")
        os.makedirs(os.path.join(work, "mod"), exist_ok=True)
        for name in ("mod.pbo", "notes.txt"):
            open(os.path.join(work, name), "w").close()
        cases = [
            # (words before the cursor, the word being completed, expected); a
            # lone "=" is a word of its own, as readline splits KEY=VALUE
            ([], "", ["--help", "--version", "cat", "check", "config", "extract", "list", "pack", "patch", "unpack"]),
            ([], "p", ["pack", "patch"]),
            ([], "c", ["cat", "check", "config"]),
            (["pack"], "", ["mod"]),
            (["pack", "mod"], "", ["mod", "mod.pbo"]),
            (["pack", "mod"], "--", ["--binarize-config", "--binarize-config=ofp", "--help", "--no-backup",
                                     "--no-sha1", "--prefix", "--property", "--sha1"]),
            (["pack", "mod"], "--b", ["--binarize-config", "--binarize-config=ofp"]),
            (["pack", "mod"], "--n", ["--no-backup", "--no-sha1"]),
            (["pack", "mod"], "--p", ["--prefix", "--property"]),
            (["pack", "mod", "mod.pbo"], "", []),
            (["pack", "mod", "--prefix"], "", []),
            (["pack", "mod", "--property"], "", []),
            (["pack", "--prefix", "x", "mod"], "", ["mod", "mod.pbo"]),
            (["pack", "--property", "version", "=", "3", "mod"], "", ["mod", "mod.pbo"]),
            (["pack", "--sha1", "mod"], "", ["mod", "mod.pbo"]),
            (["unpack"], "", ["mod", "mod.pbo"]),
            (["unpack", "mod.pbo"], "--", ["--config-text", "--help", "--into-prefix", "--properties", "--replace"]),
            (["unpack", "--properties"], "", ["mod", "mod.pbo"]),
            (["patch"], "", ["mod", "mod.pbo"]),
            (["patch", "mod.pbo"], "", ["mod"]),
            (["patch", "--no-backup", "mod.pbo"], "", ["mod"]),
            (["patch", "mod.pbo", "mod"], "--", ["--help", "--no-backup"]),
            (["list"], "", ["mod", "mod.pbo"]),
            (["list"], "-", ["--help"]),
            (["extract"], "", ["mod", "mod.pbo"]),
            (["extract", "mod.pbo"], "", []),
            (["extract", "mod.pbo", "config.cpp"], "--", ["--help", "--to"]),
            (["extract", "mod.pbo", "config.cpp", "--to"], "", ["mod"]),
            (["extract", "--to", "mod"], "", ["mod", "mod.pbo"]),
            (["cat"], "", ["mod", "mod.pbo"]),
            (["cat", "mod.pbo"], "", []),
            (["check"], "", ["mod", "mod.pbo"]),
            (["check", "mod.pbo"], "", []),
            (["config"], "", ["mod", "mod.pbo", "notes.txt"]),
            (["config", "notes.txt"], "", []),
            (["config", "notes.txt"], "--", ["--help", "--ofp", "--to"]),
            (["config", "notes.txt", "--to"], "", ["mod", "mod.pbo", "notes.txt"]),
            # after "--" every word is a path or a name: no options, and "-x"
            # counts as a path
            (["pack", "--"], "", ["mod"]),
            (["pack", "--", "-x"], "", ["mod", "mod.pbo"]),
            (["pack", "--"], "--", []),
            (["patch", "--", "mod.pbo"], "", ["mod"]),
            (["extract", "mod.pbo", "--", "--to"], "", []),
            (["frobnicate"], "", []),
        ]
        # bash-completion's own loader finds the file in the installed tree.
        script = r'''
            . /usr/share/bash-completion/bash_completion
            __load_completion tarnwell-cli || { echo "not loaded" >&2; exit 1; }
            COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
            COMP_LINE=$LINE; COMP_POINT=${#COMP_LINE}
            _tarnwell_cli
            printf '%s\n' "${COMPREPLY[@]}"
        '''
        env = dict(os.environ, XDG_DATA_DIRS=self.share, BASH_COMPLETION_USER_DIR=os.path.join(self.tmp, "none"))
        for before, current, expected in cases:
            line = " ".join(["tarnwell-cli", *before, current]).replace(" = ", "=")
            with self.subTest(line=line):
                r = subprocess.run(["bash", "-c", script, "bash", "tarnwell-cli", *before, current],
                                   capture_output=True, text=True, cwd=work, env=dict(env, LINE=line),
                                   timeout=30)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(sorted(filter(None, r.stdout.split("\n"))), expected)


# A tree of its own: the desktop's tools write their caches into it, which
# the other tree must not hold.
@unittest.skipUnless(GUI, "the window is not built")
class DesktopIntegrationTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory(prefix="tarnwell-desktop-")
        cls.tmp = cls._tmp.name
        cls.root = os.path.join(cls.tmp, "root")
        install_into(cls.root)
        cls.share = os.path.join(cls.root, "usr", "share")
        cls.launcher = os.path.join(cls.share, "applications", "tarnwell.desktop")

    @classmethod
    def tearDownClass(cls):
        cls._tmp.cleanup()

    def test_launcher_is_valid_and_opens_archives(self):
        r = subprocess.run(["desktop-file-validate", self.launcher], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stdout + r.stderr, "")
        entry = desktop_entry(self.launcher)
        self.assertEqual(entry["Exec"], "tarnwell %f")
        self.assertTrue(os.access(os.path.join(self.root, "usr/bin", entry["TryExec"]), os.X_OK))
        self.assertEqual(entry["MimeType"], PBO_TYPE + ";")
        self.assertEqual(entry["Icon"], "tarnwell")

    def test_icon_at_every_size(self):
        for size in ICON_SIZES:
            with self.subTest(size=size):
                path = os.path.join(self.share, "icons/hicolor/%dx%d/apps/tarnwell.png" % (size, size))
                self.assertEqual(png_size(path), (size, size))

    def test_file_type_and_default_application(self):
        # The database and the menu's cache as the packages' triggers make them.
        for tool, folder in (("update-mime-database", "mime"), ("update-desktop-database", "applications")):
            r = subprocess.run([tool, os.path.join(self.share, folder)], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
        empty = os.path.join(self.tmp, "empty")
        os.makedirs(empty, exist_ok=True)
        env = {k: v for k, v in os.environ.items()
               if k not in ("XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
                            "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID")}
        env.update(XDG_DATA_HOME=self.share, XDG_DATA_DIRS=empty, XDG_CONFIG_HOME=empty,
                   XDG_CONFIG_DIRS=empty, HOME=empty)

        def xdg_mime(*args):
            r = subprocess.run(["xdg-mime", "query", *args], capture_output=True, text=True, env=env, timeout=30)
            self.assertEqual(r.returncode, 0, r.stderr)
            return r.stdout.strip()

        cases = [
            ("some.pbo", b"\x00sreV\x00", PBO_TYPE),
            ("empty.pbo", b"", PBO_TYPE),
            ("UPPER CASE.PBO", b"\x00" * 21, PBO_TYPE),
            ("notes.txt", b"text\n", "text/plain"),
        ]
        for name, data, expected in cases:
            path = os.path.join(self.tmp, name)
            with open(path, "wb") as f:
                f.write(data)
            with self.subTest(name=name):
                self.assertEqual(xdg_mime("filetype", path), expected)
        self.assertEqual(xdg_mime("default", PBO_TYPE), "tarnwell.desktop")


if __name__ == "__main__":
    unittest.main(verbosity=2)
