#!/usr/bin/env python3
"""The show in a web page against the native program: the page's
deterministic mode (index.html?keys=K&at=S) in headless Chromium, for the
dialog answers q and 142 at one show time per kind of scene, reports the
same tick and the same CRC-32 of frame and palette as the native
`vorkel --trace` frame at that time; a screenshot shows that frame at 4:3;
its Screenshot button saves exactly that 320x200 frame; the page's files
are listed with their sizes, the wasm under 1 MB.

    web_page_test.py NATIVE_BUILD WEB_BUILD CHROMIUM [SCREENSHOT_DIR]
"""
import json
import os
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_driver import Browser, StaticServer  # noqa: E402
from png_read import pixel_aspect, read_png  # noqa: E402

# One show time per kind of scene: panorama, swirl with overlay, tunnel with
# the scrolling picture, swirl with it, a still picture, the dim tunnel; and
# more of the tunnels, whose rows the page draws with loops of its own
# (WebAssembly's vectors): the swirl at other turns and sizes, the tunnel's
# second scene.
SHOW_TIMES = [12.5, 35.0, 44.0, 49.0, 52.5, 58.0, 31.0, 39.5, 47.5, 66.0]
KEYS = ["q", "142"]
SCREENSHOT_CASE = ("142", 44.0)
PAGE_FILES = ["index.html", "vorkel-page.js", "vorkel-audio.js", "vorkel.js", "vorkel.wasm", "vorkel.dll"]
WASM_LIMIT = 1 << 20
FRAME_BYTES, PALETTE_BYTES = 64000, 768


def native_frame(vorkel, keys, at, work):
    """The last frame at or before show time `at` in the native trace."""
    out = os.path.join(work, f"trace-{keys}-{at}")
    subprocess.run([vorkel, "--trace", out, "--keys", keys, "--trace-from", str(max(at - 0.1, 0)),
                    "--trace-to", str(at), "--quit-after", str(at + 1)],
                   check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(out, "frames.jsonl")) as f:
        lines = [json.loads(line) for line in f]
    i = max(k for k, line in enumerate(lines) if line["time"] <= at)
    with open(os.path.join(out, "frames.bin"), "rb") as f:
        f.seek(i * FRAME_BYTES)
        pixels = f.read(FRAME_BYTES)
    with open(os.path.join(out, "palettes.bin"), "rb") as f:
        f.seek(i * PALETTE_BYTES)
        palette = f.read(PALETTE_BYTES)
    return lines[i], pixels, palette


def colour(palette, index):
    """The 8-bit colour of a 6-bit DAC entry, as the hosts expand it."""
    return tuple(((palette[3 * index + c] & 0x3F) * 255 + 31) // 63 for c in range(3))


def check_screenshot(path, box, pixels, palette):
    """The canvas at 4:3, and the middle of each of the frame's pixels in the
    screenshot its exact colour. Returns a list of faults."""
    faults = []
    if abs(box["width"] * 3 - box["height"] * 4) > 4:
        faults.append(f"canvas {box['width']}x{box['height']} is not 4:3")
    width, height, channels, rows = read_png(path)
    exact = total = 0
    for y in range(200):
        sy = int(box["y"] + (y + 0.5) * box["height"] / 200)
        for x in range(320):
            sx = int(box["x"] + (x + 0.5) * box["width"] / 320)
            if not (0 <= sx < width and 0 <= sy < height):
                continue
            total += 1
            got = tuple(rows[sy][sx * channels:sx * channels + 3])
            exact += got == colour(palette, pixels[y * 320 + x])
    share = exact / max(total, 1)
    print(f"screenshot {width}x{height}: canvas {box['width']:.0f}x{box['height']:.0f} at "
          f"({box['x']:.0f},{box['y']:.0f}); {exact} of {total} pixel middles exact ({100 * share:.2f}%)")
    if total != 64000 or share < 0.99:
        faults.append("the screenshot does not show the frame")
    return faults


def check_saved_picture(path, pixels, palette):
    """The page's Screenshot button saved the exact 320x200 frame."""
    if not path:
        return ["the Screenshot button saved nothing"]
    width, height, channels, rows = read_png(path)
    exact = sum(tuple(rows[y][x * channels:x * channels + 3]) == colour(palette, pixels[y * 320 + x])
                for y in range(min(height, 200)) for x in range(min(width, 320)))
    print(f"saved picture {os.path.basename(path)}: {width}x{height}, {exact} of 64000 pixels exact")
    faults = [] if (width, height, exact) == (320, 200, 64000) else ["the saved picture is not the exact frame"]
    # Shown at 4:3, a pixel is 5 wide to 6 tall: 6 pixels across to 5 down
    # per unit, the unit unknown.
    try:
        aspect = pixel_aspect(path)
    except ValueError as e:
        return faults + [str(e)]
    print(f"saved picture's pHYs: {aspect}")
    return faults + ([] if aspect == (6, 5, 0) else [f"the saved picture's pHYs is {aspect}, not 6 by 5 with no unit"])


def main():
    native_build, web_build, chromium = sys.argv[1:4]
    shots = sys.argv[4] if len(sys.argv) > 4 else None
    vorkel = os.path.join(native_build, "vorkel")
    faults = []

    for name in PAGE_FILES:
        path = os.path.join(web_build, name)
        if not os.path.exists(path):
            print(f"missing: {path}")
            return 1
        print(f"{name:16} {os.path.getsize(path):9d} bytes")
    if os.path.getsize(os.path.join(web_build, "vorkel.wasm")) >= WASM_LIMIT:
        faults.append("vorkel.wasm is 1 MB or more")

    with StaticServer(web_build) as server, tempfile.TemporaryDirectory(prefix="vorkel-web-") as work, \
            Browser(chromium) as browser:
        base = server.base + "index.html"
        for keys in KEYS:
            for at in SHOW_TIMES:
                expected, pixels, palette = native_frame(vorkel, keys, at, work)
                want = {"tick": str(expected["tick"]), "frameCrc32": f"{zlib.crc32(pixels):08x}",
                        "paletteCrc32": f"{zlib.crc32(palette):08x}"}
                shot = None
                if (keys, at) == SCREENSHOT_CASE:
                    shot = os.path.join(shots or work, f"web-{keys}-{at}.png")
                data, console = browser.load(f"{base}?keys={keys}&at={at}", screenshot=shot,
                                             download_to=work if shot else None)
                got = {k: data.get(k) for k in want}
                same = got == want
                print(f"keys {keys:3} at {at:5}: native frame {expected['frame']} ({expected['routine']}) "
                      f"tick {want['tick']} {want['frameCrc32']} {want['paletteCrc32']}; page frame "
                      f"{data.get('frame')} tick {got['tick']} {got['frameCrc32']} {got['paletteCrc32']}"
                      f" {'same' if same else 'DIFFERENT'}")
                if not same:
                    faults.append(f"keys {keys} at {at}: page {data} console {console}")
                if shot:
                    faults += check_screenshot(shot, data["canvasBox"], pixels, palette)
                    faults += check_saved_picture(data.get("download"), pixels, palette)
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
