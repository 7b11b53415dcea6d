#!/usr/bin/env python3
"""Times tarnwell-cli on a synthetic add-on against cat of the same bytes into
one file, and prints medians, ratios and peak memory. Pack is measured in the
three flows users run: a new archive, replacing one while keeping the old one
as ".bak", and replacing one without a backup; patch beside cat of the archive.

With --wine the Windows build is timed the same way through Wine, beside
`copy /b` run by Wine's cmd, and Wine's start is timed on its own."""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def make_addon(root, files, total_mb, seed=7):
    """About `files` files in nested folders, `total_mb` MB in all, binary and text."""
    if os.path.isdir(root):
        shutil.rmtree(root)
    rng = random.Random(seed)
    block = rng.randbytes(1 << 20)
    text = ("class CfgVehicles { class Tank { scope = 2; displayName = \"T-72\"; }; };\n" * 20000).encode()
    sizes = [rng.paretovariate(1.2) for _ in range(files)]
    scale = total_mb * (1 << 20) / sum(sizes)
    for i, weight in enumerate(sizes):
        size = int(weight * scale)
        depth = rng.randint(0, 4)
        folder = os.path.join(root, *[f"dir{rng.randint(0, 6)}" for _ in range(depth)])
        os.makedirs(folder, exist_ok=True)
        is_text = i % 3 == 0
        name = os.path.join(folder, f"file{i:05d}" + (".sqf" if is_text else ".paa"))
        src = text if is_text else block
        with open(name, "wb") as f:
            left = size
            offset = rng.randrange(len(src) // 2)
            while left > 0:
                piece = src[offset:offset + left]
                f.write(piece)
                left -= len(piece)
                offset = 0


class Linux:
    """Commands as run here; the baseline is cat."""
    copy = "cat"
    remove = "rm"
    stdin = None

    def path(self, path):
        return path

    def cli(self, cli, *args):
        return [cli, *args]

    def copy_file(self, src, dst):
        return ["sh", "-c", f"cat '{src}' > '{dst}'"]

    def copy_and_flush(self, src, dst):
        """cat, then the written file's data flushed to the disk: the floor of
        a run that replaces a file, which flushes the new one first."""
        return ["sh", "-c", f"cat '{src}' > '{dst}' && sync --data '{dst}'"]

    def remove_file(self, path):
        return ["rm", path]


class Wine:
    """Commands run through Wine, with Windows names (drive Z: is the root
    folder); the baseline is cmd's copy /b."""
    copy = "copy /b"
    remove = "del"
    stdin = subprocess.DEVNULL

    def path(self, path):
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    def cli(self, cli, *args):
        return ["wine", cli, *args]

    def cmd(self, *args):
        return ["wine", "cmd", "/c", *args]

    def copy_file(self, src, dst):
        return self.cmd("copy", "/b", self.path(src), self.path(dst))

    def remove_file(self, path):
        return self.cmd("del", self.path(path))

    def copy_tree(self, root, files, dest, script):
        """A batch file that makes dest's folders and copies each file of root
        to its place below dest, one copy /b each: the files and folders an
        unpack makes, from the same bytes."""
        lines = ["@echo off"]
        for dirpath, dirnames, _ in os.walk(root):
            dirnames.sort(key=str.lower)
            lines.append(f'mkdir "{self.path(os.path.join(dest, os.path.relpath(dirpath, root)))}"')
        for f in files:
            target = os.path.join(dest, os.path.relpath(f, root))
            lines.append(f'copy /b "{self.path(f)}" "{self.path(target)}" >nul')
        with open(script, "w", newline="\r\n") as out:
            out.write("\n".join(lines) + "\n")
        return self.cmd(self.path(script))


def run(cmd, stdin=None):
    """Runs a command; returns (seconds, peak RSS in KiB). GNU time measures the
    peak: a child forked from this interpreter would report the interpreter's."""
    report = os.path.join(tempfile.gettempdir(), "tarnwell-bench-rss")
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-o", report, "-f", "%M", *cmd], stdin=stdin,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit(f"failed: {' '.join(cmd)}: {proc.stderr.decode()}")
    with open(report) as f:
        return elapsed, int(f.read().split()[-1])


def walk_files(root):
    out = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort(key=str.lower)
        out.extend(os.path.join(dirpath, f) for f in sorted(filenames, key=str.lower))
    return out


def bench_patch(mode, cli, work, source_archive, runs):
    """Patches a copy of the archive with a folder of 20 small files (backups on,
    as the window's default), beside cat of the archive's bytes; returns
    {label: (median s, peak KiB)}."""
    target = os.path.join(work, "patched.pbo")
    new_files = os.path.join(work, "patch-files")
    if os.path.isdir(new_files):
        shutil.rmtree(new_files)
    for i in range(20):
        sub = os.path.join(new_files, f"dir{i % 3}") if i % 2 else new_files
        os.makedirs(sub, exist_ok=True)
        with open(os.path.join(sub, f"patched{i:02d}.sqf"), "wb") as f:
            f.write(b"// patched\n" * (50 + i * 40))
    out = os.path.join(work, "cat.out")
    cases = [(f"{mode.copy} (patch archive)", mode.copy_file(target, out)),
             ("patch", mode.cli(cli, "patch", mode.path(target), mode.path(new_files)))]
    if hasattr(mode, "copy_and_flush"):
        cases.append(("cat + sync (patch archive)", mode.copy_and_flush(target, out)))
    measured = {label: ([], []) for label, _ in cases}
    for _ in range(runs):  # interleaved, so that both see the machine alike
        for label, cmd in cases:
            for p in (target + ".bak", out):
                if os.path.exists(p):
                    os.remove(p)
            shutil.copyfile(source_archive, target)
            subprocess.run(["sync"])
            t, rss = run(cmd, mode.stdin)
            measured[label][0].append(t)
            measured[label][1].append(rss)
    results = {label: (statistics.median(times), max(peaks)) for label, (times, peaks) in measured.items()}
    for p in (target, target + ".bak", out):
        if os.path.exists(p):
            os.remove(p)
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--work")
    parser.add_argument("--wine", action="store_true",
                        help="--cli is a Windows build: run it and the baseline through Wine")
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--mb", type=int, default=400)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    mode = Wine() if args.wine else Linux()
    if args.work is None:
        args.work = "/tmp/tarnwell-bench-windows" if args.wine else "/tmp/tarnwell-bench"

    os.makedirs(args.work, exist_ok=True)
    addon = os.path.join(args.work, "addon")
    archive = os.path.join(args.work, "addon.pbo")
    copy = os.path.join(args.work, "cat.out")
    stamp = os.path.join(args.work, f"made-{args.files}-{args.mb}")
    if not os.path.exists(stamp):
        # The stamp names the tree that is there now: another size's goes.
        for name in os.listdir(args.work):
            if name.startswith("made-"):
                os.remove(os.path.join(args.work, name))
        print(f"making the add-on: {args.files} files, {args.mb} MB in {addon}")
        make_addon(addon, args.files, args.mb)
        open(stamp, "w").close()
    files = walk_files(addon)
    total = sum(os.path.getsize(f) for f in files)
    print(f"add-on: {len(files)} files, {total / 1e6:.0f} MB")

    saved = os.path.join(args.work, f"old-{args.files}-{args.mb}.pbo")
    out_folder = archive[:-4] + "-unpacked"
    unpack_archive = out_folder + ".pbo"
    tree_copy = os.path.join(args.work, "addon-copy")

    def remove(*paths):
        for p in paths:
            if os.path.isdir(p):
                shutil.rmtree(p)
            elif os.path.exists(p):
                os.remove(p)

    def old_archive_present(with_backup):
        # The archive a user packs over: one made by an earlier pack, and for
        # the backup flow also the older backup that the run replaces.
        remove(copy)
        wanted = [archive] + ([archive + ".bak"] if with_backup else [])
        for p in wanted:
            if not os.path.exists(p):
                shutil.copyfile(saved, p)
        if not with_backup:
            remove(archive + ".bak")

    def cli(*cli_args):
        return mode.cli(args.cli, *cli_args)

    if not os.path.exists(saved):
        subprocess.run(cli("pack", mode.path(addon), mode.path(saved), "--no-backup"), check=True,
                       stdin=mode.stdin, stdout=subprocess.DEVNULL)
    shutil.copyfile(saved, unpack_archive)

    def nothing():
        pass

    copy_archive = (f"{mode.copy} (archive)", lambda: remove(out_folder, copy, tree_copy),
                    mode.copy_file(unpack_archive, copy))
    if args.wine:
        # What every line below pays for Wine before any work, for cmd and
        # for the program; and copy /b of the archive as pack's baseline.
        cases = [
            ("wine cmd /c exit", nothing, mode.cmd("exit")),
            ("wine cli --version", nothing, cli("--version")),
            copy_archive,
        ]
    else:
        # cat takes one list of names; keep it within the argument limit by xargs.
        list_file = os.path.join(args.work, "files.txt")
        with open(list_file, "w") as f:
            f.write("\0".join(files))
        cat_files = ["sh", "-c", f"xargs -0 cat < '{list_file}' > '{copy}'"]
        cat_sync = ["sh", "-c", f"xargs -0 cat < '{list_file}' > '{copy}' && sync --data '{copy}'"]
        cases = [("cat (pack's bytes)", lambda: remove(archive, archive + ".bak", copy), cat_files),
                 ("cat + sync (pack's bytes)", lambda: remove(archive, archive + ".bak", copy), cat_sync)]
    cases += [
        ("pack, new archive", lambda: remove(archive, archive + ".bak", copy),
         cli("pack", mode.path(addon), mode.path(archive))),
        ("pack, replace + .bak", lambda: old_archive_present(True), cli("pack", mode.path(addon), mode.path(archive))),
        ("pack, replace, no .bak", lambda: old_archive_present(False),
         cli("pack", mode.path(addon), mode.path(archive), "--no-backup")),
        # Removing a file of the archive's size: what replacing an archive
        # costs the file system whatever the program does (with online
        # discard, freeing the blocks waits for the disk).
        (f"{mode.remove} (old archive)", lambda: old_archive_present(False), mode.remove_file(archive)),
    ]
    if args.wine:
        # The unpack's fair baseline: the same files into the same folders.
        cases.append((f"{mode.copy} (tree's files)", lambda: remove(out_folder, copy, tree_copy),
                      mode.copy_tree(addon, files, tree_copy, os.path.join(args.work, "copy-tree.bat"))))
    else:
        cases.append(copy_archive)
    cases.append(("unpack", lambda: remove(out_folder, copy, tree_copy), cli("unpack", mode.path(unpack_archive))))
    # Rounds of every case in turn, so that the machine's slow spells touch
    # all of them alike.
    times = {label: [] for label, _, _ in cases}
    peaks = {label: 0 for label, _, _ in cases}
    for _ in range(args.runs):
        for label, prepare, cmd in cases:
            prepare()
            subprocess.run(["sync"])
            t, rss = run(cmd, mode.stdin)
            times[label].append(t)
            peaks[label] = max(peaks[label], rss)
    remove(archive, archive + ".bak", copy, out_folder, tree_copy)
    results = {label: (statistics.median(times[label]), peaks[label]) for label, _, _ in cases}

    results.update(bench_patch(mode, args.cli, args.work, unpack_archive, args.runs))

    print(f"{'':26}{'median s':>10}{'peak MB':>10}")
    for label, (t, rss) in results.items():
        print(f"{label:26}{t:10.3f}{rss / 1024:10.1f}")
    packs = ("pack, new archive", "pack, replace + .bak", "pack, replace, no .bak")
    if not args.wine:
        pack_cat = results["cat (pack's bytes)"][0]
        for label in packs:
            print(f"{label + ' / cat:':30}{results[label][0] / pack_cat:.2f}")
        print(f"{'unpack / cat:':30}{results['unpack'][0] / results['cat (archive)'][0]:.2f}")
        print(f"{'patch / cat:':30}{results['patch'][0] / results['cat (patch archive)'][0]:.2f}")
        # Each flow beside its floor: what it cannot avoid doing. A new
        # archive or folder is written (cat); one that replaces a file is
        # flushed before the old one goes (sync --data), and the old copy
        # that it frees is removed (rm): the older backup, or without a
        # backup the old archive. The timed patch has no older backup (it
        # frees nothing) and the timed unpack no old folder.
        rm = results['rm (old archive)'][0]
        floors = [("pack, new archive", "cat", pack_cat),
                  ("pack, replace + .bak", "cat + sync + rm", results["cat + sync (pack's bytes)"][0] + rm),
                  ("pack, replace, no .bak", "cat + sync + rm", results["cat + sync (pack's bytes)"][0] + rm),
                  ("unpack", "cat", results['cat (archive)'][0]),
                  ("patch", "cat + sync", results['cat + sync (patch archive)'][0])]
        print(f"{'against its floor:':30}")
        for label, floor_name, floor in floors:
            print(f"{'  ' + label + ' / (' + floor_name + '):':44}{results[label][0] / floor:.2f}")
        return

    ratios = [(f"{label} / copy /b:", label, "copy /b (archive)") for label in packs]
    ratios += [("unpack / copy /b (files):", "unpack", "copy /b (tree's files)"),
               ("unpack / copy /b (archive):", "unpack", "copy /b (archive)"),
               ("patch / copy /b:", "patch", "copy /b (patch archive)")]
    cmd_start = results["wine cmd /c exit"][0]
    cli_start = results["wine cli --version"][0]
    print(f"{'':34}{'ratio':>6}{'less Wine start':>17}")
    for title, label, baseline in ratios:
        t, base = results[label][0], results[baseline][0]
        net = f"{(t - cli_start) / (base - cmd_start):17.2f}" if base > cmd_start else f"{'-':>17}"
        print(f"{title:34}{t / base:6.2f}{net}")
    print("Every line runs through wine and includes its start: the program's start is\n"
          "\"wine cli --version\", cmd's is \"wine cmd /c exit\"; the right-hand ratios take\n"
          "them away. Peak MB is the Wine process's, Wine's own memory included (compare\n"
          "with the start lines).")


if __name__ == "__main__":
    main()
