#!/usr/bin/python3
"""Draw Tarvo's application icon for the desktop: the wordmark's three rising
bars on a rounded tile, as PNGs in the hicolor sizes and as one SVG.

Shares the palette and the supersampled canvas of tools/make_icons.py. The
files under packaging/icons/ are committed; after changing the drawing run

    /usr/bin/python3 packaging/make_app_icon.py [outdir]   # default: packaging/icons/

Output is deterministic (no randomness, no timestamps in the files).
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "tools"))
import make_icons as mi  # noqa: E402

SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
TILE = "#1e293b"
# (x0, height, colour) of each bar on a 100-unit tile, bottoms at y=78.
BARS = ((18, 30, mi.TEAL), (42, 46, mi.BLUE), (66, 60, mi.ORANGE))
BAR_W, BASE, RADIUS = 16, 78, 4


def draw(c):
    c.rrect(4, 4, 96, 96, 20, fill=TILE)
    for x, h, col in BARS:
        c.rrect(x, BASE - h, x + BAR_W, BASE, RADIUS, fill=col)


def svg():
    bars = "\n".join(
        f'  <rect x="{x}" y="{BASE - h}" width="{BAR_W}" height="{h}" rx="{RADIUS}" fill="{col}"/>'
        for x, h, col in BARS)
    return (
        '<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">\n'
        f'  <rect x="4" y="4" width="92" height="92" rx="20" fill="{TILE}"/>\n'
        f"{bars}\n</svg>\n")


def main(argv):
    out = os.path.normpath(argv[1] if len(argv) > 1 else os.path.join(HERE, "icons"))
    for s in SIZES:
        c = mi.Canvas(s, s)
        draw(c)
        folder = os.path.join(out, f"{s}x{s}")
        os.makedirs(folder, exist_ok=True)
        c.result().save(os.path.join(folder, "tarvo.png"), optimize=False)
    os.makedirs(os.path.join(out, "scalable"), exist_ok=True)
    with open(os.path.join(out, "scalable", "tarvo.svg"), "w", encoding="utf-8") as f:
        f.write(svg())
    print("wrote %d icons to %s" % (len(SIZES) + 1, out))


if __name__ == "__main__":
    main(sys.argv)
