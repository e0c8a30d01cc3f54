"""Checks a screenshot of the demo (an xwd file of the root window, 24-bit TrueColor) against
what the screen must show:

  screen_check.py SHOT.xwd --factor N [--reaches-edges] [--like CAPTURE_DIR | --fading CAPTURE_DIR]

The picture is 320N x 240N pixels centred on the screen, every N x N block of one colour, and
black all around it. --reaches-edges: lit pixels on all four edges of the picture, as the radiating
lines leave. --like: about as much of the picture lit as in the frames quillor-capture dumped
into CAPTURE_DIR (.raw palette indices and .pal palettes) for the same moment (a loop that runs
many more passes a second than the capture's leaves shorter trails and less lit, one running
fewer leaves more), and every colour one of their palettes' as Allegro shows a 6-bit palette on
a screen of 8 bits a component. --fading: every colour one of a palette of those frames part way
faded to black, all at the same step of the fade, as Allegro's fade_out goes.

Prints what it measured; exits 1 with the reason when a check fails."""
import argparse
import glob
import struct
import sys

import numpy as np

PICTURE_W, PICTURE_H = 320, 240
# The lit share of the live picture against the capture's. A different seed alone moves it by
# about a tenth (0.13 to 0.15 for seeds 1 to 3 at 22 s and 45 s); the live demo at 60 passes a
# second gave 0.87 to 1.09 of the capture's, at 30 passes 1.6 and at 120 passes 0.6 of it.
LIKE_LOW, LIKE_HIGH = 0.75, 1.33
EDGE_PIXELS = 3  # lit pixels of the 320x240 picture each edge must hold


def fail(message):
    print('FAIL: ' + message)
    sys.exit(1)


def read_xwd(path):
    data = open(path, 'rb').read()
    if len(data) < 100:
        fail('%s is not an xwd file' % path)
    fields = struct.unpack('>25I', data[:100])
    header_size, _, pixmap_format, _, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line, colours = fields[7], fields[11], fields[12], fields[19]
    if pixmap_format != 2 or bits_per_pixel != 32:
        fail('%s: expected a 32-bit ZPixmap, got format %d at %d bits' % (path, pixmap_format, bits_per_pixel))
    if fields[14:17] != (0xFF0000, 0xFF00, 0xFF):
        fail('%s: expected red, green and blue a byte each, from the top, got masks %06x %06x %06x'
             % ((path,) + fields[14:17]))
    start = header_size + colours * 12
    pixels = np.frombuffer(data, dtype='<u4' if byte_order == 0 else '>u4', count=height * bytes_per_line // 4,
                           offset=start)
    return pixels.reshape(height, bytes_per_line // 4)[:, :width] & 0xFFFFFF


def six_to_eight_bits(level):
    # Allegro's _rgb_scale_6: the six bits, then their top two again below them.
    return level * 4 + level // 16


def screen_colours(palette):
    """The 256 colours of a 6-bit palette as 24-bit screen pixels, red in the top byte."""
    wide = six_to_eight_bits(palette.astype(np.uint32))
    return set((wide[:, 0] << 16 | wide[:, 1] << 8 | wide[:, 2]).tolist())


def faded_to_black(palette, step):
    # Allegro's fade_interpolate towards black: each component times (63 - step), over 64.
    return palette.astype(np.uint32) * (63 - step) // 64


def capture_palettes(directory):
    return [np.fromfile(path, dtype=np.uint8).reshape(256, 3) for path in sorted(glob.glob(directory + '/*.pal'))]


def capture_shares(directory):
    shares = []
    for raw_path in sorted(glob.glob(directory + '/*.raw')):
        indices = np.fromfile(raw_path, dtype=np.uint8)
        palette = np.fromfile(raw_path[:-4] + '.pal', dtype=np.uint8).reshape(256, 3)
        shares.append(float((palette.sum(1) > 0)[indices].mean()))
    if not shares:
        fail('no captured frames in %s' % directory)
    return shares


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('shot')
    parser.add_argument('--factor', type=int, required=True)
    parser.add_argument('--reaches-edges', action='store_true')
    parser.add_argument('--like')
    parser.add_argument('--fading')
    options = parser.parse_args()

    screen = read_xwd(options.shot)
    factor = options.factor
    height, width = screen.shape
    w, h = PICTURE_W * factor, PICTURE_H * factor
    left, top = (width - w) // 2, (height - h) // 2
    if left < 0 or top < 0:
        fail('a %dx%d picture does not fit the %dx%d screen' % (w, h, width, height))
    inside = np.zeros(screen.shape, dtype=bool)
    inside[top:top + h, left:left + w] = True
    lit_outside = np.argwhere((screen != 0) & ~inside)
    if len(lit_outside):
        y, x = lit_outside[0]
        fail('%d lit pixels outside the centred %dx%d picture, the first at (%d, %d)' % (len(lit_outside), w, h, x, y))

    picture = screen[top:top + h, left:left + w]
    blocks = picture.reshape(PICTURE_H, factor, PICTURE_W, factor)
    corners = blocks[:, :1, :, :1]
    uneven = np.argwhere((blocks != corners).any(axis=(1, 3)))
    if len(uneven):
        y, x = uneven[0]
        fail('%d of the %dx%d blocks are not one colour, the first at picture pixel (%d, %d)'
             % (len(uneven), factor, factor, x * factor, y * factor))

    pixels = corners[:, 0, :, 0]
    shown = set(np.unique(pixels).tolist())
    share = float((pixels != 0).mean())
    report = 'picture %dx%d at (%d, %d), %.3f of it lit' % (w, h, left, top, share)
    if share == 0:
        fail(report + ': the picture is black')
    if options.reaches_edges:
        edges = {'left': pixels[:, 0], 'right': pixels[:, -1], 'top': pixels[0, :], 'bottom': pixels[-1, :]}
        for name, edge in edges.items():
            if np.count_nonzero(edge) < EDGE_PIXELS:
                fail(report + ': only %d lit pixels on its %s edge' % (np.count_nonzero(edge), name))
    if options.like:
        expected = float(np.median(capture_shares(options.like)))
        report += ', the capture %.3f' % expected
        if not LIKE_LOW * expected <= share <= LIKE_HIGH * expected:
            fail(report + ': not within %.1f to %.1f times the capture' % (LIKE_LOW, LIKE_HIGH))
        allowed = set().union(*(screen_colours(palette) for palette in capture_palettes(options.like)))
        strange = shown - allowed
        if strange:
            fail(report + ': %d colours that no palette of the capture gives, among them %06x'
                 % (len(strange), min(strange)))
    if options.fading:
        palettes = capture_palettes(options.fading)
        steps = [step for step in range(65)
                 if shown <= set().union(*(screen_colours(faded_to_black(p, step)) for p in palettes))]
        if not steps:
            fail(report + ': its colours are not those of one step of the fade of the capture\'s palettes')
        report += ', colours of fade step %d' % steps[0]
    print(report)


main()
