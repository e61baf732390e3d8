#!/usr/bin/python3
# Turns the last frame of a trace into a PNG the way the screen shows it:
# each 6-bit palette entry widened to 8 bits, 320x200 scaled to 640x480
# (4:3, the pixels 1.2 times as tall as wide), nearest neighbour.
#   scene_shots.py TRACE_DIR OUT.png
import os, struct, sys, zlib

trace, out = sys.argv[1], sys.argv[2]
frame = open(trace + "/frames.bin", "rb").read()[-64000:]
palette = open(trace + "/palettes.bin", "rb").read()[-768:]
if len(frame) != 64000 or len(palette) != 768:
    sys.exit(f"{trace}: no frame in the trace")
rgb = [bytes(((c & 63) * 255 + 31) // 63 for c in palette[3*i:3*i+3])
       for i in range(256)]
W, H = 640, 480
rows = []
for y in range(H):
    src = frame[(y * 200 // H) * 320:][:320]
    rows.append(b"\0" + b"".join(rgb[src[x * 320 // W]] for x in range(W)))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))
open(out + ".tmp", "wb").write(png)
os.replace(out + ".tmp", out)
