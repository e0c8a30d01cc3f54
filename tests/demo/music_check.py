"""Compares what the live demo played (ALSA's file plugin's WAV) with an offline render of the
same music, over the first seconds of the song:

  music_check.py LIVE.wav OFFLINE.wav

The live sound starts some time into its file, after the silence Allegro plays before the music,
so the two are aligned by their content: the loudness envelope of the render's first seconds is
slid along the live one. The tempo is found the same way, with the render's envelope stretched by
factors around 1; the pitch by stretching the render's average spectrum along the frequency axis.
A mix that lost voices or notes fails the likeness of envelope and spectrum.

Prints what it measured; exits 1 with the reason when a check fails."""
import struct
import sys

import numpy as np

SECONDS = 8.0            # of the song compared
ENVELOPE_STEP = 0.01     # s: the loudness envelope's resolution
LONGEST_LEAD = 2.0       # s of live sound that may come before the music starts
# The song opens with a swell from silence whose quietest part Allegro's voice volumes do not
# render; compared from its first second on, the two are alike in their loudness too.
SKIPPED = 1.0            # s of the song's start left out
# Allegro's voices play the song about 1 % slower and 0.4 % lower than the offline render; a
# semitone is 5.9 %, a tempo one step off at tempo 125 is 0.8 %.
TEMPO_TOLERANCE = 0.03
PITCH_TOLERANCE = 0.015
LEAST_LIKENESS = 0.8     # correlation of envelopes and of spectra; the live sound gives about 0.9
SPECTRUM_BAND = (80.0, 4000.0)  # Hz: where the song's notes and most of their partials lie
FFT_SIZE = 16384


def fail(message):
    print('FAIL: ' + message)
    sys.exit(1)


def read_wav(path):
    """16-bit samples as floats, mixed to mono, and the rate."""
    data = open(path, 'rb').read()
    channels = rate = bits = 0
    position, samples = 12, None
    # The file plugin's header may still say 0 bytes of data when the stream was not closed.
    while position + 8 <= len(data):
        tag, size = data[position:position + 4], struct.unpack('<I', data[position + 4:position + 8])[0]
        if tag == b'fmt ':
            _, channels, rate, _, _, bits = struct.unpack('<HHIIHH', data[position + 8:position + 24])
        elif tag == b'data':
            end = position + 8 + size
            if size in (0, 0xFFFFFFFF) or end > len(data):
                end = len(data)
            samples = data[position + 8:end]
            break
        position += 8 + size + (size & 1)
    if samples is None or bits != 16 or channels < 1:
        fail('%s: not 16-bit PCM WAV (channels %d, bits %d)' % (path, channels, bits))
    frames = len(samples) // (2 * channels)
    values = np.frombuffer(samples[:frames * 2 * channels], dtype='<i2').astype(np.float64)
    # Allegro's ALSA driver writes unsigned samples under a header that says signed: read as
    # signed, silence is then -32768 and the values crowd both ends of the range.
    if len(values) and np.median(np.abs(values)) > 16384:
        values = np.where(values < 0, values + 32768, values - 32768)
    return values.reshape(frames, channels).mean(axis=1), rate


def envelope(mono, rate):
    step = int(rate * ENVELOPE_STEP)
    parts = mono[:len(mono) // step * step].reshape(-1, step)
    return np.log(parts.std(axis=1) + 1)


def correlation(a, b):
    if a.std() == 0 or b.std() == 0:
        return 0.0
    return float(np.corrcoef(a, b)[0, 1])


def best_alignment(reference, signal, lags):
    """(correlation, lag) of the lag at which `signal` is most like `reference`."""
    return max((correlation(reference, signal[lag:lag + len(reference)]), lag)
               for lag in lags if lag + len(reference) <= len(signal))


def average_spectrum(mono, start, frames):
    part = mono[start:start + frames]
    window = np.hanning(FFT_SIZE)
    total = np.zeros(FFT_SIZE // 2 + 1)
    for begin in range(0, len(part) - FFT_SIZE + 1, FFT_SIZE // 2):
        total += np.abs(np.fft.rfft(part[begin:begin + FFT_SIZE] * window))
    return np.log(total + 1e-9)


def main():
    live, live_rate = read_wav(sys.argv[1])
    render, render_rate = read_wav(sys.argv[2])
    if live_rate != render_rate:
        fail('the live sound is at %d Hz, the render at %d Hz' % (live_rate, render_rate))
    rate = live_rate
    steps = int(SECONDS / ENVELOPE_STEP)
    live_envelope, render_envelope = envelope(live, rate), envelope(render, rate)
    first = int(SKIPPED / ENVELOPE_STEP)
    if len(render_envelope) < first + steps * (1 + 2 * TEMPO_TOLERANCE):
        fail('the render is shorter than %.1f s' % (SKIPPED + SECONDS * (1 + 2 * TEMPO_TOLERANCE)))
    if np.ptp(live_envelope) == 0:
        fail('the live sound is silent')
    lags = range(int((LONGEST_LEAD + SKIPPED * (1 + 2 * TEMPO_TOLERANCE)) / ENVELOPE_STEP))

    # The live envelope at step s·k holds what the render's holds at step s, for the live tempo
    # 1/k of the render's: try k over twice the tolerance, in steps of 0.25 %.
    fits = []
    for stretch in np.arange(1 - 2 * TEMPO_TOLERANCE, 1 + 2 * TEMPO_TOLERANCE + 1e-9, 0.0025):
        stretched = np.interp(first + np.arange(int(steps * stretch)) / stretch, np.arange(len(render_envelope)),
                              render_envelope)
        fits.append(best_alignment(stretched, live_envelope, lags) + (stretch,))
    envelope_likeness, lag, stretch = max(fits)
    report = 'live music from %.2f s, tempo %.4f of the render\'s, envelopes alike %.3f' % (
        (lag - first * stretch) * ENVELOPE_STEP, 1 / stretch, envelope_likeness)

    frames = int(SECONDS * rate)
    live_spectrum = average_spectrum(live, int(lag * ENVELOPE_STEP * rate), frames)
    render_spectrum = average_spectrum(render, int(SKIPPED * rate), frames)
    frequencies = np.arange(len(live_spectrum)) * rate / FFT_SIZE
    band = (frequencies > SPECTRUM_BAND[0]) & (frequencies < SPECTRUM_BAND[1])
    # The live spectrum at f holds what the render's holds at f·k, for a live pitch 1/k of it.
    spectrum_likeness, scale = max(
        (correlation(live_spectrum[band], np.interp(frequencies[band] * k, frequencies, render_spectrum)), k)
        for k in np.arange(1 - 2 * PITCH_TOLERANCE, 1 + 2 * PITCH_TOLERANCE + 1e-9, 0.001))
    report += ', pitch %.4f of the render\'s, spectra alike %.3f' % (1 / scale, spectrum_likeness)

    if abs(1 / stretch - 1) > TEMPO_TOLERANCE:
        fail(report + ': the tempo is off by more than %.1f %%' % (100 * TEMPO_TOLERANCE))
    if abs(1 / scale - 1) > PITCH_TOLERANCE:
        fail(report + ': the pitch is off by more than %.1f %%' % (100 * PITCH_TOLERANCE))
    if envelope_likeness < LEAST_LIKENESS or spectrum_likeness < LEAST_LIKENESS:
        fail(report + ': less alike than %.1f' % LEAST_LIKENESS)
    print(report)


main()
