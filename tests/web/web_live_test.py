#!/usr/bin/env python3
"""The show live in a web page: headless Chromium (sound allowed without a
gesture) opens index.html?quit=20; the dialog is on the canvas's text
screen, and the page's keys 1, 4, 2 answer it (the Sound Blaster, IRQ 7,
port 220h); Esc comes 20 s after the show starts. The page follows the
real clock: it must take
600 +- 2 timer ticks of 30 Hz and present 70 frames a second, and its
worklet must have played about 20 s of sound that is not silent, with no
more than a few underruns.

    web_live_test.py WEB_BUILD CHROMIUM
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_driver import Browser, StaticServer  # noqa: E402
from png_read import read_png  # noqa: E402

SECONDS = 20
TICK_RATE = 30
FRAME_RATE = 70
MOST_UNDERRUNS = 3
DIALOG_ROWS = range(1, 7)  # the greeting and the card menu, below an empty first line


def dialog_faults(path, box):
    """Ink (light grey text) on the text screen's rows of the dialog only;
    the cursor, which may blink on, stands in the first cell below them."""
    width, height, channels, rows = read_png(path)
    cursor_right = box["x"] + box["width"] / 80 + 1
    cursor_top, cursor_bottom = box["y"] + 7 * box["height"] / 25, box["y"] + 8 * box["height"] / 25 + 1
    inked = set()
    for y in range(int(box["y"]), min(int(box["y"] + box["height"]), height)):
        for x in range(int(box["x"]), min(int(box["x"] + box["width"]), width)):
            if sum(rows[y][x * channels:x * channels + 3]) <= 300:
                continue
            if x < cursor_right and cursor_top <= y < cursor_bottom:
                continue
            inked.add(int((y - box["y"]) * 25 / box["height"]))
    print(f"dialog on the text screen: ink in rows {sorted(inked)}")
    return [] if sorted(inked) == list(DIALOG_ROWS) else ["the dialog is not on the text screen"]


def main():
    web_build, chromium = sys.argv[1:3]
    with StaticServer(web_build) as server, Browser(chromium) as browser, tempfile.TemporaryDirectory() as work:
        dialog = os.path.join(work, "dialog.png")
        data, console = browser.load(f"{server.base}index.html?quit={SECONDS}", until="ended",
                                     type_when="keyWait", text="142", typing_screenshot=dialog)
        print({k: v for k, v in data.items()})
        faults = dialog_faults(dialog, data["typingCanvasBox"]) if "typingCanvasBox" in data else ["no key wait"]
    ticks, frames = int(data.get("ticks", 0)), int(data.get("frames", 0))
    rate = int(data.get("audioRate", 0))
    played, underruns = int(data.get("audioFrames", 0)), int(data.get("audioUnderruns", 0))
    peak, rms = float(data.get("audioPeak", 0)), float(data.get("audioRms", 0))
    print(f"ticks taken {ticks} (want {SECONDS * TICK_RATE} +- 2), frames {frames}, "
          f"sound: {played} frames at {rate} Hz ({played / max(rate, 1):.2f} s) through {data.get('audioOutput')}, "
          f"peak {peak}, rms {rms}, underruns {underruns} (queue {data.get('queueUnderruns')})")
    if data.get("exitStatus") != "0":
        faults.append(f"the show ended with status {data.get('exitStatus')}: {console}")
    if abs(ticks - SECONDS * TICK_RATE) > 2:
        faults.append("ticks taken are not 600 +- 2")
    if abs(frames - SECONDS * FRAME_RATE) > FRAME_RATE // 2:
        faults.append("frames are not presented in their slots of 70 a second")
    if rate == 0 or played < 0.9 * SECONDS * rate:
        faults.append("less than 18 s of sound played")
    if peak < 0.05 or rms < 0.01:
        faults.append("the sound is silent")
    if underruns > MOST_UNDERRUNS:
        faults.append("more than a few underruns")
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
