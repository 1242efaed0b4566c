#!/usr/bin/env python3
"""Writes the PNG test images, each showing one behaviour, into OUT_DIR.

Pixels follow fixed formulas (mirrored in png_test.cpp) so the tests can check every sample.
Usage: make_images.py OUT_DIR
"""
import os
import struct
import sys
import zlib

OUT = sys.argv[1]

# Adam7 passes: x start, y start, x step, y step.
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]


def sample(x, y, c):
    return (x * 7 + y * 13 + c * 50) & 0xFF


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, depth, color_type, pixel, interlace=False, extra=b"", raw_idat=None):
    """pixel(x, y) -> bytes of one pixel (depth >= 8) or an int sample (depth < 8, gray/palette)."""
    ihdr = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, 1 if interlace else 0)
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    raw = bytearray()
    for xs, ys, dx, dy in passes if raw_idat is None else []:
        xs_list = list(range(xs, width, dx))
        if not xs_list:
            continue
        for y in range(ys, height, dy):
            raw.append(0)  # filter: none
            if depth >= 8:
                for x in xs_list:
                    raw += pixel(x, y)
            else:
                acc, n = 0, 0
                for x in xs_list:
                    acc = (acc << depth) | pixel(x, y)
                    n += depth
                    if n == 8:
                        raw.append(acc)
                        acc, n = 0, 0
                if n:
                    raw.append(acc << (8 - n))
    idat = raw_idat if raw_idat is not None else zlib.compress(bytes(raw), 9)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", idat) +
            chunk(b"IEND", b""))


def segment(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


def jpeg(sof, height, width, components):
    frame = struct.pack(">BHHB", 8, height, width, components)
    frame += b"".join(bytes([c + 1, 0x11, 0]) for c in range(components))
    return (b"\xff\xd8" + segment(0xE0, b"JFIF\0\1\1\0\0\1\0\1\0\0") +
            segment(0xDB, bytes(65)) + segment(sof, frame) +
            segment(0xDA, bytes([1, 1, 0, 0, 0x3F, 0])) + b"\x12\x34\xff\xd9")


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    rgb = lambda x, y: bytes(sample(x, y, c) for c in range(3))
    write("rgb8.png", png(5, 4, 8, 2, rgb))
    write("rgb8_11x9.png", png(11, 9, 8, 2, rgb))
    write("rgb8_11x9_interlaced.png", png(11, 9, 8, 2, rgb, interlace=True))
    # 16-bit RGBA: the high byte is the formula, the low byte noise that must be dropped.
    write("rgba16.png", png(3, 2, 16, 6, lambda x, y: b"".join(
        struct.pack(">H", sample(x, y, c) << 8 | (x * 31 + c) & 0xFF) for c in range(4))))
    write("gray1.png", png(9, 3, 1, 0, lambda x, y: (x + y) & 1))
    write("gray_alpha8.png", png(4, 3, 8, 4, lambda x, y: bytes([sample(x, y, 0), sample(x, y, 3)])))
    # Palette of four colours, index (x + y) % 4; entry k is (k*60, 255-k*60, k*20).
    plte = chunk(b"PLTE", bytes(v for k in range(4) for v in (k * 60, 255 - k * 60, k * 20)))
    index = lambda x, y: (x + y) % 4
    write("palette.png", png(6, 2, 2, 3, index, extra=plte))
    write("palette_trns.png", png(6, 2, 2, 3, index,
                                  extra=plte + chunk(b"tRNS", bytes([0, 85, 170]))))
    # Gray 8 with a transparent gray value of 13.
    write("gray8_trns.png", png(4, 2, 8, 0, lambda x, y: bytes([sample(x, y, 0)]),
                                extra=chunk(b"tRNS", struct.pack(">H", 13))))
    good = png(5, 4, 8, 2, rgb)
    damaged = bytearray(good)
    damaged[16:20] = b"\x00\x00\x00\x00"  # width 0, CRC now wrong too
    write("damaged_ihdr.png", bytes(damaged))
    write("truncated_idat.png", good[:len(good) - 20])
    # A decompression bomb: a small file claiming 20000 x 20000 RGBA (1.6 GB of pixels).
    write("bomb.png", png(20000, 20000, 8, 6, None, raw_idat=zlib.compress(b"\0" * 80001, 9)))
    # JPEG headers (the entropy-coded data is never read): seeds for the fuzz targets.
    for name, sof, comps in (("gray.jpg", 0xC0, 1), ("rgb_progressive.jpg", 0xC2, 3),
                             ("cmyk.jpg", 0xC0, 4)):
        write(name, jpeg(sof, 9, 17, comps))
    # Image data that is not zlib at all.
    write("bad_zlib.png", png(5, 4, 8, 2, None, raw_idat=b"not zlib data at all"))


if __name__ == "__main__":
    main()
