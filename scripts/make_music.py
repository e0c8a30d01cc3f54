#!/usr/bin/env python3
"""Composes "Quillor", the demo's song, for its timeline and writes it as a FastTracker 2 XM.

Every sample is synthesised here and every note is written here; nothing is read from
anywhere else. The XM it writes is the song's editable source: a tracker opens it.

    scripts/make_music.py [--out assets/music/quillor.xm] [--report]

--report prints the section table (each section's first row, the demo tick it starts on, the
scene tick it meets and how far into the row that tick comes) and the rows whose tempo the
song nudges.

The song is in D minor at 120 beats a minute, four rows a beat, six ticks a row; the finale
goes up a tone to E minor. Its sections change where the scenes change: the demo's timer
starts half a second after the music and ticks every 11930 of Allegro's 1193181 timer units, so
a beat is 50 of its ticks and every scene change falls on a beat of the song. The player's tick
is 71590860 / (24 x tempo) timer units, whole, so at tempo 120 a row lasts 17 units longer
than 12.5 demo ticks; now and then a row at tempo 121 takes the song back ahead of the
pictures (see tempo_plan). Each section opens with a speed set (F06) on the kick's channel
and a tempo set on the snare's: a tracker started at any section plays it at its pace, and
tests find the sections by the speed sets, which nothing else in the song writes.

Channels: 1 kick, 2 snare and clap (and a second hit where 4 has one), 3 hats, 4 crash, toms
and hits, 5 bass, 6 lead, 7 the lead's echo (three rows later, softer, on the other side),
8 arpeggio, 9-11 the pad's three voices, 12 counter-melody and risers.
"""

import argparse
import math
import os
import struct
from fractions import Fraction

import numpy as np

# ---------------------------------------------------------------- the clock

TIMER_UNITS_PER_SECOND = 1193181
DEMO_TICK_UNITS = 11930                       # the demo timer's period
MUSIC_LEAD_UNITS = Fraction(TIMER_UNITS_PER_SECOND, 2)   # rest(500) before the demo timer starts
SPEED = 6
ROWS_PER_BEAT = 4
ROWS_PER_BAR = 16
BASE_TEMPO = 120
CATCH_UP_TEMPO = 121
# A beat is 50 demo ticks, so a row is 12.5 of them.
ROW_UNITS = Fraction(50 * DEMO_TICK_UNITS, ROWS_PER_BEAT)
# The live player's first tick comes one tick interval after the music starts (the offline
# clock puts it at 0); holding every section's first row a tick and a half ahead of its scene
# tick keeps the change on that row in both.
AHEAD_UNITS = Fraction(3, 2) * (71590860 // (24 * BASE_TEMPO))

# Where the scenes change, in demo ticks: (section, scene tick). The song's first section,
# the opening logo, starts with the music.
SCENE_CHANGES = [
    ("fans", 751), ("lines", 1201), ("sprites", 3201), ("orbit 1", 5001), ("orbit 2", 6501),
    ("orbit 3", 8001), ("plane", 9801), ("split", 11600), ("fans 2", 13001), ("finale", 15701),
    ("fade", 19701), ("end", 20350),
]
TAIL_ROWS = ROWS_PER_BAR   # after the end: a bar of silence, then the song starts over


def tick_interval(tempo):
    """The player's tick in timer units: 71590860 / ((100 x 24 x tempo) / 100), whole."""
    return 71590860 // (24 * tempo)


def scene_time(tick):
    """Timer units from the start of the music to the demo tick."""
    return MUSIC_LEAD_UNITS + DEMO_TICK_UNITS * tick


def section_starts():
    """(name, first row, scene tick) of every section: the row a steady 12.5 demo ticks a row
    would play when the tick arrives."""
    starts = [("opening", 0, None)]
    for name, tick in SCENE_CHANGES:
        starts.append((name, int(scene_time(tick) // ROW_UNITS), tick))
    return starts


def tempo_plan(total_rows):
    """The tempo of every row and the time each row starts at (timer units).

    Row r should start AHEAD_UNITS before r x ROW_UNITS. A row at tempo 120 is 17 units too
    long and one at 121 is 1213 units short, so a row goes at 121 whenever 120 would leave it
    more than half a 121-step behind: a run of them in the opening gains the lead, then a
    single one every 71 rows or so."""
    long_row = SPEED * tick_interval(BASE_TEMPO)
    short_row = SPEED * tick_interval(CATCH_UP_TEMPO)
    tempos, starts, now = [], [], 0
    for row in range(total_rows):
        starts.append(now)
        target = (row + 1) * ROW_UNITS - AHEAD_UNITS
        tempo = CATCH_UP_TEMPO if now + long_row - target > (long_row - short_row) / 2 else BASE_TEMPO
        tempos.append(tempo)
        now += SPEED * tick_interval(tempo)
    starts.append(now)
    return tempos, starts


# ---------------------------------------------------------------- pitch

NOTE_NAMES = {"C": 0, "C#": 1, "Db": 1, "D": 2, "D#": 3, "Eb": 3, "E": 4, "F": 5, "F#": 6,
              "Gb": 6, "G": 7, "G#": 8, "Ab": 8, "A": 9, "A#": 10, "Bb": 10, "B": 11}
KEY_OFF = 97


def midi(name):
    """"D5" -> 74, "Bb4" -> 70: MIDI note numbers, C4 = 60."""
    return NOTE_NAMES[name[:-1]] + 12 * (int(name[-1]) + 1)


def xm_note(midi_note):
    """XM notes are named as they sound here: C-4 (49) is middle C."""
    note = midi_note - 11
    if not 1 <= note <= 96:
        raise ValueError("note %d is out of the XM range" % midi_note)
    return note


def hz(midi_note):
    return 440.0 * 2 ** ((midi_note - 69) / 12)


def xm_tuning(rate, base_midi):
    """Relative note and finetune that make XM note base_midi play the sample at `rate` Hz.

    XM note C-4 plays a sample at 8363 Hz; relative note and finetune (1/128 semitone) move
    that, so base_midi must be 12 log2(rate / 8363) + 60 - base_midi semitones up."""
    semitones = 12 * math.log2(rate / 8363.0) + 60 - base_midi
    relative = int(round(semitones))
    finetune = int(round((semitones - relative) * 128))
    return relative, max(-128, min(127, finetune))


# ---------------------------------------------------------------- synthesis

def noise(count, seed):
    return np.random.default_rng(seed).random(count) * 2 - 1


def band(x, rate, low=None, high=None, order=2):
    """Butterworth-shaped filtering in the frequency domain (the input is treated as one whole
    period, which the one-shots' silent ends make harmless)."""
    spectrum = np.fft.rfft(x)
    f = np.fft.rfftfreq(len(x), 1 / rate)
    gain = np.ones_like(f)
    if high:
        gain /= np.sqrt(1 + (f / high) ** (2 * order))
    if low:
        gain /= np.sqrt(1 + (low / np.maximum(f, 1e-6)) ** (2 * order))
    return np.fft.irfft(spectrum * gain, len(x))


def normalise(x, peak=0.97):
    top = np.max(np.abs(x)) or 1.0
    return x * (peak / top)


def fade_edges(x, rate, attack=0.0005, release=0.004):
    """A one-shot starts from 0 and ends at 0, so it never clicks."""
    x = x.copy()
    a = max(1, int(rate * attack))
    r = max(1, int(rate * release))
    x[:a] *= np.linspace(0, 1, a)
    x[-r:] *= np.linspace(1, 0, r)
    return x


def times(count, rate):
    return np.arange(count) / rate


class Sample:
    """One XM sample: float data in -1..1 at `rate`, whose pitch is base_midi when played at
    that rate (one-shot drums use middle C, 60). loop_start None: no loop; the loop is forward
    and runs to the end of the data."""

    def __init__(self, name, data, rate, base_midi=60, loop_start=None, volume=64, pan=128):
        self.name = name
        self.data = np.asarray(data, dtype=np.float64)
        self.rate = rate
        self.base_midi = base_midi
        self.loop_start = loop_start
        self.volume = volume
        self.pan = pan

    def pcm(self):
        return np.clip(np.round(self.data * 32767), -32767, 32767).astype(np.int16)


def additive(periods, count, harmonics, phase=0.0):
    """sum of a_h sin(2 pi h periods n / count): periods whole cycles over count frames, so the
    result loops seamlessly. harmonics: (h, a) pairs."""
    n = np.arange(count)
    out = np.zeros(count)
    for h, a in harmonics:
        out += a * np.sin(2 * np.pi * h * periods * n / count + phase * h)
    return out


def saw_harmonics(top, rolloff=0.0):
    """A band-limited saw up to harmonic `top`, rolled off above the lowest harmonics."""
    return [(h, 1.0 / h / (1 + (h * rolloff) ** 2)) for h in range(1, top + 1)]


def kick():
    rate = 32000
    t = times(int(rate * 0.42), rate)
    frequency = 44 + 120 * np.exp(-t / 0.022) + 40 * np.exp(-t / 0.004)
    phase = 2 * np.pi * np.cumsum(frequency) / rate
    body = np.sin(phase) * np.exp(-t / 0.2)
    click = band(noise(len(t), 11), rate, low=1500, high=6000) * np.exp(-t / 0.003)
    wave = np.tanh(2.2 * (body + 0.5 * click))
    return Sample("kick", fade_edges(normalise(wave), rate), rate)


def snare():
    rate = 32000
    t = times(int(rate * 0.32), rate)
    tone = (np.sin(2 * np.pi * 188 * t) * np.exp(-t / 0.05)
            + 0.6 * np.sin(2 * np.pi * 331 * t) * np.exp(-t / 0.03))
    hiss = band(noise(len(t), 12), rate, low=1800, high=9000) * np.exp(-t / 0.13)
    wave = np.tanh(1.6 * (0.7 * tone + 1.1 * hiss))
    return Sample("snare", fade_edges(normalise(wave), rate), rate)


def clap():
    rate = 32000
    t = times(int(rate * 0.42), rate)
    hiss = band(noise(len(t), 13), rate, low=900, high=3500, order=3)
    envelope = np.zeros_like(t)
    for start in (0.0, 0.011, 0.022, 0.034):
        shifted = np.clip(t - start, 0, None)
        envelope = np.maximum(envelope, np.where(t >= start, np.exp(-shifted / 0.006), 0))
    envelope = np.maximum(envelope, 0.6 * np.where(t >= 0.034, np.exp(-(t - 0.034) / 0.12), 0))
    return Sample("clap", fade_edges(normalise(hiss * envelope), rate), rate)


def metal(count, rate, seed):
    """The six detuned squares of an analogue hi-hat, and a little noise."""
    t = times(count, rate)
    wave = np.zeros(count)
    for f in (205.3, 304.4, 369.6, 522.7, 540.0, 800.0):
        wave += np.sign(np.sin(2 * np.pi * f * 1.9 * t + f))
    wave = wave / 6 + 0.5 * noise(count, seed)
    return band(wave, rate, low=7000, high=15000, order=3)


def slam():
    """The snare and the clap struck together, for the driving grooves."""
    mixed = snare().data + 0.8 * clap().data[:len(snare().data)]
    return Sample("slam", fade_edges(normalise(mixed), 32000), 32000)


def closed_hat():
    rate = 32000
    count = int(rate * 0.12)
    t = times(count, rate)
    wave = metal(count, rate, 14) * np.exp(-t / 0.032)
    return Sample("closed hat", fade_edges(normalise(wave), rate), rate, pan=176)


def open_hat():
    rate = 32000
    count = int(rate * 0.6)
    t = times(count, rate)
    wave = metal(count, rate, 15) * np.exp(-t / 0.2)
    return Sample("open hat", fade_edges(normalise(wave), rate), rate, pan=180)


def crash():
    rate = 32000
    count = int(rate * 1.7)
    t = times(count, rate)
    hiss = band(noise(count, 16), rate, low=3000, high=14000) + 0.4 * metal(count, rate, 17)
    wave = hiss * np.exp(-t / 0.55) * (1 - np.exp(-t / 0.002))
    return Sample("crash", fade_edges(normalise(wave), rate), rate, pan=80)


def tom():
    rate = 32000
    t = times(int(rate * 0.5), rate)
    frequency = 105 + 70 * np.exp(-t / 0.05)
    phase = 2 * np.pi * np.cumsum(frequency) / rate
    wave = np.sin(phase) * np.exp(-t / 0.22)
    wave += 0.25 * band(noise(len(t), 18), rate, low=300, high=3000) * np.exp(-t / 0.03)
    return Sample("tom", fade_edges(normalise(np.tanh(1.5 * wave)), rate), rate, pan=112)


def swell():
    """A cymbal played backwards: it grows for a second and stops dead on the next downbeat."""
    rate = 32000
    count = int(rate * 1.0)
    t = times(count, rate)
    hiss = band(noise(count, 19), rate, low=2500, high=13000) + 0.3 * metal(count, rate, 20)
    wave = hiss * np.exp(-(1.0 - t) / 0.35)
    return Sample("swell", fade_edges(normalise(wave), rate, attack=0.05, release=0.003), rate, pan=104)


def boom():
    """A low hit for the plane's split: a falling sine and a dark burst of noise."""
    rate = 16000
    t = times(int(rate * 2.6), rate)
    frequency = 34 + 50 * np.exp(-t / 0.12)
    phase = 2 * np.pi * np.cumsum(frequency) / rate
    wave = np.sin(phase) * np.exp(-t / 0.8)
    wave += 0.5 * band(noise(len(t), 21), rate, high=900) * np.exp(-t / 0.35)
    return Sample("boom", fade_edges(normalise(np.tanh(1.3 * wave)), rate, release=0.05), rate)


def wind():
    """Looped band-limited noise; slid up in pitch it is the risers' rush."""
    rate = 22050
    count = rate // 2
    wave = band(noise(count, 22), rate, low=400, high=4000)
    # Filtering in the frequency domain made it periodic, so the loop has no seam.
    return Sample("wind", normalise(wave, 0.9), rate, loop_start=0, pan=140)


def looped_tone(name, base_midi, cycle, cycles, voices, harmonics, pan=128, peak=0.9):
    """A pitched loop: `voices` (offset in cycles, weight) of one harmonic recipe, each a whole
    number of cycles in the loop, so detuned voices beat but the loop has no seam. One cycle of
    the base pitch is `cycle` frames, which fixes the rate."""
    rate = hz(base_midi) * cycle
    count = cycle * cycles
    wave = np.zeros(count)
    for index, (offset, weight) in enumerate(voices):
        wave += weight * additive(cycles + offset, count, harmonics, phase=0.7 * index)
    return Sample(name, normalise(wave, peak), rate, base_midi, loop_start=0, pan=pan)


def supersaw(base_midi, cycle, top):
    voices = [(-2, 0.35), (-1, 0.65), (0, 1.0), (1, 0.65), (2, 0.35)]
    return looped_tone("lead %d" % base_midi, base_midi, cycle, 192, voices,
                       saw_harmonics(top, 0.03), pan=116)


def pulse(base_midi, cycle, top):
    """A square whose width sweeps from a half to a sixth and back over the loop."""
    cycles = 96
    rate = hz(base_midi) * cycle
    out = []
    for c in range(cycles):
        duty = 0.33 + 0.17 * math.cos(2 * math.pi * c / cycles)
        harmonics = [(h, 2 / (h * math.pi) * math.sin(math.pi * h * duty) / (1 + (0.05 * h) ** 2))
                     for h in range(1, top + 1)]
        n = np.arange(cycle)
        out.append(sum(a * np.cos(2 * np.pi * h * n / cycle) for h, a in harmonics))
    wave = np.concatenate(out)
    wave -= wave.mean()
    return Sample("pulse %d" % base_midi, normalise(wave, 0.85), rate, base_midi, loop_start=0, pan=136)


def decaying_tone(name, base_midi, cycle, attack_cycles, harmonics_at, pan=128):
    """A tone whose recipe changes cycle by cycle (harmonics_at(share of the attack done)),
    ending in one looped cycle of its last recipe."""
    rate = hz(base_midi) * cycle
    n = np.arange(cycle)
    out = []
    for c in range(attack_cycles + 1):
        share = min(c, attack_cycles) / attack_cycles
        out.append(sum(a * np.sin(2 * np.pi * h * n / cycle) for h, a in harmonics_at(share)))
    wave = np.concatenate(out)
    return Sample(name, normalise(wave, 0.95), rate, base_midi,
                  loop_start=attack_cycles * cycle, pan=pan)


def bass():
    """A saw over a sine, bright at the attack and darker as it settles."""
    def recipe(share):
        cutoff = 4 + 26 * (1 - share) ** 2
        saw = [(h, 0.8 / h / (1 + (h / cutoff) ** 4)) for h in range(1, 60)]
        saw[0] = (1, saw[0][1] + 0.6)
        return saw
    return decaying_tone("bass", midi("C2"), 512, 22, recipe)


def pluck():
    """A plucked square-saw for the arpeggios: a short bright attack over a quiet tail."""
    def recipe(share):
        cutoff = 3 + 14 * (1 - share) ** 3
        return [(h, (1.0 if h % 2 else 0.45) / h / (1 + (h / cutoff) ** 4)) for h in range(1, 17)]
    return decaying_tone("pluck", midi("C5"), 64, 48, recipe, pan=144)


def pad():
    voices = [(-2, 0.6), (-1, 0.9), (1, 0.9), (2, 0.6)]
    return looped_tone("pad", midi("C4"), 128, 256, voices, saw_harmonics(28, 0.12), peak=0.85)


def bell():
    """An FM bell (modulator at 1.4 times the carrier), struck and ringing out."""
    base = midi("C5")
    rate = 24000
    t = times(int(rate * 2.2), rate)
    f = hz(base)
    index = 2.4 * np.exp(-t / 0.35) + 0.3
    wave = np.sin(2 * np.pi * f * t + index * np.sin(2 * np.pi * 1.4 * f * t))
    wave = wave * np.exp(-t / 0.6) + 0.25 * np.sin(2 * np.pi * 2 * f * t) * np.exp(-t / 0.25)
    return Sample("bell", fade_edges(normalise(wave), rate, release=0.05), rate, base, pan=150)


# ---------------------------------------------------------------- instruments

class Instrument:
    """An XM instrument: its samples by lowest note, a volume envelope of (tick, value) points
    (ticks of the player, 48 a second at tempo 120), the point it sustains on until key off
    (None: it runs through), and the fade-out taken off a level of 32768 every tick after key
    off."""

    def __init__(self, name, samples, envelope, sustain, fadeout):
        self.name = name
        self.samples = samples          # [(Sample, lowest MIDI note it plays)], lowest first
        self.envelope = envelope
        self.sustain = sustain
        self.fadeout = fadeout


def build_instruments():
    drum_envelope = [(0, 64), (40, 64), (48, 0)]
    specs = [
        ("kick", [kick()], drum_envelope, None, 2048, 64),
        ("snare", [snare()], drum_envelope, None, 2048, 56),
        ("clap", [clap()], drum_envelope, None, 2048, 52),
        ("slam", [slam()], drum_envelope, None, 2048, 54),
        ("closed hat", [closed_hat()], [(0, 64), (6, 40), (10, 0)], None, 4095, 36),
        ("open hat", [open_hat()], [(0, 64), (10, 48), (30, 0)], None, 4095, 32),
        ("crash", [crash()], [(0, 64), (30, 40), (80, 0)], None, 1024, 40),
        ("tom", [tom()], drum_envelope, None, 2048, 52),
        ("swell", [swell()], [(0, 64), (60, 64)], None, 2048, 40),
        ("boom", [boom()], [(0, 64), (60, 48), (124, 0)], None, 512, 60),
        ("wind", [wind()], [(0, 0), (8, 64)], 1, 1200, 36),
        ("bass", [bass()], [(0, 64), (4, 58), (16, 48)], 2, 2400, 52),
        ("lead", [supersaw(midi("C4"), 128, 34), supersaw(midi("C5"), 64, 18),
                  supersaw(midi("C6"), 32, 10)],
         [(0, 0), (1, 64), (10, 52), (48, 44)], 3, 1100, 40),
        ("pulse", [pulse(midi("C4"), 128, 34), pulse(midi("C5"), 64, 18)],
         [(0, 0), (2, 64), (12, 50), (60, 42)], 3, 1000, 38),
        ("pluck", [pluck()], [(0, 64), (5, 34), (18, 10), (40, 0)], None, 2048, 30),
        ("pad", [pad()], [(0, 0), (30, 48), (60, 60), (90, 64)], 3, 360, 26),
        ("bell", [bell()], [(0, 64), (50, 44), (110, 20), (160, 0)], None, 700, 44),
    ]
    instruments = []
    for name, samples, envelope, sustain, fadeout, volume in specs:
        for sample in samples:
            sample.volume = volume
        lowest = [0] + [s.base_midi for s in samples[1:]]
        instruments.append(Instrument(name, list(zip(samples, lowest)), envelope, sustain, fadeout))
    return instruments


(KICK, SNARE, CLAP, SLAM, HAT, OPEN_HAT, CRASH, TOM, SWELL, BOOM, WIND, BASS, LEAD, PULSE, PLUCK,
 PAD, BELL) = range(1, 18)

# ---------------------------------------------------------------- the song's grid

CHANNELS = 12
KICK_CH, SNARE_CH, HAT_CH, PERC_CH, BASS_CH, LEAD_CH, ECHO_CH, ARP_CH = range(8)
PAD_CHS = (8, 9, 10)
PAD_PANS = (56, 128, 200)      # the pad's voices, low to high, spread across the stereo field
COUNTER_CH = 11

EFFECT_PORTA_UP, EFFECT_TONE_PORTA, EFFECT_VIBRATO, EFFECT_PAN = 0x1, 0x3, 0x4, 0x8
EFFECT_SPEED_TEMPO = 0xF

ECHO_DELAY = 3        # rows: a dotted eighth
ECHO_SHARE = 0.45     # of the lead's volume
ECHO_PAN = 196


class Song:
    """Every row of the song, cell by cell: [note, instrument, volume column, effect, parameter],
    as an XM pattern holds them."""

    def __init__(self, rows):
        self.rows = rows
        self.cells = [[[0, 0, 0, 0, 0] for _ in range(CHANNELS)] for _ in range(rows)]
        self.chords = [None] * rows   # the chord the pad holds on each row
        self.energy = 1.0             # the accompaniment's level in the section being written

    def play(self, channel, row, note, instrument, volume=None):
        """Strikes a note; `volume` (0..64, default the sample's) is trimmed by the mix."""
        cell = self.cells[row][channel]
        cell[0] = xm_note(note)
        cell[1] = instrument
        if volume is None:
            volume = INSTRUMENT_VOLUMES[instrument]
        if instrument not in MELODIC:
            volume *= self.energy
        cell[2] = 0x10 + mixed(instrument, volume)

    def off(self, channel, row):
        cell = self.cells[row][channel]
        cell[0], cell[1], cell[2] = KEY_OFF, 0, 0

    def volume(self, channel, row, instrument, volume):
        """Sets the volume of the note playing, by the mix of its instrument."""
        if instrument not in MELODIC:
            volume *= self.energy
        self.cells[row][channel][2] = 0x10 + mixed(instrument, volume)

    def effect(self, channel, row, effect, parameter):
        cell = self.cells[row][channel]
        if (cell[3] or cell[4]) and (cell[3], cell[4]) != (effect, parameter):
            raise ValueError("row %d channel %d already has an effect" % (row, channel + 1))
        cell[3], cell[4] = effect, parameter


CHORD_SHAPES = {"": (0, 4, 7), "m": (0, 3, 7), "sus4": (0, 5, 7), "sus2": (0, 2, 7),
                "7": (0, 4, 7, 10), "m7": (0, 3, 7, 10)}


def chord(name):
    """"Bb" -> (10, (0, 4, 7)): root pitch class and intervals."""
    root = name[:2] if len(name) > 1 and name[1] in "b#" else name[:1]
    return NOTE_NAMES[root], CHORD_SHAPES[name[len(root):]]


def harmony(text):
    """"Dm Bb:8 C:8" -> [("Dm", 16), ("Bb", 8), ("C", 8)]: a bar each unless rows are given."""
    out = []
    for token in text.split():
        name, _, rows = token.partition(":")
        out.append((name, int(rows) if rows else ROWS_PER_BAR))
    return out


def transpose_harmony(chords, semitones):
    names = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]
    out = []
    for name, rows in chords:
        root, _ = chord(name)
        quality = name[2:] if len(name) > 1 and name[1] in "b#" else name[1:]
        out.append((names[(root + semitones) % 12] + quality, rows))
    return out


def chord_at(chords, offset):
    for name, rows in chords:
        if offset < rows:
            return name
        offset -= rows
    raise ValueError("the chords end before row %d" % offset)


def length_of(chords):
    return sum(rows for _, rows in chords)


def pads(song, start, chords, volume=None, previous=None, release=True):
    """The chords on the pad's three voices, each moving as little as it can; a voice whose
    note stays is not struck again. Returns the last voicing, for the next call."""
    row = start
    voicing = previous
    for name, rows in chords:
        root, shape = chord(name)
        classes = [(root + i) % 12 for i in (shape[:3] if len(shape) == 3 else (shape[0], shape[1], shape[3]))]
        candidates = []
        for low in range(55, 68):
            notes = sorted(n for n in range(low, low + 12) if n % 12 in classes)[:3]
            if len(notes) == 3 and notes[2] <= 76:
                candidates.append(notes)
        if voicing is None:
            best = min(candidates, key=lambda c: abs(sum(c) / 3 - 64))
        else:
            best = min(candidates, key=lambda c: sum(abs(a - b) for a, b in zip(c, voicing)))
        for channel, pan, note in zip(PAD_CHS, PAD_PANS, best):
            if voicing is None or note not in voicing or row == start:
                song.play(channel, row, note, PAD, volume)
                song.effect(channel, row, EFFECT_PAN, pan)
        for offset in range(rows):
            song.chords[row + offset] = name
        voicing = best
        row += rows
    if release:
        for channel in PAD_CHS:
            song.off(channel, row)
    return voicing


def chord_tones(name, low, count):
    root, shape = chord(name)
    tones = [n for n in range(low, low + 36) if (n - root) % 12 in shape]
    return tones[:count]


def arpeggio(song, start, chords, pattern, every=1, low=62, volume=None, accent=None,
             channel=ARP_CH, instrument=PLUCK):
    """Plucks the chord tones above `low` by `pattern` (indices into them, lowest first), one
    every `every` rows; `accent` raises every fourth step by that much."""
    for offset in range(0, length_of(chords), every):
        tones = chord_tones(chord_at(chords, offset), low, 6)
        step = offset // every
        note = tones[pattern[step % len(pattern)]]
        level = volume
        if accent and volume is not None and step % 4 == 0:
            level = volume + accent
        song.play(channel, start + offset, note, instrument, level)


BASS_LOW = midi("F1")


def bassline(song, start, chords, style, volume=None, low=BASS_LOW):
    """`style`, one character a row of the bar: R the chord's root (F1 to E2), O its octave,
    F its fifth, - key off, anything else holds."""
    for offset in range(length_of(chords)):
        char = style[offset % len(style)]
        root, _ = chord(chord_at(chords, offset))
        note = low + (root - low) % 12
        if char == "R":
            song.play(BASS_CH, start + offset, note, BASS, volume)
        elif char == "O":
            song.play(BASS_CH, start + offset, note + 12, BASS, volume)
        elif char == "F":
            song.play(BASS_CH, start + offset, note + 7, BASS, volume)
        elif char == "-":
            song.off(BASS_CH, start + offset)


# Drum grooves: one lane per sound, a character a row (16 to the bar): x a hit, X an accent,
# g a ghost, . nothing.
GROOVES = {
    "pulse": {"k": "x...x...x...x...", "h": "..x...x...x...x."},
    "beat": {"k": "x.....x.x.......", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x."},
    "beat2": {"k": "x.....x.x.x.....", "s": "....x.......x..g", "h": "x.xgx.x.x.xgx.o."},
    "break": {"k": "x.....x...x..x..", "c": "....x.......x...", "h": "xgxgxgxgxgxgxgog"},
    "drive": {"k": "x...x...x...x...", "c": "....x.......x...", "h": "g.o.g.o.g.o.g.og"},
    "drive2": {"k": "x...x...x...x...", "S": "....x.......x...", "h": "ggoggggoggggoggo"},
    "half": {"k": "x.........x.....", "s": "........x.......", "h": "x.x.x.x.x.x.x.x."},
    "heart": {"k": "x..g............"},
    "sparse": {"k": "x.......x.......", "h": "..g...g...g...g."},
}
DRUM_LANES = {"k": (KICK_CH, KICK, 58), "s": (SNARE_CH, SNARE, 50), "c": (SNARE_CH, CLAP, 48),
              "S": (SNARE_CH, SLAM, 52),
              "h": (HAT_CH, HAT, 32), "o": (HAT_CH, OPEN_HAT, 28)}
HIT_LEVELS = {"x": 1.0, "X": 1.2, "g": 0.45}


def drums(song, start, grooves, level=1.0):
    """`grooves`: names (a bar each) or (name, rows)."""
    row = start
    for entry in grooves:
        name, rows = (entry, ROWS_PER_BAR) if isinstance(entry, str) else entry
        for lane, hits in GROOVES[name].items():
            channel, instrument, volume = DRUM_LANES[lane]
            for step in range(rows):
                char = hits[step % len(hits)]
                if char in HIT_LEVELS:
                    song.play(channel, row + step, 60, instrument, volume * HIT_LEVELS[char] * level)
        row += rows
    return row


def snare_roll(song, start, rows, every=1, low=22, high=56, instrument=SNARE):
    """A roll that swells from `low` to `high`."""
    hits = list(range(0, rows, every))
    for i, step in enumerate(hits):
        song.play(SNARE_CH, start + step, 60, instrument, low + (high - low) * i / max(1, len(hits) - 1))


def tom_fill(song, start, notes, every=2, volume=50):
    for i, name in enumerate(notes.split()):
        if name != ".":
            song.play(PERC_CH, start + i * every, midi(name), TOM, volume)


def crash_at(song, row, volume=None):
    song.play(PERC_CH, row, 60, CRASH, volume)
    song.play(KICK_CH, row, 60, KICK, DRUM_LANES["k"][2])


def swell_into(song, row, volume=None):
    """The backwards cymbal, started a second (eight rows) before `row` so it ends there."""
    song.play(PERC_CH, row - 8, 60, SWELL, volume)


def riser(song, start, rows, low="C3", volume_from=8, volume_to=40, speed=4):
    """Rushing noise on the counter channel, sliding up `speed` x 4 period units a tick and
    getting louder, cut at the end."""
    song.play(COUNTER_CH, start, midi(low), WIND, volume_from)
    for step in range(1, rows):
        song.effect(COUNTER_CH, start + step, EFFECT_PORTA_UP, speed)
        song.volume(COUNTER_CH, start + step, WIND, volume_from + (volume_to - volume_from) * step / (rows - 1))
    song.off(COUNTER_CH, start + rows)


VIBRATO = 0x42          # speed 4 (a cycle every 16 ticks), depth 2 (a quarter semitone)
SLIDE_SPEED = 0x06      # tone portamento, 24 period units a tick: a tone in about a row


def melody(song, start, text, instrument, channel=LEAD_CH, volume=None, transpose=0, vibrato=VIBRATO):
    """Writes "note:rows" tokens from `start`: D5:4 a note, -:2 a key off and a rest, .:4 the
    note held on, ~E5:2 a slide into E5. Notes of six rows or more get vibrato from their
    third row. Returns the row after the last token."""
    row = start
    for token in text.split():
        name, _, rows = token.partition(":")
        rows = int(rows)
        if name == "-":
            song.off(channel, row)
        elif name.startswith("~"):
            cell = song.cells[row][channel]
            cell[0] = xm_note(midi(name[1:]) + transpose)
            song.effect(channel, row, EFFECT_TONE_PORTA, SLIDE_SPEED)
            for step in range(1, min(rows, 3)):
                song.effect(channel, row + step, EFFECT_TONE_PORTA, 0)
        elif name != ".":
            song.play(channel, row, midi(name) + transpose, instrument, volume)
            if vibrato and rows >= 6:
                for step in range(3, rows):
                    song.effect(channel, row + step, EFFECT_VIBRATO, vibrato)
        row += rows
    return row


def add_echo(song):
    """Channel 7 repeats the lead three rows later, softer and on the other side."""
    for row in range(song.rows - ECHO_DELAY):
        note, instrument, volume, effect, parameter = song.cells[row][LEAD_CH]
        target = song.cells[row + ECHO_DELAY][ECHO_CH]
        if not (note or instrument or volume or effect or parameter):
            continue
        target[0] = note
        if note == KEY_OFF:
            continue
        if instrument:
            level = volume - 0x10
            target[1] = instrument
            target[2] = 0x10 + int(round(level * ECHO_SHARE))
        if effect or parameter:
            target[3], target[4] = effect, parameter
        elif instrument:
            target[3], target[4] = EFFECT_PAN, ECHO_PAN


INSTRUMENT_VOLUMES = {}

# The mix: every volume the sections write is scaled by its instrument's trim here, so the
# sections keep their own dynamics and the balance between the parts is set in one place.
TRIM = {KICK: 0.86, SNARE: 1.12, CLAP: 1.12, SLAM: 1.08, HAT: 1.6, OPEN_HAT: 1.45, CRASH: 0.86,
        TOM: 0.86, SWELL: 0.86, BOOM: 0.9, WIND: 0.86, BASS: 0.62, LEAD: 1.45, PULSE: 0.95,
        PLUCK: 0.72, PAD: 0.8, BELL: 1.05}


# The melody keeps its level everywhere; the rest follows each section's energy, which shapes
# the song: a light start, the middle breathing, the finale loudest.
MELODIC = (LEAD, PULSE, BELL)
ENERGY = {"opening": 1.0, "fans": 0.72, "lines": 0.86, "sprites": 0.84, "orbit 1": 0.9,
          "orbit 2": 0.8, "orbit 3": 0.96, "plane": 1.0, "split": 1.0, "fans 2": 0.96,
          "finale": 1.12, "fade": 1.0, "end": 1.0}


def mixed(instrument, volume):
    return max(0, min(64, int(round(volume * TRIM[instrument]))))

# ---------------------------------------------------------------- writing the XM

def pack_pattern(rows):
    out = bytearray()
    for row in rows:
        for note, instrument, volume, effect, parameter in row:
            fields = (note, instrument, volume, effect, parameter)
            if all(fields):
                out += bytes(fields)
                continue
            mask = 0x80
            body = bytearray()
            for bit, value in enumerate(fields):
                if value:
                    mask |= 1 << bit
                    body.append(value)
            out.append(mask)
            out += body
    return bytes(out)


def delta_16(pcm):
    values = pcm.astype(np.int32)
    deltas = np.diff(np.concatenate(([0], values)))
    return ((deltas + 65536) % 65536).astype("<u2").tobytes()


def write_xm(path, title, instruments, patterns, order, tempo, speed, channels):
    out = bytearray(b"Extended Module: ")
    out += title.encode("ascii")[:20].ljust(20, b" ")
    out += b"\x1a" + b"make_music.py".ljust(20, b" ")
    out += struct.pack("<H", 0x0104)
    out += struct.pack("<IHHHHHHHH", 276, len(order), 0, channels, len(patterns), len(instruments),
                       1, speed, tempo)
    out += bytes(order).ljust(256, b"\0")
    for rows in patterns:
        data = pack_pattern(rows)
        out += struct.pack("<IBHH", 9, 0, len(rows), len(data)) + data
    for instrument in instruments:
        header = bytearray()
        header += instrument.name.encode("ascii")[:22].ljust(22, b"\0")
        header += struct.pack("<BH", 0, len(instrument.samples))
        header += struct.pack("<I", 40)
        keymap = []
        for note in range(96):
            sounding = note + 12        # XM note 1 (C-0) sounds MIDI 12 here
            index = 0
            for i, (_, lowest) in enumerate(instrument.samples):
                if sounding >= lowest:
                    index = i
            keymap.append(index)
        header += bytes(keymap)
        points = instrument.envelope + [(0, 0)] * (12 - len(instrument.envelope))
        for tick, value in points:
            header += struct.pack("<HH", tick, value)
        header += bytes(48)            # no panning envelope
        envelope_type = 1 | (2 if instrument.sustain is not None else 0)
        header += bytes((len(instrument.envelope), 0, instrument.sustain or 0, 0, 0, 0, 0, 0,
                         envelope_type, 0, 0, 0, 0, 0))
        header += struct.pack("<HH", instrument.fadeout, 0)
        header = header.ljust(263 - 4, b"\0")
        out += struct.pack("<I", 263) + header
        datas = []
        for sample, _ in instrument.samples:
            pcm = sample.pcm()
            relative, finetune = xm_tuning(sample.rate, sample.base_midi)
            if sample.loop_start is None:
                loop_type, loop_start, loop_length = 0, 0, 0
            else:
                loop_type, loop_start, loop_length = 1, sample.loop_start, len(pcm) - sample.loop_start
            out += struct.pack("<IIIBbBBbB", 2 * len(pcm), 2 * loop_start, 2 * loop_length,
                               sample.volume, finetune, loop_type | 0x10, sample.pan, relative, 0)
            out += sample.name.encode("ascii")[:22].ljust(22, b"\0")
            datas.append(delta_16(pcm))
        for data in datas:
            out += data
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "wb") as f:
        f.write(out)
    return len(out)


# ---------------------------------------------------------------- the tune

# The theme, in D minor, four rows a beat: its head (A D E F, rising from the fifth to the
# third) opens the opening, the plane and the fade as well as every statement.
THEME_A = ("A4:4 D5:2 E5:2 F5:6 E5:2 "
           "D5:4 C5:2 D5:2 Bb4:6 -:2 "
           "A4:4 C5:2 F5:2 A5:6 G5:2 "
           "E5:6 F5:2 G5:4 E5:2 -:2")
THEME_A2 = ("A4:4 D5:2 E5:2 F5:6 G5:2 "
            "A5:4 Bb5:2 A5:2 F5:6 -:2 "
            "G5:4 F5:2 E5:2 D5:4 E5:2 F5:2 "
            "E5:8 C#5:4 A4:2 -:2")
CHORDS_A = harmony("Dm Bb F C")
CHORDS_A2 = harmony("Dm Bb Gm A")
# The second theme: three-three-two, climbing a step a bar to the leading note.
THEME_B = ("F5:3 D5:3 Bb4:2 D5:4 F5:4 "
           "G5:3 E5:3 C5:2 E5:4 G5:4 "
           "A5:3 F5:3 D5:2 F5:2 A5:2 D6:4 "
           "C#6:6 A5:2 E5:4 C#5:2 -:2")
CHORDS_B = harmony("Bb C Dm A")

BASS_EIGHTHS = "R.O.R.O.R.O.R.O."
BASS_ROLL = ".RRR.RRR.RRR.RRO"
BASS_SYNC = "R..R..R.O..O..R."
BASS_RIFF = "R..R..O.R..R.F.O"
BASS_GALLOP = "R.RRR.RRR.RRR.RR"
ARP_UP = [0, 1, 2, 3, 4, 3, 2, 1]
ARP_ROLL = [0, 2, 1, 3, 2, 4, 3, 5]
ARP_WIDE = [0, 3, 1, 4, 2, 5, 3, 4]


def opening(song, start, rows):
    """The logo: the pad swells in under the bell's theme head; a rush and a backwards cymbal
    lead into the fans. No drums, no bass."""
    chords = harmony("Dm Dm Bb C")
    pads(song, start, chords, volume=20, release=False)
    melody(song, start, "-:8 A4:8 D5:4 E5:4 F5:8 D5:8 C5:4 D5:4 E5:8 -:8", BELL, volume=36)
    riser(song, start + 48, 16, low="C2", volume_from=4, volume_to=30, speed=5)
    swell_into(song, start + rows, 30)


def fans(song, start, rows):
    """The first fan: kick, bass and the arpeggio start; a beat of snare leads into the lines."""
    chords = harmony("Dm Bb C:4")
    crash_at(song, start, 44)
    drums(song, start, ["pulse", "pulse"])
    bassline(song, start, chords[:2], BASS_EIGHTHS, volume=48)
    song.play(BASS_CH, start + 32, midi("C2"), BASS, 48)
    arpeggio(song, start, chords, ARP_UP, volume=22, accent=6)
    pads(song, start, chords, volume=22, release=False)
    snare_roll(song, start + 32, 4, low=30, high=54)


def lines(song, start, rows):
    """The lines: the theme with the full beat; two bars of lift during the palette fade."""
    chords = CHORDS_A + CHORDS_A2 + harmony("Bb C")
    crash_at(song, start, 44)
    drums(song, start, ["beat", "beat", "beat", "beat2", "beat", "beat", "beat", "beat2",
                        "beat", ("beat", 8)])
    snare_roll(song, start + 152, 8, low=30, high=56)
    crash_at(song, start + 128, 36)
    bassline(song, start, chords[:8], BASS_EIGHTHS, volume=48)
    bassline(song, start + 128, chords[8:], BASS_GALLOP, volume=46)
    arpeggio(song, start, chords, ARP_UP, volume=20, accent=6)
    pads(song, start, chords, volume=20, release=False)
    end = melody(song, start, THEME_A + " " + THEME_A2, LEAD, volume=42)
    melody(song, end, "D5:16 E5:8 F5:4 G5:4", LEAD, volume=40)
    swell_into(song, start + rows, 30)


def sprites(song, start, rows):
    """The drops and the ellipse: a clap groove, the syncopated bass and the pulse lead's
    interlude on the theme's rising fourth; half a bar of toms into the orbits."""
    chords = harmony("Gm Dm Bb A Gm Dm Bb:8 C:8 A A")
    crash_at(song, start, 44)
    drums(song, start, ["break"] * 7 + ["beat2", ("break", 8)])
    tom_fill(song, start + 136, "D3 B2 A2 F2", every=2, volume=54)
    bassline(song, start, chords, BASS_SYNC, volume=48)
    arpeggio(song, start, chords, ARP_ROLL, volume=20, accent=6)
    pads(song, start, chords, volume=18, release=False)
    interlude = ("D5:2 -:2 Bb4:2 D5:2 G5:4 F5:2 D5:2 "
                 "F5:2 -:2 D5:2 F5:2 A5:4 G5:2 F5:2 "
                 "F5:4 D5:2 F5:2 Bb5:6 A5:2 "
                 "G5:4 E5:4 C#5:6 -:2 ")
    first_half = " ".join(interlude.split()[:14])
    melody(song, start, interlude + first_half + " D6:4 C6:2 Bb5:2 C6:4 G5:4 A5:8 E5:4 C#5:2 -:2",
           PULSE, volume=40)


def orbit_1(song, start, rows):
    """The first orbit: four on the floor, the rolling bass and the second theme."""
    chords = CHORDS_B + harmony("Bb C Dm A:8")
    crash_at(song, start, 44)
    drums(song, start, ["drive"] * 7 + [("drive", 8)])
    crash_at(song, start + 64, 36)
    snare_roll(song, start + 112, 8, low=26, high=54)
    bassline(song, start, chords, BASS_ROLL, volume=46)
    arpeggio(song, start, chords, ARP_UP, volume=20, accent=6)
    pads(song, start, chords, volume=18, release=False)
    end = melody(song, start, THEME_B, LEAD, volume=42)
    melody(song, end, THEME_B.rsplit("C#6", 1)[0] + "C#6:4 E6:2 -:2", LEAD, volume=42)


def orbit_2(song, start, rows):
    """The second orbit: a bridge; long sliding notes on the pulse lead over a bass riff, the
    bell answering with the theme's head."""
    chords = harmony("Gm Bb F C Gm Bb C A:8")
    crash_at(song, start, 40)
    drums(song, start, ["drive2"] * 7 + [("drive2", 8)], level=0.9)
    tom_fill(song, start + 112, "A2 G2 F2 D2", every=2, volume=52)
    bassline(song, start, chords, BASS_RIFF, volume=48)
    arpeggio(song, start, chords, ARP_WIDE, volume=20, accent=6)
    pads(song, start, chords, volume=18, release=False)
    melody(song, start, "G5:10 F5:2 D5:4 F5:12 ~D5:4 C5:6 F5:2 A5:8 G5:12 -:4 "
                        "Bb5:10 A5:2 G5:4 F5:8 D5:4 F5:4 G5:6 E5:2 C5:4 E5:4 E5:6 -:2",
           PULSE, volume=42)
    for bar, phrase in ((0, "D5:2 G5:2 A5:2 Bb5:6 -:4"), (1, "D5:2 F5:2 G5:2 A5:6 -:4"),
                        (4, "D5:2 G5:2 A5:2 Bb5:6 -:4"), (5, "F5:2 Bb5:2 C6:2 D6:6 -:4")):
        melody(song, start + bar * 16 + 4, phrase, BELL, channel=COUNTER_CH, volume=30)
    swell_into(song, start + rows, 30)


def orbit_3(song, start, rows):
    """The third orbit: the theme in full with the bell an octave above in its second half;
    the last bar, as the sprites fade, opens on a crash and then keeps only the pad, the lead
    and half a bar of bass."""
    chords = CHORDS_A + CHORDS_A2 + harmony("Dm")
    crash_at(song, start, 46)
    drums(song, start, ["drive2", "drive2", "drive2", "beat2", "drive2", "drive2", "drive2",
                        ("drive2", 8)])
    snare_roll(song, start + 120, 8, every=1, low=24, high=50)
    crash_at(song, start + 64, 40)
    crash_at(song, start + 128, 36)
    bassline(song, start, chords[:8], BASS_ROLL, volume=46)
    song.play(BASS_CH, start + 128, midi("D2"), BASS, 44)
    song.off(BASS_CH, start + 136)
    arpeggio(song, start, chords[:8], ARP_ROLL, volume=20, accent=6)
    pads(song, start, chords, volume=20, release=False)
    end = melody(song, start, THEME_A + " " + THEME_A2, LEAD, volume=42)
    melody(song, end, "D5:12 -:4", LEAD, volume=38)
    melody(song, start + 64, THEME_A2, BELL, channel=COUNTER_CH, volume=26, transpose=12)


def plane(song, start, rows):
    """The plane: calm. The bell plays the theme at half speed over the pad; a soft pluck
    now and then. No drums, no bass."""
    chords = harmony("Dm Bb:12 C:4 Gm Bb F Dm C C Dm")
    pads(song, start, chords, volume=22, release=False)
    melody(song, start, "A4:8 D5:4 E5:4 F5:12 E5:4 D5:8 C5:4 D5:4 Bb4:16 "
                        "A4:8 C5:4 F5:4 A5:12 G5:4 E5:12 F5:4 G5:8 E5:8 D5:16",
           BELL, volume=40)
    arpeggio(song, start, chords, [0, 2, 4, 2, 1, 3, 5, 3], every=4, low=57, volume=14, accent=4)


def split(song, start, rows):
    """The split: a low hit as the plane tears open, near silence on the black, then a heartbeat
    under the squares, the bass back, a half-time beat and a roll into the second fans."""
    chords = harmony("Gm Gm Eb Eb Bb C A")
    song.play(PERC_CH, start, 60, BOOM, 60)
    song.play(KICK_CH, start, 60, KICK, 58)
    song.play(SNARE_CH, start, 60, CRASH, 36)
    pads(song, start, chords, volume=20, release=False)
    drums(song, start + 16, [("heart", 8), ("heart", 8), "sparse", "sparse", "half", "half"], level=0.8)
    arpeggio(song, start + 32, chords[2:], ARP_UP, every=1, volume=12, accent=6)
    for offset in range(32, 64):
        song.volume(ARP_CH, start + offset, PLUCK, 8 + offset // 3)
    bassline(song, start + 64, chords[4:6], "R.......R...R...", volume=44)
    bassline(song, start + 96, chords[6:], "R.R.R.R.R.R.R.R.", volume=46)
    melody(song, start + 64, "D5:8 F5:4 G5:4 E5:12 G5:4", PULSE, volume=34)
    snare_roll(song, start + 96, 16, every=1, low=12, high=58)
    song.play(KICK_CH, start + 96, 60, KICK, 50)
    song.play(KICK_CH, start + 104, 60, KICK, 54)
    riser(song, start + 80, 32, low="C2", volume_from=4, volume_to=34, speed=3)
    swell_into(song, start + rows, 34)


def fans_2(song, start, rows):
    """The second fan: the theme and the second theme with everything; a bar and a half of
    roll and rising lead take the song up a tone into the finale."""
    chords = CHORDS_A + CHORDS_A2 + CHORDS_B + harmony("C D:8")
    crash_at(song, start, 48)
    drums(song, start, ["beat", "beat", "beat", "beat2", "beat", "beat", "beat", "beat2",
                        "drive2", "drive2", "drive2", "drive2"])
    crash_at(song, start + 64, 40)
    crash_at(song, start + 128, 44)
    snare_roll(song, start + 192, 24, every=1, low=20, high=60)
    for step in range(0, 24, 4):
        song.play(KICK_CH, start + 192 + step, 60, KICK, 50 + step)
    tom_fill(song, start + 208, "D3 C3 A2 G2", every=2, volume=56)
    bassline(song, start, chords[:8], BASS_EIGHTHS, volume=48)
    bassline(song, start + 128, chords[8:12], BASS_ROLL, volume=46)
    bassline(song, start + 192, chords[12:], "R.R.R.R.R.R.R.R.", volume=48)
    arpeggio(song, start, chords, ARP_ROLL, volume=20, accent=6)
    pads(song, start, chords, volume=20, release=False)
    end = melody(song, start, THEME_A + " " + THEME_A2 + " " + THEME_B, LEAD, volume=44)
    melody(song, end, "E5:4 G5:4 C6:8 D6:6 -:2", LEAD, volume=44)
    melody(song, start + 128, THEME_B, BELL, channel=COUNTER_CH, volume=24, transpose=-12)
    riser(song, start + 192, 24, low="C3", volume_from=6, volume_to=36, speed=5)
    swell_into(song, start + rows, 36)


def finale(song, start, rows):
    """The scroller, a tone up in E minor: the theme and the second theme with the pulse an octave
    under the lead, then the theme again with the bell an octave above; four on the floor and the
    rolling bass throughout."""
    up = 2
    chords = transpose_harmony(CHORDS_A + CHORDS_A2 + CHORDS_B + CHORDS_A + CHORDS_A2, up)
    crash_at(song, start, 50)
    drums(song, start, ["drive2"] * 7 + ["beat2"] + ["drive2"] * 3 + ["beat2"] + ["drive2"] * 7
          + [("drive2", 8)])
    for bar in (4, 8, 12, 16):
        crash_at(song, start + bar * 16, 42)
    snare_roll(song, start + 312, 8, every=1, low=30, high=60)
    bassline(song, start, chords, BASS_ROLL, volume=48)
    arpeggio(song, start, chords, ARP_ROLL, volume=20, accent=6)
    pads(song, start, chords, volume=20, release=False)
    text = THEME_A + " " + THEME_A2 + " " + THEME_B + " " + THEME_A + " " + THEME_A2
    melody(song, start, text, LEAD, volume=44, transpose=up)
    melody(song, start, THEME_A + " " + THEME_A2 + " " + THEME_B, PULSE, channel=COUNTER_CH,
           volume=26, transpose=up - 12)
    melody(song, start + 192, THEME_A + " " + THEME_A2, BELL, channel=COUNTER_CH, volume=26,
           transpose=up + 12)
    swell_into(song, start + rows, 36)


def fade(song, start, rows):
    """The last fade: the whole band lands on E minor with the fade's first tick; the chord
    rings while the bell plays the theme's head once more, and all of it dies away with the
    picture."""
    crash_at(song, start, 52)
    song.play(SNARE_CH, start, 60, BOOM, 50)
    song.play(BASS_CH, start, midi("E2"), BASS, 50)
    song.off(BASS_CH, start + 16)
    pads(song, start, harmony("Em:32"), volume=24)
    melody(song, start, "E5:12 -:4", LEAD, volume=40)
    melody(song, start + 4, "B4:4 E5:4 F#5:4 G5:12 -:8", BELL, channel=COUNTER_CH, volume=34)
    arpeggio(song, start, harmony("Em:24"), ARP_UP, every=2, low=64, volume=14)


def end(song, start, rows):
    """Silence: the demo has quit; a looping player starts the song over from the opening."""


SECTIONS = {"opening": opening, "fans": fans, "lines": lines, "sprites": sprites,
            "orbit 1": orbit_1, "orbit 2": orbit_2, "orbit 3": orbit_3, "plane": plane,
            "split": split, "fans 2": fans_2, "finale": finale, "fade": fade, "end": end}


def compose():
    starts = section_starts()
    total = starts[-1][1] + TAIL_ROWS
    song = Song(total)
    bounds = [row for _, row, _ in starts] + [total]
    for (name, row, _), next_row in zip(starts, bounds[1:]):
        song.energy = ENERGY[name]
        SECTIONS[name](song, row, next_row - row)
    add_echo(song)
    tempos, times_ = tempo_plan(total)
    for _, row, _ in starts:
        song.effect(KICK_CH, row, EFFECT_SPEED_TEMPO, SPEED)
        song.effect(SNARE_CH, row, EFFECT_SPEED_TEMPO, tempos[row])
    for row in range(1, total):
        if tempos[row] != tempos[row - 1]:
            song.effect(SNARE_CH, row, EFFECT_SPEED_TEMPO, tempos[row])
    return song, starts, bounds, tempos, times_


def cut_patterns(song, bounds):
    """Each section becomes patterns of up to four bars; equal patterns are stored once."""
    patterns, order = [], []
    for first, last in zip(bounds, bounds[1:]):
        for row in range(first, last, 64):
            rows = [[list(cell) for cell in song.cells[r]] for r in range(row, min(row + 64, last))]
            if rows not in patterns:
                patterns.append(rows)
            order.append(patterns.index(rows))
    return patterns, order


def report(starts, bounds, tempos, times_):
    """The section table: each section's first row, the demo tick it starts on, the scene tick it
    meets and how far into the row that tick comes (0 up to 1: the row plays when it arrives)."""
    print("%-8s %5s %9s %11s %10s %7s" % ("section", "row", "start (s)", "row at tick", "scene tick",
                                         "error"))
    for name, row, tick in starts:
        at_tick = float(times_[row] - MUSIC_LEAD_UNITS) / DEMO_TICK_UNITS
        line = "%-8s %5d %9.3f %11.2f" % (name, row, float(times_[row]) / TIMER_UNITS_PER_SECOND, at_tick)
        if tick is not None:
            row_length = times_[row + 1] - times_[row]
            line += " %10d %+6.2f rows" % (tick, float(scene_time(tick) - times_[row]) / float(row_length))
        print(line)
    nudged = [r for r in range(1, len(tempos)) if tempos[r] != tempos[r - 1]]
    print("tempo %d from row 0; changes at rows %s" % (tempos[0], ", ".join(
        "%d (%d)" % (r, tempos[r]) for r in nudged)))
    print("length %d rows, %.3f s" % (bounds[-1], float(times_[-1]) / TIMER_UNITS_PER_SECOND))


def check_timing(starts, times_):
    for name, row, tick in starts[1:]:
        arrival = scene_time(tick)
        if not times_[row] <= arrival < times_[row + 1]:
            raise SystemExit("section %s: row %d does not play at tick %d" % (name, row, tick))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "assets", "music", "quillor.xm"))
    parser.add_argument("--report", action="store_true")
    args = parser.parse_args()
    instruments = build_instruments()
    for number, instrument in enumerate(instruments, 1):
        INSTRUMENT_VOLUMES[number] = instrument.samples[0][0].volume
    song, starts, bounds, tempos, times_ = compose()
    check_timing(starts, times_)
    patterns, order = cut_patterns(song, bounds)
    size = write_xm(args.out, "Quillor", instruments, patterns, order, tempos[0], SPEED, CHANNELS)
    if args.report:
        report(starts, bounds, tempos, times_)
        print("%d patterns, %d orders, %d bytes" % (len(patterns), len(order), size))


if __name__ == "__main__":
    main()
