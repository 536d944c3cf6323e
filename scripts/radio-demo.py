#!/usr/bin/env python3
"""A live stream for the radio card, generated on this machine: an endless 440 Hz tone as WAV
(16-bit mono PCM at 22,050 samples per second), paced as it would be heard, served over HTTP on
the loopback address only.

    radio-demo.py [PORT]     serves http://127.0.0.1:PORT/direct.wav (PORT 8790 by default)

Stopping the script ends the stream, which the card then reports as unavailable.
"""
import http.server
import math
import struct
import sys
import time

RATE = 22050
CHUNK = RATE // 10  # a tenth of a second


def header() -> bytes:
    # A data size as large as the format allows: a live stream has no end.
    size = 0xFFFFFFFF - 36
    return (b"RIFF" + struct.pack("<I", size + 36) + b"WAVE" + b"fmt " +
            struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16) + b"data" + struct.pack("<I", size))


class Stream(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path != "/direct.wav":
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "audio/wav")
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        sample = 0
        start = time.monotonic()
        try:
            self.wfile.write(header())
            while True:
                frames = bytearray()
                for _ in range(CHUNK):
                    value = int(12000 * math.sin(2 * math.pi * 440 * sample / RATE))
                    frames += struct.pack("<h", value)
                    sample += 1
                self.wfile.write(frames)
                self.wfile.flush()
                # Paced as a live stream: a tenth of a second ahead of what was heard at most.
                ahead = sample / RATE - (time.monotonic() - start)
                if ahead > 0.1:
                    time.sleep(ahead - 0.1)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def log_message(self, *_):
        pass


def main() -> int:
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 8790
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Stream)
    server.daemon_threads = True
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
