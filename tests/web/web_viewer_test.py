#!/usr/bin/env python3
"""The viewer's keys in the web page, live in headless Chromium:

1. index.html?keys=142&quit=20: F1 shows the on-screen display (its own
   canvas, not the picture's); P pauses: for 2 s the page's tick, show time
   and frame count stand still; the Screenshot button's PNG is the same
   with the display shown and, after F1 again, hidden; . steps one frame; P
   resumes and the ticks move on; Right seeks 5 s on, to a frame equal to the
   native trace's frame of that number; Tab held runs the show four times as
   fast; Home goes back to the show's first frame; the worklet's sound plays
   on with no more than a few underruns.
2. index.html?keys=142&start=40&speed=2&quit=48 (quit counts show time, as
   --quit-after does with --start-at): the first frame shown is the native
   trace's first frame at or after 40 s (tick, pixels and palette), and from
   there the show runs at about twice the page's clock.

    web_viewer_test.py VORKEL WEB_BUILD CHROMIUM WORK_DIR
"""
import json
import os
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_driver import Browser, StaticServer  # noqa: E402
from png_read import read_png  # noqa: E402

KEYS = "142"
FRAME_BYTES, PALETTE_BYTES = 64000, 768
PAUSE_S = 2.0
TICK_RATE = 30
SEEK_STEP = 5.0
START_AT, SPEED = 40.0, 2.0
TAB_HOLD_S, FAST_FORWARD = 1.5, 4.0
MOST_UNDERRUNS = 3  # of the worklet, over the pause, the steps and the seek
WAIT_S = 60  # for a state the page should reach in well under a second


def native_frames(vorkel, frm, to, work):
    """The native trace's frames in [frm, to]: (jsonl line, pixel crc32, palette crc32)."""
    out = tempfile.mkdtemp(prefix="trace-", dir=work)
    subprocess.run([vorkel, "--trace", out, "--keys", KEYS, "--trace-from", str(frm), "--trace-to", str(to),
                    "--quit-after", str(to + 1)], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(out, "frames.jsonl")) as f:
        lines = [json.loads(line) for line in f]
    frames = []
    with open(os.path.join(out, "frames.bin"), "rb") as pixels, open(os.path.join(out, "palettes.bin"), "rb") as pal:
        for line in lines:
            frames.append((line, zlib.crc32(pixels.read(FRAME_BYTES)), zlib.crc32(pal.read(PALETTE_BYTES))))
    return frames


def landed(data):
    return {k: data.get("landed" + k) for k in ("Frame", "Tick", "ShowTime", "FrameCrc32", "PaletteCrc32")}


def same_as_native(where, page, native):
    line, pixels, palette = native
    want = (str(line["frame"]), str(line["tick"]), f"{pixels:08x}", f"{palette:08x}")
    got = (page["Frame"], page["Tick"], page["FrameCrc32"], page["PaletteCrc32"])
    print(f"{where}: page frame {got[0]} tick {got[1]} {got[2]} {got[3]} at {page['ShowTime']}; "
          f"native frame {want[0]} tick {want[1]} {want[2]} {want[3]} at {line['time']:.6f}: "
          f"{'same' if got == want else 'DIFFERENT'}")
    return [] if got == want else [f"{where}: the landed frame is not the native one"]


def fresh_show_time(page):
    """(host time, show seconds) just after the page reported anew (its
    reports come every 250 ms), so two of them time the show's clock well."""
    old = page.data().get("showSeconds")
    started = time.monotonic()
    while time.monotonic() - started < WAIT_S:
        now = page.data().get("showSeconds")
        if now != old:
            return time.monotonic(), float(now)
        time.sleep(0.01)
    return time.monotonic(), float(old or 0)


def display_state(page):
    return page.evaluate("(() => { const o = document.getElementById('osd');"
                         " return [!o.hidden && o.getBoundingClientRect().width > 0, o.width, o.height]; })()")


def pause_step_display_and_seek(page, faults, work):
    """Part 1; gives the landed frames of the Right and Home keys (or None)."""
    d = page.wait_for(lambda d: d.get("videoMode") == "13h" and float(d.get("showSeconds", 0)) >= 3)
    if not d:
        faults.append("the show did not reach 3 s in mode 13h")
        return None, None
    page.press("F1")
    d = page.wait_for(lambda d: d.get("osd") == "1", WAIT_S)
    time.sleep(0.3)
    shown = display_state(page)
    print(f"F1: data-osd {d and d.get('osd')}, display canvas visible, width, height: {shown}")
    if not d or not shown[0] or shown[1] == 0:
        faults.append("F1 did not show the on-screen display")

    page.press("KeyP")
    d = page.wait_for(lambda d: d.get("paused") == "1", WAIT_S)
    time.sleep(0.3)  # the report after the pause
    before = page.data()
    time.sleep(PAUSE_S)
    after = page.data()
    fields = ("showTick", "showSeconds", "frames", "ticks")
    print("paused", PAUSE_S, "s:", {k: (before.get(k), after.get(k)) for k in fields})
    if not d or any(before.get(k) != after.get(k) for k in fields):
        faults.append("the show moved while paused")

    # The Screenshot button while paused, with the display shown and hidden:
    # the same picture, the display in neither.
    shown_png = read_png(page.browser._download_screenshot(page.session, tempfile.mkdtemp(dir=work)))
    page.press("F1")
    d = page.wait_for(lambda d: d.get("osd") == "0", WAIT_S)
    shown = display_state(page)
    print(f"F1 again: data-osd {d and d.get('osd')}, display visible {shown[0]}")
    if not d or shown[0]:
        faults.append("F1 did not hide the on-screen display")
    hidden_png = read_png(page.browser._download_screenshot(page.session, tempfile.mkdtemp(dir=work)))
    print(f"Screenshot with the display shown: {shown_png[0]}x{shown_png[1]}, equal to the one without it: "
          f"{shown_png == hidden_png}")
    if shown_png[:2] != (320, 200) or shown_png != hidden_png:
        faults.append("the on-screen display got into the screenshot")

    page.press("Period")
    stepped = page.wait_for(lambda d: int(d.get("frames", 0)) == int(after["frames"]) + 1, WAIT_S)
    time.sleep(0.5)
    still = page.data()
    print(f"step: frames {after['frames']} -> {still.get('frames')}, show time {after['showSeconds']} -> "
          f"{still.get('showSeconds')}, still paused {still.get('paused')}")
    if not stepped or still.get("frames") != stepped.get("frames") or still.get("paused") != "1":
        faults.append(". did not step exactly one frame while paused")

    page.press("KeyP")
    resumed_at = time.monotonic()
    d = page.wait_for(lambda d: d.get("paused") == "0", WAIT_S)
    time.sleep(1.0)
    moving = page.data()
    gained = int(moving.get("showTick", 0)) - int(still.get("showTick", 0))
    print(f"resumed: show tick {still.get('showTick')} -> {moving.get('showTick')} in "
          f"{time.monotonic() - resumed_at:.2f} s")
    if not d or gained < TICK_RATE // 2:
        faults.append("the show did not go on after the pause")

    # Tab held: four times as fast while held, then the page's clock again.
    page.key("Tab", True)
    t0, s0 = fresh_show_time(page)
    time.sleep(TAB_HOLD_S)
    t1, s1 = fresh_show_time(page)
    page.key("Tab", False)
    rate = (s1 - s0) / (t1 - t0)
    print(f"Tab held: show time {s0:.3f} -> {s1:.3f} in {t1 - t0:.2f} s: {rate:.2f} x the page's clock")
    if not 0.6 * FAST_FORWARD <= rate <= 1.4 * FAST_FORWARD:
        faults.append("Tab held did not run the show four times as fast")
    time.sleep(0.5)

    from_s = float(page.data()["showSeconds"])
    page.press("ArrowRight")
    d = page.wait_for(lambda d: d.get("landings") == "1", WAIT_S)
    if not d:
        faults.append("Right did not seek")
        return None, None
    to_s = float(d["landedShowTime"])
    print(f"Right: show {from_s:.3f} s (last report before the key) -> landed at {to_s:.3f} s")
    if not SEEK_STEP <= to_s - from_s <= SEEK_STEP + 1.0:
        faults.append("Right did not move the show 5 s on")
    right = landed(d)
    time.sleep(1.0)
    page.press("Home")
    d = page.wait_for(lambda d: d.get("landings") == "2", WAIT_S)
    if not d:
        faults.append("Home did not seek")
        return right, None
    print(f"Home: landed at {d['landedShowTime']} s")
    time.sleep(0.5)
    page.press("Escape")  # the show ends (quit=20 would replay it all)
    return right, landed(d)


def main():
    vorkel, web_build, chromium, work = sys.argv[1:5]
    os.makedirs(work, exist_ok=True)
    faults = []
    with StaticServer(web_build) as server, Browser(chromium) as browser:
        with browser.live(f"{server.base}index.html?keys={KEYS}&quit=20") as page:
            right, home = pause_step_display_and_seek(page, faults, work)
            end = page.wait_for(lambda d: d.get("ended") == "1")
            if not end or end.get("exitStatus") != "0":
                faults.append(f"the show did not end well: {end}")
            else:
                print(f"sound: {end.get('audioFrames')} frames played, {end.get('audioUnderruns')} underruns, "
                      f"peak {end.get('audioPeak')}")
                if int(end.get("audioUnderruns", 0)) > MOST_UNDERRUNS or float(end.get("audioPeak", 0)) < 0.05:
                    faults.append("the sound ran dry or was silent around the viewer's keys")
        started = f"index.html?keys={KEYS}&start={START_AT:g}&speed={SPEED:g}&quit={START_AT + 8:g}"
        with browser.live(server.base + started) as page:
            d = page.wait_for(lambda d: d.get("landings") == "1")
            start = landed(d) if d else None
            page.wait_for(lambda d: float(d.get("showSeconds", 0)) > START_AT, WAIT_S)
            t0, s0 = fresh_show_time(page)
            time.sleep(2.0)
            t1, s1 = fresh_show_time(page)
            rate = (s1 - s0) / (t1 - t0)
            print(f"speed={SPEED:g}: show time {s0:.3f} -> {s1:.3f} in {t1 - t0:.2f} s: {rate:.2f} x the page's clock")
            if not 0.7 * SPEED <= rate <= 1.3 * SPEED:
                faults.append("speed=2 did not run the show at twice the clock")
            end = page.wait_for(lambda d: d.get("ended") == "1")
            if not end or end.get("exitStatus") != "0":
                faults.append(f"the started show did not end well: {end}")
    if start:
        native = [f for f in native_frames(vorkel, START_AT - 0.1, START_AT + 0.2, work) if f[0]["time"] >= START_AT]
        faults += same_as_native(f"start={START_AT:g}", start, native[0])
    else:
        faults.append("start=40 did not land")
    if right:
        t = float(right["ShowTime"])
        native = [f for f in native_frames(vorkel, t - 0.1, t + 0.1, work) if str(f[0]["frame"]) == right["Frame"]]
        faults += same_as_native("Right", right, native[0]) if native else ["Right: no native frame of that number"]
    if home:
        native = native_frames(vorkel, 0, 0.05, work)
        faults += same_as_native("Home", home, native[0])
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
