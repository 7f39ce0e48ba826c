#!/usr/bin/env python3
"""Checks a screenshot of the viewer: the view (the 512 x 512 black square
below the menu bar) shows the picture of a reference TGA file, unscaled and
centred, with black all around it.

    e2e_screen.py SCREENSHOT REFERENCE.tga WINDOW_LEFT WINDOW_TOP

The reference is read by Pillow, a reader independent of the viewer's.
Exit status 0 when everything matches, 1 with the first differences otherwise.
"""
import sys

from PIL import Image

VIEW = 512
BLACK = (0, 0, 0)


def find_view(shot, left, top):
    """The view's top-left corner on screen: the first black pixel to the
    right of the window's left edge and below its top edge."""
    y = top + 300
    x = left
    while shot.getpixel((x, y)) != BLACK:
        x += 1
    cx = x
    x = left + 300
    y = top
    while shot.getpixel((x, y)) != BLACK:
        y += 1
    return cx, y


def main():
    shot = Image.open(sys.argv[1]).convert("RGB")
    picture = Image.open(sys.argv[2]).convert("RGB")
    left, top = int(sys.argv[3]), int(sys.argv[4])
    cx, cy = find_view(shot, left, top)
    w, h = picture.size
    ox, oy = int((VIEW - w) * 0.5), int((VIEW - h) * 0.5)
    problems = []
    for y in range(h):
        for x in range(w):
            want = picture.getpixel((x, y))
            got = shot.getpixel((cx + ox + x, cy + oy + y))
            if got != want:
                problems.append(f"picture ({x}, {y}): screen {got}, file {want}")
    ring = [(ox - 1 - i, oy + h // 2) for i in range(3)] + [(ox + w + i, oy + h // 2) for i in range(3)]
    ring += [(ox + w // 2, oy - 1 - i) for i in range(3)] + [(ox + w // 2, oy + h + i) for i in range(3)]
    ring += [(0, 0), (VIEW - 1, 0), (0, VIEW - 1), (VIEW - 1, VIEW - 1)]
    for x, y in ring:
        got = shot.getpixel((cx + x, cy + y))
        if got != BLACK:
            problems.append(f"view ({x}, {y}): {got}, not black")
    if problems:
        print(f"view at screen ({cx}, {cy}): {len(problems)} differences", file=sys.stderr)
        for p in problems[:10]:
            print("  " + p, file=sys.stderr)
        return 1
    print(f"view at screen ({cx}, {cy}) shows {sys.argv[2]} at ({ox}, {oy}) on black")
    return 0


if __name__ == "__main__":
    sys.exit(main())
