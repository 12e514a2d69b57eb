#!/usr/bin/env python3
"""Builds the program's two symbol fonts.

"DADA.TTF" (face "ZID Sans Serif") and "ZEDUV.TTF" (face "ZID Serif") hold the
letters of a Latin-1/Windows-1252 text font and, at the byte positions the chart
drawings and tables use, the astrological glyphs: planets, signs, aspects, the
retrograde mark and the four angles (drawn as the letter pairs AC, MC, IC, DC).

Every byte b is reachable three ways, so that any of the usual decodings of a
single-byte text shows the same glyph: U+00bb (Latin-1), the Windows-1252 code
point of b, and U+F0bb (the private area used by symbol fonts).

Usage: make_symbol_fonts.py <output folder> [<fonts root>]
"""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

# Byte code -> Unicode symbol taken from the symbol source font.
SYMBOLS = {
    # points: Sun .. Pluto, North Node, South Node
    0xB8: 0x2609, 0x9B: 0x263D, 0xBE: 0x263F, 0xB1: 0x2640, 0xA1: 0x2642,
    0xA5: 0x2643, 0x97: 0x2644, 0x86: 0x2645, 0x87: 0x2646, 0x88: 0x2647,
    0xA8: 0x260A, 0x82: 0x260B,
    # signs: Aries .. Pisces
    0xF7: 0x2648, 0x9A: 0x2649, 0xD0: 0x264A, 0x98: 0x264B, 0xAC: 0x264C,
    0xAA: 0x264D, 0xAB: 0x264E, 0x85: 0x264F, 0x7D: 0x2650, 0x83: 0x2651,
    0x8B: 0x2652, 0x8A: 0x2653,
    # aspects: 0, 30, 45, 60, 90, 120, 135, 150, 180 degrees
    0xB4: 0x260C, 0xDE: 0x26BA, 0xBC: 0x2220, 0xB5: 0x26B9, 0xB9: 0x25A1,
    0xBA: 0x25B3, 0xA4: 0x26BC, 0xAD: 0x26BB, 0xAF: 0x260D,
    # retrograde mark
    0xB6: 0x211E,
}

# The four angles have no common glyph: a letter pair stands for each.
ANGLES = {0x7C: "AC", 0x5B: "MC", 0x5D: "IC", 0xFE: "DC"}

FACES = [
    ("DADA.TTF", "ZID Sans Serif", "ZIDSansSerif", "dejavu/DejaVuSans.ttf"),
    ("ZEDUV.TTF", "ZID Serif", "ZIDSerif", "dejavu/DejaVuSerif.ttf"),
]
SYMBOL_SOURCE = "ancient-scripts/Symbola_hint.ttf"

SYMBOL_BOX = 1450      # largest side of a symbol, in font units (em 2048)
SYMBOL_MIDDLE = 700    # vertical centre of a symbol (about half the cap height)
SYMBOL_BEARING = 110   # blank on each side of a symbol
PAIR_SCALE = 0.78      # letters of an angle pair


def cp1252_char(b):
    try:
        return bytes([b]).decode("cp1252")
    except UnicodeDecodeError:
        return None


def draw_into(pen, glyph_set, name, transform):
    """Draws a glyph, components resolved, through an affine transform."""
    recording = DecomposingRecordingPen(glyph_set)
    glyph_set[name].draw(recording)
    recording.replay(TransformPen(pen, transform))


def draw_glyph(glyph_set, name, transform):
    pen = TTGlyphPen(None)
    draw_into(pen, glyph_set, name, transform)
    return pen.glyph()


def bounds(glyph_set, name):
    pen = BoundsPen(glyph_set)
    glyph_set[name].draw(pen)
    return pen.bounds


def symbol_glyph(src, src_cmap, code_point):
    name = src_cmap[code_point]
    gs = src.getGlyphSet()
    x0, y0, x1, y1 = bounds(gs, name)
    scale = SYMBOL_BOX / max(x1 - x0, y1 - y0)
    dx = SYMBOL_BEARING - x0 * scale
    dy = SYMBOL_MIDDLE - (y0 + y1) / 2 * scale
    glyph = draw_glyph(gs, name, (scale, 0, 0, scale, dx, dy))
    advance = int(round((x1 - x0) * scale + 2 * SYMBOL_BEARING))
    return glyph, advance


def pair_glyph(base, base_cmap, text):
    gs = base.getGlyphSet()
    pen = TTGlyphPen(None)
    x = 40.0
    for ch in text:
        name = base_cmap[ord(ch)]
        draw_into(pen, gs, name, (PAIR_SCALE, 0, 0, PAIR_SCALE, x, 0))
        x += gs[name].width * PAIR_SCALE
    return pen.glyph(), int(round(x + 40))


def build_face(out_path, family, ps_name, base_path, src):
    base = TTFont(base_path)
    base_cmap = base.getBestCmap()
    base_gs = base.getGlyphSet()
    src_cmap = src.getBestCmap()

    order = [".notdef"]
    glyphs = {".notdef": TTGlyphPen(None).glyph()}
    metrics = {".notdef": (1024, 0)}
    cmap = {}

    for b in range(0x20, 0x100):
        name = "byte%02X" % b
        if b in SYMBOLS:
            glyph, advance = symbol_glyph(src, src_cmap, SYMBOLS[b])
        elif b in ANGLES:
            glyph, advance = pair_glyph(base, base_cmap, ANGLES[b])
        else:
            ch = cp1252_char(b)
            if ch is None or ord(ch) not in base_cmap:
                continue
            source = base_cmap[ord(ch)]
            glyph = draw_glyph(base_gs, source, (1, 0, 0, 1, 0, 0))
            advance = base_gs[source].width
        order.append(name)
        glyphs[name] = glyph
        metrics[name] = (advance, 0)
        targets = {b, 0xF000 + b}
        ch = cp1252_char(b)
        if ch is not None:
            targets.add(ord(ch))
        for cp in targets:
            cmap[cp] = name

    for name, glyph in glyphs.items():
        glyph.recalcBounds(glyphs)
        metrics[name] = (metrics[name][0], getattr(glyph, "xMin", 0))

    hhea = base["hhea"]
    os2 = base["OS/2"]
    fb = FontBuilder(base["head"].unitsPerEm, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=hhea.ascent, descent=hhea.descent)
    fb.setupNameTable({
        "familyName": family,
        "styleName": "Regular",
        "uniqueFontIdentifier": ps_name + "-Regular",
        "fullName": family,
        "psName": ps_name + "-Regular",
        "version": "Version 1.0",
    })
    fb.setupOS2(sTypoAscender=os2.sTypoAscender, sTypoDescender=os2.sTypoDescender,
                sTypoLineGap=os2.sTypoLineGap, usWinAscent=os2.usWinAscent,
                usWinDescent=os2.usWinDescent, sxHeight=getattr(os2, "sxHeight", 1120),
                sCapHeight=getattr(os2, "sCapHeight", 1493), fsType=0,
                ulCodePageRange1=1, achVendID="ZID ")
    fb.setupPost()
    fb.save(out_path)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out_dir = sys.argv[1]
    root = sys.argv[2] if len(sys.argv) > 2 else "/usr/share/fonts/truetype"
    os.makedirs(out_dir, exist_ok=True)
    src = TTFont(os.path.join(root, SYMBOL_SOURCE))
    for file_name, family, ps_name, base in FACES:
        path = os.path.join(out_dir, file_name)
        build_face(path + ".tmp", family, ps_name, os.path.join(root, base), src)
        os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main()
