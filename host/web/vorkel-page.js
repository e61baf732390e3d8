// The page around the show: loads the program and the data file, draws
// its pictures on the canvas, hands the page's keys to the PC, plays its
// sound, and writes what happened onto <body> as data-* attributes.
//
//   index.html                       the show, live, with the dialog
//   index.html?keys=142              the dialog answered in advance
//   index.html?keys=q&quit=20        Esc 20 s after the show starts
//   index.html?keys=q&at=12.5        deterministic: the virtual clock, up to
//                                    the last frame at or before show time
//                                    12.5 s; then data-tick,
//                                    data-frame-crc32, data-palette-crc32,
//                                    data-done-ms (the page's time from its
//                                    start) and finally data-done="1"
//   index.html?keys=142&speed=2      live at twice the speed (0.25 to 8)
//   index.html?keys=142&start=40     live from show time 40 s (data-landed-*)
//
// While the show runs in mode 13h: P or Pause pauses, . steps a frame while
// paused, Tab held runs four times as fast, Left and Right seek 5 s, Home
// goes back to the start, F1 shows or hides the on-screen display.
(function () {
  'use strict';

  const params = new URLSearchParams(location.search);
  const deterministic = params.has('at');
  const body = document.body;
  const stage = document.getElementById('stage');
  const screen = document.getElementById('screen');
  const statusLine = document.getElementById('status');

  function report(name, value) { body.setAttribute('data-' + name, String(value)); }
  function say(text) { statusLine.textContent = text; }
  function fail(text) {
    say(text);
    console.error('vorkel: ' + text);
    report('error', text);
    report('done', 1);
  }

  // ---- The picture --------------------------------------------------------
  // The exact picture (320x200 frame or 720x400 text screen) lives in
  // `exact`; the canvas on the page shows it at 4:3 in two steps: enlarged
  // by whole numbers with nearest-neighbour sampling, then by the small rest
  // with the browser's linear filter, which only softens the block edges.
  const exact = document.createElement('canvas');
  const exactContext = exact.getContext('2d');
  let exactImage = null;
  const screenContext = screen.getContext('2d');

  // The on-screen display: its own canvas over the picture's top left
  // corner, never part of the picture or the screenshot.
  const osd = document.getElementById('osd');
  const osdContext = osd.getContext('2d');
  let osdImage = null;

  function placeDisplay() {
    if (!osdImage) return;
    const w = parseFloat(screen.style.width) || screen.width;
    const scale = Math.max(1, Math.floor(w / (3 * osdImage.width)));
    osd.style.left = osd.style.top = (4 * scale) + 'px';
    osd.style.width = (osdImage.width * scale) + 'px';
    osd.style.height = (osdImage.height * scale) + 'px';
  }

  function drawDisplay(argb, width, height) {
    if (!osdImage || osdImage.width !== width || osdImage.height !== height) {
      osd.width = width;
      osd.height = height;
      osdImage = osdContext.createImageData(width, height);
    }
    const d = osdImage.data;
    for (let i = 0; i < argb.length; ++i) {
      const c = argb[i];
      d[4 * i] = (c >>> 16) & 255;
      d[4 * i + 1] = (c >>> 8) & 255;
      d[4 * i + 2] = c & 255;
      d[4 * i + 3] = c >>> 24;
    }
    osdContext.putImageData(osdImage, 0, 0);
    placeDisplay();
  }

  function showDisplay(shown) {
    osd.hidden = !shown;
    report('osd', shown ? 1 : 0);
  }

  function layout() {
    const dpr = window.devicePixelRatio || 1;
    const room = stage.getBoundingClientRect();
    let w = Math.floor(room.width), h = Math.floor(room.height);
    if (w * 3 > h * 4) w = Math.floor(h * 4 / 3); else h = Math.floor(w * 3 / 4);
    w = Math.max(w, 1); h = Math.max(h, 1);
    screen.style.width = w + 'px';
    screen.style.height = h + 'px';
    const sw = exact.width || 320, sh = exact.height || 200;
    const kx = Math.max(1, Math.ceil(w * dpr / sw)), ky = Math.max(1, Math.ceil(h * dpr / sh));
    if (screen.width !== sw * kx || screen.height !== sh * ky) {
      screen.width = sw * kx;
      screen.height = sh * ky;
    }
    enlarge();
    placeDisplay();
  }

  function enlarge() {
    screenContext.imageSmoothingEnabled = false;
    screenContext.drawImage(exact, 0, 0, screen.width, screen.height);
  }

  function drawPicture(rgba, width, height) {
    if (!exactImage || exactImage.width !== width || exactImage.height !== height) {
      exact.width = width;
      exact.height = height;
      exactImage = exactContext.createImageData(width, height);
      exactContext.putImageData(exactImage, 0, 0);
      layout();
    }
    exactImage.data.set(rgba);
    exactContext.putImageData(exactImage, 0, 0);
    enlarge();
  }

  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);

  function timestamp() {
    const d = new Date(), two = (n) => String(n).padStart(2, '0');
    return d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + '-' +
           two(d.getHours()) + two(d.getMinutes()) + two(d.getSeconds());
  }

  // PNG's chunk checksum: CRC-32 (ISO 3309) over the chunk's type and data.
  const crcTable = new Uint32Array(256).map((_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  function crc32(bytes) {
    let c = 0xFFFFFFFF;
    for (const b of bytes) c = crcTable[(c ^ b) & 255] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
  }
  function gcd(a, b) { return b ? gcd(b, a % b) : a; }

  // The canvas's PNG with a pHYs chunk behind its header (IHDR, always
  // first): the picture is shown at 4:3, so a pixel of a width x height
  // picture is 4 x height wide to 3 x width tall (5:6 for 320x200), and
  // viewers that read the chunk show it so. Pixels per unit are the other
  // way round: 6 across to 5 down.
  function withPixelAspect(png, width, height) {
    const across = 3 * width / gcd(4 * height, 3 * width), down = 4 * height / gcd(4 * height, 3 * width);
    const chunk = new Uint8Array(21);
    const view = new DataView(chunk.buffer);
    view.setUint32(0, 9);
    chunk.set([0x70, 0x48, 0x59, 0x73], 4);  // "pHYs"
    view.setUint32(8, across);
    view.setUint32(12, down);
    chunk[16] = 0;  // no unit: the aspect only
    view.setUint32(17, crc32(chunk.subarray(4, 17)));
    const headerEnd = 8 + 25;  // the signature, then IHDR's 13 bytes framed by 12
    const out = new Uint8Array(png.length + chunk.length);
    out.set(png.subarray(0, headerEnd), 0);
    out.set(chunk, headerEnd);
    out.set(png.subarray(headerEnd), headerEnd + chunk.length);
    return out;
  }

  // The exact picture, pixel for pixel, as a PNG download.
  function screenshot() {
    const width = exact.width, height = exact.height;
    exact.toBlob(async (blob) => {
      const png = withPixelAspect(new Uint8Array(await blob.arrayBuffer()), width, height);
      const a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob([png], {type: 'image/png'}));
      a.download = 'vorkel-' + timestamp() + '.png';
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(a.href), 1000);
    }, 'image/png');
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else stage.requestFullscreen().catch(() => {});
  }

  document.getElementById('shot').addEventListener('click', screenshot);
  document.getElementById('full').addEventListener('click', toggleFullScreen);

  // ---- Keys -----------------------------------------------------------------
  // KeyboardEvent.code to the key's USB HID usage, which the web host turns
  // into set-1 scan codes with the window host's table.
  const usage = {
    Enter: 40, Escape: 41, Backspace: 42, Tab: 43, Space: 44, Minus: 45, Equal: 46, BracketLeft: 47,
    BracketRight: 48, Backslash: 49, Semicolon: 51, Quote: 52, Backquote: 53, Comma: 54, Period: 55,
    Slash: 56, CapsLock: 57, PrintScreen: 70, ScrollLock: 71, Pause: 72, Insert: 73, Home: 74, PageUp: 75,
    Delete: 76, End: 77, PageDown: 78, ArrowRight: 79, ArrowLeft: 80, ArrowDown: 81, ArrowUp: 82,
    NumLock: 83, NumpadDivide: 84, NumpadMultiply: 85, NumpadSubtract: 86, NumpadAdd: 87, NumpadEnter: 88,
    NumpadDecimal: 99, IntlBackslash: 100, ControlLeft: 224, ShiftLeft: 225, AltLeft: 226, MetaLeft: 227,
    ControlRight: 228, ShiftRight: 229, AltRight: 230, MetaRight: 231,
  };
  for (let i = 0; i < 26; ++i) usage['Key' + String.fromCharCode(65 + i)] = 4 + i;
  for (let i = 1; i <= 9; ++i) usage['Digit' + i] = 29 + i;
  usage.Digit0 = 39;
  for (let i = 1; i <= 12; ++i) usage['F' + i] = 57 + i;
  for (let i = 1; i <= 9; ++i) usage['Numpad' + i] = 88 + i;
  usage.Numpad0 = 98;

  const keyQueue = [];
  function onKey(e, pressed) {
    startSound();
    // The page's own keys, never seen by the PC: F12 screenshot,
    // Alt+Enter full screen.
    if (e.code === 'F12') {
      if (pressed) screenshot();
      e.preventDefault();
      return;
    }
    if (e.code === 'Enter' && e.altKey) {
      if (pressed && !e.repeat) toggleFullScreen();
      e.preventDefault();
      return;
    }
    const u = usage[e.code];
    if (u === undefined) return;
    e.preventDefault();
    keyQueue.push(u | (pressed ? 1 << 16 : 0) | (pressed && e.repeat ? 1 << 17 : 0));
  }
  window.addEventListener('keydown', (e) => onKey(e, true));
  window.addEventListener('keyup', (e) => onKey(e, false));
  window.addEventListener('pointerdown', () => startSound());

  // ---- Sound ----------------------------------------------------------------
  // An AudioContext started by the first key or click (browsers allow
  // sound only then); the web host's stream, already resampled to the
  // context's rate and held at a steady fill, goes to the worklet in
  // blocks. The page keeps the worklet's queue at `level` frames: what it
  // sent minus what the worklet says it played.
  const sound = { context: null, node: null, fallback: null, ready: false, sent: 0, level: 0,
                  counts: { played: 0, underruns: 0, peak: 0, rms: 0 } };

  function soundCounts(c) {
    sound.counts = c;
    report('audio-frames', c.played);
    report('audio-underruns', c.underruns);
    report('audio-peak', c.peak.toFixed(4));
    report('audio-rms', c.rms.toFixed(4));
  }

  function startSound() {
    if (deterministic || sound.context) {
      if (sound.context && sound.context.state === 'suspended') sound.context.resume();
      return;
    }
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    const context = new Context();
    sound.context = context;
    sound.level = Math.round(context.sampleRate * 0.08);
    report('audio-rate', context.sampleRate);
    if (context.audioWorklet) {
      context.audioWorklet.addModule('vorkel-audio.js').then(() => {
        const node = new AudioWorkletNode(context, 'vorkel-sound', { numberOfInputs: 0, outputChannelCount: [2] });
        node.port.onmessage = (e) => soundCounts(e.data);
        node.port.postMessage({ prime: sound.level >> 1 });
        node.connect(context.destination);
        sound.node = node;
        sound.ready = true;
        report('audio-output', 'worklet');
        showStatus();
      }).catch((err) => console.error('vorkel: no sound worklet: ' + err));
    } else {
      // Without a secure origin there are no worklets: the same queue on
      // the page's thread.
      const queue = new self.VorkelSoundQueue();
      queue.prime = sound.level >> 1;
      const node = context.createScriptProcessor(1024, 0, 2);
      node.onaudioprocess = (e) => {
        queue.render(e.outputBuffer.getChannelData(0), e.outputBuffer.getChannelData(1));
        soundCounts(queue.counts());
      };
      node.connect(context.destination);
      sound.fallback = queue;
      sound.ready = true;
      report('audio-output', 'script-processor');
      showStatus();
    }
    context.addEventListener('statechange', showStatus);
    if (context.state === 'suspended') context.resume();
  }

  // The status line during the show says whether sound still waits for a
  // key or click.
  let showing = false;
  function showStatus() {
    if (!showing) return;
    const playing = sound.ready && sound.context.state === 'running';
    say(playing ? 'The show. Esc ends it.' : 'The show. Press a key or click for sound; Esc ends it.');
  }

  function soundRate() {
    return sound.ready && sound.context.state === 'running' ? sound.context.sampleRate : 0;
  }

  function soundFramesWanted() {
    if (!soundRate()) return 0;
    const inFlight = sound.sent - sound.counts.played;
    return Math.max(0, sound.level - inFlight);
  }

  function playSound(stereo) {
    const frames = stereo.length >> 1;
    const left = new Float32Array(frames), right = new Float32Array(frames);
    for (let i = 0; i < frames; ++i) {
      left[i] = stereo[2 * i] / 32768;
      right[i] = stereo[2 * i + 1] / 32768;
    }
    sound.sent += frames;
    if (sound.node) sound.node.port.postMessage({ left, right }, [left.buffer, right.buffer]);
    else if (sound.fallback) sound.fallback.push(left, right);
  }

  function closeSound() {
    if (sound.node) sound.node.port.postMessage({ closing: true });
    if (sound.fallback) sound.fallback.closing = true;
  }

  // ---- What the run reports ---------------------------------------------------
  let started = 0, landings = 0;
  const page = {
    drawPicture, soundRate, soundFramesWanted, playSound, drawDisplay, showDisplay,
    takeKey() { return keyQueue.length ? keyQueue.shift() : -1; },
    keyWait() {
      report('key-wait', 1);
      say('Answer on the screen with your keys.');
    },
    videoMode(mode) { report('video-mode', mode.toString(16).padStart(2, '0') + 'h'); },
    showStarted() {
      started = performance.now();
      showing = true;
      report('show-started', 1);
      showStatus();
    },
    reportLive(frames, ticks, queueUnderruns, showTick, showSeconds, paused) {
      report('frames', frames);
      report('ticks', ticks);
      report('queue-underruns', queueUnderruns);
      report('show-tick', showTick);
      report('show-seconds', showSeconds.toFixed(3));
      report('paused', paused);
      if (started) report('show-ms', Math.round(performance.now() - started));
    },
    reportStop(frame, tick, seconds, frameCrc, paletteCrc) {
      const hex = (n) => n.toString(16).padStart(8, '0');
      report('frame', frame);
      report('show-time', seconds.toFixed(6));
      report('tick', tick);
      report('frame-crc32', hex(frameCrc));
      report('palette-crc32', hex(paletteCrc));
      say('Frame ' + frame + ' at ' + seconds.toFixed(3) + ' s, tick ' + tick);
      // The page's time from its start to here, for measuring the run.
      report('done-ms', performance.now().toFixed(1));
      report('done', 1);
    },
    // A seek's first frame (also that of start=S).
    reportLanded(frame, tick, seconds, frameCrc, paletteCrc) {
      const hex = (n) => n.toString(16).padStart(8, '0');
      landings += 1;
      report('landed-frame', frame);
      report('landed-show-time', seconds.toFixed(6));
      report('landed-tick', tick);
      report('landed-frame-crc32', hex(frameCrc));
      report('landed-palette-crc32', hex(paletteCrc));
      report('landings', landings);
    },
    reportEnd(status) {
      showing = false;
      closeSound();
      report('exit-status', status);
      report('ended', 1);
      if (deterministic) {
        fail(status === 0 ? 'the show ended before that time'
                          : 'the show stopped with exit status ' + status + '; see the browser console');
      } else {
        say(status === 0 ? 'The show has ended. Reload the page to watch it again.'
                         : 'The show stopped (exit status ' + status + '); see the browser console.');
      }
    },
  };

  // ---- Start ------------------------------------------------------------------
  function programArguments() {
    const args = [];
    if (params.has('keys')) args.push('--keys', params.get('keys'));
    if (deterministic) args.push('--at', params.get('at'));
    if (params.has('quit')) args.push('--quit-after', params.get('quit'));
    if (!deterministic && params.has('speed')) args.push('--speed', params.get('speed'));
    if (!deterministic && params.has('start')) args.push('--start-at', params.get('start'));
    return args;
  }

  const data = fetch('vorkel.dll').then((r) => {
    if (!r.ok) throw new Error('vorkel.dll: ' + r.status + ' ' + r.statusText);
    return r.arrayBuffer();
  });
  const program = createVorkel({
    vorkelPage: page,
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
  });
  layout();
  if (!deterministic && params.has('keys')) startSound();  // allowed where autoplay is
  Promise.all([program, data]).then(([vorkel, bytes]) => {
    vorkel.FS.mkdir('/drive');
    vorkel.FS.writeFile('/drive/vorkel.dll', new Uint8Array(bytes));
    say(deterministic ? 'Running on the virtual clock…' : 'Starting…');
    screen.focus();
    vorkel.callMain(programArguments());
  }).catch((err) => fail(String(err && err.message || err)));
})();
