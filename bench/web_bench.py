#!/usr/bin/env python3
"""The web page against the native program: the whole Sound Blaster show
(keys 142) on the virtual clock. The page's time is its own clock at
data-done (index.html?keys=142&at=S) for S = 74.9 less that for S = 0.05,
so loading and starting cancel out; the native program's is the wall time
of `vorkel --trace` over the same frames (the last tenth of a second
before S traced), likewise the difference of the two. Runs interleaved,
the median of each; the table ends with the page's time over the native.

    web_bench.py NATIVE_BUILD WEB_BUILD CHROMIUM [RUNS]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
from page_driver import Browser, StaticServer  # noqa: E402

KEYS = "142"
START, END = 0.05, 74.9


def native_ms(vorkel, data, at, work):
    out = os.path.join(work, f"trace-{at}")
    started = time.perf_counter()
    subprocess.run([vorkel, "--data", data, "--trace", out, "--keys", KEYS, "--trace-from", str(max(at - 0.1, 0)),
                    "--trace-to", str(at), "--quit-after", str(at)],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    return (time.perf_counter() - started) * 1000


def page_ms(browser, base, at):
    data, console = browser.load(f"{base}?keys={KEYS}&at={at}")
    if "doneMs" not in data or "error" in data:
        raise RuntimeError(f"the page at {at}: {data} {console}")
    return float(data["doneMs"])


def main():
    native_build, web_build, chromium = sys.argv[1:4]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    vorkel = os.path.join(native_build, "vorkel")
    data = os.path.join(native_build, "vorkel.dll")
    times = {(kind, at): [] for kind in ("page", "native") for at in (START, END)}
    with StaticServer(web_build) as server, tempfile.TemporaryDirectory(prefix="vorkel-web-bench-") as work, \
            Browser(chromium) as browser:
        base = server.base + "index.html"
        page_ms(browser, base, START)  # warm-up: the browser's caches and its compiled code
        for _ in range(runs):
            for at in (START, END):
                times[("page", at)].append(page_ms(browser, base, at))
                times[("native", at)].append(native_ms(vorkel, data, at, work))
    med = {k: statistics.median(v) for k, v in times.items()}
    print(f"\nThe whole Sound Blaster show on the virtual clock, median of {runs} runs (ms):")
    print(f"{'program':24} {'to ' + str(START) + ' s':>12} {'to ' + str(END) + ' s':>12} {'the show':>12}")
    show = {}
    for kind, name in (("page", "web page (wasm)"), ("native", "native vorkel --trace")):
        show[kind] = med[(kind, END)] - med[(kind, START)]
        print(f"{name:24} {med[(kind, START)]:12.0f} {med[(kind, END)]:12.0f} {show[kind]:12.0f}")
    print(f"{'page / native':24} {'':12} {'':12} {show['page'] / show['native']:11.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
