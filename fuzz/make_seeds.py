#!/usr/bin/python3
"""make_seeds.py OUT_DIR [MODCONV]

Fills OUT_DIR/{reader,mod,s3m,xm,it} with fuzzing seeds: small hand-made MOD, S3M, XM and IT
files with a little of everything, the shared corpus (../shared/corpus beside the repository)
when present, and, given the path of quillor-modconv, the stored music modules all of those
convert to."""
import os
import shutil
import struct
import subprocess
import sys


def mod_file(signature, channels, samples=15 if False else 31):
    out = bytearray(b"seed mod".ljust(20, b"\0"))
    count = 15 if signature is None else 31
    for i in range(count):
        words = 4 if i < 2 else 0
        out += b"\0" * 22 + struct.pack(">HBBHH", words, i, 48, 1, 2 if i == 0 else 1)
    out += bytes([2, 127]) + bytes([0, 1]) + bytes(126)
    if signature is not None:
        out += signature
    for pattern in range(2):
        for row in range(64):
            for ch in range(channels):
                if (row + ch) % 5 == 0:
                    period = [428, 214, 856, 113][(row + ch) % 4]
                    effect = [0xC, 0xE, 0xF, 0x3, 0x4, 0xA, 0xB, 0xD, 0x9][(row * 3 + ch) % 9]
                    out += bytes([0x00 | period >> 8, period & 0xFF, 0x10 | effect, (row * 7) & 0xFF])
                else:
                    out += bytes(4)
    out += bytes(range(0, 16))
    return bytes(out)


def s3m_file(signed=True):
    orders = [0, 254, 1, 255]
    head = bytearray(b"seed s3m".ljust(28, b"\0") + bytes([0x1A, 16, 0, 0]))
    head += struct.pack("<HHHHHH", len(orders), 2, 2, 0, 0x1320, 1 if signed else 2) + b"SCRM"
    head += bytes([64, 6, 125, 0xB0, 0, 252]) + bytes(8) + bytes(2)
    head += bytes([0, 8, 1, 9] + [255] * 28) + bytes(orders)
    pointers_at = len(head)
    head += bytes(8) + bytes([0x20 | c for c in range(32)])
    blocks = []

    def place(data):
        nonlocal head
        while len(head) % 16:
            head += b"\0"
        segment = len(head) // 16
        head += data
        return segment

    sample_headers = []
    for i in range(2):
        flags = 1 | (4 if i else 0)
        sample_headers.append(bytearray(bytes([1]) + bytes(12) + bytes(3) +
                                        struct.pack("<IIIBBBBI", 8, 2, 8, 60, 0, 0, flags, 8363 * (i + 1)) +
                                        bytes(12) + b"seed".ljust(28, b"\0") + b"SCRS"))
    sample_at = [place(bytes(h)) for h in sample_headers]
    pattern_at = []
    commands = [(1, 6), (4, 0xF1), (5, 0xE3), (6, 0x20), (19, 0xB2), (19, 0xA3), (20, 0x80), (17, 0x13), (24, 0x40)]
    for p in range(2):
        body = bytearray()
        for row in range(64):
            for ch in range(4):
                if (row + ch) % 4 == 0:
                    cmd, info = commands[(row + ch + p) % len(commands)]
                    body += bytes([0xE0 | ch, 0x40 + (row % 12), 1 + ch % 2, row % 65, cmd, info])
            body += b"\0"
        pattern_at.append(place(struct.pack("<H", len(body) + 2) + body))
    data_at = []
    for i in range(2):
        data_at.append(place(bytes(range(0, 8 * (i + 1) * 8, 8))))
    for i in range(2):
        start = sample_at[i] * 16
        head[start + 13] = data_at[i] >> 16
        head[start + 14:start + 16] = struct.pack("<H", data_at[i] & 0xFFFF)
    head[pointers_at:pointers_at + 8] = struct.pack("<HHHH", *sample_at, *pattern_at)
    return bytes(head)


def xm_file(linear=True):
    out = bytearray(b"Extended Module: " + b"seed xm".ljust(20, b"\0") + b"\x1a" + b"seeds".ljust(20, b"\0"))
    out += struct.pack("<HIHHHHHHHH", 0x0104, 276, 2, 0, 2, 1, 2, 1 if linear else 0, 6, 125)
    out += bytes([0, 0]) + bytes(254)
    packed = bytearray()
    effects = [(0xE, 0x13), (0xE, 0xA2), (0x1, 4), (33, 0x12), (20, 0), (17, 0x01), (27, 0x13), (0, 0x37)]
    for row in range(16):
        for ch in range(2):
            fx, param = effects[(row + ch) % len(effects)]
            if row % 3 == 0:
                packed += bytes([49 + row % 12 if row < 15 else 97, 1 + ch, 0x40 + row % 16 + (0x20 if ch else 0), fx, param])
            else:
                packed += bytes([0x80 | 0x18, fx, param])
    out += struct.pack("<IBHH", 9, 0, 16, len(packed)) + packed
    keymap = bytes([0] * 48 + [1] * 47 + [3])
    env = struct.pack("<" + "H" * 24, 0, 64, 8, 32, 16, 0, *([0] * 18))
    for instrument in range(2):
        out += struct.pack("<I", 263) + b"ins".ljust(22, b"\0") + bytes([0]) + struct.pack("<HI", 2, 40)
        out += keymap + env + env + bytes([3, 3, 1, 0, 2, 1, 0, 2, 7, 5, 1, 2, 3, 4]) + struct.pack("<H", 0x200) + bytes(22)
        datas = [bytes([0, 10, 246, 5, 1, 1, 1, 1]), struct.pack("<hhhh", 1000, -2000, 500, 500)]
        for j, data in enumerate(datas):
            out += struct.pack("<IIIBbBBbB", len(data), 2, 4, 50, -16 + j * 32, (0x10 if j else 0) | (1 + j), 64 * j + 32, j * 12 - 3, 0)
            out += b"smp".ljust(22, b"\0")
        for data in datas:
            out += data
    return bytes(out)


def it_packed_8bit(values):
    """IT 2.14 packing of 8-bit frames at the widest width: a difference in 9 bits each."""
    bits, previous = [], 0
    for v in values:
        d = (v - previous) & 0xFF
        previous = v
        bits += [(d >> i) & 1 for i in range(9)]
    data = bytearray((len(bits) + 7) // 8)
    for i, b in enumerate(bits):
        data[i // 8] |= b << (i % 8)
    return struct.pack("<H", len(data)) + bytes(data)


def it_file(instruments=True):
    orders = [0, 254, 1, 255]
    head = bytearray(b"IMPM" + b"seed it".ljust(26, b"\0") + bytes(2))
    head += struct.pack("<HHHHHHHH", len(orders), 1 if instruments else 0, 2, 2, 0x214, 0x214,
                        0x0D if instruments else 0x19, 0)
    head += bytes([128, 48, 6, 125, 128, 0]) + bytes(10)
    head += bytes([0, 64, 32, 100] + [32] * 60) + bytes([64] * 64)
    head += bytes(orders)
    table_at = len(head)
    head += bytes(4 * (3 if instruments else 2) + 8)
    pointers = []
    if instruments:
        ins = bytearray(b"IMPI" + bytes(13) + bytes([2, 1, 0]) + struct.pack("<H", 32))
        ins += bytes([0, 60, 128, 32 | 0x80, 0, 0]) + struct.pack("<H", 0x214) + bytes([2, 0])
        ins += b"seed".ljust(26, b"\0") + bytes([0x90, 0x85, 0, 0]) + bytes(2)
        for k in range(120):
            ins += bytes([k, 1 if k < 60 else 2])
        for values in ([64, 32, 48, 0], [0, 16, 240, 0], [0, 8, 248, 0]):
            env = bytearray([0x07 if values[0] == 64 else 0x01, 4, 1, 2, 0, 1])
            for j, v in enumerate(values):
                env += bytes([v & 0xFF]) + struct.pack("<H", 8 * j)
            ins += env + bytes(82 - len(env))
        pointers.append(ins + bytes(554 - len(ins)))
    ramp = [(i * 9) & 0xFF for i in range(40)]
    sample_data = [it_packed_8bit(ramp), struct.pack("<8h", 0, 3000, 6000, 9000, -9000, -6000, -3000, 0)]
    sample_headers = []
    for i in range(2):
        flags = 0x01 | (0x08 if i == 0 else 0x02) | (0x10 if i == 0 else 0x50)
        frames = 40 if i == 0 else 8
        h = bytearray(b"IMPS" + bytes(13) + bytes([48, flags, 60]) + b"seed".ljust(26, b"\0"))
        h += bytes([1, 0x80 | 20]) + struct.pack("<IIIIIII", frames, 2, frames, 8363 * (i + 1), 0, 0, 0)
        h += bytes([4, 8, 0, 2])
        sample_headers.append(h)
    patterns = []
    cells = [(1, 60, 1, 32, 4, 0x0F), (2, 64, 2, 70, 19, 0xB1), (3, 255, 0, 200, 7, 0x10), (4, 62, 1, 140, 8, 0x44),
             (1, 120, 0, 100, 17, 0x21), (2, 61, 2, 205, 19, 0xD2), (3, 254, 0, 110, 13, 0x20), (4, 65, 1, 0, 26, 0x01)]
    for p in range(2):
        body = bytearray()
        for row in range(32):
            for k, (ch, note, ins_no, vol, cmd, par) in enumerate(cells):
                if (row + k + p) % 6 == 0:
                    body += bytes([0x80 | ch, 0x0F, note, ins_no, vol, cmd, par])
                elif (row + k) % 11 == 0:
                    body += bytes([0x80 | ch, 0xF0])
            body += b"\0"
        patterns.append(struct.pack("<HH", len(body), 32) + bytes(4) + body)
    blocks = pointers + sample_headers + patterns
    offsets = []
    for block in blocks:
        offsets.append(len(head))
        head += block
    data_at = []
    for data in sample_data:
        data_at.append(len(head))
        head += data
    for i in range(2):
        at = offsets[len(pointers) + i] + 0x48
        head[at:at + 4] = struct.pack("<I", data_at[i])
    head[table_at:table_at + 4 * len(offsets)] = struct.pack("<" + "I" * len(offsets), *offsets)
    return bytes(head)


def main():
    out = sys.argv[1]
    modconv = sys.argv[2] if len(sys.argv) > 2 else None
    made = {
        "mod": {"mk.mod": mod_file(b"M.K.", 4), "6chn.mod": mod_file(b"6CHN", 6),
                "12ch.mod": mod_file(b"12CH", 12), "original.mod": mod_file(None, 4)},
        "s3m": {"signed.s3m": s3m_file(True), "unsigned.s3m": s3m_file(False)},
        "xm": {"linear.xm": xm_file(True), "amiga.xm": xm_file(False)},
        "it": {"instruments.it": it_file(True), "samples.it": it_file(False)},
    }
    here = os.path.dirname(os.path.abspath(__file__))
    corpus = os.path.normpath(os.path.join(here, "..", "..", "shared", "corpus"))
    if not os.path.isdir(corpus):
        print(f"make_seeds: no shared corpus at {corpus}; seeding without it", file=sys.stderr)
        corpus = None
    for kind, files in made.items():
        os.makedirs(os.path.join(out, kind), exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(out, kind, name), "wb") as f:
                f.write(data)
    if corpus:
        for name in sorted(os.listdir(corpus)):
            path = os.path.join(corpus, name)
            with open(path, "rb") as f:
                head = f.read(48)
            kind = ("xm" if head.startswith(b"Extended Module: ") else "s3m" if head[44:48] == b"SCRM"
                    else "it" if head.startswith(b"IMPM") else "mod")
            if name.endswith((".mod", ".s3m", ".xm", ".it")):
                shutil.copy(path, os.path.join(out, kind, name))
    os.makedirs(os.path.join(out, "reader"), exist_ok=True)
    if modconv:
        for kind in ("mod", "s3m", "xm", "it"):
            for name in sorted(os.listdir(os.path.join(out, kind))):
                target = os.path.join(out, "reader", name + ".mus")
                subprocess.run([modconv, os.path.join(out, kind, name), target], stderr=subprocess.DEVNULL)
    os.makedirs(os.path.join(out, "all"), exist_ok=True)
    for kind in ("mod", "s3m", "xm", "it"):
        for name in os.listdir(os.path.join(out, kind)):
            shutil.copy(os.path.join(out, kind, name), os.path.join(out, "all", name))


if __name__ == "__main__":
    main()
