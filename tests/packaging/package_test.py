#!/usr/bin/env python3
"""Tests of the Debian package that `cpack -G DEB` makes from the build:
its control fields, its files, a program run from it, and lintian."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from install_test import files_below, install_into  # noqa: E402

BUILD = os.environ["TARNWELL_BUILD_DIR"]
VERSION = os.environ["TARNWELL_VERSION"]
CONTACT = os.environ["TARNWELL_PACKAGE_CONTACT"]

# Lintian tags of warning level that are kept, each with its reason. Errors
# are never kept.
KEPT_WARNINGS = {}


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory(prefix="tarnwell-package-")
        cls.tmp = cls._tmp.name
        r = subprocess.run(["cpack", "-G", "DEB", "-B", cls.tmp, "--config", os.path.join(BUILD, "CPackConfig.cmake")],
                           capture_output=True, text=True, timeout=300)
        assert r.returncode == 0, r.stdout + r.stderr
        debs = [n for n in os.listdir(cls.tmp) if n.endswith(".deb")]
        assert len(debs) == 1, debs
        cls.deb = os.path.join(cls.tmp, debs[0])

    @classmethod
    def tearDownClass(cls):
        cls._tmp.cleanup()

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.deb, name], capture_output=True, text=True,
                              check=True).stdout.strip()

    def test_control_fields(self):
        arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()
        self.assertEqual(os.path.basename(self.deb), "tarnwell_%s_%s.deb" % (VERSION, arch))
        self.assertEqual(self.field("Package"), "tarnwell")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Maintainer"), CONTACT)
        depends = [d.strip().split(" ")[0] for d in self.field("Depends").split(",")]
        # The font and xdg-open by name; the libraries as dpkg-shlibdeps finds them.
        for package in ("fonts-urw-base35", "xdg-utils", "libc6", "libstdc++6", "libqt6widgets6"):
            with self.subTest(package=package):
                self.assertIn(package, depends)

    def test_holds_the_installed_tree_and_runs(self):
        unpacked = os.path.join(self.tmp, "unpacked")
        subprocess.run(["dpkg-deb", "-x", self.deb, unpacked], check=True)
        installed = os.path.join(self.tmp, "installed")
        install_into(installed)
        self.assertEqual(files_below(unpacked), files_below(installed))
        r = subprocess.run([os.path.join(unpacked, "usr/bin/tarnwell-cli"), "--version"],
                           capture_output=True, text=True, timeout=30)
        self.assertEqual(r.stdout, "Tarnwell v%s beta\n" % VERSION)
        # No maintainer scripts: the desktop's own triggers refresh the caches.
        control = subprocess.run(["dpkg-deb", "-I", self.deb], capture_output=True, text=True, check=True).stdout
        for script in ("postinst", "prerm", "postrm", "preinst"):
            self.assertNotIn(script, control)

    def test_lintian_finds_no_error_or_warning(self):
        r = subprocess.run(["lintian", "--allow-root", "--no-cfg", self.deb],
                           capture_output=True, text=True, timeout=300)
        lines = [line for line in r.stdout.splitlines() if line[:2] in ("E:", "W:")]
        errors = [line for line in lines if line.startswith("E:")]
        warnings = [line for line in lines if line.startswith("W:") and line.split()[2] not in KEPT_WARNINGS]
        self.assertEqual(errors + warnings, [], r.stdout + r.stderr)
        self.assertEqual(r.returncode, 0, r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
