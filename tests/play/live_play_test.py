#!/usr/bin/python3
"""quillor-play as a listener uses it: live play on ALSA's file plugin over its null plugin (a
private HOME whose .asoundrc writes what is played to a WAV file), the keys typed on a
pseudo-terminal of a set size, what they do heard in the sound the plugin recorded, the status
line kept to the terminal's width, --info on modules whose length is known, several files in
turn.

    live_play_test.py QUILLOR_PLAY CASE
"""
import array
import fcntl
import math
import os
import pty
import re
import resource
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

PLAY = sys.argv[1]
ROW_SECONDS = 6 * 2.5 / 125  # speed 6, tempo 125: 0.12 s a row


def fail(why):
    print("FAIL: " + why)
    sys.exit(1)


def mod(title, orders, cells=None, notes=None):
    """A 4-channel M.K. MOD: `orders` orders of their own 64-row patterns, a looped square wave of
    64 frames started at row 0 of each; `notes` maps (pattern, channel) to the period it starts
    at (by default channel 0 at period 428 in every pattern), `cells` (pattern, row) to channel
    0's (effect, parameter)."""
    cells = cells or {}
    notes = notes if notes is not None else {(p, 0): 428 for p in range(orders)}
    head = title.encode().ljust(20, b"\0")
    for i in range(31):
        head += (b"square" if i == 0 else b"").ljust(22, b"\0")
        head += struct.pack(">HBBHH", 32 if i == 0 else 0, 0, 64, 0, 32 if i == 0 else 1)
    head += bytes([orders, 127]) + bytes(range(orders)) + bytes(128 - orders) + b"M.K."
    patterns = b""
    for p in range(orders):
        pattern = bytearray(64 * 16)
        for (q, channel), period in notes.items():
            if q == p:
                pattern[channel * 4:channel * 4 + 4] = bytes([period >> 8, period & 0xFF, 0x10, 0])  # sample 1
        for (q, row), (effect, parameter) in cells.items():
            if q == p:
                pattern[row * 16 + 2] = (pattern[row * 16 + 2] & 0xF0) | effect
                pattern[row * 16 + 3] = parameter
        patterns += bytes(pattern)
    return head + patterns + bytes([0x60] * 32 + [0xA0] * 32)


def tone(period):
    """The square's pitch at an Amiga period: its 64 frames a cycle at 7093789.2 / (2 x period)
    frames a second."""
    return 7093789.2 / (2 * period) / 64


def heard(samples, rate, at, seconds=0.25, side=0):
    """The pitch of one side of the recording around `at` seconds, by its zero crossings, and
    its loudness (RMS)."""
    first, last = int(at * rate), int((at + seconds) * rate)
    part = samples[2 * first + side:2 * last + side:2]
    if len(part) < 2:
        return 0, 0
    mean = sum(part) / len(part)
    crossings = sum(1 for a, b in zip(part, part[1:]) if (a - mean) * (b - mean) < 0)
    loudness = math.sqrt(sum((v - mean) ** 2 for v in part) / len(part))
    return crossings / 2 / seconds, loudness


def near(frequency, wanted):
    return abs(frequency - wanted) < 0.1 * wanted


def expect_pitches(samples, rate, expected):
    """Each (second, period, what) of `expected` heard at the period's pitch."""
    for at, period, what in expected:
        pitch, _ = heard(samples, rate, at)
        if not near(pitch, tone(period)):
            fail("%s (%.1f s): %.0f Hz heard, not %.0f" % (what, at, pitch, tone(period)))


def s3m(title, sample_name):
    """A 2-channel S3M: one 64-row pattern, one looped sine sample, speed 6, tempo 125."""
    wave = bytes(int(128 + 100 * math.sin(2 * math.pi * i / 32)) for i in range(64))
    header = bytearray(0x60)
    header[0:28] = title.ljust(28, b"\0")
    header[0x1C:0x1E] = bytes([0x1A, 16])
    struct.pack_into("<HHHHHH", header, 0x20, 1, 1, 1, 0, 0x1320, 2)
    header[0x2C:0x34] = b"SCRM" + bytes([64, 6, 125, 0xB0])
    header[0x40:0x60] = bytes([0, 8] + [255] * 30)
    data = bytearray(header) + bytes([0]) + struct.pack("<HH", 0x10, 0x15)
    data += bytes(0x100 - len(data))
    instrument = bytearray(0x50)
    instrument[0] = 1
    struct.pack_into("<H", instrument, 0x0E, 0x20)
    struct.pack_into("<IIIBBBBI", instrument, 0x10, 64, 0, 64, 64, 0, 0, 1, 8363)
    instrument[0x30:0x30 + len(sample_name)] = sample_name
    instrument[0x4C:0x50] = b"SCRS"
    rows = bytes([0x20, 0x40, 1, 0]) + bytes(63)
    data += instrument + struct.pack("<H", len(rows) + 2) + rows
    return bytes(data + bytes(0x200 - len(data))) + wave


def xm(title, instrument_name, sample_name):
    """A 2-channel XM by FastTracker 2: one 64-row pattern, one instrument of one sample."""
    wave = [int(100 * math.sin(2 * math.pi * i / 32)) for i in range(64)]
    delta = bytes((wave[i] - (wave[i - 1] if i else 0)) & 0xFF for i in range(64))
    data = b"Extended Module: " + title.ljust(20, b"\0") + b"\x1a" + b"FastTracker v2.00   " + struct.pack("<H", 0x104)
    data += struct.pack("<IHHHHHHHH", 276, 1, 0, 2, 1, 1, 1, 6, 125) + bytes(256)
    cells = bytes([49, 1, 0, 0, 0]) + bytes([0x80]) * (64 * 2 - 1)
    data += struct.pack("<IBHH", 9, 0, 64, len(cells)) + cells
    instrument = instrument_name.ljust(22, b"\0") + b"\0" + struct.pack("<HI", 1, 40) + bytes(96 + 96 + 14 + 2 + 22)
    data += struct.pack("<I", 4 + len(instrument)) + instrument
    data += struct.pack("<IIIBbBBbB", 64, 0, 64, 64, 0, 1, 128, 0, 0) + sample_name.ljust(22, b"\0") + delta
    return data


def read_wav(path):
    """Rate and 16-bit samples of the file plugin's WAV, whose data size may be left unset."""
    data = open(path, "rb").read()
    rate, at = 0, 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if tag == b"fmt ":
            rate = struct.unpack("<I", data[at + 12:at + 16])[0]
        if tag == b"data":
            body = data[at + 8:] if size in (0, 0xFFFFFFFF) or at + 8 + size > len(data) else data[at + 8:at + 8 + size]
            return rate, struct.unpack("<%dh" % (len(body) // 2), body[:len(body) // 2 * 2])
        at += 8 + size + (size & 1)
    fail("no data in " + path)


class Scene:
    """A scratch directory with a private ALSA configuration and the fixtures."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="quillor-live.")
        self.wav = os.path.join(self.dir, "played.wav")
        with open(os.path.join(self.dir, ".asoundrc"), "w") as f:
            f.write('pcm.!default {\n  type file\n  slave.pcm "null"\n  file "%s"\n  format "wav"\n}\n' % self.wav)
        self.env = dict(os.environ, HOME=self.dir)

    def file(self, name, data):
        path = os.path.join(self.dir, name)
        open(path, "wb").write(data)
        return path

    def cleanup(self):
        subprocess.run(["rm", "-rf", self.dir])


class Terminal:
    """quillor-play on a pseudo-terminal: its keys typed, its status line read."""

    def __init__(self, scene, args, as_job=False, shell_takes_terminal=False, columns=80):
        """as_job: run it as a shell runs a job, in a process group of its own in the terminal's
        foreground, its parent in the same session waiting for it, so that a stop stops it.
        shell_takes_terminal: when the job stops, its parent takes the terminal's foreground
        back, as an interactive shell does, and says "job stopped". columns: the terminal's
        width."""
        self.started = time.time()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # a signal's core dump is not wanted here
            if not as_job:
                os.execve(PLAY, [PLAY] + args, scene.env)
            job = os.fork()
            if job == 0:
                os.setpgid(0, 0)
                signal.signal(signal.SIGTTOU, signal.SIG_IGN)
                os.tcsetpgrp(0, os.getpgrp())
                signal.signal(signal.SIGTTOU, signal.SIG_DFL)
                os.execve(PLAY, [PLAY] + args, scene.env)
            os.write(1, b"job %d\n" % job)
            while True:
                _, status = os.waitpid(job, os.WUNTRACED)
                if not os.WIFSTOPPED(status):
                    os._exit(os.waitstatus_to_exitcode(status) & 0xFF)
                if shell_takes_terminal:
                    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
                    os.tcsetpgrp(0, os.getpgrp())
                    os.write(1, b"job stopped\n")
        self.cooked = termios.tcgetattr(self.fd)
        self.output = b""
        self.job = self.pid
        if as_job:
            while b"job " not in self.output:
                self.read(0.1)
            self.job = int(re.search(rb"job (\d+)", self.output).group(1))

    def read(self, seconds):
        end = time.time() + seconds
        while time.time() < end:
            ready, _, _ = select.select([self.fd], [], [], max(0, end - time.time()))
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    return
                if not chunk:
                    return
                self.output += chunk

    def resize(self, columns):
        """The terminal's window made `columns` wide, as dragging its edge does: the program
        hears of it by SIGWINCH."""
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))

    def drawn(self):
        """Every line the program drew, as the terminal shows it: each redraw after a carriage
        return, the erasure at its end taken off."""
        text = self.output.decode("utf-8", "replace").replace("\x1b[K", "")
        return [part for line in text.split("\n") for part in line.split("\r") if part]

    def status(self):
        lines = re.findall(rb"order (\d+)/(\d+) row (\d+)  ([\d:]+) / (\S+)  volume ([+-]\d+) dB(?:  muted [\d,]+)?(  paused)?",
                           self.output)
        if not lines:
            fail("no status line in %r" % self.output[-500:])
        order, orders, row, now, duration, volume, paused = lines[-1]
        return {"order": int(order), "row": int(row), "time": now.decode(), "duration": duration.decode(),
                "volume": int(volume), "paused": bool(paused), "file": self.output.rsplit(b"\r", 1)[-1]}

    def wait_for(self, test, what, seconds=3):
        end = time.time() + seconds
        while time.time() < end:
            self.read(0.1)
            if re.search(rb"order \d+/", self.output) and test(self.status()):
                return self.status()
        fail("%s: the status stayed %s" % (what, self.status()))

    def type(self, keys):
        os.write(self.fd, keys)

    def raw(self):
        mode = termios.tcgetattr(self.fd)
        return not (mode[3] & termios.ICANON) and not (mode[3] & termios.ECHO)

    def exit_status(self, seconds=5):
        end = time.time() + seconds
        while time.time() < end:
            self.read(0.05)
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return os.waitstatus_to_exitcode(status)
        os.kill(self.pid, signal.SIGKILL)
        fail("quillor-play did not end")

    def restored(self):
        mode = termios.tcgetattr(self.fd)
        return mode[3] == self.cooked[3] and mode[6] == self.cooked[6]


def case_plays(scene):
    """Without a terminal: no keys, the sound written as it plays, at the rate asked."""
    song = scene.file("song.mod", mod("four orders", 4))
    started = time.time()
    player = subprocess.Popen([PLAY, song, "--rate", "22050"], env=scene.env, stdin=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
    time.sleep(2.5)
    player.send_signal(signal.SIGINT)
    status = player.wait(10)
    played = time.time() - started
    if status != 130:
        fail("Ctrl-C: status %d, %s" % (status, player.stderr.read()))
    rate, samples = read_wav(scene.wav)
    if rate != 22050:
        fail("the device played at %d Hz" % rate)
    seconds = len(samples) / 2 / rate
    if abs(seconds - played) > 0.1 * played:
        fail("%.2f s of sound for %.2f s of play" % (seconds, played))
    loud = sum(1 for v in samples[::97] if abs(v) > 1000)
    if loud < len(samples[::97]) // 2:
        fail("the sound is silent")
    print("PASS: %.2f s of sound for %.2f s of play at %d Hz" % (seconds, played, rate))


def case_keys(scene):
    """Space pauses, the arrows move between orders, + raises the volume, q quits, and the
    terminal is as it was."""
    song = scene.file("song.mod", mod("four orders", 4))
    term = Terminal(scene, [song])
    first = term.wait_for(lambda s: s["row"] >= 2, "playing")
    if not term.raw():
        fail("the terminal is not in raw mode while playing")
    term.type(b" ")
    paused = term.wait_for(lambda s: s["paused"], "space")
    term.read(1.0)
    still = term.status()
    if (still["order"], still["row"], still["time"]) != (paused["order"], paused["row"], paused["time"]):
        fail("the position moved while paused: %s then %s" % (paused, still))
    term.type(b" ")
    term.wait_for(lambda s: not s["paused"] and s["row"] > still["row"], "space again")
    term.type(b"\x1b[C")
    moved = term.wait_for(lambda s: s["order"] == first["order"] + 1, "right arrow")
    if not moved["time"].startswith("0:07"):
        fail("order 1 begins 64 rows of 0.12 s in, not at %s" % moved["time"])
    term.type(b"\x1b[D")
    term.wait_for(lambda s: s["order"] == first["order"], "left arrow")
    term.type(b"+")
    term.wait_for(lambda s: s["volume"] == 1, "+")
    term.type(b"q")
    status = term.exit_status()
    if status != 0:
        fail("q: status %d" % status)
    if not term.restored():
        fail("the terminal stays in raw mode after q")
    print("PASS")


def case_signal(scene):
    """A signal that ends the program leaves the terminal as it was, Escape quits too."""
    song = scene.file("song.mod", mod("four orders", 4))
    for sig, expected in ((signal.SIGTERM, 128 + signal.SIGTERM), (signal.SIGQUIT, -signal.SIGQUIT)):
        term = Terminal(scene, [song])
        term.wait_for(lambda s: s["row"] >= 1, "playing")
        os.kill(term.job, sig)
        status = term.exit_status()
        if status != expected:
            fail("%s: status %d" % (signal.Signals(sig).name, status))
        if not term.restored():
            fail("the terminal stays in raw mode after %s" % signal.Signals(sig).name)
    term = Terminal(scene, [song])
    term.wait_for(lambda s: s["row"] >= 1, "playing")
    term.type(b"\x1b")
    if term.exit_status() != 0 or not term.restored():
        fail("Escape does not quit cleanly")
    print("PASS")


def case_stop(scene):
    """Ctrl-Z stops it with the terminal as it was; going on in the foreground, raw mode is back."""
    song = scene.file("song.mod", mod("four orders", 4))
    term = Terminal(scene, [song], as_job=True)
    term.wait_for(lambda s: s["row"] >= 1, "playing")
    os.kill(term.job, signal.SIGTSTP)
    end = time.time() + 3
    while open("/proc/%d/stat" % term.job).read().split(")")[1].split()[0] != "T":
        if time.time() > end:
            fail("SIGTSTP did not stop it")
        time.sleep(0.05)
    if not term.restored():
        fail("the terminal stays in raw mode while it is stopped")
    os.kill(term.job, signal.SIGCONT)
    end = time.time() + 3
    while not term.raw():
        if time.time() > end:
            fail("raw mode did not come back when it went on")
        time.sleep(0.05)
    term.type(b"q")
    if term.exit_status() != 0 or not term.restored():
        fail("q after going on does not quit cleanly")
    print("PASS")


def case_suspended(scene):
    """Ctrl-Z, then kill %1: the shell has the terminal back and sends SIGTERM and SIGCONT; the
    player ends at once, in the background, leaving the terminal to the shell."""
    song = scene.file("song.mod", mod("four orders", 4))
    term = Terminal(scene, [song], as_job=True, shell_takes_terminal=True)
    term.wait_for(lambda s: s["row"] >= 1, "playing")
    os.kill(term.job, signal.SIGTSTP)
    end = time.time() + 3
    while b"job stopped" not in term.output:
        if time.time() > end:
            fail("SIGTSTP did not stop it")
        term.read(0.05)
    os.killpg(term.job, signal.SIGTERM)
    os.killpg(term.job, signal.SIGCONT)
    status = term.exit_status()
    if status != 128 + signal.SIGTERM:
        fail("kill %%1 while suspended: status %d" % status)
    if not term.restored():
        fail("the terminal is not as the shell had it")
    print("PASS")


def case_files(scene):
    """Several files play in turn: n goes on to the next, the last ends the program."""
    first = scene.file("first.mod", mod("first", 4))
    second = scene.file("second.mod", mod("second", 1, {(0, 7): (0x0D, 0)}))  # ends after 8 rows
    term = Terminal(scene, [first, second])
    term.wait_for(lambda s: b"first.mod" in s["file"], "the first file")
    term.type(b"n")
    term.wait_for(lambda s: b"second.mod" in s["file"], "n")
    started = time.time()
    status = term.exit_status(seconds=5)
    if status != 0:
        fail("the last file's end: status %d" % status)
    if time.time() - started > 8 * ROW_SECONDS + 1.5:
        fail("the second song did not end by itself after its 8 rows")
    # Without a terminal both play to their ends, one after the other.
    rows = scene.file("rows.mod", mod("rows", 1, {(0, 9): (0x0D, 0)}))  # 10 rows, 1.2 s
    os.remove(scene.wav)
    started = time.time()
    done = subprocess.run([PLAY, rows, second, "--rate", "22050"], env=scene.env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=20)
    if done.returncode != 0:
        fail("two files in turn: status %d, %s" % (done.returncode, done.stderr))
    rate, samples = read_wav(scene.wav)
    seconds = len(samples) / 2 / rate
    if abs(seconds - (time.time() - started)) > 0.5 or seconds < 18 * ROW_SECONDS:
        fail("%.2f s of sound for two songs of %.2f s" % (seconds, 18 * ROW_SECONDS))
    # Shuffled, each plays once all the same: a square at a pitch of its own in each, heard for
    # as long as its rows last.
    low = scene.file("low.mod", mod("low", 1, {(0, 9): (0x0D, 0)}, {(0, 0): 428}))
    high = scene.file("high.mod", mod("high", 1, {(0, 9): (0x0D, 0)}, {(0, 0): 214}))
    os.remove(scene.wav)
    done = subprocess.run([PLAY, low, high, "--shuffle"], env=scene.env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=20)
    rate, samples = read_wav(scene.wav)
    pitches = [heard(samples, rate, at)[0] for at in (0.3, 0.8, 1.5, 2.0)]
    lower, higher = sorted([tuple(pitches[:2]), tuple(pitches[2:])])
    if done.returncode != 0 or not all(near(p, tone(428)) for p in lower) or not all(near(p, tone(214)) for p in higher):
        fail("--shuffle: status %d, pitches %s" % (done.returncode, pitches))
    print("PASS")


def case_info(scene):
    """--info tells the format, the counts, the names and the song's length."""
    cases = [
        ("plain.mod", mod("  plain song  ", 2), 2 * 64 * ROW_SECONDS),
        # Order 1 jumps back to order 0 on its row 15: the song ends there, after 64 + 16 rows.
        ("jumps.mod", mod("jumps back", 3, {(1, 15): (0x0B, 0)}), (64 + 16) * ROW_SECONDS),
        # Speed 3 from row 0 on (F03), and a break on row 31 (D00): 2 orders of 32 rows at 0.06 s.
        ("fast.mod", mod("fast", 2, {(0, 0): (0x0F, 3), (1, 0): (0x0F, 3), (0, 31): (0x0D, 0), (1, 31): (0x0D, 0)}),
         2 * 32 * 3 * 2.5 / 125),
    ]
    cases += [
        ("names.s3m", s3m(b"menu theme", b"\x1b[31mred"), 64 * ROW_SECONDS),
        ("names.xm", xm(b"xm song", b"lead", b"saw"), 64 * ROW_SECONDS),
    ]
    paths = [scene.file(name, data) for name, data, _ in cases]
    done = subprocess.run([PLAY, "--info"] + paths, env=scene.env, capture_output=True, text=True, timeout=20)
    if done.returncode != 0:
        fail("--info: status %d, %s" % (done.returncode, done.stderr))
    blocks = done.stdout.split("\n\n")
    if len(blocks) != len(cases):
        fail("--info told %d files: %s" % (len(blocks), done.stdout))
    described = {
        "mod": {"format": "MOD (M.K.)", "channels": "4", "samples": "31", "instruments": "0", "sample 1": "square"},
        # A name's bytes are shown as printable ASCII only: the Escape that would colour the terminal is a '?'.
        "s3m": {"format": "ScreamTracker 3 S3M", "title": "menu theme", "channels": "2", "samples": "1",
                "sample 1": "?[31mred"},
        "xm": {"format": "FastTracker 2 XM (FastTracker v2.00)", "title": "xm song", "samples": "1",
               "instruments": "1", "instrument 1": "lead", "sample 1": "saw"},
    }
    for (name, _, seconds), block, path in zip(cases, blocks, paths):
        fields = dict(line.split(": ", 1) for line in block.strip().split("\n"))
        wanted = dict(described[name.split(".")[1]], file=path)
        for key, value in wanted.items():
            if fields.get(key) != value:
                fail("%s: %s is %r, not %r" % (name, key, fields.get(key), value))
        told = float(re.search(r"\(([\d.]+) s\)", fields["duration"]).group(1))
        if abs(told - seconds) > 0.005:
            fail("%s lasts %.3f s, not %.2f s" % (name, told, seconds))
    if dict(line.split(": ", 1) for line in blocks[0].strip().split("\n"))["title"] != "plain song":
        fail("the title is not trimmed: " + blocks[0])
    if os.path.exists(scene.wav):
        fail("--info played something")
    print("PASS")


def sound_since(scene, seconds):
    """The recording, once it holds `seconds` of sound."""
    end = time.time() + seconds + 5
    while time.time() < end:
        if os.path.exists(scene.wav):
            rate, samples = read_wav(scene.wav)
            if rate and len(samples) / 2 / rate >= seconds:
                return rate, samples
        time.sleep(0.1)
    fail("the recording holds less than %.1f s" % seconds)


def key_at(term, keys, settle=0.6):
    """Types `keys` and returns when, in seconds of the recording; waits `settle` for the sound
    to follow."""
    at = time.time() - term.started
    term.type(keys)
    term.read(settle)
    return at


# The sound answers a key within the device's buffer and a look at the keys (80 + 50 ms), and
# a little more for the program to start: the sound is judged from this long after a key.
ANSWER = 0.4


def case_width(scene):
    """Every line the status writes fits the terminal, shortened as it narrows and shown whole
    when it widens, never wrapped; its path, then title, then names of fields give way first."""
    folder = os.path.join(scene.dir, "a folder with a rather long name", "and another beneath it")
    os.makedirs(folder)
    path = os.path.join(folder, "a song with a long name.mod")
    open(path, "wb").write(mod("a title of its own", 4))
    term = Terminal(scene, [path], columns=50)
    term.read(1.5)
    drawn = term.drawn()
    for columns in (30, 12, 200):
        seen = len(drawn)
        term.resize(columns)
        term.read(1.0)
        drawn = term.drawn()
        for line in drawn[seen + 1:]:
            if len(line) > columns - 1:
                fail("a line of %d characters on a terminal of %d: %r" % (len(line), columns, line))
        if columns == 30 and not any(re.search(r"\d:\d\d", line) for line in drawn[seen + 1:]):
            fail("the time went before the file's name at 30 columns: %r" % drawn[-1])
        if columns == 200 and not any(path in line and "a title of its own" in line for line in drawn[seen + 1:]):
            fail("a wide terminal shows the whole path and the title: %r" % drawn[-1])
    for line in term.drawn():
        if len(line) > 199:
            fail("a line longer than any width: %r" % line)
    first = [line for line in term.drawn() if "order" in line or "/4:" in line][0]
    if len(first) > 49 or "a song with a long name.mod" not in first or "/and another" in first:
        fail("at 50 columns the path gives way to the file's name first: %r" % first)
    term.type(b"q")
    if term.exit_status() != 0:
        fail("q did not quit")
    # Where standard error is no terminal, no line is redrawn: whole lines now and then.
    player = subprocess.Popen([PLAY, path], env=scene.env, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
    time.sleep(1.5)
    player.send_signal(signal.SIGINT)
    player.wait(10)
    told = player.stderr.read()
    if b"\r" in told or b"\x1b" in told or path.encode() not in told:
        fail("into a pipe: %r" % told[:300])
    print("PASS")


def case_seek(scene):
    """Up goes 10 s on in the song, down 10 s back: heard as the orders' pitches, each order
    a square at a pitch of its own, 7.68 s long."""
    periods = [428, 214, 107, 320]
    song = scene.file("seek.mod", mod("seek", 4, notes={(p, 0): periods[p] for p in range(4)}))
    term = Terminal(scene, [song])
    term.wait_for(lambda s: s["row"] >= 6, "playing")
    on = key_at(term, b"\x1b[A", 1.2)
    back = key_at(term, b"\x1b[B\x1b[B", 1.2)
    term.type(b"q")
    term.exit_status()
    rate, samples = read_wav(scene.wav)
    expect_pitches(samples, rate, ((on - 0.3, 428, "order 0 before the seek"), (on + ANSWER, 214, "order 1, 10 s on"),
                                   (back + ANSWER, 428, "order 0 again, 20 s back from there")))
    print("PASS")


def case_mute(scene):
    """1 mutes channel 0 and unmutes it, ! unmutes all: heard on the left, where the Amiga's
    channel 0 plays (at full stereo width), while channel 1 goes on on the right."""
    song = scene.file("mute.mod", mod("mute", 4, notes={(p, c): 428 >> c for p in range(4) for c in (0, 1)}))
    term = Terminal(scene, [song, "--stereo", "100"])
    term.wait_for(lambda s: s["row"] >= 6, "playing")
    muted = key_at(term, b"1")
    term.wait_for(lambda s: b"muted 0" in s["file"], "1")
    unmuted = key_at(term, b"1")
    again = key_at(term, b"1")
    all_back = key_at(term, b"!")
    term.type(b"q")
    term.exit_status()
    rate, samples = read_wav(scene.wav)
    for at, left_sounds in ((muted - 0.3, True), (muted + ANSWER, False), (unmuted + ANSWER, True),
                            (again + ANSWER, False), (all_back + ANSWER, True)):
        _, left = heard(samples, rate, at, side=0)
        pitch, right = heard(samples, rate, at, side=1)
        if (left > 1000) != left_sounds or right < 1000 or not near(pitch, tone(214)):
            fail("%.1f s: left %.0f, right %.0f at %.0f Hz" % (at, left, right, pitch))
    print("PASS")


def case_subsong(scene):
    """> goes to the next subsong and < back: order 0 jumps to itself, so orders 1 and 2, an
    octave up, are a subsong of their own."""
    song = scene.file("subsongs.mod", mod("subsongs", 3, {(0, 63): (0x0B, 0), (2, 63): (0x0B, 1)},
                                           {(0, 0): 428, (1, 0): 214, (2, 0): 214}))
    term = Terminal(scene, [song])
    term.wait_for(lambda s: s["row"] >= 6, "playing")
    if b"subsong 0 of 2" not in term.output:
        fail("no subsong shown: %r" % term.drawn()[-1])
    on = key_at(term, b">")
    term.wait_for(lambda s: b"subsong 1 of 2" in s["file"] and s["order"] == 1, ">")
    back = key_at(term, b"<")
    term.type(b"q")
    term.exit_status()
    rate, samples = read_wav(scene.wav)
    expect_pitches(samples, rate, ((on - 0.3, 428, "subsong 0 before >"), (on + ANSWER, 214, "subsong 1 after >"),
                                   (back + ANSWER, 428, "subsong 0 after <")))
    print("PASS")


def case_previous(scene):
    """p goes back a file, n on; the volume, the muted channels and a pause carry over from one
    file to the next."""
    first = scene.file("first.mod", mod("first", 4, notes={(p, c): 428 for p in range(4) for c in (0, 1)}))
    second = scene.file("second.mod", mod("second", 4, notes={(p, c): 214 for p in range(4) for c in (0, 1)}))
    term = Terminal(scene, [first, second, "--stereo", "100"])
    term.wait_for(lambda s: b"first.mod" in s["file"] and b"file 1 of 2" in s["file"], "the first file")
    term.read(0.5)
    on = key_at(term, b"n")
    back = key_at(term, b"p")
    term.type(b"+1 ")
    term.wait_for(lambda s: s["paused"] and s["volume"] == 1, "+, 1 and space")
    term.type(b"n")
    carried = term.wait_for(lambda s: b"second.mod" in s["file"], "n")
    if not (carried["paused"] and carried["volume"] == 1 and b"muted 0" in carried["file"]):
        fail("the pause, volume and mute did not carry over: %s" % carried)
    go_on = key_at(term, b" ")
    term.type(b"q")
    term.exit_status()
    rate, samples = read_wav(scene.wav)
    expect_pitches(samples, rate, ((on - 0.3, 428, "the first file before n"), (on + ANSWER, 214, "the second after n"),
                                   (back + ANSWER, 428, "the first after p")))
    _, left = heard(samples, rate, go_on + ANSWER, side=0)
    pitch, right = heard(samples, rate, go_on + ANSWER, side=1)
    if left > 1000 or right < 1000 or not near(pitch, tone(214)):
        fail("the second file after the pause: left %.0f, right %.0f at %.0f Hz" % (left, right, pitch))
    print("PASS")


def case_help(scene):
    """h shows the keys, fitted to the terminal, and the song plays on through it."""
    song = scene.file("song.mod", mod("help", 4))
    term = Terminal(scene, [song], columns=40)
    term.read(1.0)
    shown = key_at(term, b"h", 1.0)
    text = term.output.decode()
    for key in ("space", "left, right", "down, up", "<, >", "p, n", "+, -", "1 to 9, 0", "h, ?", "q, Escape"):
        if key not in text:
            fail("the keys shown lack %r: %r" % (key, text[-800:]))
    for line in term.drawn():
        if len(line) > 39:
            fail("a line of %d characters on a terminal of 40: %r" % (len(line), line))
    term.type(b"q")
    term.exit_status()
    rate, samples = read_wav(scene.wav)
    for at in (shown + 0.1, shown + 0.3, shown + 0.5):
        pitch, _ = heard(samples, rate, at, 0.1)
        if not near(pitch, tone(428)):
            fail("%.1f s, with the keys shown: %.0f Hz heard" % (at, pitch))
    print("PASS")


def case_repeat(scene):
    """--repeat 1 plays a song of 10 rows twice, the pass shown and the time within the song."""
    song = scene.file("rows.mod", mod("rows", 1, {(0, 9): (0x0D, 0)}))  # 10 rows, 1.2 s
    term = Terminal(scene, [song, "--repeat", "1"])
    started = time.time()
    if term.exit_status(seconds=8) != 0:
        fail("the song did not end after its two passes")
    played = time.time() - started
    drawn = term.drawn()
    if not any("pass 2 of 2" in line for line in drawn):
        fail("no second pass shown: %r" % drawn[-3:])
    for line in drawn:
        shown = re.search(r"(\d+):(\d\d) / 0:01", line)
        if shown and (int(shown.group(1)), int(shown.group(2))) > (0, 1):
            fail("the time ran past the song's length: %r" % line)
    rate, samples = read_wav(scene.wav)
    if not 2 * 10 * ROW_SECONDS - 0.1 < len(samples) / 2 / rate < played + 0.2:
        fail("%.2f s of sound for two passes of %.2f s" % (len(samples) / 2 / rate, 10 * ROW_SECONDS))
    print("PASS")


def case_warnings(scene):
    """A file's warnings are summed up, each kind once with its count; -v lists every one, -q
    none."""
    # A sample no MOD holds (32) on every row of channel 0 of two patterns, and of channel 1
    # of the first: 192 cells.
    song = bytearray(mod("warnings", 2))
    for p in range(2):
        for r in range(64):
            for c in range(2 if p == 0 else 1):
                song[1084 + p * 1024 + r * 16 + c * 4] = 0x20
    path = scene.file("warnings.mod", bytes(song))
    runs = {}
    for how in ([], ["-v"], ["-q"]):
        done = subprocess.run([PLAY, path, "--info"] + how, env=scene.env, capture_output=True, text=True, timeout=20)
        if done.returncode != 0:
            fail("--info %s: status %d" % (how, done.returncode))
        runs[tuple(how)] = done.stderr.splitlines()
    summed, every, quiet = runs[()], runs[("-v",)], runs[("-q",)]
    if quiet:
        fail("-q says %r" % quiet)
    if len(every) < 3 or not all("does not exist; dropped" in line for line in every):
        fail("-v lists %r" % every)
    if len(summed) != 1 or not summed[0].endswith("does not exist; dropped (and 191 more like it)"):
        fail("the 192 cells of one kind are summed up as %r" % summed)
    print("PASS")


def case_libraries(scene):
    """Without --allegro nothing loads Allegro's libraries: not --info, a render or live play;
    --info loads neither libsndfile nor ALSA's library."""
    song = scene.file("song.mod", mod("libraries", 1))
    runs = {
        "info": [song, "--info"],
        "render": [song, "--render", os.path.join(scene.dir, "out.wav"), "--seconds", "0.5"],
        "live": [song, "--seconds", "0.5"],
        "allegro": [song, "--allegro"],
    }
    loaded = {}
    for name, args in runs.items():
        log = os.path.join(scene.dir, "loaded-" + name)
        env = dict(scene.env, LD_DEBUG="files", LD_DEBUG_OUTPUT=log)
        env.pop("DISPLAY", None)
        subprocess.run([PLAY] + args, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        loaded[name] = "".join(open(os.path.join(scene.dir, f)).read() for f in os.listdir(scene.dir)
                               if f.startswith("loaded-" + name + "."))
    for name in ("info", "render", "live"):
        if "liballeg" in loaded[name]:
            fail("%s loads Allegro's library" % name)
    if "liballeg" not in loaded["allegro"]:
        fail("--allegro does not load Allegro's library: the look for it sees nothing")
    if "libsndfile" in loaded["info"] or "libasound" in loaded["info"]:
        fail("--info loads a sound library")
    if "libsndfile" not in loaded["render"] or "libasound" not in loaded["live"]:
        fail("a render or live play does not load its sound library")
    print("PASS")



def main():
    case = sys.argv[2]
    scene = Scene()
    try:
        globals()["case_" + case](scene)
    finally:
        scene.cleanup()


main()
