"""Writes the layout tests' fonts: every glyph is one em square with an advance of one em, so
every position in a test can be worked out by hand.

  layout_test.ttf      family "Test": U+0020 to U+007E (no line feed, tab or no-break space)
  layout_fallback.ttf  family "Fallback": only U+00E9 and U+20AC
  layout_arabic.ttf    family "Arabic": space, the Arabic letters U+0621 to U+064A, the
                       Arabic-Indic digits with their separators (U+0660 to U+066C) and the
                       Persian digits (U+06F0 to U+06F9); glyph ids rise with the code points

units per em 1000, ascender 800, descender -200, no line gap: a 16 px font gives 16 px lines
with the baseline 12.8 px below the line's top.
"""
import sys
from pathlib import Path

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

UPEM = 1000


def square():
    pen = TTGlyphPen(None)
    pen.moveTo((0, -200))
    pen.lineTo((0, 800))
    pen.lineTo((1000, 800))
    pen.lineTo((1000, -200))
    pen.closePath()
    return pen.glyph()


def build(path, family, codepoints):
    names = [".notdef"] + ["g%04X" % cp for cp in codepoints]
    fb = FontBuilder(UPEM, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({cp: "g%04X" % cp for cp in codepoints})
    fb.setupGlyf({name: square() for name in names})
    fb.setupHorizontalMetrics({name: (UPEM, 0) for name in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200, lineGap=0)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, sTypoLineGap=0,
                usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    fb.save(str(path))


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    build(out / "layout_test.ttf", "Test", list(range(0x20, 0x7F)))
    build(out / "layout_fallback.ttf", "Fallback", [0xE9, 0x20AC])
    build(out / "layout_arabic.ttf", "Arabic",
          [0x20] + list(range(0x621, 0x64B)) + list(range(0x660, 0x66D)) + list(range(0x6F0, 0x6FA)))


if __name__ == "__main__":
    main()
