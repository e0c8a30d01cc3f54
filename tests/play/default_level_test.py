#!/usr/bin/python3
"""How loud quillor-play renders a module at its default level, against openmpt123's level for
the same file: one made-up module of one playing voice per origin a player tells from the file
(the tracker, its version, the flags), each level measured once from openmpt123 and written in
the table below.

    default_level_test.py QUILLOR_PLAY            our renders against the table
    default_level_test.py QUILLOR_PLAY --peers    openmpt123's levels of the same files, measured
                                                  as the table's were, by
        openmpt123 -q --batch --samplerate 44100 --no-float --dither 0 --filter 2 --repeat 0
                   --end-time 1 --force -o OUT.wav FILE
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "music"))
import tracker_files as tf  # noqa: E402

PLAY = sys.argv[1]
TOLERANCE = 0.5  # dB

# A square wave of 100 out of 128, looped, started on the first row of a 64-row song.
SQUARE = [100 if (i // 16) % 2 else -100 for i in range(256)]


def mod(channels):
    return tf.mod([dict(data=SQUARE, loop_start=0, loop_length=256)], [{(0, 0): (428, 1, 0, 0)}], channels=channels)


def s3m(master, tracker=0x1320):
    return tf.s3m([dict(data=SQUARE, loop_start=0, loop_end=256)], [{(0, 0): (0x40, 1, None, None, 0)}],
                  master=master, tracker=tracker, pans=[8])


def xm(channels=4, **names):
    return tf.xm([dict(samples=[dict(data=SQUARE, loop_start=0, loop_length=256)])], [{(0, 0): (49, 1, 0, 0, 0)}],
                 channels=channels, **names)


def it(channels=4, mix_volume=48, created_with=0x214, compatible_with=0x214):
    # A cell on each channel, so that every one counts as the song's.
    cells = {(0, 0): (60, 1, None, None, 0)}
    cells.update({(1, c): (None, None, None, "Z", 0) for c in range(1, channels)})
    return tf.it([dict(data=SQUARE, loop_start=0, loop_end=256)], [cells], channels=channels,
                 mix_volume=mix_volume, created_with=created_with, compatible_with=compatible_with)


# The origin, the file, openmpt123's level in dB of full scale (both sides together, 0.2 to
# 0.9 s), as --peers measured it.
CASES = [
    ("ProTracker MOD, 4 channels", ".mod", mod(4), -13.40),
    ("ProTracker MOD, 8 channels", ".mod", mod(8), -19.42),
    ("FastTracker 2 XM", ".xm", xm(), -13.86),
    ("XM of another tracker", ".xm", xm(tracker="DigiBooster Pro 2.21"), -16.87),
    ("ModPlug Tracker XM, 16 channels", ".xm", xm(16, title_padding=b"\0"), -24.92),
    ("ScreamTracker 3 S3M, stereo", ".s3m", s3m(0xB0), -16.85),
    ("ScreamTracker 3 S3M, mono", ".s3m", s3m(0x30), -19.60),
    ("OpenMPT S3M, mono", ".s3m", s3m(0x30, tracker=0x5130), -16.85),
    ("Impulse Tracker IT", ".it", it(), -16.87),
    ("Impulse Tracker IT, mix volume 100", ".it", it(mix_volume=100), -10.49),
    ("ModPlug Tracker IT", ".it", it(created_with=0x217, compatible_with=0x200), -20.39),
    ("ModPlug Tracker IT, 8 channels", ".it", it(8, created_with=0x217, compatible_with=0x200), -22.89),
]


def level(path):
    with wave.open(path) as w:
        rate = w.getframerate()
        frames = w.readframes(w.getnframes())
    values = struct.unpack("<%dh" % (len(frames) // 2), frames)[2 * int(0.2 * rate):2 * int(0.9 * rate)]
    return 10 * math.log10(max(sum(v * v for v in values) / max(len(values), 1), 1e-12) / 32768 ** 2)


def main():
    peers = "--peers" in sys.argv[2:]
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        for number, (origin, extension, data, openmpt_db) in enumerate(CASES):
            path = os.path.join(work, "level%d%s" % (number, extension))
            with open(path, "wb") as f:
                f.write(data)
            out = path + ".wav"
            if peers:
                subprocess.run(["openmpt123", "-q", "--batch", "--samplerate", "44100", "--no-float", "--dither", "0",
                                "--filter", "2", "--repeat", "0", "--end-time", "1", "--force", "-o", out, path],
                               check=True, capture_output=True, timeout=30)
                print("%-36s openmpt123 %7.2f dB" % (origin, level(out)))
                continue
            done = subprocess.run([PLAY, path, "--render", out, "--seconds", "1", "--force"],
                                  capture_output=True, text=True, timeout=30)
            if done.returncode != 0:
                print("FAIL %s: quillor-play: %s" % (origin, done.stderr.strip()))
                failed += 1
                continue
            ours = level(out)
            bad = abs(ours - openmpt_db) > TOLERANCE
            failed += bad
            print("%s %-36s ours %7.2f dB, openmpt123 %7.2f dB" % ("FAIL" if bad else "ok  ", origin, ours, openmpt_db))
    if failed:
        print("FAIL: %d of %d origins more than %.1f dB from openmpt123's level" % (failed, len(CASES), TOLERANCE))
        sys.exit(1)
    if not peers:
        print("PASS")


if __name__ == "__main__":
    main()
