"""Small tracker files made up byte by byte, for tests that play them: ProTracker MOD,
ScreamTracker 3 S3M, FastTracker 2 XM and Impulse Tracker IT, each with the fewest fields a
tracker fills, and sample waves to put in them.

Cells are dicts keyed by (row, channel); the fields each format takes are named in its builder.
"""
import math
import struct


def sine(frames, period=32, amplitude=100):
    """Signed 8-bit sine, `period` frames a cycle, as a list of -128..127."""
    return [int(round(amplitude * math.sin(2 * math.pi * i / period))) for i in range(frames)]


def signed8(values):
    return bytes(v & 0xFF for v in values)


def text(s, width, padding=b"\0"):
    """A name in its room of `width` bytes, the rest filled with `padding`."""
    return (s if isinstance(s, bytes) else s.encode("latin-1"))[:width].ljust(width, padding)


# ProTracker's periods of octaves 1 to 3, C to B, finetune 0.
MOD_PERIODS = [856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
               428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
               214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113]


def mod(samples, patterns, orders=None, channels=4, title="fixture"):
    """A 31-sample MOD. `samples`: dicts with data (signed values), volume (0..64), finetune
    (0..15), loop_start and loop_length (frames; a loop of 0 or 2 frames is none). `patterns`:
    lists of 64 rows, given as dicts {(row, channel): (period, sample, effect, parameter)}."""
    orders = orders if orders is not None else list(range(len(patterns)))
    signature = b"M.K." if channels == 4 else b"%dCHN" % channels
    head = text(title, 20)
    for i in range(31):
        s = samples[i] if i < len(samples) else None
        if s is None:
            head += bytes(22) + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
            continue
        length = len(s["data"]) // 2
        loop_length = s.get("loop_length", 0) // 2
        head += text("sample %d" % (i + 1), 22) + struct.pack(
            ">HBBHH", length, s.get("finetune", 0), s.get("volume", 64), s.get("loop_start", 0) // 2,
            loop_length if loop_length > 1 else 1)
    head += bytes([len(orders), 127]) + bytes(orders) + bytes(128 - len(orders)) + signature
    body = b""
    for cells in patterns:
        pattern = bytearray(64 * 4 * channels)
        for (row, channel), (period, sample, effect, parameter) in cells.items():
            at = (row * channels + channel) * 4
            pattern[at:at + 4] = bytes([(sample & 0xF0) | (period >> 8), period & 0xFF,
                                        (sample & 0x0F) << 4 | effect, parameter])
        body += bytes(pattern)
    for s in samples:
        body += signed8(s["data"][:len(s["data"]) // 2 * 2])
    return head + body


def s3m(samples, patterns, orders=None, channels=4, master=0x30 | 0x80, speed=6, tempo=125,
        tracker=0x1320, global_volume=64, pans=None, title="fixture"):
    """An S3M. `samples`: dicts with data (signed values, stored unsigned), volume, c2spd,
    loop_start and loop_end (frames; none when equal). `master` is the master volume byte
    (bit 7 stereo). `patterns`: lists of 64 rows, dicts {(row, channel): (note, instrument,
    volume, command, parameter)} with note as octave × 16 + semitone, 254 cut, 255 or None none,
    volume None for none, command a letter or None."""
    orders = orders if orders is not None else list(range(len(patterns)))
    order_bytes = bytes(orders) + bytes([255]) * (len(orders) % 2 == 1)
    header = bytearray(0x60)
    header[0:28] = text(title, 28)
    header[0x1C:0x1E] = bytes([0x1A, 16])
    struct.pack_into("<HHHHHH", header, 0x20, len(order_bytes), len(samples), len(patterns), 0, tracker, 2)
    header[0x2C:0x30] = b"SCRM"
    header[0x30:0x34] = bytes([global_volume, speed, tempo, master])
    header[0x35] = 0xFC if pans else 0  # channel pans follow the pointers
    # Channels left and right in turn: L1, R1, L2, R2, ...
    header[0x40:0x60] = bytes([c // 2 + 8 * (c % 2) if c < channels else 255 for c in range(32)])
    pointer_at = 0x60 + len(order_bytes)
    data = bytearray(header) + order_bytes + bytes(2 * (len(samples) + len(patterns)))
    if pans:
        data += bytes([0x20 | (pans[c] & 15) if c < len(pans) else 0 for c in range(32)])

    def align():
        while len(data) % 16:
            data.append(0)

    sample_headers = []
    for i, s in enumerate(samples):
        align()
        struct.pack_into("<H", data, pointer_at + 2 * i, len(data) // 16)
        sample_headers.append(len(data))
        h = bytearray(0x50)
        h[0] = 1
        loop = s.get("loop_end", 0) > s.get("loop_start", 0)
        struct.pack_into("<IIIBBBB", h, 0x10, len(s["data"]), s.get("loop_start", 0), s.get("loop_end", 0),
                         s.get("volume", 64), 0, 0, 1 if loop else 0)
        struct.pack_into("<I", h, 0x20, s.get("c2spd", 8363))
        h[0x30:0x4C] = text("sample %d" % (i + 1), 28)
        h[0x4C:0x50] = b"SCRS"
        data += h
    for p, cells in enumerate(patterns):
        align()
        struct.pack_into("<H", data, pointer_at + 2 * (len(samples) + p), len(data) // 16)
        packed = bytearray()
        for row in range(64):
            for channel in range(channels):
                cell = cells.get((row, channel))
                if not cell:
                    continue
                note, instrument, volume, command, parameter = cell
                what = channel
                body = b""
                if note is not None or instrument:
                    what |= 0x20
                    body += bytes([255 if note is None else note, instrument or 0])
                if volume is not None:
                    what |= 0x40
                    body += bytes([volume])
                if command:
                    what |= 0x80
                    body += bytes([ord(command) - ord("A") + 1, parameter])
                packed += bytes([what]) + body
            packed.append(0)
        data += struct.pack("<H", len(packed) + 2) + packed
    for i, s in enumerate(samples):
        align()
        at = len(data) // 16
        data[sample_headers[i] + 0x0D] = at >> 16
        struct.pack_into("<H", data, sample_headers[i] + 0x0E, at & 0xFFFF)
        data += bytes((v + 128) & 0xFF for v in s["data"])
    return bytes(data)


def xm_envelope(points):
    out = b""
    for j in range(12):
        tick, value = points[j] if j < len(points) else (0, 0)
        out += struct.pack("<HH", tick, value)
    return out


def xm(instruments, patterns, orders=None, channels=4, speed=6, tempo=125, linear=True,
       tracker="FastTracker v2.00", title="fixture", rows=64, tracker_padding=b" ", title_padding=b" "):
    """An XM 1.04. `instruments`: dicts with samples (list of dicts: data signed values,
    volume, pan, finetune, relative_note, loop_start and loop_length in frames, pingpong),
    map (96 sample indexes, default all 0), volume_envelope (list of (tick, value)),
    envelope_type (bits on, sustain, loop), sustain, fadeout. `patterns`: lists of dicts
    {(row, channel): (note, instrument, volume, effect, parameter)}, note 97 key off. The title
    and the tracker's name are padded as FastTracker 2 pads them, with blanks, unless the
    paddings say otherwise."""
    orders = orders if orders is not None else list(range(len(patterns)))
    head = (b"Extended Module: " + text(title, 20, title_padding) + b"\x1a" + text(tracker, 20, tracker_padding) +
            struct.pack("<H", 0x0104))
    head += struct.pack("<IHHHHHHHH", 276, len(orders), 0, channels, len(patterns), len(instruments),
                        1 if linear else 0, speed, tempo)
    head += bytes(orders).ljust(256, b"\0")
    for cells in patterns:
        packed = bytearray()
        for row in range(rows):
            for channel in range(channels):
                cell = cells.get((row, channel))
                if not cell:
                    packed.append(0x80)
                    continue
                note, instrument, volume, effect, parameter = cell
                what, body = 0x80, b""
                for bit, value in ((1, note), (2, instrument), (4, volume), (8, effect), (16, parameter)):
                    if value:
                        what |= bit
                        body += bytes([value])
                packed += bytes([what]) + body
        head += struct.pack("<IBHH", 9, 0, rows, len(packed)) + packed
    for ins in instruments:
        samples = ins.get("samples", [])
        if not samples:  # as FastTracker 2 writes an empty one
            head += struct.pack("<I", 33) + text("instrument", 22) + bytes([0]) + struct.pack("<HI", 0, 40)
            continue
        h = bytearray(263)
        struct.pack_into("<I", h, 0, 263)
        h[4:26] = text("instrument", 22)
        struct.pack_into("<HI", h, 27, len(samples), 40)
        h[33:129] = bytes(ins.get("map", [0] * 96))
        envelope = ins.get("volume_envelope", [])
        h[129:177] = xm_envelope(envelope)
        h[225] = len(envelope)
        h[227] = ins.get("sustain", 0)
        h[233] = ins.get("envelope_type", 0)
        struct.pack_into("<H", h, 239, ins.get("fadeout", 0))
        head += bytes(h)
        for s in samples:
            loop_length = s.get("loop_length", 0)
            kind = (2 if s.get("pingpong") else 1) if loop_length else 0
            head += struct.pack("<IIIBbBBbB", len(s["data"]), s.get("loop_start", 0), loop_length,
                                s.get("volume", 64), s.get("finetune", 0), kind, s.get("pan", 128),
                                s.get("relative_note", 0), 0) + text("sample", 22)
        for s in samples:
            old, delta = 0, bytearray()
            for v in s["data"]:
                delta.append((v - old) & 0xFF)
                old = v
            head += bytes(delta)
    return head


def it_envelope(points, flags=0, loop=(0, 0), sustain=(0, 0)):
    out = bytes([flags, len(points), loop[0], loop[1], sustain[0], sustain[1]])
    for j in range(25):
        tick, value = points[j] if j < len(points) else (0, 0)
        out += struct.pack("<bH", value, tick) if value < 0 else struct.pack("<BH", value, tick)
    return out + b"\0"


def it(samples, patterns, instruments=None, orders=None, channels=4, speed=6, tempo=125,
       global_volume=128, mix_volume=48, created_with=0x214, compatible_with=0x214, flags=None,
       pans=None, rows=64, title="fixture", edit_history=False, reserved=0):
    """An IT. `samples`: dicts with data (signed values), volume, global_volume, c5speed,
    loop_start and loop_end (frames; none when equal), pan (0..64 or None). `instruments`
    (None: sample mode): dicts with new_note_action (0 cut, 1 continue, 2 off, 3 fade),
    duplicate_check (0 off, 1 note, 2 sample, 3 instrument), duplicate_action (0 cut, 1 off,
    2 fade), fadeout (0..1024), sample (1-based, over the whole keyboard), volume_envelope
    (list of (tick, value)), envelope_flags (bits on, loop, sustain), sustain (start, end).
    `patterns`: lists of dicts {(row, channel): (note, instrument, volume, command, parameter)},
    note 0..119 or 254 cut, 255 off, 246 fade, None none; command a letter or None.
    `edit_history` adds an empty edit history, `reserved` is the header's last word."""
    orders = orders if orders is not None else list(range(len(patterns)))
    instruments = instruments or []
    if flags is None:
        flags = 0x09 | (0x04 if instruments else 0)  # stereo, linear slides
    head = bytearray(0xC0)
    head[0:4] = b"IMPM"
    head[4:30] = text(title, 26)
    struct.pack_into("<HHHHHHHH", head, 0x20, len(orders) + 1, len(instruments), len(samples),
                     len(patterns), created_with, compatible_with, flags, 2 if edit_history else 0)
    struct.pack_into("<I", head, 0x3C, reserved)
    head[0x30:0x36] = bytes([global_volume, mix_volume, speed, tempo, 128, 0])
    for c in range(64):
        head[0x40 + c] = (pans[c] if pans and c < len(pans) else 32) if c < channels else 0x80 | 32
        head[0x80 + c] = 64
    data = bytearray(head) + bytes(orders) + b"\xff"
    table = len(data)
    data += bytes(4 * (len(instruments) + len(samples) + len(patterns)))
    if edit_history:
        data += bytes(2)
    offsets = []
    for ins in instruments:
        offsets.append(len(data))
        h = bytearray(554)
        h[0:4] = b"IMPI"
        h[0x11] = ins.get("new_note_action", 0)
        h[0x12] = ins.get("duplicate_check", 0)
        h[0x13] = ins.get("duplicate_action", 0)
        struct.pack_into("<H", h, 0x14, ins.get("fadeout", 0))
        h[0x18] = ins.get("global_volume", 128)
        h[0x19] = 0x80 | 32
        struct.pack_into("<HB", h, 0x1C, 0x214, 1)
        h[0x20:0x3A] = text("instrument", 26)
        for k in range(120):
            h[0x40 + 2 * k] = k
            h[0x41 + 2 * k] = ins.get("sample", 1)
        h[0x130:0x182] = it_envelope(ins.get("volume_envelope", []), ins.get("envelope_flags", 0),
                                     sustain=ins.get("sustain", (0, 0)))
        h[0x182:0x1D4] = it_envelope([])
        h[0x1D4:0x226] = it_envelope([])
        data += h
    pointers = []
    for s in samples:
        offsets.append(len(data))
        loop_start, loop_end = s.get("loop_start", 0), s.get("loop_end", 0)
        flag = 1 | (0x10 if loop_end > loop_start else 0)
        pan = s.get("pan")
        h = b"IMPS" + bytes(13) + bytes([s.get("global_volume", 64), flag, s.get("volume", 64)])
        h += text("sample", 26) + bytes([1, 32 if pan is None else 0x80 | pan])
        h += struct.pack("<IIIIII", len(s["data"]), loop_start, loop_end, s.get("c5speed", 8363), 0, 0)
        pointers.append(len(data) + len(h))
        data += h + struct.pack("<I", 0) + bytes(4)
    for cells in patterns:
        offsets.append(len(data))
        packed = bytearray()
        for row in range(rows):
            for channel in range(channels):
                cell = cells.get((row, channel))
                if not cell:
                    continue
                note, instrument, volume, command, parameter = cell
                mask, body = 0, b""
                if note is not None:
                    mask |= 1
                    body += bytes([note])
                if instrument:
                    mask |= 2
                    body += bytes([instrument])
                if volume is not None:
                    mask |= 4
                    body += bytes([volume])
                if command:
                    mask |= 8
                    body += bytes([ord(command) - ord("A") + 1, parameter])
                packed += bytes([0x80 | (channel + 1), mask]) + body
            packed.append(0)
        data += struct.pack("<HHI", len(packed), rows, 0) + packed
    for i, s in enumerate(samples):
        struct.pack_into("<I", data, pointers[i], len(data))
        data += signed8(s["data"])
    for i, at in enumerate(offsets):
        struct.pack_into("<I", data, table + 4 * i, at)
    return bytes(data)
