#!/usr/bin/env python3
"""The window started where there is no display: one line on standard error
that points to tarnwell-cli and xvfb-run, exit status 1, nothing written."""

import os
import subprocess
import tempfile
import unittest

WINDOW = os.environ["TARNWELL_WINDOW"]
DISPLAY_VARIABLES = ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")


class NoDisplayTest(unittest.TestCase):
    def test_message_and_exit_status(self):
        # A variable that is set but empty names no display either.
        cases = {
            "none set": {},
            "all empty": {name: "" for name in DISPLAY_VARIABLES},
            "empty DISPLAY only": {"DISPLAY": ""},
        }
        for case, extra in cases.items():
            with self.subTest(case=case), tempfile.TemporaryDirectory(prefix="tarnwell-nodisplay-") as home:
                env = {k: v for k, v in os.environ.items() if k not in DISPLAY_VARIABLES}
                env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                           XDG_DATA_HOME=os.path.join(home, "data"), XDG_RUNTIME_DIR=home,
                           TMPDIR=home)
                env.update(extra)
                r = subprocess.run([WINDOW], env=env, capture_output=True, text=True, timeout=60)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stdout, "")
                lines = r.stderr.splitlines()
                self.assertEqual(len(lines), 1, r.stderr)
                self.assertTrue(lines[0].startswith("tarnwell: no display found"), lines[0])
                self.assertIn("tarnwell-cli", lines[0])
                self.assertIn("xvfb-run", lines[0])
                self.assertEqual(os.listdir(home), [])  # not even the settings


if __name__ == "__main__":
    unittest.main()
