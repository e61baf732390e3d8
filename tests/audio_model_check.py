#!/usr/bin/python3
# Generates S3M modules from a seed, renders each with `vorkel-play --wav` on
# the Sound Blaster family, and compares the WAV's bytes with the independent
# model in audio_model.py, byte for byte: mono and stereo, several
# amplifications and mixing rates.
#   /usr/bin/python3 tests/audio_model_check.py BUILD_DIR [COUNT] [SEED]
# Prints one line per module that differs and a summary; exits 1 on any.
import os, random, struct, subprocess, sys, tempfile
try:
    import numpy  # noqa: F401  (the model needs it)
except ImportError:
    print("python3-numpy is not installed: skipped"); sys.exit(77)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from audio_model import MIX_RATES, Model

TAIL = 2048  # image bytes behind each sample: silence, or the loop repeated
BLOCKS = 32  # each render is this many 2000-byte stretches of the card's output, about 2 s

def render_seconds(rate_index):
    # The card takes a byte every D microseconds (D = 256 minus its time
    # constant).
    d = round(1e6 / MIX_RATES[rate_index])
    return 2000 * BLOCKS * d / 1e6

def paragraph(buf):
    buf.extend(b"\0" * (-len(buf) % 16)); return len(buf) // 16

def write_module(rng):
    channels = rng.randint(1, 6)
    settings = [rng.choice([rng.randint(0, 7), rng.randint(8, 15)]) for _ in range(channels)]
    if channels > 2 and rng.random() < 0.3: settings[rng.randrange(channels)] |= 0x80  # a disabled channel
    settings += [255] * (32 - channels)
    instruments = []
    for _ in range(rng.randint(1, 4)):
        length = rng.randint(64, 3000)
        kind = rng.choice(["noise", "saw", "square"])
        if kind == "noise": data = [rng.randint(0, 255) for _ in range(length)]
        elif kind == "saw": p = rng.randint(8, 200); data = [(i * 256 // p) & 255 for i in range(length)]
        else: p = rng.randint(8, 200); data = [200 if (i // p) & 1 else 56 for i in range(length)]
        looped = rng.random() < 0.6
        if looped:
            start = rng.randint(0, length - 16)
            loop = data[start:]
            tail = [loop[i % len(loop)] for i in range(TAIL)]
        else:
            start = 0; tail = [128] * TAIL
        instruments.append(dict(data=bytes(data), tail=bytes(tail), looped=looped, loop_start=start,
                                volume=rng.randint(0, 64), c2spd=rng.choice([8363, 8363, 4181, 11025, 22050,
                                                                            rng.randint(2000, 30000)])))
    patterns = []
    for _ in range(rng.randint(1, 3)):
        rows = []
        for r in range(64):
            cells = b""
            for c in range(channels):
                if rng.random() < 0.55: continue
                w = c; part = b""
                if rng.random() < 0.7:
                    w |= 0x20
                    if rng.random() < 0.08: part += bytes([254, 0])
                    else: part += bytes([rng.randint(2, 6) << 4 | rng.randint(0, 11), rng.randint(1, len(instruments))])
                if rng.random() < 0.3: w |= 0x40; part += bytes([rng.randint(0, 64)])
                if rng.random() < 0.25:
                    w |= 0x80
                    k = rng.choice("AADDDDEFTC" + ("B" if r > 40 else ""))
                    x = {"A": rng.randint(1, 8), "D": rng.choice([0, 0x0F, 0x01, 0x04, 0x10, 0x40, 0xF2, 0x1F, 0x23]),
                         "E": rng.choice([0, 1, 4, 0xF2, 0xE3]), "F": rng.choice([0, 1, 3, 0xF1, 0xE2]),
                         "T": rng.choice([0x10, 0x40, 0x7D, 0x96, 0xFF]), "C": 0, "B": 0}[k]
                    part += bytes([ord(k) - 64, x])
                if w & 0xE0: cells += bytes([w]) + part
            rows.append(cells + b"\0")
        patterns.append(b"".join(rows))
    orders = [rng.randrange(len(patterns)) for _ in range(rng.randint(1, 4))]
    if rng.random() < 0.3: orders.insert(rng.randrange(len(orders) + 1), 254)
    orders.append(255)
    if len(orders) % 2: orders.append(255)
    image = bytearray(0x60)
    image[0:4] = b"gen\0"; image[0x1C] = 0x1A; image[0x1D] = 16
    struct.pack_into("<HHHHHH", image, 0x20, len(orders), len(instruments), len(patterns), 0, 0x1320, 2)
    image[0x2C:0x30] = b"SCRM"
    image[0x30] = 64; image[0x31] = rng.randint(1, 8); image[0x32] = rng.choice([0x30, 0x7D, 0x96, 0xC0, 0xFF])
    image[0x33] = 0xB0
    image[0x40:0x60] = bytes(settings)
    image += bytes(orders)
    pointers = len(image); image += b"\0" * 2 * (len(instruments) + len(patterns))
    for i, ins in enumerate(instruments):
        at = paragraph(image); struct.pack_into("<H", image, pointers + 2 * i, at)
        header = bytearray(0x50); header[0] = 1; header[0x4C:0x50] = b"SCRS"
        ins["header"] = len(image); image += header
    for p, pat in enumerate(patterns):
        at = paragraph(image); struct.pack_into("<H", image, pointers + 2 * (len(instruments) + p), at)
        image += struct.pack("<H", len(pat) + 2) + pat
    for ins in instruments:
        at = paragraph(image); h = ins["header"]
        length = len(ins["data"])
        struct.pack_into("<BHIII", image, h + 0x0D, 0, at, length, ins["loop_start"], length if ins["looped"] else 0)
        image[h + 0x1C] = ins["volume"]; image[h + 0x1F] = 1 if ins["looped"] else 0
        struct.pack_into("<I", image, h + 0x20, ins["c2spd"])
        image += ins["data"] + ins["tail"]
    return bytes(image)

def wav_data(path):
    b = open(path, "rb").read()
    o = 12
    while o < len(b):
        tag, size = b[o:o + 4], struct.unpack_from("<I", b, o + 4)[0]
        if tag == b"data": return b[o + 8:o + 8 + size]
        o += 8 + size + (size & 1)
    raise ValueError("no data chunk in " + path)

def main():
    build = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 48
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 15
    rng = random.Random(seed)
    amplifications = [48, 16, 40, 64, 100, 0xC0, 8]
    rates = [6, 0, 3, 11, 17, 9]
    differing = 0; compared = 0
    with tempfile.TemporaryDirectory() as d:
        for n in range(count):
            module = write_module(rng)
            stereo = n % 2 == 1
            amp = amplifications[n % len(amplifications)]; rate = rates[n % len(rates)]
            device = "sbpro" if stereo or n % 4 == 2 else "sb"
            path = os.path.join(d, f"m{n}.s3m"); open(path, "wb").write(module)
            wav = os.path.join(d, f"m{n}.wav")
            args = [build + "/vorkel-play", path, "--device", device, "--rate-index", str(rate),
                    "--seconds", repr(render_seconds(rate)), "--wav", wav]
            if amp != 48 or n % 3: args += ["--amplification", str(amp)]
            if stereo: args.append("--stereo")
            r = subprocess.run(args, capture_output=True, text=True)
            if r.returncode != 0:
                print(f"module {n}: vorkel-play failed: {r.stderr.strip()}"); differing += 1; continue
            got = wav_data(wav)
            want = Model(module, rate, stereo, amp).render(len(got))
            compared += len(got)
            # The last few bytes are the recording's edge (a stereo frame the card
            # had half played at the end is filled with silence), not the mixer's.
            whole = 2000 * BLOCKS - 4
            if not whole <= len(got) <= whole + 8 or got[:whole] != want[:whole]:
                at = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]), min(len(got), len(want)))
                print(f"module {n} ({device}, {'stereo' if stereo else 'mono'}, amplification {amp}, rate index {rate}): "
                      f"{len(got)} bytes, first difference at byte {at}")
                differing += 1
    print(f"{count} modules, {compared} bytes compared, {differing} differing")
    return 1 if differing else 0

if __name__ == "__main__":
    sys.exit(main())
