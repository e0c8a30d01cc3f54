#!/usr/bin/python3
"""make_datafile_seeds.py OUT_DIR BUILD_DIR [PASSWORD]

Fills OUT_DIR with seeds for fuzz_datafile: small datafiles built with Allegro's dat tool the way
the data build calls it (-n0 -s1, each compression mode, with the packfile password and in the
clear, one with a nested datafile), and BUILD_DIR/quillor.dat with cuts of it at a few points."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile


def bmp_8bit(width, height, seed):
    stride = (width + 3) & ~3
    pixels = bytearray()
    for y in range(height):
        row = bytes((x * 7 + y * 3 + seed) & 0xFF for x in range(width))
        pixels += row + bytes(stride - width)
    palette = b"".join(bytes([i, 255 - i, (i * 5) & 0xFF, 0]) for i in range(256))
    offset = 14 + 40 + len(palette)
    head = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(pixels), 0, 0, 256, 0)
    return head + info + palette + bytes(pixels)


def main():
    out, build = sys.argv[1], sys.argv[2]
    password = sys.argv[3] if len(sys.argv) > 3 else "731"
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="quillor-dat-seeds.")
    sources = {
        "obj00.bmp": bmp_8bit(5, 3, 1),
        "obj01.bmp": bmp_8bit(2, 2, 9),
        "obj02.bmp": bmp_8bit(4, 4, 40),
        "obj03.txt": b"Quillor\n",
        "obj04.mus": b"not a module at all",
    }
    for name, data in sources.items():
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(work, "inner"))
    shutil.copy(os.path.join(work, "obj01.bmp"), os.path.join(work, "inner", "nested.bmp"))
    objects = [("BMP", "obj00.bmp"), ("PAL", "obj01.bmp"), ("BMP", "obj02.bmp"), ("DATA", "obj03.txt"),
               ("MUS ", "obj04.mus")]
    music = os.path.join(build, "assets", "quillor.mus")
    for compression in ("-c0", "-c1", "-c2"):
        for key in (password, None):
            crypt = ["-007", key] if key else []
            target = os.path.join(out, "small%s%s.dat" % (compression, "-crypt" if key else "-plain"))
            if os.path.exists(target):
                os.remove(target)
            for kind, source in objects:
                subprocess.run(["dat", *crypt, "-n0", "-s1", compression, "-bpp", "8", target, "-a", "-t", kind,
                                os.path.join(work, source)], check=True, stdout=subprocess.DEVNULL, cwd=work)
            if compression == "-c0":
                subprocess.run(["dat", *crypt, "-n0", "-s1", compression, target, "-a", "-r", "-t", "BMP", "inner"],
                               check=True, stdout=subprocess.DEVNULL, cwd=work)
            if key and compression != "-c0" and os.path.exists(music):
                shutil.copy(music, os.path.join(work, "music.mus"))
                with_music = os.path.join(out, "music%s-crypt.dat" % compression)
                if os.path.exists(with_music):
                    os.remove(with_music)
                subprocess.run(["dat", *crypt, "-n0", "-s1", compression, with_music, "-a", "-t", "MUS ", "music.mus"],
                               check=True, stdout=subprocess.DEVNULL, cwd=work)
    shutil.rmtree(work)
    demo = os.path.join(build, "quillor.dat")
    if os.path.exists(demo):
        with open(demo, "rb") as f:
            whole = f.read()
        with open(os.path.join(out, "quillor.dat"), "wb") as f:
            f.write(whole)
        for cut in (5, 9, 23, 60, 500, 2000, len(whole) // 2, len(whole) - 1):
            with open(os.path.join(out, "quillor-cut%d.dat" % cut), "wb") as f:
                f.write(whole[:cut])


if __name__ == "__main__":
    main()
