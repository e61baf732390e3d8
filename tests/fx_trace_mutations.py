#!/usr/bin/python3
# Edits a good trace in the three ways that a check deriving nothing from the
# tick would pass, and expects fx_trace_check.py to fail on each:
#   - a frame of picture B shown in picture A's palette;
#   - a panorama frame drawn (and noted) 40 columns ahead of its tick;
#   - every show time halved, as double-speed pacing would give.
#   /usr/bin/python3 tests/fx_trace_mutations.py TRACE_DIR DATA_FILE
# Prints one line per edit; exits 1 if the check passed any of them.
import json, os, shutil, subprocess, sys, tempfile
import numpy as np

trace, datafile = sys.argv[1], sys.argv[2]
check = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fx_trace_check.py")
notes = [json.loads(l) for l in open(trace + "/frames.jsonl")]
data = np.fromfile(datafile, dtype=np.uint8)
PANORAMA, PICTURE_A = 465492, 852574

def picture_b_in_a_palette(d):
    k = next(k for k, n in enumerate(notes) if n["routine"] == "framePictureB" and n["tick"] < 1944)
    pals = np.fromfile(d + "/palettes.bin", dtype=np.uint8).reshape(-1, 768)
    a = data[PICTURE_A + 10: PICTURE_A + 778] & 63
    if np.array_equal(pals[k], a): return None  # a data file whose pictures share one palette
    pals[k] = a
    pals.tofile(d + "/palettes.bin")
    return []

def panorama_ahead(d):
    k = next(k for k, n in enumerate(notes) if n["routine"] == "framePanorama" and n["tick"] > 100)
    edited = [dict(n) for n in notes]
    edited[k]["panoramaOffset"] += 40
    po = edited[k]["panoramaOffset"]
    frames = np.memmap(d + "/frames.bin", dtype=np.uint8, mode="r+").reshape(-1, 200, 320)
    frames[k] = data[PANORAMA + 768: PANORAMA + 768 + 256000].reshape(200, 1280)[:, po:po + 320]
    frames.flush()
    return edited

def times_halved(d):
    edited = [dict(n) for n in notes]
    for n in edited: n["time"] = round(n["time"] / 2, 6)
    return edited

failed_to_fail = 0
for edit in (picture_b_in_a_palette, panorama_ahead, times_halved):
    with tempfile.TemporaryDirectory() as d:
        for name in ("frames.bin", "palettes.bin", "frames.jsonl"): shutil.copy(os.path.join(trace, name), d)
        edited = edit(d)
        if edited is None:
            print(f"{edit.__name__}: no such edit in this data file"); continue
        if edited:
            with open(d + "/frames.jsonl", "w") as f:
                for n in edited: f.write(json.dumps(n, separators=(",", ":")) + "\n")
        r = subprocess.run([sys.executable, check, d, datafile], capture_output=True, text=True)
        first = r.stdout.splitlines()[0] if r.stdout else r.stderr.strip()
        print(f"{edit.__name__}: check {'failed' if r.returncode else 'PASSED'}: {first}")
        if r.returncode == 0: failed_to_fail += 1
sys.exit(1 if failed_to_fail else 0)
