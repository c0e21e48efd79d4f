#!/usr/bin/env python3
"""Draws the splash picture of the setup window, a 400 x 200, 24-bit BMP,
and the kit's icon: the splash's cube alone at 16, 32 and 48 pixels.

The artwork (a shaded cube and the word TEVRA in geometric letters, with a
bar beneath) sits in rows 12-78 and columns 115-268; the rest is white,
where the window's label and buttons go. The icon's images are 32-bit with
alpha, and an AND mask for the programs that draw without it.

Usage: make-splash.py [SPLASH.bmp [ICON.ico]]
       (default: ../splash.bmp and ../../resources/tevra.ico from this folder)
"""

import os
import struct
import sys

WIDTH, HEIGHT = 400, 200
ART_LEFT, ART_TOP, ART_RIGHT, ART_BOTTOM = 115, 12, 268, 78  # inclusive
SAMPLES = 4  # per axis, for smooth edges

WHITE = (255, 255, 255)
NAVY = (0, 0, 128)
BLUE = (16, 132, 208)
TEAL = (0, 128, 128)
TEAL_LIGHT = (96, 192, 192)
TEAL_DARK = (0, 82, 104)


ICON_SIZES = (16, 32, 48)
CLEAR = None  # a transparent pixel of the icon


class Picture:
    def __init__(self, width=WIDTH, height=HEIGHT, background=WHITE):
        self.width, self.height = width, height
        self.pixels = [[background] * width for _ in range(height)]
        # Coverage of each pixel: the splash is opaque, the icon starts clear.
        opaque = 0.0 if background is CLEAR else 1.0
        self.alpha = [[opaque] * width for _ in range(height)]

    def polygon(self, points, colour):
        """Fills a polygon (even-odd), blending edge pixels by coverage.
        `colour` is an (r, g, b) or a function of (x, y) giving one."""
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        x0, x1 = int(min(xs)), int(max(xs)) + 1
        y0, y1 = int(min(ys)), int(max(ys)) + 1
        n = len(points)
        for y in range(max(y0, 0), min(y1, self.height)):
            for x in range(max(x0, 0), min(x1, self.width)):
                hits = 0
                for sy in range(SAMPLES):
                    py = y + (sy + 0.5) / SAMPLES
                    for sx in range(SAMPLES):
                        px = x + (sx + 0.5) / SAMPLES
                        inside = False
                        for i in range(n):
                            ax, ay = points[i]
                            bx, by = points[(i + 1) % n]
                            if (ay > py) != (by > py):
                                if px < ax + (py - ay) * (bx - ax) / (by - ay):
                                    inside = not inside
                        hits += inside
                if hits:
                    c = colour(x, y) if callable(colour) else colour
                    a = hits / (SAMPLES * SAMPLES)
                    self.paint(x, y, c, a)

    def paint(self, x, y, c, a):
        """Lays colour `c` at coverage `a` over the pixel."""
        old, under = self.pixels[y][x], self.alpha[y][x]
        if under == 1.0:
            self.pixels[y][x] = tuple(round(o + (n_ - o) * a) for o, n_ in zip(old, c))
            return
        out = a + under * (1 - a)
        old = old or (0, 0, 0)
        self.pixels[y][x] = tuple(round((n_ * a + o * under * (1 - a)) / out) for o, n_ in zip(old, c))
        self.alpha[y][x] = out

    def rect(self, left, top, right, bottom, colour):
        self.polygon([(left, top), (right, top), (right, bottom), (left, bottom)], colour)

    def line(self, ax, ay, bx, by, width, colour):
        dx, dy = bx - ax, by - ay
        length = (dx * dx + dy * dy) ** 0.5
        nx, ny = -dy / length * width / 2, dx / length * width / 2
        self.polygon([(ax + nx, ay + ny), (bx + nx, by + ny), (bx - nx, by - ny), (ax - nx, ay - ny)], colour)

    def icon_image(self):
        """The picture as an icon image: a 32-bit DIB of twice the height
        (colour rows, then the AND mask), bottom-up."""
        w, h = self.width, self.height
        colour = bytearray()
        mask = bytearray()
        mask_stride = (w + 31) // 32 * 4
        for y in range(h - 1, -1, -1):
            row_mask = bytearray(mask_stride)
            for x in range(w):
                a = round(self.alpha[y][x] * 255)
                r, g, b = self.pixels[y][x] if a else (0, 0, 0)
                colour += bytes((b, g, r, a))
                if a == 0:
                    row_mask[x // 8] |= 0x80 >> (x % 8)
            mask += row_mask
        info = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
        return info + bytes(colour) + bytes(mask)

    def bmp(self):
        row_bytes = self.width * 3
        pad = (4 - row_bytes % 4) % 4
        rows = []
        for y in range(self.height - 1, -1, -1):  # bottom-up
            row = bytearray()
            for r, g, b in self.pixels[y]:
                row += bytes((b, g, r))
            rows.append(bytes(row) + b"\0" * pad)
        data = b"".join(rows)
        info = struct.pack("<IiiHHIIiiII", 40, self.width, self.height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
        head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(data), 0, 0, 14 + len(info))
        return head + info + data


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def vertical(top_colour, bottom_colour, top, bottom):
    return lambda x, y: mix(top_colour, bottom_colour, (y - top) / (bottom - top))


def cube(p, left, top, size, depth, line=1.0):
    """A cube seen from the front right: front, top and side faces, then edges
    (`line` scales their widths)."""
    front = [(left, top + depth), (left + size, top + depth), (left + size, top + depth + size), (left, top + depth + size)]
    back_dx, back_dy = depth, -depth
    top_face = [front[0], front[1], (front[1][0] + back_dx, front[1][1] + back_dy), (front[0][0] + back_dx, front[0][1] + back_dy)]
    side = [front[1], (front[1][0] + back_dx, front[1][1] + back_dy), (front[2][0] + back_dx, front[2][1] + back_dy), front[2]]
    p.polygon(front, vertical(TEAL, TEAL_DARK, front[0][1], front[2][1]))
    p.polygon(top_face, vertical(TEAL_LIGHT, TEAL, top_face[3][1], top_face[0][1]))
    p.polygon(side, vertical(TEAL_DARK, NAVY, side[1][1], side[3][1]))
    # A smaller frame floating on the front face.
    inset = size * 0.22
    fl, ft = front[0][0] + inset, front[0][1] + inset
    fr, fb = front[2][0] - inset, front[2][1] - inset
    for a, b in (((fl, ft), (fr, ft)), ((fr, ft), (fr, fb)), ((fr, fb), (fl, fb)), ((fl, fb), (fl, ft))):
        p.line(a[0], a[1], b[0], b[1], 2.0 * line, WHITE)
    edges = [(front[i], front[(i + 1) % 4]) for i in range(4)]
    edges += [(top_face[1], top_face[2]), (top_face[2], top_face[3]), (top_face[3], top_face[0]), (side[2], side[1])]
    for a, b in edges:
        p.line(a[0], a[1], b[0], b[1], 1.4 * line, NAVY)


def letters(p, left, top, width, height, stroke, gap):
    """TEVRA in strokes of one width, shaded navy to blue."""
    shade = vertical(NAVY, BLUE, top, top + height)
    s, w, h = stroke, width, height
    mid = top + h / 2
    x = left
    # T
    p.rect(x, top, x + w, top + s, shade)
    p.rect(x + (w - s) / 2, top, x + (w + s) / 2, top + h, shade)
    x += w + gap
    # E
    p.rect(x, top, x + s, top + h, shade)
    p.rect(x, top, x + w, top + s, shade)
    p.rect(x, mid - s / 2, x + w * 0.8, mid + s / 2, shade)
    p.rect(x, top + h - s, x + w, top + h, shade)
    x += w + gap
    # V
    p.polygon([(x, top), (x + s * 1.1, top), (x + w / 2 + s * 0.55, top + h), (x + w / 2 - s * 0.55, top + h)], shade)
    p.polygon([(x + w - s * 1.1, top), (x + w, top), (x + w / 2 + s * 0.55, top + h), (x + w / 2 - s * 0.55, top + h)], shade)
    x += w + gap
    # R: a stem, a chamfered bowl and a leg.
    p.rect(x, top, x + s, top + h, shade)
    c = s * 1.2
    bowl_bottom = mid + s / 2
    outer = [(x, top), (x + w - c, top), (x + w, top + c), (x + w, bowl_bottom - c), (x + w - c, bowl_bottom), (x, bowl_bottom)]
    p.polygon(outer, shade)
    inner = [(x + s, top + s), (x + w - s - c / 2, top + s), (x + w - s, top + s + c / 2),
             (x + w - s, bowl_bottom - s - c / 2), (x + w - s - c / 2, bowl_bottom - s), (x + s, bowl_bottom - s)]
    p.polygon(inner, WHITE)
    p.polygon([(x + w * 0.45, bowl_bottom - 0.5), (x + w * 0.45 + s * 1.2, bowl_bottom - 0.5), (x + w, top + h), (x + w - s * 1.2, top + h)], shade)
    x += w + gap
    # A
    p.polygon([(x + w / 2 - s * 0.55, top), (x + w / 2 + s * 0.55, top), (x + s * 1.1, top + h), (x, top + h)], shade)
    p.polygon([(x + w / 2 - s * 0.55, top), (x + w / 2 + s * 0.55, top), (x + w, top + h), (x + w - s * 1.1, top + h)], shade)
    p.rect(x + w * 0.22, top + h * 0.62, x + w * 0.78, top + h * 0.62 + s * 0.8, shade)


def draw():
    p = Picture()
    cube(p, 119, 20, CUBE_SIZE, CUBE_DEPTH)
    letters(p, 180, 30, 14, 26, 4, 4)
    # A bar under the name, fading from teal to navy.
    p.rect(180, 62, 266, 65, lambda x, y: mix(TEAL, NAVY, (x - 180) / 86))
    p.rect(180, 68, 222, 69, lambda x, y: mix(TEAL_LIGHT, TEAL, (x - 180) / 42))
    return p


# The splash's cube: 34 pixels across and 16 deep, 50 x 50 in all.
CUBE_SIZE, CUBE_DEPTH = 34, 16


def draw_icon(size):
    """The cube alone on a clear square, with a small margin. Its lines keep
    a width that stays visible at 16 pixels."""
    p = Picture(size, size, CLEAR)
    margin = size / 16
    scale = (size - 2 * margin) / (CUBE_SIZE + CUBE_DEPTH)
    cube(p, margin, margin, CUBE_SIZE * scale, CUBE_DEPTH * scale, max(scale, 0.6))
    return p


def ico(pictures):
    """An .ico file of the pictures, one image each."""
    images = [p.icon_image() for p in pictures]
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = len(head) + 16 * len(images)
    entries = b""
    for p, image in zip(pictures, images):
        entries += struct.pack("<BBBBHHII", p.width, p.height, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return head + entries + b"".join(images)


def check(p):
    for y in range(HEIGHT):
        for x in range(WIDTH):
            inside = ART_LEFT <= x <= ART_RIGHT and ART_TOP <= y <= ART_BOTTOM
            if not inside and p.pixels[y][x] != WHITE:
                sys.exit(f"make-splash: pixel ({x}, {y}) lies outside the artwork area")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "splash.bmp")
    icon = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "..", "resources", "tevra.ico")
    p = draw()
    check(p)
    with open(out, "wb") as f:
        f.write(p.bmp())
    with open(icon, "wb") as f:
        f.write(ico([draw_icon(size) for size in ICON_SIZES]))


if __name__ == "__main__":
    main()
