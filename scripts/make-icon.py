#!/usr/bin/env python3
"""Draws Olvarin's program icon (a rounded tile with a terminal prompt) into resources/olvarin.ico."""
import struct
import sys
import zlib

SIZES = [16, 20, 24, 32, 40, 48, 64, 256]
TILE = (0x1F, 0x5F, 0xBF)
MARK = (0xFF, 0xFF, 0xFF)


def inside_round_rect(x, y, r):
    # Unit square with corner radius r.
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    qx, qy = ax + t * dx, ay + t * dy
    return ((px - qx) ** 2 + (py - qy) ** 2) ** 0.5


STROKES = [((0.26, 0.30), (0.48, 0.50)), ((0.48, 0.50), (0.26, 0.70)), ((0.54, 0.72), (0.76, 0.72))]


def sample(x, y):
    if not (0.03 <= x <= 0.97 and 0.03 <= y <= 0.97):
        return None
    if not inside_round_rect((x - 0.03) / 0.94, (y - 0.03) / 0.94, 0.2):
        return None
    for (a, b) in STROKES:
        if seg_dist(x, y, a[0], a[1], b[0], b[1]) <= 0.055:
            return MARK
    return TILE


def render(size):
    ss = 4 if size <= 64 else 2
    rows = []
    for j in range(size):
        row = bytearray()
        for i in range(size):
            r = g = b = a = 0
            for sj in range(ss):
                for si in range(ss):
                    c = sample((i + (si + 0.5) / ss) / size, (j + (sj + 0.5) / ss) / size)
                    if c:
                        r += c[0]; g += c[1]; b += c[2]; a += 255
            n = ss * ss
            cover = a // n
            if cover:
                row += bytes((r * 255 // a, g * 255 // a, b * 255 // a, cover))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size, rows):
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bmp(size, rows):
    # 32-bit BGRA DIB, bottom-up, with an all-zero AND mask: small sizes as BMP for old loaders.
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes(p for i in range(0, len(r), 4) for p in (r[i + 2], r[i + 1], r[i], r[i + 3]))
                      for r in reversed(rows))
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + bytes(mask_row * size)


def main(out):
    images = []
    for s in SIZES:
        rows = render(s)
        images.append((s, png(s, rows) if s >= 64 else bmp(s, rows)))
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for s, blob in images:
        entries += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    with open(out, "wb") as f:
        f.write(data + entries + b"".join(b for _, b in images))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/olvarin.ico")
