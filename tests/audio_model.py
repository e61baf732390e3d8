#!/usr/bin/python3
# An independent model of the music player on the Sound Blaster family:
# the S3M module is read as the player reads it, the sequencer's basic
# commands (A, B, C, D, E, F, T, the volume column, instrument defaults and
# note-off) are replayed tick by tick, and the software mixer's output is
# computed with numpy from its rules (32.32 steps without interpolation, a
# volume table, 16-bit sums around 400h, one output table for amplification
# and clipping, the 5/4 + 1/2 stereo cross-mix).
#
# The modules it is used with keep the rule the model relies on: the image
# bytes behind a one-shot sample are silence and those behind a loop repeat
# the loop, for more than the 1152 bytes a mixing pass may read on, so the
# output does not depend on where the card's refills cut the stream.
import numpy as np

MIX_RATES = [10000, 12048, 14085, 16129, 17857, 20000, 22222, 23809, 26316, 27778, 30303, 32258, 34482,
             35714, 38461, 40000, 41667, 43478]
PERIODS = [1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907]
PITCH_CLOCK = 14317456  # 8363 Hz x 1712: the rate of a period of 1

def u16(b, o): return b[o] | b[o + 1] << 8
def u32(b, o): return u16(b, o) | u16(b, o + 2) << 16

def volume_table():
    s = np.arange(256) - 128
    return np.array([np.trunc(s * level / 64).astype(np.int64) for level in range(65)])

def output_table(amplification):
    m = max(amplification & 0x7F, 16)
    w = 32768 // m
    lo = (2048 - w) >> 1
    i = np.arange(2048)
    return np.where(i < lo, 0, np.where(i >= lo + w, 255, (i - lo) * 256 // max(w, 1))).astype(np.uint8)

class Channel:
    def __init__(self):
        self.active = False; self.enabled = False; self.right = 0
        self.volume = 0; self.instrument = 0; self.period = 0; self.effect = 0; self.memory = 0
        self.slide = 0; self.data = 0; self.length = 0; self.loop_start = 0; self.loop_end = 0
        self.fixed = 0; self.step = 0  # position and step in 1/2^32 bytes

class Model:
    def __init__(self, module, rate_index=6, stereo=False, amplification=48):
        self.image = bytearray(module)
        b = self.image
        self.stereo = stereo
        self.mix_rate = MIX_RATES[rate_index] >> (1 if stereo else 0)
        self.order_count = u16(b, 0x20); self.instrument_count = b[0x22]
        self.speed = b[0x31]; self.ticks_per_second = b[0x32] * 50 // 125
        self.ch = [Channel() for _ in range(32)]
        self.channel_count = 0
        for c in range(32):
            v = b[0x40 + c]
            if v == 255: continue
            self.channel_count += 1
            self.ch[c].enabled = not (v & 0x80)
            self.ch[c].right = 1 if (v & 0x7F) >= 8 else 0
        self.c2spd = [8363] * 99
        for i in range(self.instrument_count):
            h = self.instrument_header(i)
            self.c2spd[i] = u16(b, h + 0x20)
            if not b[h + 0x1F] & 1:
                b[h + 0x14:h + 0x16] = b"\0\0"; b[h + 0x18:h + 0x1A] = b"\0\0"
        self.seek_order(0)
        self.vt = volume_table(); self.ot = output_table(amplification)
        self.samples = np.frombuffer(bytes(b) + b"\x80" * 4096, dtype=np.uint8)

    def instrument_header(self, i): return 16 * u16(self.image, 0x60 + self.order_count + 2 * i)

    def seek_order(self, index):
        start = index
        while True:
            p = self.image[0x60 + index]; index += 1
            if p == 254: continue
            if p == 255:
                if start == 0: raise ValueError("no pattern in the order list")
                return self.seek_order(0)
            break
        para = u16(self.image, 0x60 + self.order_count + 2 * (self.instrument_count + p))
        self.offset = 16 * para + 2; self.next_order = index; self.row = 0

    def note_period(self, n, i):
        octave, s = n >> 4, n & 15
        q = (133808 * PERIODS[s]) & 0xFFFFFFFF
        shifted = q >> octave
        if octave >= 1 and (q >> (octave - 1)) & 1: shifted += 1
        return shifted // self.c2spd[i]

    def compute_step(self, c, period):
        q = PITCH_CLOCK // period if period else PITCH_CLOCK
        whole, r = divmod(q, self.mix_rate)
        self.ch[c].step = (whole << 32) | ((r << 32) // self.mix_rate)

    def samples_per_tick(self):
        self.spt = self.to_tick = self.mix_rate // self.ticks_per_second
        self.countdown = self.speed

    # The sequencer.
    def read_row(self):
        self.first_tick = True
        for c in self.ch: c.effect = 0
        self.countdown = self.speed
        self.row_break = False
        b = self.image; o = self.offset
        while True:
            w = b[o]; o += 1
            if w == 0: break
            c = w & 31; ch = self.ch[c]
            if w & 0x20:
                n, i = b[o], b[o + 1]; o += 2
                if n == 254:
                    ch.active = False
                else:
                    if i: ch.instrument = i - 1
                    ch.active = True
                    if n != 255:
                        ch.fixed = 0
                        ch.period = self.note_period(n, ch.instrument)
                        self.compute_step(c, ch.period)
                    h = self.instrument_header(ch.instrument)
                    ch.data = 16 * u16(b, h + 0x0E)
                    ch.length, ch.loop_start, ch.loop_end = u32(b, h + 0x10), u32(b, h + 0x14), u32(b, h + 0x18)
                    if i: ch.volume = b[h + 0x1C]
            if w & 0x40:
                ch.volume = b[o]; o += 1
            if w & 0x80:
                k, x = b[o], b[o + 1]; o += 2
                ch.effect = k
                if x: ch.memory = x
                self.row_command(c, k, x)
            else:
                ch.effect = 0
        self.offset = o
        self.row = (self.row + 1) & 255
        if self.row >= 64 or self.row_break: self.seek_order(self.next_order)

    def row_command(self, c, k, x):
        ch = self.ch[c]
        if k == 1: self.speed = x; ch.effect = 0; self.samples_per_tick()
        elif k == 2: self.next_order = x; self.row_break = True; ch.effect = 0
        elif k == 3: self.row_break = True; ch.effect = 0
        elif k == 4:
            if x: ch.slide = x
            if ch.slide == 0x0F: ch.volume = max(ch.volume - 15, 0)
        elif k == 20 and x > 0x20:
            self.ticks_per_second = x * 50 // 125; self.samples_per_tick()

    def pass_command(self, c):
        ch = self.ch[c]
        if self.first_tick or ch.effect not in (4, 5, 6): return
        if ch.effect == 4:
            m = ch.slide; hi, lo = m >> 4, m & 15
            if m > 0xF0: v = ch.volume - lo; ch.effect = 0
            elif lo and hi: v = ch.volume + hi; ch.effect = 0
            elif hi == 0: v = ch.volume - lo
            else: v = ch.volume + hi
            ch.volume = min(max(v, 0), 64)
        else:
            down = ch.effect == 5  # E lowers the pitch (a larger period), F raises it
            m = ch.memory
            if m >= 0xF0: amount = (m & 15) * 4; ch.effect = 0
            elif m >= 0xE0: amount = m & 15; ch.effect = 0
            else: amount = m * 4
            p = ch.period + amount if down else ch.period - amount
            if p > 0xFFFFFFFF or p <= 0: ch.active = False; return
            ch.period = p; self.compute_step(c, p)

    def tick(self):
        self.to_tick = self.spt
        for c in range(self.channel_count):
            if self.ch[c].enabled and self.ch[c].effect: self.pass_command(c)
        self.first_tick = False
        self.countdown -= 1
        if self.countdown == 0: self.read_row()

    # The mixer.
    def mix(self, frames, acc):
        for c in range(self.channel_count):
            ch = self.ch[c]
            if not (ch.active and ch.enabled): ch.active = False; continue
            fixed = ch.fixed + ch.step * np.arange(frames, dtype=np.int64)
            pos = fixed >> 32
            looped = ch.loop_end != 0
            end = ch.loop_end if looped else ch.length
            if looped:
                span = ch.loop_end - ch.loop_start
                if span == 0: ch.active = False; continue
                pos = np.where(pos >= end, ch.loop_start + (pos - ch.loop_start) % span, pos)
                s = self.samples[ch.data + pos]
            else:
                s = np.where(pos < end, self.samples[ch.data + np.minimum(pos, end)], 128)
            side = ch.right if self.stereo else 0
            acc[side::2 if self.stereo else 1][:frames] += self.vt[ch.volume][s]
            ch.fixed += ch.step * frames
            whole = ch.fixed >> 32
            if whole >= end:
                if not looped: ch.active = False
                else:
                    whole = ch.loop_start + (whole - ch.loop_start) % span
                    ch.fixed = (whole << 32) | (ch.fixed & 0xFFFFFFFF)

    def render(self, nbytes):
        self.read_row(); self.samples_per_tick()
        out = []; done = 0
        width = 2 if self.stereo else 1
        while done < nbytes:
            frames = self.to_tick
            acc = np.zeros(frames * width, dtype=np.int64)
            self.mix(frames, acc)
            if self.stereo:
                a, b = acc[0::2], acc[1::2]
                both = np.empty_like(acc)
                both[0::2] = 1024 + ((5 * a + 2 * b) >> 2); both[1::2] = 1024 + ((5 * b + 2 * a) >> 2)
                out.append(self.ot[np.clip(both, 0, 2047)])
            else:
                out.append(self.ot[np.clip(acc + 1024, 0, 2047)])
            done += frames * width
            self.to_tick = 0
            self.tick()
        return np.concatenate(out)[:nbytes].tobytes()
