#!/usr/bin/env python3
"""Writes the pictures and palettes of quillor.dat as 8-bit indexed BMP files.

Every picture is made for the scene that draws it: the logo is a pure 255 mask, the scroll
strip a stencil, the sprites soft glows that add up, the texture a tile that wraps at 50 and
brightens with its index, and the palettes gradients that the decaying trails slide down.

    scripts/make_art.py [--out ASSETS_DIR] [--preview PNG_DIR]

--preview also writes each picture as a PNG under the palette it is shown with.
"""

import argparse
import math
import os
import struct
import zlib

# Glyphs of the pixel font, seven rows each; a glyph is as wide as its rows.
FONT_ROWS = {
    'A': ".###. #...# #...# ##### #...# #...# #...#",
    'B': "####. #...# #...# ####. #...# #...# ####.",
    'C': ".###. #...# #.... #.... #.... #...# .###.",
    'D': "####. #...# #...# #...# #...# #...# ####.",
    'E': "##### #.... #.... ####. #.... #.... #####",
    'F': "##### #.... #.... ####. #.... #.... #....",
    'G': ".###. #...# #.... #.### #...# #...# .####",
    'H': "#...# #...# #...# ##### #...# #...# #...#",
    'I': "### .#. .#. .#. .#. .#. ###",
    'J': "..### ...#. ...#. ...#. #..#. #..#. .##..",
    'K': "#...# #..#. #.#.. ##... #.#.. #..#. #...#",
    'L': "#.... #.... #.... #.... #.... #.... #####",
    'M': "#...# ##.## #.#.# #.#.# #...# #...# #...#",
    'N': "#...# #...# ##..# #.#.# #..## #...# #...#",
    'O': ".###. #...# #...# #...# #...# #...# .###.",
    'P': "####. #...# #...# ####. #.... #.... #....",
    'Q': ".###. #...# #...# #...# #.#.# #..#. .##.#",
    'R': "####. #...# #...# ####. #.#.. #..#. #...#",
    'S': ".#### #.... #.... .###. ....# ....# ####.",
    'T': "##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#..",
    'U': "#...# #...# #...# #...# #...# #...# .###.",
    'V': "#...# #...# #...# #...# #...# .#.#. ..#..",
    'W': "#...# #...# #...# #.#.# #.#.# #.#.# .#.#.",
    'X': "#...# #...# .#.#. ..#.. .#.#. #...# #...#",
    'Y': "#...# #...# .#.#. ..#.. ..#.. ..#.. ..#..",
    'Z': "##### ....# ...#. ..#.. .#... #.... #####",
    '0': ".###. #...# #..## #.#.# ##..# #...# .###.",
    '1': "..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###.",
    '2': ".###. #...# ....# ...#. ..#.. .#... #####",
    '3': "####. ....# ....# .###. ....# ....# ####.",
    '4': "...#. ..##. .#.#. #..#. ##### ...#. ...#.",
    '5': "##### #.... ####. ....# ....# #...# .###.",
    '6': "..##. .#... #.... ####. #...# #...# .###.",
    '7': "##### ....# ...#. ..#.. .#... .#... .#...",
    '8': ".###. #...# #...# .###. #...# #...# .###.",
    '9': ".###. #...# #...# .#### ....# ...#. .##..",
    '.': ". . . . . . #",
    ',': ".. .. .. .. .. .# #.",
    '!': "# # # # # . #",
    '?': ".###. #...# ....# ...#. ..#.. ..... ..#..",
    '-': "... ... ... ### ... ... ...",
    ':': ". . # . . # .",
    "'": "# # . . . . .",
    '*': "..... #.#.# .###. ##### .###. #.#.# .....",
    '/': "....# ...#. ...#. ..#.. .#... .#... #....",
    '&': ".##.. #..#. #.#.. .#... #.#.# #..#. .##.#",
    '(': "..# .#. #.. #.. #.. .#. ..#",
    ')': "#.. .#. ..# ..# ..# .#. #..",
    '+': "..... ..#.. ..#.. ##### ..#.. ..#.. .....",
    ' ': "... ... ... ... ... ... ...",
}


def glyph(char):
    """The glyph of char as a list of rows of 0/1."""
    return [[1 if c == '#' else 0 for c in row] for row in FONT_ROWS[char].split(' ')] \
        if char != ' ' else [[0, 0, 0] for _ in range(7)]


def text_mask(text, gap=1):
    """The text set in the pixel font, one font pixel per cell, as rows of 0/1."""
    rows = [[] for _ in range(7)]
    for index, char in enumerate(text):
        cells = glyph(char)
        for r in range(7):
            rows[r].extend(cells[r])
            if index != len(text) - 1:
                rows[r].extend([0] * gap)
    return rows


def skeleton(mask):
    """The strokes of a 0/1 font mask: segments between lit cells that touch, in cell units.

    Diagonal neighbours are joined only where no lit cell already links them around the corner,
    so a stair of cells becomes one slanted stroke."""
    height, width = len(mask), len(mask[0])

    def lit(x, y):
        return 0 <= x < width and 0 <= y < height and mask[y][x]

    segments = []
    for y in range(height):
        for x in range(width):
            if not lit(x, y):
                continue
            segments.append((x, y, x, y))
            for dx, dy in ((1, 0), (0, 1)):
                if lit(x + dx, y + dy):
                    segments.append((x, y, x + dx, y + dy))
            for dx in (1, -1):
                if lit(x + dx, y + 1) and not lit(x + dx, y) and not lit(x, y + 1):
                    segments.append((x, y, x + dx, y + 1))
    return segments


def stroke_mask(mask, cell_w, cell_h, radius):
    """Renders the strokes of a font mask as round-ended pens of the given radius (in cells) on
    cells of cell_w x cell_h pixels: pixel-font letters with rounded, evenly thick strokes.
    The result is trimmed to the ink, which may reach a little beyond the cells."""
    mask = [[0] * (len(mask[0]) + 2)] + [[0] + row + [0] for row in mask] + [[0] * (len(mask[0]) + 2)]
    height, width = len(mask), len(mask[0])
    out_w, out_h = int(width * cell_w), int(height * cell_h)
    out = [[0] * out_w for _ in range(out_h)]
    for x0, y0, x1, y1 in skeleton(mask):
        left = max(0, int((min(x0, x1) + 0.5 - radius) * cell_w))
        right = min(out_w, int((max(x0, x1) + 0.5 + radius) * cell_w) + 1)
        top = max(0, int((min(y0, y1) + 0.5 - radius) * cell_h))
        bottom = min(out_h, int((max(y0, y1) + 0.5 + radius) * cell_h) + 1)
        dx, dy = x1 - x0, y1 - y0
        length2 = dx * dx + dy * dy
        for py in range(top, bottom):
            v = (py + 0.5) / cell_h - 0.5
            row = out[py]
            for px in range(left, right):
                if row[px]:
                    continue
                u = (px + 0.5) / cell_w - 0.5
                t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((u - x0) * dx + (v - y0) * dy) / length2))
                ex, ey = u - (x0 + t * dx), v - (y0 + t * dy)
                if ex * ex + ey * ey <= radius * radius:
                    row[px] = 1
    return trim(out)


def trim(mask):
    """The mask without its empty border rows and columns."""
    rows = [y for y, row in enumerate(mask) if any(row)]
    columns = [x for x in range(len(mask[0])) if any(row[x] for row in mask)]
    return [row[columns[0]:columns[-1] + 1] for row in mask[rows[0]:rows[-1] + 1]]


class Picture:
    """An 8-bit picture: width x height indices 0..255, row-major."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = bytearray(width * height)

    def get(self, x, y):
        return self.pixels[y * self.width + x]

    def set(self, x, y, value):
        self.pixels[y * self.width + x] = value

    def paste_mask(self, mask, left, top, value):
        for r, row in enumerate(mask):
            for c, lit in enumerate(row):
                if lit and 0 <= left + c < self.width and 0 <= top + r < self.height:
                    self.set(left + c, top + r, value)


# Palettes are kept as 256 (r, g, b) triples in Allegro's 0..63 range.

def lerp_palette(stops):
    """A palette interpolated linearly between (index, (r, g, b)) stops, components 0..63."""
    palette = []
    for i in range(256):
        for (i0, c0), (i1, c1) in zip(stops, stops[1:]):
            if i0 <= i <= i1:
                f = (i - i0) / (i1 - i0) if i1 > i0 else 0.0
                palette.append(tuple(int(round(a + (b - a) * f)) for a, b in zip(c0, c1)))
                break
    return palette


def hsv(hue, saturation, value):
    """HSV (hue in degrees, the others 0..1) to components 0..63."""
    hue = (hue % 360.0) / 60.0
    sector = int(hue)
    f = hue - sector
    p = value * (1 - saturation)
    q = value * (1 - saturation * f)
    t = value * (1 - saturation * (1 - f))
    r, g, b = [(value, t, p), (q, value, p), (p, value, t),
               (p, q, value), (t, p, value), (value, p, q)][sector % 6]
    return tuple(int(round(63 * c)) for c in (r, g, b))


def palette_ice():
    """Entry 3: the first fan and its lines; 0..127 climbs from black through blue to white."""
    low = lerp_palette([(0, (0, 0, 0)), (40, (2, 6, 30)), (80, (6, 30, 56)),
                        (110, (30, 56, 63)), (127, (60, 63, 63)), (255, (60, 63, 63))])
    return low[:128] + low[:128]


def palette_ember():
    """Entry 14: the lines glow like embers; above 127 it runs on to white for the first sprites."""
    return lerp_palette([(0, (0, 0, 0)), (32, (16, 0, 20)), (64, (40, 4, 24)),
                         (96, (60, 24, 8)), (127, (63, 50, 12)), (190, (63, 60, 36)),
                         (255, (63, 63, 63))])


def palette_glow():
    """Entry 11: the additive sprites, black through blue, violet, red and gold to white."""
    return lerp_palette([(0, (0, 0, 0)), (36, (0, 4, 24)), (76, (16, 4, 44)),
                         (116, (44, 4, 36)), (156, (63, 20, 8)), (200, (63, 48, 4)),
                         (236, (63, 63, 36)), (255, (63, 63, 63))])


def palette_rainbow():
    """Entry 13: hue runs with the index (the finale's stencil paints index = screen column),
    brightness rises from black over the first indices and the top blends into white, so
    additive sums burn white and trails cool down through the rainbow."""
    palette = []
    for i in range(256):
        value = min(1.0, i / 28.0)
        hue = i / 232.0 * 300.0
        saturation = 1.0 if i < 220 else max(0.0, 1.0 - (i - 220) / 35.0)
        palette.append(hsv(hue, saturation * 0.9 + 0.1 * (i < 220), value))
    palette[0] = (0, 0, 0)
    return palette


# Pictures.

def make_logo():
    """Entry 0: "QUILLOR" over a small subtitle; only value 255 is drawn, so the mask is 255."""
    title = stroke_mask(text_mask("QUILLOR"), 7.5, 7.5, 0.62)
    subtitle = stroke_mask(text_mask("A DEMO IN 256 COLOURS"), 2, 2, 0.55)
    width = 320
    height = len(title) + 6 + len(subtitle)
    logo = Picture(width, height)
    title_left = (width - len(title[0])) // 2
    # Every fourth row of the title is left out: the letters read as bars of light.
    striped = [row if r % 4 != 3 else [0] * len(row) for r, row in enumerate(title)]
    logo.paste_mask(striped, title_left, 0, 255)
    logo.paste_mask(subtitle, (width - len(subtitle[0])) // 2, len(title) + 6, 255)
    return logo


SCROLL_TEXT = ("HELLO FROM QUILLOR!  PIXELS AND NOTES MADE FROM SCRATCH...  "
               "GREETINGS TO ALL CODERS, PIXELERS AND TRACKERS!")

SCROLL_WIDTH = 3600
SCROLL_HEIGHT = 80
SCROLL_LEAD = 256
SCROLL_LAST_SHOWN = 3355


def make_scroller():
    """Entry 2: the finale's stencil, lit pixels 1: the text, led in by blank columns, between
    two dashed rails along the top and bottom edges. The finale paints the rails in the rainbow
    of the screen columns, and their dashes show the strip moving before the text arrives."""
    mask = stroke_mask(text_mask(SCROLL_TEXT), 5, 10, 0.6)
    if SCROLL_LEAD + len(mask[0]) > SCROLL_WIDTH:
        raise SystemExit("scroll text is %d columns, too long for the strip" % len(mask[0]))
    strip = Picture(SCROLL_WIDTH, SCROLL_HEIGHT)
    top = (SCROLL_HEIGHT - len(mask)) // 2
    strip.paste_mask(mask, SCROLL_LEAD, top, 1)
    for x in range(SCROLL_WIDTH):
        if (x // 8) % 4 != 3:
            for y in (0, 1, SCROLL_HEIGHT - 2, SCROLL_HEIGHT - 1):
                strip.set(x, y, 1)
    return strip


def make_texture():
    """Entry 4: 50 x 50, wraps seamlessly: four bevelled tiles of a checker, light and deep,
    set in dark grout, with a faint sheen. The indices stay in two narrow bands so each tile
    keeps one hue of the rainbow palette (blue and near-white, against which the green outlines
    drawn over the plane stand out), and they are high, so the fade-in climbs the whole rainbow."""
    size = 50
    texture = Picture(size, size)
    for y in range(size):
        for x in range(size):
            ex, ey = x % 25, y % 25
            if ex == 0 or ey == 0:
                texture.set(x, y, 14)
                continue
            light = ((x // 25) + (y // 25)) % 2 == 0
            value = 240 if light else 172
            if ex <= 2 or ey <= 2:
                value += 14
            elif ex >= 22 or ey >= 22:
                value -= 14
            sheen = math.sin(2 * math.pi * (x + y) / 50) * math.cos(2 * math.pi * (x - y) / 25)
            texture.set(x, y, max(1, min(250, int(value + 6 * sheen))))
    return texture


def glow_picture(size, shape):
    """A size x size picture from shape(dx, dy) -> 0..255 about its centre."""
    picture = Picture(size, size)
    centre = (size - 1) / 2.0
    for y in range(size):
        for x in range(size):
            value = shape(x - centre, y - centre)
            picture.set(x, y, max(0, min(255, int(value))))
    return picture


def ring(radius, width, peak, fill_peak=0, fill_radius=1.0):
    def shape(dx, dy):
        d = math.hypot(dx, dy)
        value = peak * math.exp(-((d - radius) / width) ** 2)
        if fill_peak and d < fill_radius:
            value += fill_peak * (1 - (d / fill_radius) ** 2) ** 2
        return value if value >= 1 else 0
    return shape


def star(radius, points, peak, core):
    def shape(dx, dy):
        d = math.hypot(dx, dy)
        if d >= radius:
            return 0
        angle = math.atan2(dy, dx)
        spike = abs(math.cos(angle * points / 2)) ** 12
        fall = 1 - d / radius
        value = core * max(0.0, 1 - d / (radius * 0.35)) ** 2 + peak * spike * fall ** 1.5
        return value if value >= 1 else 0
    return shape


def flower(radius, petals, peak):
    """A rose of soft petals around a small bright heart."""
    def shape(dx, dy):
        d = math.hypot(dx, dy) / radius
        if d >= 1:
            return 0
        petal = abs(math.cos(math.atan2(dy, dx) * petals / 2))
        edge = 0.35 + 0.65 * petal
        value = peak * max(0.0, 1 - d / edge) ** 0.8 if d < edge else 0
        value += peak * 0.6 * max(0.0, 1 - d / 0.25) ** 2
        return value if value >= 1 else 0
    return shape


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--out", default=os.path.join(here, "..", "assets"))
    parser.add_argument("--preview", help="directory for PNG previews")
    args = parser.parse_args()

    palettes = {
        "palette03": palette_ice(),
        "palette14": palette_ember(),
        "palette11": palette_glow(),
        "palette13": palette_rainbow(),
    }
    pictures = {
        "logo": make_logo(),
        "scroller": make_scroller(),
        "texture": make_texture(),
        "sprite05": glow_picture(60, star(30, 4, 200, 255)),
        "sprite07": glow_picture(50, ring(18, 2.5, 70)),
        "sprite08": glow_picture(130, ring(50, 7.0, 150, 90, 40)),
        "sprite09": glow_picture(50, ring(14, 5.0, 80, 90, 8)),
        "sprite10": glow_picture(50, star(25, 6, 120, 120)),
        "sprite12": glow_picture(50, flower(22, 5, 100)),
    }
    # The palette each picture is first seen under, for the previews.
    shown_with = {
        "logo": [(0, 0, 0)] * 255 + [(0, 63, 63)],
        "scroller": None,
        "texture": palettes["palette13"],
        "sprite05": palettes["palette11"],
        "sprite07": palettes["palette13"],
        "sprite08": palettes["palette11"],
        "sprite09": palettes["palette11"],
        "sprite10": palettes["palette13"],
        "sprite12": palettes["palette13"],
    }

    check_contract(pictures)

    pictures_dir = os.path.join(args.out, "pictures")
    palettes_dir = os.path.join(args.out, "palettes")
    os.makedirs(pictures_dir, exist_ok=True)
    os.makedirs(palettes_dir, exist_ok=True)
    grey = [(i // 4, i // 4, i // 4) for i in range(256)]
    for name, picture in pictures.items():
        write_bmp(os.path.join(pictures_dir, name + ".bmp"), picture, shown_with[name] or grey)
    for name, palette in palettes.items():
        write_bmp(os.path.join(palettes_dir, name + ".bmp"), palette_swatch(), palette)

    if args.preview:
        os.makedirs(args.preview, exist_ok=True)
        for name, picture in pictures.items():
            palette = shown_with[name]
            if name == "scroller":
                picture, palette = scroller_as_seen(picture), palettes["palette13"]
            zoom = 1 if picture.width > 200 else 3
            write_png(os.path.join(args.preview, name + ".png"), picture, palette, zoom)
        for name, palette in palettes.items():
            write_png(os.path.join(args.preview, name + ".png"), palette_swatch(), palette)


def check_contract(pictures):
    """Stops before writing anything the scenes could not draw as meant."""
    logo, strip, texture = pictures["logo"], pictures["scroller"], pictures["texture"]
    problems = []
    if logo.width > 320:
        problems.append("the logo is %d wide; the opening draws it unclipped on 320 columns" % logo.width)
    if set(logo.pixels) - {0, 255}:
        problems.append("the logo holds values other than 0 and 255; the opening draws only 255")
    if strip.width < 3500 or strip.height < 80:
        problems.append("the scroll strip is %d x %d; the finale reads 3500 x 80" % (strip.width, strip.height))
    if any(strip.get(x, y) for y in range(2, strip.height - 2) for x in range(SCROLL_LAST_SHOWN + 1, strip.width)):
        problems.append("the scroll text runs past column %d, which a full run never shows" % SCROLL_LAST_SHOWN)
    if (texture.width, texture.height) != (50, 50):
        problems.append("the texture is %d x %d; the plane wraps it at 50" % (texture.width, texture.height))
    if problems:
        raise SystemExit("make_art: " + "; ".join(problems))


def palette_swatch():
    """A 16 x 16 grid of every index, 8 pixels a cell, to show the palette it is stored with."""
    swatch = Picture(128, 128)
    for y in range(128):
        for x in range(128):
            swatch.set(x, y, (y // 8) * 16 + x // 8)
    return swatch


def scroller_as_seen(strip):
    """The strip repainted as the finale shows it: each lit pixel in the colour of its column."""
    seen = Picture(strip.width, strip.height)
    for y in range(strip.height):
        for x in range(strip.width):
            if strip.get(x, y):
                seen.set(x, y, (x - SCROLL_LEAD) % 256)
    return seen


def write_bmp(path, picture, palette):
    """An uncompressed bottom-up 8-bit BMP with a 256-entry colour table (components x 4)."""
    row_bytes = (picture.width + 3) & ~3
    table = b"".join(struct.pack("<BBBB", b * 4, g * 4, r * 4, 0) for r, g, b in palette)
    image = bytearray()
    padding = bytes(row_bytes - picture.width)
    for y in range(picture.height - 1, -1, -1):
        start = y * picture.width
        image += picture.pixels[start:start + picture.width] + padding
    offset = 14 + 40 + len(table)
    header = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, picture.width, picture.height, 1, 8, 0, len(image),
                       2835, 2835, 256, 0)
    with open(path, "wb") as out:
        out.write(header + info + table + image)


def write_png(path, picture, palette, zoom=1):
    """An RGB PNG of the picture under the palette, enlarged zoom times, for looking at."""
    raw = bytearray()
    for y in range(picture.height * zoom):
        raw.append(0)
        for x in range(picture.width * zoom):
            r, g, b = palette[picture.get(x // zoom, y // zoom)]
            raw += bytes((r * 255 // 63, g * 255 // 63, b * 255 // 63))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", picture.width * zoom, picture.height * zoom,
                                               8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(bytes(raw), 6)))
        out.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    main()
