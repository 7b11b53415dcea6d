#!/usr/bin/env python3
"""Times the commands on small crafted archives whose shape makes work grow
faster than their size: deep names, a huge header, many names to extract, a
patch of a folder of many files. Prints the time (wall clock, and the CPU
time, which a busy machine disturbs less) and the peak memory of each run,
once for each --cli given, so that two builds can be set side by side.

    python3 bench/crafted_archives.py --cli build/bin/tarnwell-cli [--cli old/tarnwell-cli] [--scale 1]

--scale divides the sizes (2 halves every archive) for a quicker run."""

import argparse
import os
import shutil
import struct
import subprocess
import tempfile
import time


def record(name, size):
    return name + b"\0" + struct.pack("<5I", 0, 0, 0, 0, size)


def archive(names, data=b""):
    """One stored entry of data for each name."""
    header = bytearray()
    for name in names:
        header += record(name, len(data))
    header += b"\0" * 21
    return bytes(header) + data * len(names)


def deep_names(count):
    """count names like 000123\\a\\a\\...\\f, 254 bytes each: every entry its
    own chain of about 124 folders."""
    names = []
    for i in range(count):
        head = b"%06d" % i
        depth = (254 - len(head) - 2) // 2
        names.append(head + b"\\a" * depth + b"\\f")
    return names


def measure(args, cwd, timeout):
    """Runs in a fresh Python child, so that the peak is this run's alone."""
    code = ("import resource,subprocess,sys,time;s=time.monotonic();"
            "r=subprocess.run(sys.argv[1:],stdout=subprocess.DEVNULL,stderr=subprocess.DEVNULL);"
            "t=time.monotonic()-s;u=resource.getrusage(resource.RUSAGE_CHILDREN);"
            "print(t,u.ru_utime+u.ru_stime,u.ru_maxrss/1024,r.returncode)")
    out = subprocess.run(["python3", "-c", code, *args], cwd=cwd, capture_output=True, text=True,
                         timeout=timeout, check=True).stdout.split()
    return float(out[0]), float(out[1]), float(out[2]), int(out[3])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", action="append", required=True)
    parser.add_argument("--scale", type=float, default=1)
    parser.add_argument("--timeout", type=int, default=600)
    args = parser.parse_args()
    scale = args.scale
    with tempfile.TemporaryDirectory(prefix="tarnwell-crafted-") as work:
        def path(*parts):
            return os.path.join(work, *parts)

        deep = int(36000 / scale)
        with open(path("deep.pbo"), "wb") as f:
            f.write(archive(deep_names(deep)))
        small_deep = int(4000 / scale)
        with open(path("deepunpack.pbo"), "wb") as f:
            f.write(archive(deep_names(small_deep)))
        records = int(2000000 / scale)
        with open(path("huge.pbo"), "wb") as f:
            f.write(archive([b"%07d" % i for i in range(records)]))
        many = int(40000 / scale)
        extract_names = [b"f%06d.txt" % i for i in range(many)]
        with open(path("many.pbo"), "wb") as f:
            f.write(archive(extract_names, b"x\n"))
        files = int(3000 / scale)
        os.makedirs(path("patch"))
        for i in range(files):
            with open(path("patch", "f%05d.txt" % i), "wb") as f:
                f.write(b"new\n")
        with open(path("patched.pbo"), "wb") as f:
            f.write(archive([b"f%05d.txt" % i for i in range(files)], b"old\n"))

        for cli in args.cli:
            print(cli)
            cases = [
                (f"check, {deep} deep names ({os.path.getsize(path('deep.pbo')) / 1e6:.1f} MB)",
                 [cli, "check", "deep.pbo"], None),
                (f"unpack, {small_deep} deep names ({os.path.getsize(path('deepunpack.pbo')) / 1e6:.1f} MB)",
                 [cli, "unpack", "--replace", "deepunpack.pbo"], "deepunpack"),
                (f"list, {records} records ({os.path.getsize(path('huge.pbo')) / 1e6:.0f} MB header)",
                 [cli, "list", "huge.pbo"], None),
                (f"check, {records} records", [cli, "check", "huge.pbo"], None),
                (f"extract, {many} names", [cli, "extract", "many.pbo", *[n.decode() for n in extract_names],
                                             "--to", "out"], "out"),
                (f"unpack, the same {many} entries", [cli, "unpack", "--replace", "many.pbo"], "many"),
                (f"patch, {files} files at the root", [cli, "patch", "patched.pbo", "patch", "--no-backup"],
                 None),
            ]
            for label, command, leftover in cases:
                took, cpu, peak, status = measure(command, work, args.timeout)
                print(f"  {label:48} {took:7.2f} s ({cpu:6.2f} s CPU) {peak:8.1f} MB  exit {status}", flush=True)
                if leftover:
                    shutil.rmtree(path(leftover), ignore_errors=True)


if __name__ == "__main__":
    main()
