"""Takes what ALSA's file plugin plays on standard input and writes it to the file named, no
faster than a sound card would play it: the rate comes from the WAV header that starts the
stream. Without it the null device takes sound as fast as the player's mixer makes it, and the
mixer then runs ahead of the player's ticks, which keep the timer's time."""
import struct
import sys
import time

CHUNK = 4096

def main():
    stream = sys.stdin.buffer
    header = stream.read(44)
    byte_rate = struct.unpack('<I', header[28:32])[0] if len(header) == 44 else 0
    with open(sys.argv[1], 'wb') as out:
        out.write(header)
        started = time.monotonic()
        taken = 0
        while True:
            chunk = stream.read(CHUNK)
            if not chunk:
                break
            out.write(chunk)
            taken += len(chunk)
            ahead = taken / byte_rate - (time.monotonic() - started) if byte_rate else 0
            if ahead > 0:
                time.sleep(ahead)

main()
