#!/usr/bin/env python3
"""Composes "Quillor", the demo's tune, and writes it as a 4-channel ProTracker module.

Every sample is synthesised here and every note is written here; nothing is read from
anywhere else.

    scripts/make_music.py [--out assets/music/quillor.mod]

Channels (Amiga panning left, right, right, left): 1 drums, 2 bass, 3 lead, 4 chords.
"""

import argparse
import math
import os
import random
import struct

ROWS = 64
CHANNELS = 4
DRUMS, BASS, LEAD, CHORDS = range(CHANNELS)

# ProTracker periods at finetune 0, octaves 1 to 3.
PERIODS = [856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
           428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
           214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113]
NOTE_NAMES = ["C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"]

# A sample played at C-2 runs at this rate; C-3 plays it twice as fast.
C2_RATE = 8363.0
C3_RATE = 2 * C2_RATE
# Hats and the crash are made for the highest note, B-3, so they keep their top end.
B3_RATE = C2_RATE * 2 ** (23 / 12)

# Effects, by their ProTracker number.
ARPEGGIO, TONE_PORTA, VIBRATO = 0x0, 0x3, 0x4
VOLUME_SLIDE, POSITION_JUMP, SET_VOLUME, SET_SPEED = 0xA, 0xB, 0xC, 0xF


def note_index(name):
    """"A-2" -> 0..35, counting semitones from C-1."""
    return NOTE_NAMES.index(name[:2]) + 12 * (int(name[2]) - 1)


def note_name(index):
    return NOTE_NAMES[index % 12] + str(index // 12 + 1)


def transpose(name, semitones):
    index = note_index(name) + semitones
    if not 0 <= index < len(PERIODS):
        raise ValueError("note %s%+d is out of the module's range" % (name, semitones))
    return note_name(index)


# ---------------------------------------------------------------- samples

class Sample:
    def __init__(self, name, wave, volume=64, loop_start=None, loop_length=None):
        self.name = name
        self.wave = wave            # floats, -1..1
        self.volume = volume        # 0..64
        self.loop_start = loop_start    # in samples, even, or None
        self.loop_length = loop_length  # in samples, even

    def data(self):
        values = bytearray()
        for v in self.wave:
            values.append(max(-127, min(127, int(round(v * 127)))) & 0xFF)
        if len(values) % 2:
            values.append(0)
        return bytes(values)


def normalise(wave, peak=0.98):
    top = max(abs(v) for v in wave) or 1.0
    return [v * peak / top for v in wave]


def lowpass(wave, amount):
    """One-pole low-pass; amount 0..1 is the share of the new input in each step."""
    out, state = [], 0.0
    for v in wave:
        state += amount * (v - state)
        out.append(state)
    return out


def highpass(wave, amount):
    low = lowpass(wave, amount)
    return [v - l for v, l in zip(wave, low)]


def noise(count, seed):
    rng = random.Random(seed)
    return [rng.uniform(-1.0, 1.0) for _ in range(count)]


def kick():
    count = int(C3_RATE * 0.32)
    wave, phase = [], 0.0
    click = lowpass(noise(80, 1), 0.5)
    for n in range(count):
        t = n / C3_RATE
        frequency = 46 + 150 * math.exp(-t / 0.028)
        phase += 2 * math.pi * frequency / C3_RATE
        body = math.sin(phase) * math.exp(-t / 0.14)
        if n < len(click):
            body += 0.6 * click[n] * (1 - n / len(click))
        wave.append(math.tanh(1.8 * body))
    return normalise(wave)


def snare():
    count = int(C3_RATE * 0.26)
    hiss = highpass(noise(count, 2), 0.08)
    wave = []
    for n in range(count):
        t = n / C3_RATE
        tone = math.sin(2 * math.pi * 185 * t) * math.exp(-t / 0.045)
        tone += 0.5 * math.sin(2 * math.pi * 330 * t) * math.exp(-t / 0.03)
        wave.append(0.55 * tone + 0.9 * hiss[n] * math.exp(-t / 0.075))
    return normalise([math.tanh(1.4 * v) for v in wave])


def hihat(decay, length, seed):
    count = int(B3_RATE * length)
    hiss = highpass(highpass(noise(count, seed), 0.35), 0.35)
    return normalise([v * math.exp(-(n / B3_RATE) / decay) for n, v in enumerate(hiss)])


def additive_cycle(cycle, harmonics):
    """One period of cycle samples from (harmonic number, amplitude) pairs, sine phase."""
    return [sum(a * math.sin(2 * math.pi * h * n / cycle) for h, a in harmonics)
            for n in range(cycle)]


def bass():
    """A saw whose brightness falls after the attack, then a mellow looped cycle."""
    cycle = 128            # C-2 sounds as C2 (65 Hz)
    attack_cycles = 24
    loop_cycles = 2
    wave = []
    for c in range(attack_cycles + loop_cycles):
        t = min(c, attack_cycles) * cycle / (C2_RATE * 0.7)
        cutoff = 3.0 + 28.0 * math.exp(-t / 0.07)
        level = 0.55 + 0.45 * math.exp(-t / 0.12)
        harmonics = [(h, level / h / (1 + (h / cutoff) ** 4)) for h in range(1, 48)]
        harmonics[0] = (1, harmonics[0][1] * 1.3)
        wave += additive_cycle(cycle, harmonics)
    wave = normalise(wave)
    return wave, attack_cycles * cycle, loop_cycles * cycle


def detuned_saws(cycle, cycles, detune_cycles, brightness):
    """Two band-limited saws over one loop: cycles and cycles + detune_cycles periods."""
    length = cycle * cycles
    limit = cycle // 2
    wave = []
    for n in range(length):
        x = n / length
        v = 0.0
        for periods in (cycles, cycles + detune_cycles):
            for h in range(1, limit):
                v += math.sin(2 * math.pi * h * periods * x) / h * brightness ** (h - 1)
        wave.append(v)
    return normalise(wave, 0.9)


def lead():
    return detuned_saws(32, 64, 1, 0.86)


def pulse_lead():
    """A square whose width sweeps from half to narrow and back over the loop (PWM), for the
    choruses and the bridge; the sweep is periodic in the loop, so it repeats seamlessly."""
    cycle = 32
    cycles = 64
    wave = []
    for c in range(cycles):
        duty = 0.33 + 0.17 * math.cos(2 * math.pi * c / cycles)
        for n in range(cycle):
            x = n / cycle
            wave.append(sum(2 / (h * math.pi) * math.sin(math.pi * h * duty) * math.cos(2 * math.pi * h * x)
                            * 0.93 ** h for h in range(1, 16)))
    mean = sum(wave) / len(wave)
    return normalise([v - mean for v in wave], 0.9)


def chip_pluck():
    """A square that decays from its attack into a quiet looped sustain (for arpeggios)."""
    cycle = 32
    attack_cycles = 40
    wave = []
    for c in range(attack_cycles + 4):
        t = min(c, attack_cycles) / attack_cycles
        level = 0.35 + 0.65 * (1 - t) ** 2
        harmonics = [(h, level / h * (0.9 ** h)) for h in range(1, 16, 2)]
        wave += additive_cycle(cycle, harmonics)
    return normalise(wave), attack_cycles * cycle, 4 * cycle


def chord_pad(ratios):
    """A held chord in one loop: soft saws at whole-number cycle counts (just intonation), each
    doubled one cycle sharp so the chord shimmers. C-2 plays the root as C3."""
    cycle = 64
    root_cycles = 80
    length = cycle * root_cycles
    wave = []
    for n in range(length):
        x = n / length
        v = 0.0
        for ratio in ratios:
            periods = root_cycles * ratio
            for detune, weight in ((0, 1.0), (1, 0.7)):
                for h in range(1, 12):
                    v += weight * math.sin(2 * math.pi * h * (periods + detune) * x) / h * 0.6 ** (h - 1)
        wave.append(v)
    return normalise(wave, 0.9)


def bell():
    """An FM bell that rings out (one-shot), for the counter-melody."""
    count = int(C2_RATE * 1.4)
    frequency = C2_RATE / 32
    wave = []
    for n in range(count):
        t = n / C2_RATE
        index = 2.2 * math.exp(-t / 0.25)
        modulator = math.sin(2 * math.pi * frequency * 3.5 * t)
        wave.append(math.sin(2 * math.pi * frequency * t + index * modulator) * math.exp(-t / 0.45))
    wave = normalise(wave)
    wave[0:2] = [0.0, 0.0]
    return wave


def crash():
    count = int(B3_RATE * 1.3)
    hiss = highpass(noise(count, 7), 0.25)
    return normalise([v * math.exp(-(n / B3_RATE) / 0.45) for n, v in enumerate(hiss)])


def build_samples():
    bass_wave, bass_loop, bass_loop_length = bass()
    pluck_wave, pluck_loop, pluck_loop_length = chip_pluck()
    lead_wave = lead()
    pulse_wave = pulse_lead()
    minor_wave = chord_pad((1, 6 / 5, 3 / 2))
    major_wave = chord_pad((1, 5 / 4, 3 / 2))
    samples = [
        Sample("kick", kick(), 64),
        Sample("snare", snare(), 60),
        Sample("closed hat", hihat(0.018, 0.07, 3), 40),
        Sample("open hat", hihat(0.14, 0.35, 4), 36),
        Sample("saw bass", bass_wave, 58, bass_loop, bass_loop_length),
        Sample("detuned lead", lead_wave, 44, 0, len(lead_wave)),
        Sample("chip pluck", pluck_wave, 30, pluck_loop, pluck_loop_length),
        Sample("minor pad", minor_wave, 40, 0, len(minor_wave)),
        Sample("major pad", major_wave, 40, 0, len(major_wave)),
        Sample("fm bell", bell(), 46),
        Sample("crash", crash(), 44),
        Sample("pulse lead", pulse_wave, 40, 0, len(pulse_wave)),
    ]
    for sample in samples:
        if sample.loop_start is None:
            fade_tail(sample.wave)
            sample.wave[0:2] = [0.0, 0.0]
    return samples


def fade_tail(wave, share=0.15):
    """Brings the last share of a one-shot down to silence, so it never stops with a click."""
    count = max(1, int(len(wave) * share))
    for i in range(count):
        wave[len(wave) - count + i] *= 1 - (i + 1) / count


KICK, SNARE, HAT, OPEN_HAT, BASS_SAW, LEAD_SAW, PLUCK, PAD_MINOR, PAD_MAJOR, BELL, CRASH, PULSE = range(1, 13)

# ---------------------------------------------------------------- patterns

class Pattern:
    def __init__(self):
        self.cells = [[(None, 0, 0, 0) for _ in range(CHANNELS)] for _ in range(ROWS)]

    def put(self, channel, row, note=None, sample=0, effect=0, parameter=0):
        old_note, old_sample, old_effect, old_parameter = self.cells[row][channel]
        if note is None:
            note, sample = old_note, old_sample
        if effect == 0 and parameter == 0:
            effect, parameter = old_effect, old_parameter
        self.cells[row][channel] = (note, sample, effect, parameter)

    def effect(self, channel, row, effect, parameter):
        note, sample, _, _ = self.cells[row][channel]
        self.cells[row][channel] = (note, sample, effect, parameter)

    def clear_from(self, first_row):
        """Empties the rows from first_row on, for a pattern that jumps away before them."""
        for row in range(first_row, ROWS):
            self.cells[row] = [(None, 0, 0, 0) for _ in range(CHANNELS)]

    def data(self):
        out = bytearray()
        for row in self.cells:
            for note, sample, effect, parameter in row:
                period = PERIODS[note_index(note)] if note else 0
                out += bytes(((sample & 0xF0) | (period >> 8), period & 0xFF,
                              ((sample & 0x0F) << 4) | effect, parameter))
        return bytes(out)


# Chords: root of the bass (octave 1-2), root of the chord voicing (octave 2-3), arpeggio.
CHORDS_BY_NAME = {
    "Am": ("A-1", "A-2", 0x37),
    "F": ("F-1", "F-2", 0x47),
    "C": ("C-2", "C-3", 0x47),
    "G": ("G-1", "G-2", 0x47),
    "Dm": ("D-2", "D-3", 0x37),
    "Em": ("E-1", "E-2", 0x37),
    "E": ("E-1", "E-2", 0x47),
}

DRUM_BARS = {
    "beat": "K.h.S.h.K.hKS.h.",
    "beat2": "K.hgS.h.K.hgS.hH",
    "fill": "K.h.S.hKS.SSKSSS",
    "busy": "K.hhS.hhK.hKS.hh",
    "drive": "K.h.K.h.K.h.KKh.",
    "half": "K.h.h.h.S.h.h.h.",
    "four": "K...K...K...K...",
    "hats": "h.h.h.h.h.h.h.hh",
    "roll8": "S.S.S.S.S.S.S.S.",
    "roll16": "SSSSSSSSSSSSSSSS",
    "none": "................",
}
DRUM_HITS = {"K": (KICK, None), "S": (SNARE, None), "h": (HAT, None), "H": (OPEN_HAT, None),
             "g": (SNARE, 20)}


def drums(pattern, bars, crash_first=False):
    for bar, name in enumerate(bars):
        for step, char in enumerate(DRUM_BARS[name]):
            if char == ".":
                continue
            sample, volume = DRUM_HITS[char]
            row = bar * 16 + step
            if volume is not None:
                pattern.put(DRUMS, row, drum_note(sample), sample, SET_VOLUME, volume)
            else:
                pattern.put(DRUMS, row, drum_note(sample), sample)
    if crash_first:
        pattern.put(DRUMS, 0, drum_note(CRASH), CRASH)


def drum_note(sample):
    """The note a drum sample was made for."""
    return "B-3" if sample in (HAT, OPEN_HAT, CRASH) else "C-3"


def hat_volumes(pattern, start, step):
    """Gives the hats of a pattern a swell: volume start, rising by step per hit."""
    volume = start
    for row in range(ROWS):
        note, sample, _, _ = pattern.cells[row][DRUMS]
        if sample == HAT:
            pattern.effect(DRUMS, row, SET_VOLUME, min(64, volume))
            volume += step


BASS_BARS = {
    "octaves": "R.O.R.O.R.O.R.O.",
    "drive": "R.RO.RO.R.RO.RO.",
    "walk": "R..R..O.R..R.5O.",
    "long": "R...............",
    "sync": "R..R..R.O..O..R.",
}


def bassline(pattern, chords, style):
    for bar, chord in enumerate(chords):
        root = CHORDS_BY_NAME[chord][0]
        rhythm = BASS_BARS[style] if isinstance(style, str) else BASS_BARS[style[bar]]
        for step, char in enumerate(rhythm):
            row = bar * 16 + step
            if char == "R":
                pattern.put(BASS, row, root, BASS_SAW)
            elif char == "O":
                pattern.put(BASS, row, transpose(root, 12), BASS_SAW)
            elif char == "5":
                pattern.put(BASS, row, transpose(root, 7), BASS_SAW)


def arpeggios(pattern, chords, every=2):
    """The chord of each bar as a chip arpeggio, retriggered every `every` rows.

    A cell holds one effect and the arpeggio needs every row, so loudness comes from the
    sample's default volume, never from a volume command here."""
    for bar, chord in enumerate(chords):
        _, root, arp = CHORDS_BY_NAME[chord]
        for step in range(16):
            row = bar * 16 + step
            if step % every == 0:
                pattern.put(CHORDS, row, root, PLUCK, ARPEGGIO, arp)
            else:
                pattern.put(CHORDS, row, None, 0, ARPEGGIO, arp)


def pad_chords(pattern, chords, fade_in=False, first_bar=0):
    """One held chord a bar on the chord channel, from first_bar on; a fade-in swells the first
    bar up."""
    for bar, chord in enumerate(chords):
        if bar < first_bar:
            continue
        _, root, arp = CHORDS_BY_NAME[chord]
        row = bar * 16
        pattern.put(CHORDS, row, root, PAD_MINOR if arp == 0x37 else PAD_MAJOR)
        if fade_in and bar == 0:
            pattern.effect(CHORDS, row, SET_VOLUME, 4)
            # Seven rows of +5 bring it to the pad's own volume of 40 by the second beat.
            for step in range(1, 8):
                pattern.put(CHORDS, row + step, None, 0, VOLUME_SLIDE, 0x10)


def stabs(pattern, chords, rhythm="..X...X...X..XX."):
    """Short off-beat chord hits from the pad samples: each hit is set loud and then slides away."""
    for bar, chord in enumerate(chords):
        _, root, arp = CHORDS_BY_NAME[chord]
        for step, char in enumerate(rhythm):
            row = bar * 16 + step
            if char == "X":
                pattern.put(CHORDS, row, root, PAD_MINOR if arp == 0x37 else PAD_MAJOR, SET_VOLUME, 44)
            elif row > 0:
                pattern.put(CHORDS, row, None, 0, VOLUME_SLIDE, 0x04)


def melody(pattern, notes, channel=LEAD, sample=LEAD_SAW, start=0):
    """Writes a melody given as "note:rows" tokens ("-" rests, "~note" slides into the note).

    Long notes get vibrato from their third row; a rest lets the note before it fade out."""
    row = start
    previous = None
    for token in notes.split():
        name, length = token.split(":")
        length = int(length)
        if name == "-":
            if previous is not None:
                for step in range(length):
                    if row + step < ROWS:
                        pattern.put(channel, row + step, None, 0, VOLUME_SLIDE, 0x08)
            previous = None
        elif name.startswith("~"):
            pattern.put(channel, row, name[1:], 0, TONE_PORTA, 0x20)
            for step in range(1, length):
                pattern.put(channel, row + step, None, 0, TONE_PORTA, 0)
            previous = name[1:]
        else:
            pattern.put(channel, row, name, sample)
            for step in range(2, length):
                pattern.put(channel, row + step, None, 0, VIBRATO, 0x44 if step < 6 else 0x56)
            previous = name
        row += length
    if row > ROWS:
        raise ValueError("melody runs past the pattern: %d rows" % row)


# The tune, in A minor, 118 beats per minute, four rows a beat, one chord a bar. At that tempo a
# pattern lasts 8.14 s and the sections fall on the pictures: the music starts half a second
# before the timeline, so the first fan comes with the second pattern, the glowing sprites with
# the first chorus, the plane with the third, and after the loop (125 s) the finale's scroller
# with the busy verse and its crash.
VERSE = ["Am", "F", "C", "G"]
CHORUS = ["F", "G", "Em", "Am"]
TURN = ["F", "G", "E", "E"]
BRIDGE = ["Dm", "F", "C", "G"]

MELODY_A = ("E-2:4 A-2:2 B-2:2 C-3:4 B-2:2 A-2:2 "
            "C-3:6 A-2:2 F-2:4 A-2:4 "
            "G-2:4 E-2:2 G-2:2 C-3:4 D-3:2 E-3:2 "
            "D-3:8 B-2:4 G-2:4")
MELODY_A2 = ("E-2:4 A-2:2 B-2:2 C-3:4 B-2:2 A-2:2 "
             "C-3:6 A-2:2 F-3:4 E-3:2 C-3:2 "
             "E-3:4 D-3:2 C-3:2 G-3:4 E-3:2 C-3:2 "
             "D-3:10 ~B-2:6")
MELODY_A3 = ("A-2:2 C-3:2 E-3:4 D-3:2 C-3:2 B-2:2 C-3:2 "
             "A-2:6 C-3:2 F-3:4 E-3:4 "
             "G-3:6 E-3:2 C-3:4 E-3:2 G-3:2 "
             "B-3:4 A-3:2 G-3:2 D-3:8")
MELODY_B = ("A-2:2 C-3:2 F-3:4 E-3:2 C-3:2 A-2:4 "
            "B-2:2 D-3:2 G-3:4 F-3:2 D-3:2 B-2:4 "
            "G-3:4 E-3:2 B-2:2 G-2:4 B-2:4 "
            "A-2:12 -:4")
MELODY_B2 = ("A-2:2 C-3:2 F-3:4 E-3:2 C-3:2 A-2:4 "
             "B-2:2 D-3:2 G-3:4 F-3:2 D-3:2 B-2:4 "
             "G#2:4 B-2:4 E-3:4 G#3:4 "
             "B-3:12 ~G#3:4")
MELODY_BRIDGE = ("D-3:12 F-3:4 "
                 "A-3:8 ~G-3:4 F-3:4 "
                 "E-3:12 C-3:4 "
                 "D-3:14 -:2")
MELODY_BRIDGE2 = ("F-3:12 E-3:4 "
                  "C-3:8 ~D-3:8 "
                  "E-3:8 G-3:8 "
                  "B-2:4 D-3:4 ~G-3:8")
COUNTER_A = ("A-2:2 -:2 C-3:2 -:2 E-3:2 -:2 C-3:2 -:2 "
             "F-2:2 -:2 A-2:2 -:2 C-3:2 -:2 A-2:2 -:2 "
             "C-3:2 -:2 E-3:2 -:2 G-3:2 -:2 E-3:2 -:2 "
             "B-2:2 -:2 D-3:2 -:2 G-3:2 -:2 D-3:2 -:2")


def compose():
    patterns = []

    def new():
        pattern = Pattern()
        patterns.append(pattern)
        return pattern

    intro = new()                      # 0: pad swells in, hats join
    intro.put(DRUMS, 0, None, 0, SET_SPEED, 6)
    intro.put(BASS, 0, None, 0, SET_SPEED, 118)
    pad_chords(intro, VERSE, fade_in=True)
    drums(intro, ["none", "none", "hats", "hats"])
    hat_volumes(intro, 8, 2)
    melody(intro, "-:32 E-2:8 G-2:8 B-2:8 D-3:8", channel=LEAD, sample=BELL)

    intro2 = new()                     # 1: bass and arpeggios, a fill into the verse
    arpeggios(intro2, VERSE)
    bassline(intro2, VERSE, "long")
    drums(intro2, ["hats", "half", "half", "fill"])
    hat_volumes(intro2, 28, 1)

    verse = new()                      # 2
    drums(verse, ["beat", "beat", "beat", "beat2"], crash_first=True)
    bassline(verse, VERSE, "octaves")
    arpeggios(verse, VERSE)
    melody(verse, MELODY_A)

    verse2 = new()                     # 3
    drums(verse2, ["beat", "beat", "beat", "fill"])
    bassline(verse2, VERSE, "octaves")
    arpeggios(verse2, VERSE)
    melody(verse2, MELODY_A2)

    chorus = new()                     # 4
    drums(chorus, ["beat2", "beat", "beat2", "beat"], crash_first=True)
    bassline(chorus, CHORUS, "drive")
    arpeggios(chorus, CHORUS, every=1)
    melody(chorus, MELODY_B, sample=PULSE)

    chorus2 = new()                    # 5
    drums(chorus2, ["beat2", "beat", "beat2", "fill"])
    bassline(chorus2, TURN, "drive")
    stabs(chorus2, TURN)
    melody(chorus2, MELODY_B2, sample=PULSE)

    bridge = new()                     # 6: breakdown, four on the floor and long notes
    drums(bridge, ["four", "four", "four", "four"], crash_first=True)
    bassline(bridge, BRIDGE, "walk")
    pad_chords(bridge, BRIDGE)
    melody(bridge, MELODY_BRIDGE, sample=PULSE)

    build = new()                      # 7: the snare rolls up into the last verse
    drums(build, ["four", "half", "roll8", "roll16"])
    for row in range(32, 64):
        build.effect(DRUMS, row, SET_VOLUME, 16 + (row - 32) * 3 // 2)
    for row in range(48, 64):
        # The last roll climbs in pitch into the verse.
        build.put(DRUMS, row, transpose("C-3", (row - 48) * 9 // 15), SNARE)
    bassline(build, BRIDGE, "sync")
    arpeggios(build, BRIDGE)
    melody(build, MELODY_BRIDGE2)

    verse3 = new()                     # 8: the verse with the bell answering
    drums(verse3, ["beat", "beat", "beat", "beat2"], crash_first=True)
    bassline(verse3, VERSE, "drive")
    melody(verse3, MELODY_A)
    melody(verse3, COUNTER_A, channel=CHORDS, sample=BELL)

    outro = new()                      # 9: a falling cadence that calms down over the plane's split
    ending = ["Am", "G", "F", "E"]
    drums(outro, ["beat", "fill", "hats", "hats"])
    for row in range(32, ROWS):
        if outro.cells[row][DRUMS][1] == HAT:
            outro.effect(DRUMS, row, SET_VOLUME, 36 - (row - 32))
    bassline(outro, ending, ["octaves", "octaves", "long", "long"])
    arpeggios(outro, ending[:2])
    pad_chords(outro, ending, first_bar=2)
    melody(outro, "A-2:8 E-3:8 ~G-3:8 A-3:8 A-3:16 ~G#3:16")

    loop_back = new()                  # 10: a bar and a half that climbs back into the verse
    bassline(loop_back, ["Am", "Am"], "octaves")
    drums(loop_back, ["drive"])
    for row in range(16, 24):
        loop_back.put(DRUMS, row, transpose("C-3", row - 16), SNARE, SET_VOLUME, 30 + (row - 16) * 4)
    arpeggios(loop_back, ["Am", "Am"])
    for row in range(16):
        loop_back.put(LEAD, row, None, 0, VOLUME_SLIDE, 0x04)
    melody(loop_back, "C-3:2 B-2:2 A-2:2 G#2:2", start=16)
    loop_back.effect(BASS, 23, POSITION_JUMP, 2)
    loop_back.clear_from(24)

    verse_again = new()                # 11: the verse's second time round, busier
    drums(verse_again, ["busy", "busy", "busy", "beat2"], crash_first=True)
    bassline(verse_again, VERSE, ["octaves", "octaves", "sync", "drive"])
    arpeggios(verse_again, VERSE, every=1)
    melody(verse_again, MELODY_A3)

    verse2_again = new()               # 12
    drums(verse2_again, ["busy", "busy", "busy", "fill"])
    bassline(verse2_again, VERSE, "drive")
    stabs(verse2_again, VERSE)
    melody(verse2_again, MELODY_A2, sample=PULSE)

    order = [0, 1, 2, 3, 4, 5, 11, 12, 6, 7, 8, 3, 4, 5, 9, 10]
    return patterns, order


def write_module(path, title, samples, patterns, order):
    out = bytearray(title.encode("ascii")[:20].ljust(20, b"\0"))
    for index in range(31):
        if index < len(samples):
            sample = samples[index]
            data = sample.data()
            if sample.loop_start is None:
                loop_start, loop_length = 0, 1
            else:
                loop_start, loop_length = sample.loop_start // 2, sample.loop_length // 2
            out += sample.name.encode("ascii")[:22].ljust(22, b"\0")
            out += struct.pack(">HBBHH", len(data) // 2, 0, sample.volume, loop_start, loop_length)
        else:
            out += bytes(22) + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    out += bytes((len(order), 127))
    out += bytes(order).ljust(128, b"\0")
    out += b"M.K."
    for pattern in patterns:
        out += pattern.data()
    for sample in samples:
        out += sample.data()
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "wb") as f:
        f.write(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "assets", "music", "quillor.mod"))
    args = parser.parse_args()
    patterns, order = compose()
    write_module(args.out, "quillor", build_samples(), patterns, order)


if __name__ == "__main__":
    main()
