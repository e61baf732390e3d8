// The page's sound: a queue of blocks of stereo samples that the web host
// sends at the AudioContext's rate, played 128 frames at a time. Playing
// starts once the queue holds its priming level; a quantum that finds it
// short plays silence for the rest, counts an underrun and waits for the
// priming level again. Loaded as an AudioWorklet module, or as a plain
// script where worklets are not available (an insecure origin), for the
// ScriptProcessorNode fallback.
class VorkelSoundQueue {
  constructor() {
    this.blocks = [];
    this.offset = 0;      // frames of blocks[0] already played
    this.buffered = 0;
    this.prime = 2048;
    this.primed = false;
    this.closing = false;
    this.played = 0;      // frames played from the queue
    this.underruns = 0;
    this.peak = 0;
    this.squares = 0;
  }

  push(left, right) {
    this.blocks.push([left, right]);
    this.buffered += left.length;
  }

  // Fills outL/outR (equal lengths) from the queue.
  render(outL, outR) {
    const n = outL.length;
    if (!this.primed) {
      if (this.buffered < this.prime) { outL.fill(0); outR.fill(0); return; }
      this.primed = true;
    }
    let i = 0;
    while (i < n && this.blocks.length > 0) {
      const [l, r] = this.blocks[0];
      const take = Math.min(n - i, l.length - this.offset);
      for (let k = 0; k < take; ++k) {
        const a = l[this.offset + k], b = r[this.offset + k];
        outL[i + k] = a;
        outR[i + k] = b;
        const m = Math.max(Math.abs(a), Math.abs(b));
        if (m > this.peak) this.peak = m;
        this.squares += a * a + b * b;
      }
      i += take;
      this.offset += take;
      if (this.offset === l.length) { this.blocks.shift(); this.offset = 0; }
    }
    this.played += i;
    this.buffered -= i;
    if (i < n) {
      outL.fill(0, i);
      outR.fill(0, i);
      if (!this.closing) ++this.underruns;
      this.primed = false;
    }
  }

  counts() {
    return { played: this.played, underruns: this.underruns, peak: this.peak,
             rms: this.played ? Math.sqrt(this.squares / (2 * this.played)) : 0 };
  }
}

if (typeof registerProcessor === 'function') {
  class VorkelSound extends AudioWorkletProcessor {
    constructor() {
      super();
      this.queue = new VorkelSoundQueue();
      this.quanta = 0;
      this.port.onmessage = (e) => {
        const m = e.data;
        if (m.left) this.queue.push(m.left, m.right);
        if (m.prime) this.queue.prime = m.prime;
        if (m.closing) this.queue.closing = true;
      };
    }
    process(inputs, outputs) {
      const out = outputs[0];
      this.queue.render(out[0], out[1] || new Float32Array(out[0].length));
      // The page hears how far playing got every 8 quanta (about 20 ms).
      if (++this.quanta % 8 === 0) this.port.postMessage(this.queue.counts());
      return true;
    }
  }
  registerProcessor('vorkel-sound', VorkelSound);
} else {
  self.VorkelSoundQueue = VorkelSoundQueue;
}
