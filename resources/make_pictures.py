#!/usr/bin/env python3
"""Draws Tarnwell's pictures: the emblem (a tarn, a small mountain lake, in a
ring of stones), the program icon at 32 and 48 pixels, the 468 x 60
banner, and the icon at the hicolor theme's sizes for the installed program
(pictures/hicolor/NxN.png). Run from this folder; it needs ImageMagick's
convert for the PNG and JPEG files. The outputs are kept in the repository
next to this script."""

import math
import subprocess

KEY = "#FF00FF"  # the emblem's background: the bottom-left pixel, never drawn
HICOLOR_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def emblem_pixel(x, y, size):
    """Colour of one pixel of the emblem, or None for the background."""
    c = (size - 1) / 2.0
    dx, dy = (x - c) / size, (y - c) / size
    r = math.hypot(dx, dy)
    if r > 0.48:
        return None
    if r > 0.36:
        # The stone ring: grey stones with dark joints every 30 degrees.
        angle = (math.degrees(math.atan2(dy, dx)) + 360) % 30
        if angle < 3 or r > 0.465:
            return "#3C3C3C"
        return "#9A968C" if dy < 0 else "#7A766C"
    # The water, deeper towards the bottom, with two light ripples.
    depth = (dy + 0.36) / 0.72
    if abs(dy + 0.08 - 0.04 * math.sin(dx * 20)) < 0.025 and abs(dx) < 0.2:
        return "#BFE4FF"
    if abs(dy - 0.12 - 0.04 * math.sin(dx * 20 + 1)) < 0.025 and abs(dx) < 0.24:
        return "#9FD0F5"
    shade = int(40 + 90 * (1 - depth))
    return "#%02X%02X%02X" % (10, shade, 120 + shade)


def write_xpm(path, size, background):
    rows = [[emblem_pixel(x, y, size) or background for x in range(size)] for y in range(size)]
    colours = sorted({c for row in rows for c in row})
    chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    # One character a pixel while the colours fit, else two (the large icons'
    # deeper water has more shades).
    width = 1 if len(colours) <= len(chars) else 2
    codes = chars if width == 1 else [a + b for a in chars for b in chars]
    assert len(colours) <= len(codes)
    code = {c: codes[i] for i, c in enumerate(colours)}
    name = path.rsplit("/", 1)[-1].split(".")[0]
    with open(path, "w") as f:
        f.write("/* XPM */\nstatic const char *%s[] = {\n" % name)
        f.write('"%d %d %d %d",\n' % (size, size, len(colours), width))
        for c in colours:
            f.write('"%s c %s",\n' % (code[c], c))
        f.write(",\n".join('"%s"' % "".join(code[c] for c in row) for row in rows))
        f.write("\n};\n")


def main():
    write_xpm("pictures/emblem.xpm", 32, KEY)
    for size in (32, 48):
        write_xpm("pictures/icon%d.xpm" % size, size, "None")
        subprocess.run(["convert", "pictures/icon%d.xpm" % size, "pictures/icon%d.png" % size], check=True)
    subprocess.run(["convert", "pictures/icon48.xpm", "-filter", "point", "-resize", "48x48",
                    "/tmp/tarnwell-banner-emblem.png"], check=True)
    subprocess.run([
        "convert", "-size", "468x60", "gradient:#1E3F5A-#3F7F8F",
        "/tmp/tarnwell-banner-emblem.png", "-geometry", "+8+6", "-composite",
        "-font", "Nimbus-Sans-Bold", "-pointsize", "30", "-fill", "white",
        "-annotate", "+66+36", "Tarnwell",
        "-font", "Nimbus-Sans-Regular", "-pointsize", "13", "-fill", "#DDEEF5",
        "-annotate", "+68+52", "PBO archives for Operation Flashpoint: pack, unpack, patch",
        "-quality", "92", "pictures/banner.jpg"], check=True)
    # The Windows window shows the banner from a bitmap resource: the same
    # picture in 256 colours.
    subprocess.run(["convert", "pictures/banner.jpg", "-dither", "FloydSteinberg", "-colors", "256",
                    "-type", "Palette", "BMP3:pictures/banner.bmp"], check=True)
    for size in (32, 48):
        subprocess.run(["rm", "-f", "pictures/icon%d.xpm" % size], check=True)
    # The installed icon: the window's own pictures at 32 and 48 pixels, and
    # the same drawing at each other size.
    subprocess.run(["mkdir", "-p", "pictures/hicolor"], check=True)
    for size in HICOLOR_SIZES:
        target = "pictures/hicolor/%dx%d.png" % (size, size)
        if size in (32, 48):
            subprocess.run(["cp", "pictures/icon%d.png" % size, target], check=True)
            continue
        write_xpm("/tmp/tarnwell-icon.xpm", size, "None")
        subprocess.run(["convert", "/tmp/tarnwell-icon.xpm", "-strip", target], check=True)
        subprocess.run(["rm", "-f", "/tmp/tarnwell-icon.xpm"], check=True)


if __name__ == "__main__":
    main()
