#!/usr/bin/env python3
"""Derives the small test fonts, each showing one behaviour, from the built-in Roboto subset.

Usage: make_fonts.py BASE_TTF OUT_DIR
"""
import os
import struct
import sys

from fontTools.ttLib import TTFont, TTCollection, newTable
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable

BASE, OUT = sys.argv[1], sys.argv[2]


def load():
    font = TTFont(BASE)
    font.recalcTimestamp = False
    return font


def subtable(fmt, platform, encoding, mapping):
    s = CmapSubtable.newSubtable(fmt)
    s.platformID, s.platEncID, s.language = platform, encoding, 0
    s.cmap = dict(mapping)
    return s


def with_cmap(name, subtables, swap_records=False):
    font = load()
    font["cmap"].tables = subtables
    path = os.path.join(OUT, name)
    font.save(path)
    if swap_records:
        swap_first_two_cmap_records(path)


def swap_first_two_cmap_records(path):
    """fontTools sorts encoding records; put the second first to test table order."""
    data = bytearray(open(path, "rb").read())
    num_tables = struct.unpack(">H", data[4:6])[0]
    for i in range(num_tables):
        rec = 12 + 16 * i
        if data[rec:rec + 4] == b"cmap":
            offset = struct.unpack(">I", data[rec + 8:rec + 12])[0]
            first = offset + 4
            a, b = data[first:first + 8], data[first + 8:first + 16]
            data[first:first + 8], data[first + 8:first + 16] = b, a
    open(path, "wb").write(bytes(data))


def with_metrics(name, hhea=None, os2=None, drop_os2=False):
    font = load()
    for k, v in (hhea or {}).items():
        setattr(font["hhea"], k, v)
    if drop_os2:
        del font["OS/2"]
    for k, v in (os2 or {}).items():
        setattr(font["OS/2"], k, v)
    font.save(os.path.join(OUT, name))


def main():
    os.makedirs(OUT, exist_ok=True)
    A, B, space, nbsp = "A", "B", "space", "uni00A0"

    # Two Unicode subtables that disagree about "A"; the one listed first must win.
    disagree = [subtable(4, 0, 3, {0x41: B, 0x42: B}), subtable(4, 3, 1, {0x41: A, 0x42: B})]
    with_cmap("cmap_unicode_first.ttf", disagree)
    with_cmap("cmap_windows_first.ttf",
              [subtable(4, 0, 3, {0x41: B, 0x42: B}), subtable(4, 3, 1, {0x41: A, 0x42: B})],
              swap_records=True)
    # Platform 3 encoding 10 counts only with a 32-bit format.
    with_cmap("cmap_win10_format4.ttf", [subtable(4, 3, 10, {0x41: A})])
    with_cmap("cmap_win10_format12.ttf", [subtable(12, 3, 10, {0x41: A, 0x1F600: B})])
    # A Macintosh subtable is never considered.
    with_cmap("cmap_mac_only.ttf", [subtable(0, 1, 0, {0x41: A})])
    # One subtable per looked-up format, each mapping A and B.
    with_cmap("cmap_format0.ttf", [subtable(0, 0, 3, {0x41: A, 0x42: B})])
    with_cmap("cmap_format6.ttf", [subtable(6, 0, 3, {0x41: A, 0x42: B})])
    with_cmap("cmap_format12.ttf", [subtable(12, 0, 4, {0x41: A, 0x42: B})])
    with_cmap("cmap_format13.ttf", [subtable(13, 0, 6, {0x41: A, 0x42: A, 0x43: A})])
    # A glyph reached from two code points: the first subtable's code point is met first.
    with_cmap("cmap_space_twice.ttf",
              [subtable(4, 0, 3, {0xA0: space}), subtable(4, 3, 1, {0x20: space, 0xA0: space})])
    with_cmap("cmap_none.ttf", [])
    # A caller font with a letter that the Roboto subset lacks.
    with_cmap("hebrew_alef.ttf", [subtable(4, 3, 1, {0x5D0: A, 0x41: A})])
    # Arabic-Indic and Persian digits one to three, each on a glyph of its own.
    with_cmap("arabic_digits.ttf", [subtable(4, 3, 1, {0x661: A, 0x662: B, 0x663: "C",
                                                       0x6F1: A, 0x6F2: B, 0x6F3: "C"})])

    # Metrics fallbacks.
    with_metrics("metrics_hhea_ascender_zero.ttf", hhea={"ascent": 0, "lineGap": 33},
                 os2={"sTypoLineGap": 77})
    with_metrics("metrics_all_zero_but_win.ttf", hhea={"ascent": 0, "descent": 0, "lineGap": 33},
                 os2={"sTypoAscender": 0, "sTypoDescender": 0, "sTypoLineGap": 77,
                      "usWinAscent": 1800, "usWinDescent": 444})
    with_metrics("metrics_typo_in_force.ttf",
                 os2={"version": 4, "fsSelection": 1 << 7, "sTypoAscender": 1500,
                      "sTypoDescender": -400, "sTypoLineGap": 99})
    with_metrics("metrics_typo_bit_v3.ttf",
                 os2={"version": 3, "fsSelection": 1 << 7, "sTypoAscender": 1500,
                      "sTypoDescender": -400, "sTypoLineGap": 99})
    with_metrics("metrics_no_os2.ttf", hhea={"ascent": 0, "lineGap": 33}, drop_os2=True)

    # Trailing glyphs share one advance, so hhea keeps fewer long metrics than glyphs.
    font = load()
    order = font.getGlyphOrder()
    for name in order[10:]:
        font["hmtx"].metrics[name] = (1234, 0)
    font.save(os.path.join(OUT, "hmtx_short.ttf"))

    # A collection: only the first face is used.
    first = TTFont(os.path.join(OUT, "metrics_typo_in_force.ttf"))
    second = load()
    collection = TTCollection()
    collection.fonts = [first, second]
    collection.save(os.path.join(OUT, "collection.ttc"))


if __name__ == "__main__":
    main()
