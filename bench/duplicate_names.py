#!/usr/bin/env python3
"""Times `tarnwell-cli unpack` of an archive that holds many copies of one
name beside one that holds as many different names, each run once.

    python3 bench/duplicate_names.py --cli build/bin/tarnwell-cli [--count 50000]

Each entry holds a few bytes, so that the archive is about 1.5 MB for
50,000 entries and the time goes to handling files, not to copying bytes."""

import argparse
import os
import shutil
import struct
import subprocess
import tempfile
import time


def archive(names, data):
    """The archive bytes: one stored entry of data for each name."""
    header = bytearray()
    for name in names:
        header += name.encode() + b"\0" + struct.pack("<5I", 0, 0, 0, 0, len(data))
    header += b"\0" * 21
    return bytes(header) + data * len(names)


def time_unpack(cli, path, timeout):
    out = path[:-4]
    if os.path.isdir(out):
        shutil.rmtree(out)
    subprocess.run(["sync"])
    start = time.monotonic()
    subprocess.run([cli, "unpack", path], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=timeout)
    took = time.monotonic() - start
    shutil.rmtree(out)
    return took


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--count", type=int, default=50000)
    parser.add_argument("--timeout", type=int, default=900)
    args = parser.parse_args()
    data = b"x\n"
    with tempfile.TemporaryDirectory(prefix="tarnwell-duplicates-") as work:
        cases = [
            ("one name", ["dup.txt"] * args.count),
            ("different names", [f"f{i:05d}.txt" for i in range(args.count)]),
        ]
        for label, names in cases:
            path = os.path.join(work, label.replace(" ", "-") + ".pbo")
            with open(path, "wb") as f:
                f.write(archive(names, data))
            size = os.path.getsize(path)
            print(f"{args.count} entries, {label:16} {size / 1e6:.2f} MB: "
                  f"{time_unpack(args.cli, path, args.timeout):8.2f} s", flush=True)


if __name__ == "__main__":
    main()
