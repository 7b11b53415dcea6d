#!/usr/bin/env python3
"""The Windows release that scripts/package-windows.sh makes, checked under
Wine: the zip's files, and the installer run silently in the Wine prefix of
WINEPREFIX (its files, the Start-menu link, the .pbo association, the PATH
entry, tarnwell-cli run from the install folder and from a console), then
its uninstaller, after which the user's registry and files are as they were
before, the settings key included. scripts/test-windows.sh runs it after
the other Windows tests, since it changes the user's PATH and file types.

TARNWELL_PACKAGE_DIR is the folder where package-windows.sh was run."""

import os
import re
import struct
import subprocess
import tempfile
import time
import unittest
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PACKAGE_DIR = os.path.abspath(os.environ["TARNWELL_PACKAGE_DIR"])
PREFIX = os.environ["WINEPREFIX"]
with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
    VERSION = re.search(r"^project\(Tarnwell VERSION ([0-9.]+)", f.read(), re.M).group(1)
NAME = "tarnwell-%s-win64" % VERSION
SETUP = os.path.join(PACKAGE_DIR, NAME + "-setup.exe")
PROGRAMS = ("tarnwell.exe", "tarnwell-cli.exe")
INSTALLED = {"tarnwell.exe", "tarnwell-cli.exe", "README.md", "uninst.exe"}
SETTINGS_KEY = r"HKEY_CURRENT_USER\SOFTWARE\Ferrow Tarnwell"
CLASSES = r"HKEY_CURRENT_USER\Software\Classes"
ENVIRONMENT = r"HKEY_CURRENT_USER\Environment"
UNINSTALL_KEY = r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnwell"
# The runtime DLLs of MinGW's compilers, which a static build never needs.
RUNTIME_DLLS = ("libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll")
# The longest text the installer's registry functions read whole.
NSIS_MAX_STRLEN = 1024


def wine(*args, cwd=None, check=True):
    """Runs a program under Wine and gives its exit status and output. The
    output goes through files, not pipes: a process that Wine starts on the
    way (the desktop's, an uninstaller's copy of itself) would hold a pipe
    open long after the program ended."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        r = subprocess.run(["wine", *args], stdout=out, stderr=err, cwd=cwd, timeout=300,
                           stdin=subprocess.DEVNULL)
        out.seek(0)
        err.seek(0)
        r.stdout, r.stderr = out.read().decode(errors="replace"), err.read().decode(errors="replace")
    if check:
        assert r.returncode == 0, "wine %s: %d\n%s%s" % (args, r.returncode, r.stdout, r.stderr)
    return r


def unix_path(windows_path):
    """A C:\\ path inside the prefix."""
    drive, rest = windows_path.split(":", 1)
    assert drive.upper() == "C", windows_path
    return os.path.join(PREFIX, "drive_c", *[p for p in rest.split("\\") if p])


def pe_header(data):
    """Machine, number of COFF symbols, subsystem, section names."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0"
    machine, sections, _, _, symbols, optional_size = struct.unpack_from("<HHIIIH", data, pe + 4)
    optional = pe + 24
    subsystem = struct.unpack_from("<H", data, optional + 68)[0]
    table = optional + optional_size
    # A name "/N" is a long one, kept in the symbols' string table: the
    # debugging sections' names are long.
    names = [data[table + 40 * i:table + 40 * i + 8].rstrip(b"\0").decode("ascii") for i in range(sections)]
    return machine, symbols, subsystem, names


def parse_reg_export(path):
    """A `reg export` file as {key: {value name: (type, data)}}, names in
    lower case; strings as text, numbers as int, other data as bytes."""
    with open(path, "rb") as f:
        text = f.read().decode("utf-16")
    lines, joined = [], ""
    for line in text.splitlines():
        if joined:
            line = line.lstrip()
        if line.endswith("\\") and not line.startswith("["):
            joined += line[:-1]
            continue
        lines.append(joined + line)
        joined = ""
    keys, values = {}, None
    for line in lines:
        if line.startswith("[") and line.endswith("]"):
            values = keys.setdefault(line[1:-1].lower(), {})
            continue
        if values is None or not line or line[0] not in '@"':
            continue
        if line.startswith("@="):
            name, rest = "", line[2:]
        else:
            i, name = 1, ""
            while line[i] != '"':
                if line[i] == "\\":
                    i += 1
                name += line[i]
                i += 1
            rest = line[i + 2:]
        if rest.startswith('"'):
            data = rest[1:-1].replace('\\"', '"').replace("\\\\", "\\")
            values[name.lower()] = ("REG_SZ", data)
        elif rest.startswith("dword:"):
            values[name.lower()] = ("REG_DWORD", int(rest[6:], 16))
        else:
            kind, _, hexes = rest.partition(":")
            raw = bytes(int(h, 16) for h in hexes.split(",") if h)
            if kind == "hex(2)":
                values[name.lower()] = ("REG_EXPAND_SZ", raw.decode("utf-16-le").rstrip("\0"))
            else:
                values[name.lower()] = (kind, raw)
    return keys


def read_link(path):
    """The target, working folder and arguments of a shell link (.lnk)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"\x4c\0\0\0", path
    flags = struct.unpack_from("<I", data, 0x14)[0]
    pos = 0x4C
    if flags & 0x1:  # the target's item list
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    target = None
    if flags & 0x2:  # where the target is: its local path
        size, _, info_flags, _, base = struct.unpack_from("<IIIII", data, pos)
        if info_flags & 0x1:
            end = data.index(b"\0", pos + base)
            target = data[pos + base:end].decode("cp1252")
        pos += size
    strings = {}
    for bit, key in ((0x4, "description"), (0x8, "relative"), (0x10, "folder"), (0x20, "arguments"),
                     (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, pos)[0]
            pos += 2
            # Wine counts the closing zero too; Windows does not.
            if flags & 0x80:
                strings[key] = data[pos:pos + 2 * count].decode("utf-16-le").rstrip("\0")
                pos += 2 * count
            else:
                strings[key] = data[pos:pos + count].decode("cp1252").rstrip("\0")
                pos += count
    return target, strings.get("folder", ""), strings.get("arguments", "")


def write_link(path, target):
    """A shell link (.lnk) to target, a local path, as the shell writes one
    with only its location: the header, the link information (a fixed
    volume and the target's path) and the closing block."""
    volume = struct.pack("<IIII", 0x11, 3, 0x1234, 0x10) + b"\0"
    base = target.encode("cp1252") + b"\0"
    header_size = 0x1C
    info_size = header_size + len(volume) + len(base) + 1
    info = struct.pack("<IIIIIII", info_size, header_size, 0x1, header_size, header_size + len(volume), 0,
                       header_size + len(volume) + len(base)) + volume + base + b"\0"
    clsid = bytes.fromhex("0114020000000000c000000000000046")
    header = struct.pack("<I16sII", 0x4C, clsid, 0x2, 0x20) + bytes(24) + struct.pack("<IiIH", 0, 0, 1, 0)
    header += bytes(0x4C - len(header))
    with open(path, "wb") as f:
        f.write(header + info + bytes(4))


def files_below(root):
    """Every file and folder below root except the temporary folders."""
    found = set()
    for folder, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if d.lower() != "temp"]
        for name in dirs + names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


class Prefix:
    """The user's folders in the Wine prefix, and its registry and files as
    they stand."""

    def __init__(self):
        out = wine("cmd", "/c", "echo %LOCALAPPDATA%&echo %APPDATA%").stdout.splitlines()
        self.local, self.roaming = out[0].strip(), out[1].strip()
        self.install_folder = self.local + r"\Programs\Tarnwell"
        self.start_menu_link = unix_path(self.roaming + r"\Microsoft\Windows\Start Menu\Programs\Tarnwell.lnk")
        self._tmp = tempfile.TemporaryDirectory(prefix="tarnwell-setup-")

    def close(self):
        self._tmp.cleanup()

    def registry(self):
        path = os.path.join(self._tmp.name, "user.reg")
        wine("reg", "export", "HKEY_CURRENT_USER", "Z:" + path.replace("/", "\\"), "/y")
        return parse_reg_export(path)

    def files(self):
        return files_below(os.path.join(PREFIX, "drive_c"))

    def set_value(self, key, name, kind, data):
        args = ["reg", "add", key, "/t", kind, "/d", data, "/f"]
        args += ["/ve"] if name == "" else ["/v", name]
        wine(*args)

    def delete_value(self, key, name):
        wine("reg", "delete", key, "/v", name, "/f", check=False)

    def install(self, test, folder=None):
        """Installs silently, into folder or the default one, and has test
        uninstall it at its end if it has not."""
        if folder is None:
            wine(SETUP, "/S")
            folder = self.install_folder
        else:
            # /D= comes last and unquoted, spaces and all, as a console
            # passes it: a batch file keeps it so.
            batch = os.path.join(self._tmp.name, "install.bat")
            with open(batch, "w", newline="\r\n") as f:
                f.write('@"Z:%s" /S /D=%s\nexit /b %%errorlevel%%\n' % (SETUP.replace("/", "\\"), folder))
            wine("cmd", "/c", "Z:" + batch.replace("/", "\\"))
        test.addCleanup(self.uninstall, folder, True)
        return folder

    def uninstall(self, folder, only_if_installed=False):
        if only_if_installed and not os.path.exists(unix_path(folder + r"\uninst.exe")):
            return
        # An uninstaller copies itself away, starts the copy and returns:
        # its folder going away is the last thing the copy does.
        wine(folder + r"\uninst.exe", "/S")
        deadline = time.monotonic() + 120
        while os.path.exists(unix_path(folder)) and time.monotonic() < deadline:
            time.sleep(0.2)
        assert not os.path.exists(unix_path(folder)), "the uninstaller left " + folder


def registry_changes(before, after):
    """What differs between two registries, one line a key or value."""
    changes = []
    for key in sorted(before.keys() | after.keys()):
        if key not in after:
            changes.append("key removed: " + key)
        elif key not in before:
            changes.append("key added: %s %s" % (key, after[key]))
        else:
            for name in sorted(before[key].keys() | after[key].keys()):
                old, new = before[key].get(name), after[key].get(name)
                if old != new:
                    changes.append("%s [%s]: %s -> %s" % (key, name, old, new))
    return changes


def path_value(registry):
    return registry.get(ENVIRONMENT.lower(), {}).get("path")


class ZipTest(unittest.TestCase):
    def test_holds_the_stripped_static_programs_and_the_read_me(self):
        with zipfile.ZipFile(os.path.join(PACKAGE_DIR, NAME + ".zip")) as z:
            names = {n.rstrip("/") for n in z.namelist()}
            self.assertEqual(names, {NAME} | {NAME + "/" + f for f in PROGRAMS + ("README.md",)})
            with open(os.path.join(ROOT, "README.md"), "rb") as f:
                self.assertEqual(z.read(NAME + "/README.md"), f.read())
            with tempfile.TemporaryDirectory(prefix="tarnwell-zip-") as tmp:
                for program, subsystem in zip(PROGRAMS, (2, 3)):  # a window program, a console program
                    with self.subTest(program=program):
                        data = z.read(NAME + "/" + program)
                        machine, symbols, found_subsystem, sections = pe_header(data)
                        self.assertEqual(machine, 0x8664)
                        self.assertEqual(found_subsystem, subsystem)
                        self.assertEqual(symbols, 0, "not stripped")
                        self.assertEqual([s for s in sections if s.startswith((".debug", "/"))], [])
                        path = os.path.join(tmp, program)
                        with open(path, "wb") as f:
                            f.write(data)
                        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", path], capture_output=True,
                                              text=True, check=True).stdout
                        dlls = {line.split(":", 1)[1].strip().lower()
                                for line in dump.splitlines() if "DLL Name:" in line}
                        self.assertTrue(dlls, dump)
                        self.assertEqual(dlls & set(RUNTIME_DLLS), set())

    def test_installer_is_a_64_bit_program(self):
        # The 32-bit stubs exit at once under a Wine that runs 64-bit
        # programs only, having installed nothing.
        with open(SETUP, "rb") as f:
            self.assertEqual(pe_header(f.read())[0], 0x8664)


class InstallerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = Prefix()

    @classmethod
    def tearDownClass(cls):
        cls.prefix.close()

    def test_installs_everything_and_the_uninstaller_takes_it_all_away(self):
        p = self.prefix
        # The program has run before: its settings are the user's own data.
        p.set_value(SETTINGS_KEY, "BLEND", "REG_DWORD", "1")
        p.delete_value(ENVIRONMENT, "Path")
        registry_before, files_before = p.registry(), p.files()
        self.assertFalse((CLASSES + r"\.pbo").lower() in registry_before, "a .pbo type before the install")

        folder = p.install(self)
        installed = unix_path(folder)
        self.assertEqual(set(os.listdir(installed)), INSTALLED)
        with zipfile.ZipFile(os.path.join(PACKAGE_DIR, NAME + ".zip")) as z:
            for name in PROGRAMS + ("README.md",):
                with open(os.path.join(installed, name), "rb") as f:
                    self.assertEqual(f.read(), z.read(NAME + "/" + name), name)

        self.assertEqual(read_link(p.start_menu_link), (folder + r"\tarnwell.exe", folder, ""))

        registry = p.registry()
        classes = {k[len(CLASSES) + 1:]: v for k, v in registry.items() if k.startswith(CLASSES.lower() + "\\")}
        command = ("REG_SZ", '"%s\\tarnwell.exe" "%%1"' % folder)
        self.assertEqual(classes[".pbo"][""], ("REG_SZ", "Tarnwell.pbo"))
        self.assertIn("tarnwell.pbo", classes[r".pbo\openwithprogids"])
        self.assertEqual(classes[r"tarnwell.pbo\shell\open"][""], ("REG_SZ", "Open with Tarnwell"))
        self.assertEqual(classes[r"tarnwell.pbo\shell\open\command"][""], command)
        self.assertEqual(classes[r"applications\tarnwell.exe\shell\open\command"][""], command)
        self.assertEqual(path_value(registry), ("REG_EXPAND_SZ", folder))
        uninstall = registry[UNINSTALL_KEY.lower()]
        self.assertEqual(uninstall["displayversion"], ("REG_SZ", VERSION))
        self.assertEqual(uninstall["quietuninstallstring"], ("REG_SZ", '"%s\\uninst.exe" /S' % folder))

        r = wine(folder + r"\tarnwell-cli.exe", "--version")
        self.assertEqual(r.stdout.splitlines(), ["Tarnwell v%s beta" % VERSION])
        # A new console finds it by its name alone, from any folder.
        with tempfile.TemporaryDirectory(prefix="tarnwell-console-") as tmp:
            r = wine("cmd", "/c", "tarnwell-cli --version", cwd=tmp)
        self.assertEqual(r.stdout.splitlines(), ["Tarnwell v%s beta" % VERSION])

        p.uninstall(folder)
        registry_after = p.registry()
        self.assertEqual(registry_after[SETTINGS_KEY.lower()]["blend"], ("REG_DWORD", 1))
        self.assertEqual(registry_changes(registry_before, registry_after), [])
        # The user's folder for programs (%LOCALAPPDATA%\Programs) is made
        # when missing and, being every per-user program's, left in place.
        shared = os.path.relpath(unix_path(p.local + r"\Programs"), os.path.join(PREFIX, "drive_c"))
        self.assertEqual((p.files() ^ files_before) - {shared}, set())

    def test_keeps_the_users_own_file_type_and_path(self):
        """Another program's .pbo type, a PATH with a variable and a closing
        ";", and a folder of the user's choice with a space in its name."""
        p = self.prefix
        p.set_value(CLASSES + r"\.pbo", "", "REG_SZ", "OtherTool.pbo")
        self.addCleanup(wine, "reg", "delete", CLASSES + r"\.pbo", "/f", check=False)
        p.set_value(ENVIRONMENT, "Path", "REG_EXPAND_SZ", r"%USERPROFILE%\bin;C:\Tools;")
        self.addCleanup(p.delete_value, ENVIRONMENT, "Path")
        registry_before = p.registry()

        folder = p.install(self, r"C:\Games\Tarnwell Tools")
        self.assertEqual(set(os.listdir(unix_path(folder))), INSTALLED)
        self.assertEqual(read_link(p.start_menu_link), (folder + r"\tarnwell.exe", folder, ""))
        registry = p.registry()
        self.assertEqual(registry[(CLASSES + r"\.pbo").lower()][""], ("REG_SZ", "OtherTool.pbo"))
        self.assertIn("tarnwell.pbo", registry[(CLASSES + r"\.pbo\OpenWithProgids").lower()])
        self.assertEqual(path_value(registry), ("REG_EXPAND_SZ", r"%USERPROFILE%\bin;C:\Tools;" + folder + ";"))
        with tempfile.TemporaryDirectory(prefix="tarnwell-console-") as tmp:
            r = wine("cmd", "/c", "tarnwell-cli --version", cwd=tmp)
        self.assertEqual(r.stdout.splitlines(), ["Tarnwell v%s beta" % VERSION])

        p.uninstall(folder)
        self.assertEqual(registry_changes(registry_before, p.registry()), [])
        self.assertFalse(os.path.exists(unix_path(r"C:\Games\Tarnwell Tools")))

    def test_uninstall_removes_the_desktop_shortcut_to_the_installed_program(self):
        """The Settings tab's button puts Tarnwell.lnk on the desktop; the
        uninstaller removes it when it points into the install folder, and
        leaves one of that name that points elsewhere (another copy, or a
        folder whose name only begins as the install folder's)."""
        p = self.prefix
        desktop = wine("cmd", "/c", "echo %USERPROFILE%\\Desktop").stdout.strip()
        os.makedirs(unix_path(desktop), exist_ok=True)
        link = os.path.join(unix_path(desktop), "Tarnwell.lnk")
        self.addCleanup(lambda: os.path.exists(link) and os.remove(link))
        folder = p.install_folder
        cases = [
            # (the case, the link's target, whether the uninstaller removes it)
            ("the installed program", folder + r"\tarnwell.exe", True),
            ("the installed program, in other letter case", folder.upper() + r"\TARNWELL.EXE", True),
            ("another copy", r"C:\Tools\Tarnwell\tarnwell.exe", False),
            ("a folder beginning as the install folder", folder + r"2\tarnwell.exe", False),
        ]
        for case, target, removed in cases:
            with self.subTest(case=case):
                installed = p.install(self)
                write_link(link, target)
                self.assertEqual(read_link(link)[0], target)
                p.uninstall(installed)
                self.assertEqual(os.path.exists(link), not removed)

    def test_a_path_it_cannot_rewrite_whole_stays_as_it_was(self):
        """The installer reads at most 1,023 characters of a text; a PATH it
        could not read whole, or that would not fit with the new entry, is
        left alone (rewriting it would cut it), as is one that names the
        folder already, and any PATH when the folder's name would be two
        entries. The one that just fits gets the entry, and gets it taken
        out again."""
        p = self.prefix
        self.addCleanup(p.delete_value, ENVIRONMENT, "Path")
        folder = p.install_folder
        room = NSIS_MAX_STRLEN - 1 - len(";" + folder)

        def entries(length):
            # C:\Tools\000;C:\Tools\001;... cut to the length.
            text = ";".join(r"C:\Tools\%03d" % i for i in range(length // 12 + 1))[:length]
            return text[:-1] + "x" if text.endswith(";") else text

        cases = [
            # (the case, the PATH before, the install folder, whether the folder is added)
            ("longer than the installer reads", entries(1500), None, False),
            ("one character too long with the entry", entries(room + 1), None, False),
            ("just fits with the entry", entries(room), None, True),
            ("names the folder already", r"C:\Tools;" + folder.upper() + "\\", None, False),
            ("a semicolon in the folder's name", r"C:\Tools", r"C:\Games\Tarnwell;2", False),
        ]
        for case, before, chosen, added in cases:
            with self.subTest(case=case):
                p.set_value(ENVIRONMENT, "Path", "REG_SZ", before)
                installed = p.install(self, chosen)
                self.assertTrue(os.path.exists(unix_path(installed + r"\tarnwell-cli.exe")))
                expected = ("REG_EXPAND_SZ", before + ";" + installed) if added else ("REG_SZ", before)
                self.assertEqual(path_value(p.registry()), expected)
                p.uninstall(installed)
                self.assertEqual(path_value(p.registry()), ("REG_EXPAND_SZ", before) if added else ("REG_SZ", before))


if __name__ == "__main__":
    unittest.main(verbosity=2)
