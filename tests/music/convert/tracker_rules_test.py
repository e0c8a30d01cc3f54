#!/usr/bin/python3
"""The trackers' own rules as a listener hears them: small made-up modules, one a rule, rendered
by quillor-play and measured where the rule says what must sound (how loud a stretch is against
the stretch before the rule acts, which note a stretch plays, whether it is silent).

    tracker_rules_test.py QUILLOR_PLAY            the cases, on our renders
    tracker_rules_test.py QUILLOR_PLAY --peers    each case's measures on our render, on
                                                  openmpt123's and on libxmp's (xmprender)

The expected sounds follow from each tracker's rule, worked out in the cases' comments;
openmpt123 and libxmp play every case as expected (as --peers shows), but where the comment
says otherwise.
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import tracker_files as tf  # noqa: E402

PLAY = sys.argv[1]
ROW = 6 * 2.5 / 125   # seconds a row lasts at speed 6, tempo 125: 0.12
TICK = 2.5 / 125      # 0.02

# A looped sine of 32 frames a cycle: an untuned sample at its reference note sounds at
# 8363 / 32 = 261.3 Hz; one of 16 frames an octave higher.
LOW = tf.sine(256, 32)
HIGH = tf.sine(256, 16)
LOW_HZ, HIGH_HZ = 8363 / 32, 8363 / 16


def render(path, out, seconds):
    done = subprocess.run([PLAY, path, "--render", out, "--seconds", str(seconds), "--force"],
                          capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        raise RuntimeError("quillor-play: " + done.stderr)


def mono(path):
    with wave.open(path) as w:
        frames = np.frombuffer(w.readframes(w.getnframes()), "<i2").astype(np.float64)
        return frames.reshape(-1, w.getnchannels()).mean(axis=1), w.getframerate()


def level(sound, t0, t1):
    signal, rate = sound
    part = signal[int(t0 * rate):int(t1 * rate)]
    return 10 * math.log10(max(float((part * part).mean()), 1e-12) / 32768 ** 2)


def pitch(sound, t0, t1):
    """The frequency of a stretch of one sine, by its rising zero crossings."""
    signal, rate = sound
    part = signal[int(t0 * rate):int(t1 * rate)]
    rising = np.nonzero((part[:-1] < 0) & (part[1:] >= 0))[0]
    if len(rising) < 2:
        return 0.0
    return (len(rising) - 1) * rate / (rising[-1] - rising[0])


# Checks: ("db", t0, t1, dB against the reference stretch, tolerance), ("silent", t0, t1),
# ("hz", t0, t1, frequency[, tolerance in cents, else 1 %]). The reference is the first stretch
# of each case, (0.1, 0.4).
REFERENCE = (0.1, 0.4)


def measure(sound, check):
    kind, t0, t1 = check[:3]
    if kind == "db":
        return level(sound, t0, t1) - level(sound, *REFERENCE)
    if kind == "silent":
        return level(sound, t0, t1)
    return pitch(sound, t0, t1)


def holds(check, value):
    kind = check[0]
    if kind == "db":
        return abs(value - check[3]) <= check[4]
    if kind == "silent":
        return value < -80
    if len(check) > 4:
        return value > 0 and abs(1200 * math.log2(value / check[3])) <= check[4]
    return abs(value - check[3]) <= check[3] * 0.01


# --- Impulse Tracker: new-note actions, duplicate checks, past-note effects -------------------

def it_song(cells, instruments=None, samples=None, channels=2):
    samples = samples or [dict(data=LOW, loop_start=0, loop_end=256)]
    return tf.it(samples, [cells], instruments if instruments is not None else [dict()], channels=channels, rows=16)


def it_instrument(nna=0, dct=0, dca=0, fadeout=0, envelope=None):
    """An instrument over sample 1; `envelope` (ticks, values) holds at its second point."""
    ins = dict(new_note_action=nna, duplicate_check=dct, duplicate_action=dca, fadeout=fadeout)
    if envelope:
        ins.update(volume_envelope=envelope, envelope_flags=1 | 4, sustain=(1, 1))
    return ins


C5, D5, E5 = 60, 62, 64
SILENT_NOTE = 0      # a volume column of 0: the row's new note is not heard
RELEASE = [(0, 64), (10, 64), (40, 0)]  # held at 64; after a key off, down to 0 over 30 ticks
AFTER = 8 * ROW      # the second note's row, 0.96 s


def second_note(note=C5, instrument=1, channel=0):
    return {(AFTER_ROW, channel): (note, instrument, SILENT_NOTE, None, 0)}


AFTER_ROW = 8


def first_and(second, first=None):
    cells = {(0, 0): (C5, 1, None, None, 0)}
    cells.update(first or {})
    cells.update(second)
    return cells


IT_CASES = [
    # The playing note is cut: after the silent new note nothing sounds.
    ("IT new-note action cut", it_song(first_and(second_note(D5)), [it_instrument(nna=0)]),
     [("silent", AFTER + 0.1, AFTER + 0.5)]),
    # Continue: the first note rings on at its level under the silent one.
    ("IT new-note action continue", it_song(first_and(second_note(D5)), [it_instrument(nna=1)]),
     [("db", AFTER + 0.1, AFTER + 0.5, 0, 0.5)]),
    # Note off: the envelope leaves its sustain at tick 10, falling from 64 to 0 over 30 ticks:
    # half way (32, -6 dB) 15 ticks after the key off, silent after 30.
    ("IT new-note action note off", it_song(first_and(second_note(D5)), [it_instrument(nna=2, envelope=RELEASE)]),
     [("db", AFTER + 14 * TICK, AFTER + 16 * TICK, -6, 1), ("silent", AFTER + 31 * TICK, AFTER + 0.9)]),
    # Note fade, no envelope: the fade-out of 64 a tick takes 1024 / 64 = 16 ticks to silence,
    # half way (-6 dB) after 8.
    ("IT new-note action note fade", it_song(first_and(second_note(D5)), [it_instrument(nna=3, fadeout=64)]),
     [("db", AFTER + 7 * TICK, AFTER + 9 * TICK, -6, 1), ("silent", AFTER + 17 * TICK, AFTER + 0.5)]),
    # Duplicate check on the note, cutting: the same note again ends the first, another does not.
    ("IT duplicate note cut", it_song(first_and(second_note(C5)), [it_instrument(nna=1, dct=1)]),
     [("silent", AFTER + 0.1, AFTER + 0.5)]),
    ("IT duplicate note, another note", it_song(first_and(second_note(D5)), [it_instrument(nna=1, dct=1)]),
     [("db", AFTER + 0.1, AFTER + 0.5, 0, 0.5)]),
    # On the sample: another note of the same sample ends it; on the instrument: any of its notes.
    ("IT duplicate sample cut", it_song(first_and(second_note(D5)), [it_instrument(nna=1, dct=2)]),
     [("silent", AFTER + 0.1, AFTER + 0.5)]),
    ("IT duplicate instrument cut", it_song(first_and(second_note(E5)), [it_instrument(nna=1, dct=3)]),
     [("silent", AFTER + 0.1, AFTER + 0.5)]),
    # The duplicate's note off acts as the new-note action's: the envelope's release.
    ("IT duplicate note off", it_song(first_and(second_note(C5)), [it_instrument(nna=1, dct=1, dca=1, envelope=RELEASE)]),
     [("db", AFTER + 14 * TICK, AFTER + 16 * TICK, -6, 1), ("silent", AFTER + 31 * TICK, AFTER + 0.9)]),
    # A duplicate check looks at the notes of its own channel only: C-5 goes to the background
    # on channel 1 at row 4 and rings on when channel 2 plays C-5.
    ("IT duplicate check of another channel",
     it_song(first_and(second_note(C5, channel=1), {(4, 0): (D5, 1, SILENT_NOTE, None, 0)}), [it_instrument(nna=1, dct=1)]),
     [("db", AFTER + 0.1, AFTER + 0.5, 0, 0.5)]),
    # S70 cuts the notes ringing on in the background.
    ("IT past notes cut (S70)",
     it_song(first_and({(4, 0): (D5, 1, SILENT_NOTE, None, 0), (AFTER_ROW, 0): (None, None, None, "S", 0x70)}),
             [it_instrument(nna=1)]),
     [("db", 4 * ROW + 0.05, AFTER - 0.05, 0, 0.5), ("silent", AFTER + 0.1, AFTER + 0.5)]),
    # S74 lets this note ring on although its instrument cuts.
    ("IT new-note action of one note (S74)",
     it_song(first_and(second_note(D5), {(0, 0): (C5, 1, None, "S", 0x74)}), [it_instrument(nna=0)]),
     [("db", AFTER + 0.1, AFTER + 0.5, 0, 0.5)]),
    # A note without an instrument keeps the channel's volume, 32, wherever it rings: two notes
    # of half volume a fifth apart sum to twice the power of one, +3 dB.
    ("IT note without instrument keeps the volume",
     it_song({(0, 0): (C5, 1, 32, None, 0), (AFTER_ROW, 0): (67, None, None, None, 0)}, [it_instrument(nna=1)]),
     [("db", AFTER + 0.1, AFTER + 0.5, 3.0, 0.5)]),
    # An instrument alone that names another instrument plays its sample at once, at the note.
    ("IT instrument alone changes the sample",
     it_song({(0, 0): (C5, 1, None, None, 0), (4, 0): (None, 2, None, None, 0)},
             [dict(sample=1), dict(sample=2)],
             [dict(data=LOW, loop_start=0, loop_end=256), dict(data=HIGH, loop_start=0, loop_end=256)]),
     [("hz", 0.1, 0.4, LOW_HZ), ("hz", 4 * ROW + 0.05, 4 * ROW + 0.4, HIGH_HZ)]),
]


# --- FastTracker 2: an instrument without a note, the arpeggio's order ------------------------

def xm_song(cells, instruments=None, speed=6, **kwargs):
    instruments = instruments or [dict(samples=[dict(data=LOW, loop_start=0, loop_length=256)])]
    return tf.xm(instruments, [cells], channels=2, speed=speed, rows=16, **kwargs)


C4 = 49
TWO_XM_INSTRUMENTS = [dict(samples=[dict(data=LOW, loop_start=0, loop_length=256)]),
                      dict(samples=[dict(data=HIGH, loop_start=0, loop_length=256, volume=32)])]

# Arpeggio 0xC7: the note, its octave (12 semitones up) and its fifth (7), one a tick.
ARPEGGIO_CELLS = {(0, 0): (C4, 1, 0, 0, 0xC7), (1, 0): (0, 0, 0, 0, 0xC7)}


def arpeggio_checks(steps):
    """`steps` of the ticks of two rows: 0 the note, 1 its octave, 2 its fifth."""
    ratios = {"0": 1, "1": 2, "2": 2 ** (7 / 12)}
    return [("hz", t * TICK + 0.003, (t + 1) * TICK - 0.003, LOW_HZ * ratios[step]) for t, step in enumerate(steps)]


XM_CASES = [
    # Volume column 32 (-6 dB); the instrument alone gives back the sample's 64 (+6 dB).
    ("XM instrument alone restores the volume", xm_song({(0, 0): (C4, 1, 0x30, 0, 0), (4, 0): (0, 1, 0, 0, 0)}),
     [("db", 4 * ROW + 0.05, 4 * ROW + 0.5, 6, 0.5)]),
    # Without an envelope a key off silences the note; the instrument alone sounds it again.
    ("XM instrument alone after a key off", xm_song({(0, 0): (C4, 1, 0, 0, 0), (4, 0): (97, 0, 0, 0, 0), (6, 0): (0, 1, 0, 0, 0)}),
     [("silent", 4 * ROW + 0.05, 6 * ROW), ("db", 6 * ROW + 0.05, 6 * ROW + 0.5, 0, 0.5)]),
    # The instrument alone becomes the one a later note without one plays: instrument 2's sample,
    # at the volume the channel has (64, not the sample's 32).
    ("XM instrument alone plays on in later notes",
     xm_song({(0, 0): (C4, 1, 0, 0, 0), (4, 0): (0, 2, 0, 0, 0), (8, 0): (C4, 0, 0, 0, 0)}, TWO_XM_INSTRUMENTS),
     [("hz", 8 * ROW + 0.05, 8 * ROW + 0.4, HIGH_HZ), ("db", 8 * ROW + 0.05, 8 * ROW + 0.4, 0, 0.5)]),
    # FastTracker 2 plays tick 0 the note and tick t after it step (speed - t) mod 3: at speed 4
    # the note, the note, the fifth, the octave (0, 0, 2, 1); at speed 5: 0, 1, 0, 2, 1.
    ("XM arpeggio at speed 4", xm_song(ARPEGGIO_CELLS, speed=4), arpeggio_checks("00210021")),
    ("XM arpeggio at speed 5", xm_song(ARPEGGIO_CELLS, speed=5), arpeggio_checks("0102101021")),
    # ModPlug Tracker's files (the tracker's name padded with blanks, the title with zeros) keep
    # the ticks' order, t mod 3: 0, 1, 2, 0; libxmp plays them in FastTracker 2's. The demo's own
    # song is written for the player's order, the ticks' (as libxmp plays it; openmpt123 plays
    # every other XM in FastTracker 2's).
    ("XM arpeggio of ModPlug Tracker", xm_song(ARPEGGIO_CELLS, speed=4, title_padding=b"\0"), arpeggio_checks("01200120")),
    ("XM arpeggio of the demo's song", xm_song(ARPEGGIO_CELLS, speed=4, tracker="make_music.py"),
     arpeggio_checks("01200120")),
]


# --- ProTracker and ScreamTracker 3: a sample number without a note ---------------------------

def mod_song(cells, samples):
    return tf.mod(samples, [cells])


LOOPED = dict(data=LOW, loop_start=0, loop_length=256, volume=64)
LONG = dict(data=tf.sine(16000, 32), volume=64)   # about two seconds, no loop
SHORT = dict(data=tf.sine(1600, 32), volume=64)   # 0.2 s, over before row 4
NEW_HALF = dict(data=HIGH, loop_start=0, loop_length=256, volume=32)
C2 = 428  # ProTracker's period of C-2: 3546895 / 428 = 8287 Hz, a sample of 32 frames at 259 Hz
MOD_LOW_HZ, MOD_HIGH_HZ = 3546895 / 428 / 32, 3546895 / 428 / 16

MOD_CASES = [
    # The playing sample loops: ProTracker takes the new one at the loop's end, here at once
    # (libxmp keeps the playing one).
    ("MOD sample alone over a looping sample", mod_song({(0, 0): (C2, 1, 0, 0), (4, 0): (0, 2, 0, 0)}, [LOOPED, NEW_HALF]),
     [("hz", 4 * ROW + 0.05, 4 * ROW + 0.5, MOD_HIGH_HZ)]),
    # A sample that does not loop plays on at the new sample's volume, 32 (-6 dB).
    ("MOD sample alone over a one-shot", mod_song({(0, 0): (C2, 1, 0, 0), (4, 0): (0, 2, 0, 0)}, [LONG, NEW_HALF]),
     [("hz", 4 * ROW + 0.05, 4 * ROW + 0.5, MOD_LOW_HZ), ("db", 4 * ROW + 0.05, 4 * ROW + 0.5, -6, 0.5)]),
    # One that has ended stays silent.
    ("MOD sample alone after a one-shot", mod_song({(0, 0): (C2, 1, 0, 0), (4, 0): (0, 2, 0, 0)}, [SHORT, NEW_HALF]),
     [("silent", 4 * ROW + 0.05, 4 * ROW + 0.5)]),
    # The next note plays the new sample at the channel's volume: C10 brings it to 16 (-12 dB).
    ("MOD sample alone plays on in later notes",
     mod_song({(0, 0): (C2, 1, 0, 0), (4, 0): (0, 2, 0, 0), (6, 0): (0, 0, 0xC, 0x10), (8, 0): (C2, 0, 0, 0)}, [LONG, NEW_HALF]),
     [("hz", 8 * ROW + 0.05, 8 * ROW + 0.4, MOD_HIGH_HZ), ("db", 8 * ROW + 0.05, 8 * ROW + 0.4, -12, 0.5)]),
]

S3M_LOOPED = dict(data=LOW, loop_start=0, loop_end=256, volume=64)
S3M_NEW_HALF = dict(data=HIGH, loop_start=0, loop_end=256, volume=32)
S3M_C4 = 0x40  # at C2SPD 8363, 8363 Hz: the samples' own 261 and 523 Hz

# Impulse Tracker plays an S3M note at C2SPD x round(65536 x 2^(s / 12)) shifted by 16 less its
# octave from C-4's, in whole Hz: C-6 on a C2SPD of 32421 at 32421 x 4 = 129684 Hz, C-7 on 17091 at
# 17091 x 8 = 136728 Hz; the samples' 32 frames a cycle sound 4052.6 and 4272.8 Hz. Whole periods
# reach neither within 4 cents; two notes that far apart beat against each other on two channels.
S3M_IT_TUNED = [dict(data=LOW, loop_start=0, loop_end=256, volume=64, c2spd=32421),
                dict(data=LOW, loop_start=0, loop_end=256, volume=64, c2spd=17091)]

S3M_CASES = [
    ("S3M of Impulse Tracker: its notes' whole Hz",
     tf.s3m(S3M_IT_TUNED, [{(0, 0): (0x60, 1, None, None, 0), (8, 0): (0x70, 2, None, None, 0)}], tracker=0x3214),
     [("hz", 0.1, 0.9, 129684 / 32, 1), ("hz", 8 * ROW + 0.1, 8 * ROW + 0.9, 136728 / 32, 1)]),
    # ScreamTracker 3 never changes the sample without a note: the looping one plays on at 32.
    ("S3M sample alone", tf.s3m([S3M_LOOPED, S3M_NEW_HALF], [{(0, 0): (S3M_C4, 1, None, None, 0), (4, 0): (None, 2, None, None, 0)}]),
     [("hz", 4 * ROW + 0.05, 4 * ROW + 0.5, LOW_HZ), ("db", 4 * ROW + 0.05, 4 * ROW + 0.5, -6, 0.5)]),
    # The next note plays it.
    ("S3M sample alone plays on in later notes",
     tf.s3m([S3M_LOOPED, S3M_NEW_HALF], [{(0, 0): (S3M_C4, 1, None, None, 0), (4, 0): (None, 2, None, None, 0),
                                         (8, 0): (S3M_C4, None, None, None, 0)}]),
     [("hz", 8 * ROW + 0.05, 8 * ROW + 0.4, HIGH_HZ)]),
]

CASES = IT_CASES + XM_CASES + MOD_CASES + S3M_CASES
EXTENSIONS = {b"IMPM": ".it", b"Exte": ".xm", b"SCRM": ".s3m"}


def extension(data):
    if data[44:48] == b"SCRM":
        return ".s3m"
    return EXTENSIONS.get(data[:4], ".mod")


def peers_render(path, out, seconds, peer, work):
    if peer == "openmpt123":
        command = ["openmpt123", "-q", "--batch", "--samplerate", "44100", "--no-float", "--dither", "0",
                   "--filter", "2", "--repeat", "0", "--end-time", str(seconds), "--force", "-o", out, path]
    else:
        xmprender = os.path.join(work, "xmprender")
        if not os.path.exists(xmprender):
            root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
            shared = os.environ.get("QUILLOR_SHARED", os.path.join(root, "..", "shared"))
            subprocess.run(["cc", "-O2", "-o", xmprender, os.path.join(shared, "tools", "xmprender.c"), "-lxmp"], check=True)
        command = [xmprender, "-s", str(seconds), path, out]
    subprocess.run(command, capture_output=True, check=True, timeout=30)


def main():
    peers = "--peers" in sys.argv[2:]
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        for number, (name, data, checks) in enumerate(CASES):
            path = os.path.join(work, "case%d%s" % (number, extension(data)))
            with open(path, "wb") as f:
                f.write(data)
            seconds = max(check[2] for check in checks) + 0.2
            out = path + ".wav"
            render(path, out, seconds)
            ours = mono(out)
            results = [measure(ours, check) for check in checks]
            bad = [check for check, value in zip(checks, results) if not holds(check, value)]
            line = "%s: %s" % (name, ", ".join("%s %.2f" % (check[0], value) for check, value in zip(checks, results)))
            if peers:
                for peer in ("openmpt123", "libxmp"):
                    peer_out = path + "." + peer + ".wav"
                    peers_render(path, peer_out, seconds, peer, work)
                    sound = mono(peer_out)
                    line += "\n    %s: %s" % (peer, ", ".join("%.2f" % measure(sound, check) for check in checks))
            print(("FAIL " if bad else "ok   ") + line)
            failed += bool(bad)
    if failed:
        print("FAIL: %d of %d cases" % (failed, len(CASES)))
        sys.exit(1)
    print("PASS")


if __name__ == "__main__":
    main()
