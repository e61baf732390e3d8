#!/usr/bin/python3
# Checks a trace of the whole show against an independent model of the
# drawing: every frame recomputed with numpy from the previous frame, the
# data file and the frame's notes; every frame's routine against its tick's
# segment; the parameters on the last frame of each tunnel segment; tick 1
# as the first interrupt; the last picture held unchanged to the end.
#
#   vorkel --keys q --trace DIR [--drive D]
#   /usr/bin/python3 tests/fx_trace_check.py DIR D/vorkel.dll
# Needs python3-numpy. Frames may finish the previous segment's routine when
# a segment's first tick lands during their palette upload; such frames are
# listed, not counted as faults.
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

segments = [(0,893,"framePanorama"),(894,1194,"frameSwirlOverlay"),(1195,1304,"frameTunnelScroll"),
            (1305,1410,"frameTunnelScroll"),(1411,1517,"frameSwirlScroll"),(1518,1623,"framePictureA"),
            (1624,1730,"frameDimTunnelScroll"),(1731,1837,"frameDimTunnelScroll"),(1838,1943,"framePictureB"),
            (1944,2050,"frameTunnelScroll"),(2051,2156,"framePictureC")]
ends = {1194:(45,45,0,5117,4214),1304:(155,9,70400,5117,4214),1410:(5,53,36480,5117,4214),1517:(112,11,70720,1954,6782),
        1730:(70,244,36480,1954,6782),1837:(154,179,70720,1954,6782),2050:(5,137,78400,1954,6782)}
def seg(t): return next(i for i,(a,b,_) in enumerate(segments) if a <= t <= b)

notes = [json.loads(l) for l in open(trace + "/frames.jsonl")]
frames = np.memmap(trace + "/frames.bin", dtype=np.uint8, mode="r").reshape(-1,200,320)
pals = np.fromfile(trace + "/palettes.bin", dtype=np.uint8).reshape(-1,768)
assert len(notes) == len(frames) == len(pals)
prev = np.zeros((200,320), dtype=np.int64)
problems = 0; carried = []; palette_exceptions = []; last_of = {}
ticks = [n["tick"] for n in notes]
assert ticks[0] == 0 and sorted(set(ticks))[:2] == [0,1], "first interrupt dispatches tick 1"
assert ticks == sorted(ticks)
for k, n in enumerate(notes):
    r, t = n["routine"], n["tick"]
    su, sv, po, z, a = n["scrollU"], n["scrollV"], n["pictureOffset"], n["zoomPhase"], n["rotationAngle"]
    s = seg(t)
    if r != segments[s][2]:
        if t == segments[s][0] and r == segments[s-1][2]: carried.append((k, t, r))
        else: print("frame", k, "tick", t, "routine", r, "expected", segments[s][2]); problems += 1
    last_of[t] = k
    window = scrollPic[po:po+64000].reshape(200,320).astype(np.int64)
    if r == "framePanorama":
        exp = pano[:, n["panoramaOffset"]:n["panoramaOffset"]+320].astype(np.int64); pal = "pano"
    elif r.startswith("framePicture"):
        p = r[-1]; exp = np.where(overlay != 0, overlay, pics[p].astype(np.int64)); pal = p
    else:
        f = prev >> 3; pal = "scroll"
        if r == "frameTunnelScroll": exp = sat(sat(f, tunnel(mapB, tunnelTex, su, sv)), window)
        elif r == "frameDimTunnelScroll": exp = sat(sat(f, tunnel(mapA, tunnelTex, su, sv, shift=2)), window)
        else:
            du, dv = swirl(z, a)
            layer = (overlay >> 1) if r == "frameSwirlOverlay" else window
            exp = sat(sat(f, tunnel(mapA, swirlTex, su, sv, du, dv)), layer)
    got = frames[k].astype(np.int64)
    if not np.array_equal(got, exp):
        print("frame", k, r, "tick", t, "differs in", int((got != exp).sum()), "pixels"); problems += 1
        if problems > 10: break
    if not np.array_equal(pals[k], palettes[pal] & 63): palette_exceptions.append((k, t, r))
    prev = got
if problems > 10:
    print(f"{len(notes)} frames, more than 10 problems: the check stopped at frame {k}")
    sys.exit(1)
for t, want in ends.items():
    n = notes[last_of[t]]
    have = (n["scrollU"], n["scrollV"], n["pictureOffset"], n["zoomPhase"], n["rotationAngle"])
    if have != want: print("end of segment at tick", t, have, "expected", want); problems += 1
lastStart = last_of[2155] + 1
assert all(notes[k]["routine"] == "framePictureC" and notes[k]["tick"] == 2156 for k in range(lastStart, len(notes)))
assert all(np.array_equal(frames[k], frames[lastStart]) for k in range(lastStart, len(notes)))
print(f"{len(notes)} frames, {problems} problems, frames finishing the previous segment's routine: {carried}, "
      f"frames shown in another palette: {palette_exceptions}, last picture held for {len(notes)-lastStart} frames "
      f"up to {notes[-1]['time']:.2f} s")
