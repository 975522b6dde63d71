#!/usr/bin/env python3
"""A GIF's pages compared by what is shown when, so that merged pages still line up.

    gif_timeline.py clip OUT.gif REFDIR FPS
        mean PSNR and SSIM of the page shown at each reference frame's time (frame k at
        k / FPS s) against that frame: prints "PSNR SSIM"
    gif_timeline.py edit OUT.gif SOURCE.gif EDIT
        what an edit of SOURCE.gif should show (EDIT: same, reverse, or pages:LIST as make's
        --pages takes it, e.g. pages:0-9,21-) against what OUT.gif shows, over the whole
        timeline: prints "EXACT PSNR" with EXACT the share of the time shown exactly (1.0:
        every page exact) and PSNR the mean over the timeline's pieces (100 when exact)

Pages are composed by the harness's reference decoder (gifref.py) where Pillow goes wrong
(disposal to background with local tables) or where exactness is judged, else by Pillow, and
laid on black where clear. The harness's folder is BENCH_HARNESS (default ../shared/bench).
"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
harness = os.path.join(here, "..", "..", "shared", "bench")
if not os.path.isdir(harness):
    harness = "/work/shared/bench"
sys.path.insert(0, os.environ.get("BENCH_HARNESS", harness))
import numpy as np  # noqa: E402
from PIL import Image, ImageSequence  # noqa: E402

import gifinfo  # noqa: E402
import gifref  # noqa: E402
import imgutil  # noqa: E402


def pages(path, reference=False):
    """The composed pages on black (float RGB) and their delays in hundredths."""
    with open(path, "rb") as f:
        data = f.read()
    info = gifinfo.walk(data)
    risky = any(d == 2 for d in info.get("disposals", [])) and any(info.get("local_tables", []))
    if reference or risky:
        _, frames, shown, _ = gifref.reference(path)
        delays = [fr["delay"] for fr in frames]
    else:
        shown, delays = [], []
        with Image.open(path) as im:
            for fr in ImageSequence.Iterator(im):
                shown.append(np.asarray(fr.convert("RGBA"), dtype=np.uint8).copy())
                delays.append(round(fr.info.get("duration", 0) / 10))
    return [imgutil.rgba_on_black(s) for s in shown], delays


def starts(delays):
    out, t = [], 0
    for d in delays:
        out.append(t)
        t += d
    return out, t


def shown_at(page_starts, t):
    """The page shown at time t (the last page starting at or before it)."""
    lo, hi = 0, len(page_starts) - 1
    while lo < hi:
        mid = (lo + hi + 1) // 2
        if page_starts[mid] <= t:
            lo = mid
        else:
            hi = mid - 1
    return lo


def clip(out, refdir, fps):
    shown, delays = pages(out)
    refs = [np.asarray(Image.open(p).convert("RGB"), dtype=np.float64)
            for p in imgutil.list_pictures(refdir)]
    page_starts, _ = starts(delays)
    ps, ss = [], []
    for k, ref in enumerate(refs):
        page = shown[shown_at(page_starts, k * 100.0 / fps)]
        ps.append(imgutil.psnr(page, ref))
        ss.append(imgutil.ssim(page, ref))
    print("%.3f %.4f" % (np.mean(ps), np.mean(ss)))


def chosen(edit, count):
    if edit == "same":
        return list(range(count))
    if edit == "reverse":
        return list(range(count - 1, -1, -1))
    kept = []
    for item in edit.split(":", 1)[1].split(","):
        first, _, last = item.partition("-")
        a = int(first)
        b = (count - 1 if last == "" else int(last)) if "-" in item else a
        kept += [i for i in range(a, b + 1) if i < count]
    return kept


def edit(out, source, what):
    src, src_delays = pages(source, reference=True)
    got, got_delays = pages(out, reference=True)
    order = chosen(what, len(src))
    want_starts, want_end = starts([src_delays[i] for i in order])
    got_starts, got_end = starts(got_delays)
    if len(got) == len(order):
        # Page for page where nothing was merged: pages of no delay count too.
        pieces = [(1, order[i], i) for i in range(len(order))]
    else:
        cuts = sorted(set(want_starts) | set(got_starts) | {want_end, got_end})
        pieces = [(b - a, order[shown_at(want_starts, a)], shown_at(got_starts, a))
                  for a, b in zip(cuts, cuts[1:]) if b > a]
    total = sum(p[0] for p in pieces) or 1
    exact, ps = 0, []
    for length, want, have in pieces:
        if src[want].shape != got[have].shape:
            ps.append(0.0)
            continue
        if np.array_equal(src[want], got[have]):
            exact += length
        ps.append(imgutil.psnr(got[have], src[want]))
    print("%.4f %.3f" % (exact / total, np.mean(ps) if ps else 0.0))


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "clip":
        clip(sys.argv[2], sys.argv[3], float(sys.argv[4]))
    elif len(sys.argv) == 5 and sys.argv[1] == "edit":
        edit(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
