#!/usr/bin/python3
# Checks a trace of the show against an independent model: every scene
# parameter is derived from the tick number alone (the tick handlers replayed
# from the start), every frame's tick from its show time (the timer's rate),
# every frame recomputed with numpy from the previous frame and the data file,
# and every frame's palette against the one its routine puts in force. Only
# the races named below may differ from the plain rule, each where it can.
#
#   vorkel --keys q --trace DIR [--drive D] [--fps N]
#   /usr/bin/python3 tests/fx_trace_check.py DIR D/vorkel.dll
# Prints one line "N frames, P problems, ..." and exits 1 when P > 0.
# Needs python3-numpy.
import json, math, sys
import numpy as np

trace, datafile = sys.argv[1], sys.argv[2]
data = np.fromfile(datafile, dtype=np.uint8)
offs = [0,128000,256000,322314,465492,722260,786260,852574,917352,982130,1046908]
def res(i, a, n): return data[offs[i]+a: offs[i]+a+n]
mapA = res(0,0,128000).view('<u2').reshape(200,320).astype(np.int64)
mapB = res(1,0,128000).view('<u2').reshape(200,320).astype(np.int64)
swirlTex = res(2,778,65536)
scrollPic = res(3,778,142400)
pano = res(4,768,256000).reshape(200,1280)
overlay = res(5,0,64000).reshape(200,320).astype(np.int64)
tunnelTex = res(6,778,65536)
pics = {n: res(i,778,64000).reshape(200,320) for n,i in (("A",7),("B",8),("C",9))}
palettes = {"pano": res(4,0,768), "scroll": res(3,10,768), "A": res(7,10,768), "B": res(8,10,768), "C": res(9,10,768)}
SIN = [round(2047*math.sin(2*math.pi*i/8192)) for i in range(8192)]
COS = [round(2047*math.cos(2*math.pi*i/8192)) for i in range(8192)]
def rot(x,y,a): return ((x*COS[a]-y*SIN[a])>>11, (x*SIN[a]+y*COS[a])>>11)
def tdiv(n,d): q = abs(n)//d; return q if n >= 0 else -q
X = np.arange(320, dtype=np.int64)[None,:]; Y = np.arange(200, dtype=np.int64)[:,None]
def swirl(z, a):
    s = SIN[z] >> 3
    tl, tr, br = rot(-s,30-s,a), rot(s,30-s,a), rot(s,30+s,a)
    sux, svx = tdiv((tr[0]-tl[0])*65536,320), tdiv((tr[1]-tl[1])*65536,320)
    suy, svy = tdiv((br[0]-tr[0])*65536,240), tdiv((br[1]-tr[1])*65536,240)
    du = ((65536*tl[0] + X*sux + Y*suy) >> 16) & 255
    dv = ((65536*tl[1] + X*svx + Y*svy) >> 16) & 255
    return du, dv
def tunnel(m, tex, su, sv, du=0, dv=0, shift=0):
    u = ((m & 255) + su + du) & 255; v = ((m >> 8) + sv + dv) & 255
    return tex[(v*256+u)].astype(np.int64) >> shift
def sat(a, b): return np.minimum(a + b, 255)

# The timeline: segment, its ticks, its routine, and what its tick handler
# adds per tick: (scrollU, scrollV, pictureOffset, zoomPhase, rotationAngle).
segments = [(0,893,"framePanorama",None),(894,1194,"frameSwirlOverlay",(1,1,0,17,14)),
            (1195,1304,"frameTunnelScroll",(1,2,640,0,0)),(1305,1410,"frameTunnelScroll",(1,-2,-320,0,0)),
            (1411,1517,"frameSwirlScroll",(1,2,320,47,24)),(1518,1623,"framePictureA",(0,0,0,0,0)),
            (1624,1730,"frameDimTunnelScroll",(2,-5,-320,0,0)),(1731,1837,"frameDimTunnelScroll",(-4,-3,320,0,0)),
            (1838,1943,"framePictureB",(0,0,0,0,0)),(1944,2050,"frameTunnelScroll",(1,2,640,0,0)),
            (2051,2156,"framePictureC",(0,0,0,0,0))]
LAST_TICK = 2156
TICK_SECONDS = 39772 * 12 / 14318180  # the timer's period: divisor over 105/88 MHz
TIME_SLACK = 50e-6  # the few port accesses between loading the timer and the show's start
def seg(t): return next(i for i,(a,b,_,_) in enumerate(segments) if a <= t <= b)

def parameters_by_tick():
    # Tick 0's handler runs once from the main loop; the timer runs 1..2156.
    po, p = 1, [0, 0, 0, 0, 0]
    table = [(po, tuple(p))]
    for t in range(1, LAST_TICK + 1):
        step = segments[seg(t)][3]
        if step is None:
            po = min(po + 1, 960)
        else:
            p[0] = (p[0] + step[0]) & 255; p[1] = (p[1] + step[1]) & 255
            p[2] = min(max(p[2] + step[2], 0), 78400)
            p[3] = (p[3] + step[3]) % 8192; p[4] = (p[4] + step[4]) % 8192
        table.append((po, tuple(p)))
    return table
params = parameters_by_tick()
# The model's own figures at the segments' ends, as the show is known to end them.
for t, want in {1194:(45,45,0,5117,4214),1304:(155,9,70400,5117,4214),1410:(5,53,36480,5117,4214),
                1517:(112,11,70720,1954,6782),1730:(70,244,36480,1954,6782),1837:(154,179,70720,1954,6782),
                2050:(5,137,78400,1954,6782)}.items():
    assert params[t][1] == want, ("model", t, params[t][1], want)

def palette_of(routine):
    if routine == "framePanorama": return "pano"
    if routine.startswith("framePicture"): return routine[-1]
    return "scroll"

# The races the show allows, each where it can happen:
CARRIED = "a frame under way when its segment's first tick came, finished with the previous routine"
B_UNDER_SCROLL = ("picture B's last frame in the tunnel's palette: tick 1944 uploads it between the frame's "
                  "own upload and its present")
races = {CARRIED: [], B_UNDER_SCROLL: []}

notes = [json.loads(l) for l in open(trace + "/frames.jsonl")]
frames = np.memmap(trace + "/frames.bin", dtype=np.uint8, mode="r").reshape(-1,200,320)
pals = np.fromfile(trace + "/palettes.bin", dtype=np.uint8).reshape(-1,768)
problems = 0
def problem(*what):
    global problems
    print(*what); problems += 1
if not (len(notes) == len(frames) == len(pals)): problem("notes, frames and palettes differ in number")
prev = None
carried_at = set()
for k, n in enumerate(notes):
    if problems > 10: break
    r, t, time = n["routine"], n["tick"], n["time"]
    due = [min(LAST_TICK, math.floor((time + d) / TICK_SECONDS)) for d in (-TIME_SLACK, TIME_SLACK)]
    if not due[0] <= t <= due[1]:
        problem("frame", k, "at", time, "s shows tick", t, "but the timer has given", due[0]); continue
    s = seg(t)
    if r != segments[s][2]:
        if t == segments[s][0] and s > 0 and r == segments[s-1][2] and s not in carried_at:
            carried_at.add(s); races[CARRIED].append(k)
        else:
            problem("frame", k, "tick", t, "routine", r, "expected", segments[s][2]); continue
    po, (su, sv, off, z, a) = params[t]
    have = (n["panoramaOffset"], n["scrollU"], n["scrollV"], n["pictureOffset"], n["zoomPhase"], n["rotationAngle"])
    if have != (po, su, sv, off, z, a):
        problem("frame", k, "tick", t, "notes", have, "but the tick gives", (po, su, sv, off, z, a))
    window = scrollPic[off:off+64000].reshape(200,320).astype(np.int64)
    if r == "framePanorama":
        exp = pano[:, po:po+320].astype(np.int64)
    elif r.startswith("framePicture"):
        exp = np.where(overlay != 0, overlay, pics[r[-1]].astype(np.int64))
    elif prev is None:
        exp = None  # a trace that starts inside a tunnel scene: its first frame's trail is unknown
    else:
        f = prev >> 3
        if r == "frameTunnelScroll": exp = sat(sat(f, tunnel(mapB, tunnelTex, su, sv)), window)
        elif r == "frameDimTunnelScroll": exp = sat(sat(f, tunnel(mapA, tunnelTex, su, sv, shift=2)), window)
        else:
            du, dv = swirl(z, a)
            layer = (overlay >> 1) if r == "frameSwirlOverlay" else window
            exp = sat(sat(f, tunnel(mapA, swirlTex, su, sv, du, dv)), layer)
    got = frames[k].astype(np.int64)
    if exp is not None and not np.array_equal(got, exp):
        problem("frame", k, r, "tick", t, "differs in", int((got != exp).sum()), "pixels")
    pal = palette_of(r)
    if r == "framePictureB" and t == 1944 and np.array_equal(pals[k], palettes["scroll"] & 63):
        races[B_UNDER_SCROLL].append(k)
    elif not np.array_equal(pals[k], palettes[pal] & 63):
        problem("frame", k, r, "tick", t, "shown in another palette than", pal)
    prev = got
if problems > 10:
    print(f"{len(notes)} frames, more than 10 problems: the check stopped at frame {k}")
    sys.exit(1)
held = [k for k, n in enumerate(notes) if n["tick"] == LAST_TICK]
if notes and notes[0]["frame"] == 0 and notes[-1]["time"] > (LAST_TICK + 1) * TICK_SECONDS:
    if not held: problem("the last tick was never shown")
    elif not all(np.array_equal(frames[k], frames[held[0]]) for k in held): problem("the last picture changed")
print(f"{len(notes)} frames, {problems} problems, races: " +
      "; ".join(f"{name}: frames {ks}" for name, ks in races.items() if ks) +
      (f", last picture held for {len(held)} frames up to {notes[-1]['time']:.2f} s" if held else ""))
sys.exit(1 if problems else 0)
