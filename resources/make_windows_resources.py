#!/usr/bin/env python3
"""Writes the Windows build's pictures from the same drawings as the others:
pictures/tarnwell.ico, the program icon (the emblem at 32 and 48 pixels,
256 colours, the background transparent), and pictures/hand.cur, the links'
hand cursor (32 x 32, two colours, hot spot at the tip of the index finger)
from ../controls/qt/hand.xpm. Run from this folder; Python alone is enough. The
outputs are kept in the repository next to this script."""

import struct

from make_pictures import emblem_pixel


def rgb(colour):
    return int(colour[1:3], 16), int(colour[3:5], 16), int(colour[5:7], 16)


def row_bytes(bits_per_row):
    """Bytes of one bitmap row, padded to four."""
    return (bits_per_row + 31) // 32 * 4


def dib(pixels, palette, bits):
    """A bottom-up device-independent bitmap as icons and cursors hold it:
    the header (twice the height: colour and mask), the palette, the colour
    rows and the 1-bit mask (1 = transparent). pixels holds palette indexes,
    None for transparent."""
    size = len(pixels)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, 0, 0, 0, len(palette), 0)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    colour = b""
    mask = b""
    for row in reversed(pixels):
        value = 0
        for index in row:
            value = (value << bits) | (index or 0)
        colour += (value << (row_bytes(size * bits) * 8 - size * bits)).to_bytes(row_bytes(size * bits), "big")
        value = 0
        for index in row:
            value = (value << 1) | (1 if index is None else 0)
        mask += (value << (row_bytes(size) * 8 - size)).to_bytes(row_bytes(size), "big")
    return header + table + colour + mask


def write_icon_file(path, kind, images):
    """An .ico (kind 1) or .cur (kind 2) file; images are (size, field1,
    field2, data): planes and bit count for an icon, the hot spot for a
    cursor."""
    head = struct.pack("<HHH", 0, kind, len(images))
    offset = len(head) + 16 * len(images)
    entries = b""
    for size, field1, field2, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, field1, field2, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(head + entries + b"".join(data for _, _, _, data in images))


def emblem_image(size):
    rows = [[emblem_pixel(x, y, size) for x in range(size)] for y in range(size)]
    colours = sorted({c for row in rows for c in row if c})
    assert len(colours) <= 256
    palette = [rgb(c) for c in colours] + [(0, 0, 0)] * (256 - len(colours))
    index = {c: i for i, c in enumerate(colours)}
    pixels = [[index[c] if c else None for c in row] for row in rows]
    return size, 1, 8, dib(pixels, palette, 8)


def hand_image():
    with open("../controls/qt/hand.xpm") as f:
        strings = [line.strip().rstrip(",").strip('"') for line in f if line.strip().startswith('"')]
    width, height, colours, _, hot_x, hot_y = (int(v) for v in strings[0].split())
    assert (width, height) == (32, 32)
    codes = {}
    for line in strings[1:1 + colours]:
        code, _, value = line[0], line[2], line[4:]
        codes[code] = None if value == "None" else (0 if value == "#000000" else 1)
    pixels = [[codes[ch] for ch in row] for row in strings[1 + colours:1 + colours + height]]
    return 32, hot_x, hot_y, dib(pixels, [(0, 0, 0), (255, 255, 255)], 1)


def main():
    write_icon_file("pictures/tarnwell.ico", 1, [emblem_image(32), emblem_image(48)])
    write_icon_file("pictures/hand.cur", 2, [hand_image()])


if __name__ == "__main__":
    main()
