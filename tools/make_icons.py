#!/usr/bin/env python3
"""Draws the Harlox Browser icons and writes them into icons/.

The mark is a dark rounded square (#08080d) with a thin accent ring and a stylised "H" in the
accent green (#65cc54), with a small lighter dot at the top right. The tray icon is a monochrome
template image (white with alpha: the tray tints or shows it on dark panels as it is).

Only the Python standard library is used: shapes are signed-distance functions sampled 4 x 4 per
pixel for smooth edges, PNGs are written with zlib, and the ICO and ICNS containers are assembled
here (both hold PNG-compressed images). The output is deterministic, so running the script again
leaves the committed files unchanged.

    python3 tools/make_icons.py [output folder, default: icons/ next to this script's parent]
"""

import math
import struct
import sys
import zlib
from pathlib import Path

SURFACE = (0x08, 0x08, 0x0D)
ACCENT = (0x65, 0xCC, 0x54)
ACCENT_HOVER = (0x7D, 0xD9, 0x6E)
WHITE = (0xFF, 0xFF, 0xFF)

SUPERSAMPLE = 4


# --- shapes (unit square coordinates, y down) -------------------------------------------------

def rounded_rect(px, py, x0, y0, x1, y1, r):
    """Signed distance to a rounded rectangle (negative inside)."""
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def segment(px, py, ax, ay, bx, by, half_width):
    """Signed distance to a line segment with round caps of the given half width."""
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy)) - half_width


def circle(px, py, cx, cy, r):
    return math.hypot(px - cx, py - cy) - r


def letter_h(px, py, half_width, left=0.30, right=0.70, top=0.28, bottom=0.72):
    return min(
        segment(px, py, left, top, left, bottom, half_width),
        segment(px, py, right, top, right, bottom, half_width),
        segment(px, py, left, 0.5, right, 0.5, half_width),
    )


# --- layers: each returns a list of (colour, alpha, inside-test) painted bottom to top -------------

def app_layers(size):
    ring = size >= 32  # a ring thinner than a pixel only muddies the small sizes
    # Small sizes get a bolder stroke so the letter stays legible.
    stroke = 0.055 if size >= 64 else 0.075 if size >= 24 else 0.09
    layers = [
        (SURFACE, 1.0, lambda x, y: rounded_rect(x, y, 0.0, 0.0, 1.0, 1.0, 0.22)),
    ]
    if ring:
        layers.append((ACCENT, 0.45, lambda x, y: abs(rounded_rect(x, y, 0.05, 0.05, 0.95, 0.95, 0.18)) - 0.018))
    layers.append((ACCENT, 1.0, lambda x, y: letter_h(x, y, stroke)))
    if size >= 24:
        layers.append((ACCENT_HOVER, 1.0, lambda x, y: circle(x, y, 0.80, 0.20, 0.05)))
    return layers


def tray_layers(size):
    del size
    return [
        (WHITE, 1.0, lambda x, y: abs(rounded_rect(x, y, 0.08, 0.08, 0.92, 0.92, 0.2)) - 0.045),
        (WHITE, 1.0, lambda x, y: letter_h(x, y, 0.06, left=0.34, right=0.66, top=0.31, bottom=0.69)),
    ]


def render(size, layers):
    """RGBA rows (top first), straight alpha, each layer composited with 'over'."""
    pixels = bytearray(size * size * 4)
    step = 1.0 / (size * SUPERSAMPLE)
    for j in range(size):
        for i in range(size):
            r = g = b = a = 0.0  # premultiplied accumulation
            for colour, opacity, distance in layers:
                covered = 0
                for sj in range(SUPERSAMPLE):
                    y = (j * SUPERSAMPLE + sj + 0.5) * step
                    for si in range(SUPERSAMPLE):
                        x = (i * SUPERSAMPLE + si + 0.5) * step
                        if distance(x, y) <= 0.0:
                            covered += 1
                if covered == 0:
                    continue
                la = opacity * covered / (SUPERSAMPLE * SUPERSAMPLE)
                r = colour[0] * la + r * (1 - la)
                g = colour[1] * la + g * (1 - la)
                b = colour[2] * la + b * (1 - la)
                a = la + a * (1 - la)
            o = (j * size + i) * 4
            if a > 0:
                pixels[o:o + 4] = bytes((round(r / a), round(g / a), round(b / a), round(a * 255)))
    return bytes(pixels)


# --- containers --------------------------------------------------------------------------------

def png(size, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    stride = size * 4
    raw = b"".join(b"\x00" + rgba[y * stride:(y + 1) * stride] for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA, not interlaced
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(images):
    """An ICO file whose entries are PNG images: [(size, png bytes), ...]."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        body += data
    return out + body


# ICNS element types that hold PNG data, by pixel size.
ICNS_TYPES = {16: b"icp4", 32: b"icp5", 64: b"icp6", 128: b"ic07", 256: b"ic08", 512: b"ic09"}


def icns(images):
    body = b"".join(ICNS_TYPES[size] + struct.pack(">I", 8 + len(data)) + data for size, data in images)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "icons"
    out.mkdir(parents=True, exist_ok=True)

    app = {size: png(size, render(size, app_layers(size))) for size in (16, 32, 48, 64, 128, 256, 512)}

    files = {
        "icon-16.png": app[16],
        "32x32.png": app[32],
        "128x128.png": app[128],
        "128x128@2x.png": app[256],
        "icon.png": app[512],
        "icon.ico": ico([(s, app[s]) for s in (16, 32, 48, 256)]),
        # The executable's own icon group: one PNG-compressed 16 x 16 image.
        "icon-16.ico": ico([(16, app[16])]),
        "icon.icns": icns([(s, app[s]) for s in (16, 32, 64, 128, 256, 512)]),
        "tray-icon.png": png(22, render(22, tray_layers(22))),
    }
    for name, data in files.items():
        (out / name).write_bytes(data)
        print(f"{out / name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
