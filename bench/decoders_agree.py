#!/usr/bin/env python3
"""Each page of a GIF as Chromium, ffmpeg and libvips compose it, against the reference decoder.

    decoders_agree.py [--no-chromium] GIF...

For each GIF prints one row: its pages, then for Chromium (WebCodecs ImageDecoder in
headless `chromium`, each frame drawn on a canvas and posted back as RGBA to a server of
this script's own on 127.0.0.1), ffmpeg (`-fps_mode passthrough` into RGBA) and libvips
(`vips rawsave FILE[n=-1]`): the pages composed exactly as the harness's reference decoder
(gifref.py) composes them, out of the pages given, and the largest difference of a channel
(clear pixels compare by alpha alone). A decoder may clear a page disposed to the background
to nothing or to the background colour (GIF89a's letter): a row names the second "(bg)".
Chromium's durations (as its ImageDecoder gives them) and ffmpeg's (ffprobe's packet
durations) are checked against the delays: ffmpeg's reader, and browsers as they play, show a
delay of at most 1 cs as 10 cs, so a row counts those apart ("n shown 10 cs").

The harness's folder is BENCH_HARNESS (default ../shared/bench); CHROMIUM, FFMPEG, VIPS and
FFPROBE name the programs (defaults chromium, ffmpeg, vips, ffprobe).
"""
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import urllib.parse

here = os.path.dirname(os.path.abspath(__file__))
harness = os.path.join(here, "..", "..", "shared", "bench")
if not os.path.isdir(harness):
    harness = "/work/shared/bench"
sys.path.insert(0, os.environ.get("BENCH_HARNESS", harness))
import numpy as np  # noqa: E402

import gifref  # noqa: E402

CHROMIUM_WAIT_S = 600  # for one GIF, its pages posted one by one
SHORT_DELAY_CS = 1  # Chromium shows a delay of at most this as DEFAULT_DELAY_CS
DEFAULT_DELAY_CS = 10


def normalised(rgba):
    """Clear pixels as all zeros: decoders give them different colours."""
    out = rgba.copy()
    out[rgba[..., 3] == 0] = 0
    return out


class Tally:
    """How the pages of one decoder compare with the reference's two ways of clearing."""

    def __init__(self, reference):
        self.reference = reference  # (transparent, background) composed pages
        self.pages = 0
        self.exact = 0
        self.max_diff = 0
        self.background = False  # a page matched only as cleared to the background colour
        self.first_wrong = None
        self.error = None

    def add(self, k, got):
        self.pages += 1
        if k >= len(self.reference[0]):
            self.max_diff = 255
            self.first_wrong = self.first_wrong or "page %d beyond the reference's" % k
            return
        got = normalised(got)
        best = None
        for way, wanted in enumerate((self.reference[0][k], self.reference[1][k])):
            if wanted.shape != got.shape:
                continue
            diff = np.abs(got.astype(np.int16) - normalised(wanted).astype(np.int16))
            worst = int(diff.max()) if diff.size else 0
            if best is None or worst < best[0]:
                best = (worst, way, diff)
            if worst == 0:
                break
        if best is None:
            self.max_diff = 255
            self.first_wrong = self.first_wrong or "page %d is %s" % (k, got.shape)
            return
        worst, way, diff = best
        self.max_diff = max(self.max_diff, worst)
        if worst == 0:
            self.exact += 1
            self.background |= way == 1
        elif self.first_wrong is None:
            y, x = np.argwhere(diff.max(axis=2) == worst)[0]
            want = normalised(self.reference[way][k])[y, x]
            self.first_wrong = "page %d at %d,%d: %s for %s" % (
                k, x, y, list(got[y, x]), list(want))

    def cell(self):
        if self.error:
            return "failed: " + self.error
        total = len(self.reference[0])
        if self.exact == total and self.pages == total:
            return "exact" + (" (bg)" if self.background else "")
        return "%d/%d exact, max %d" % (self.exact, total, self.max_diff) + (
            " (%d pages)" % self.pages if self.pages != total else "")


def chromium(path, tally, delays):
    """Chromium's pages into tally; its durations against delays: (as stated, shown 10 cs,
    other)."""
    work = tempfile.mkdtemp(prefix="decoders-agree-")
    durations = {}
    done = threading.Event()

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def reply(self, body=b"", kind="text/plain"):
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            if self.path == "/decoders_agree.html":
                with open(os.path.join(here, "decoders_agree.html"), "rb") as f:
                    self.reply(f.read(), "text/html")
            elif self.path == "/list":
                self.reply(json.dumps([os.path.basename(path)]).encode(), "application/json")
            elif self.path == "/gif/0":
                with open(path, "rb") as f:
                    self.reply(f.read(), "image/gif")
            else:
                self.send_error(404)

        def do_POST(self):
            url = urllib.parse.urlparse(self.path)
            query = urllib.parse.parse_qs(url.query)
            body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            parts = url.path.split("/")
            if parts[1] == "frame":
                k, w, h = int(parts[3]), int(query["w"][0]), int(query["h"][0])
                durations[k] = int(float(query["d"][0]))
                tally.add(k, np.frombuffer(body, dtype=np.uint8).reshape(h, w, 4))
            elif parts[1] == "error":
                tally.error = body.decode(errors="replace")
            elif parts[1] == "done":
                done.set()
            self.reply()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/decoders_agree.html" % server.server_address[1]
    browser = subprocess.Popen(
        [os.environ.get("CHROMIUM", "chromium"), "--headless=new", "--no-sandbox", "--disable-gpu",
         "--no-first-run", "--disable-extensions", "--user-data-dir=" + work, url],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not done.wait(CHROMIUM_WAIT_S):
            tally.error = tally.error or "no answer in %d s" % CHROMIUM_WAIT_S
    finally:
        browser.terminate()
        try:
            browser.wait(10)
        except subprocess.TimeoutExpired:
            browser.kill()
            browser.wait()
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    return durations_cell(delays, {k: d / 10000 for k, d in durations.items()})


def durations_cell(delays, shown):
    """The durations shown (hundredths, by page) against the delays."""
    stated = shown_default = other = 0
    for k, delay in enumerate(delays):
        got = shown.get(k)
        if got == delay:
            stated += 1
        elif delay <= SHORT_DELAY_CS and got == DEFAULT_DELAY_CS:
            shown_default += 1
        else:
            other += 1
    cell = "as stated" if stated == len(delays) else "%d as stated" % stated
    if shown_default:
        cell += ", %d shown %d cs" % (shown_default, DEFAULT_DELAY_CS)
    if other:
        cell += ", %d other" % other
    return cell


def ffmpeg_durations(path, delays):
    """How long ffmpeg's reader shows each page (ffprobe's packet durations, in hundredths)."""
    run = subprocess.run(
        [os.environ.get("FFPROBE", "ffprobe"), "-v", "error", "-show_entries", "packet=duration",
         "-of", "csv=p=0", path], capture_output=True, text=True)
    if run.returncode != 0:
        return "failed"
    shown = [int(line) for line in run.stdout.split() if line.strip().isdigit()]
    return durations_cell(delays, dict(enumerate(shown)))


def ffmpeg(path, tally, width, height):
    page_bytes = width * height * 4
    run = subprocess.Popen(
        [os.environ.get("FFMPEG", "ffmpeg"), "-v", "error", "-i", path, "-fps_mode", "passthrough",
         "-f", "rawvideo", "-pix_fmt", "rgba", "-"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    k = 0
    while True:
        data = run.stdout.read(page_bytes)
        if len(data) < page_bytes:
            break
        tally.add(k, np.frombuffer(data, dtype=np.uint8).reshape(height, width, 4))
        k += 1
    err = run.stderr.read().decode(errors="replace").strip()
    if run.wait() != 0:
        tally.error = err.splitlines()[-1] if err else "exit %d" % run.returncode


def libvips(path, tally, width, height):
    work = tempfile.mkdtemp(prefix="decoders-agree-")
    try:
        raw = os.path.join(work, "pages.raw")
        vips = os.environ.get("VIPS", "vips")
        made = subprocess.run([vips, "rawsave", path + "[n=-1]", raw], capture_output=True,
                              text=True)
        if made.returncode != 0:
            tally.error = (made.stderr.strip().splitlines() or ["exit %d" % made.returncode])[-1]
            return
        bands = int(subprocess.run([vips + "header", "-f", "bands", path + "[n=-1]"],
                                   capture_output=True, text=True, check=True).stdout)
        pixels = np.fromfile(raw, dtype=np.uint8)
        pages = pixels.reshape(-1, height, width, bands)
        for k, page in enumerate(pages):
            if bands == 3:
                page = np.dstack([page, np.full((height, width), 255, np.uint8)])
            tally.add(k, page)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main(argv):
    use_chromium = "--no-chromium" not in argv
    paths = [a for a in argv if a != "--no-chromium"]
    if not paths:
        print(__doc__, file=sys.stderr)
        return 2
    print("| GIF | pages | Chromium | Chromium's durations | ffmpeg | ffmpeg's durations | libvips |")
    print("|---|---|---|---|---|---|---|")
    wrong = []
    for path in paths:
        screen, frames, transparent, background = gifref.reference(path)
        reference = (transparent, background)
        delays = [fr["delay"] for fr in frames]
        cells = [os.path.basename(path), str(len(frames))]
        tallies = {}
        if use_chromium:
            tallies["Chromium"] = Tally(reference)
            durations = chromium(path, tallies["Chromium"], delays)
            cells += [tallies["Chromium"].cell(), durations]
        else:
            cells += ["", ""]
        tallies["ffmpeg"] = Tally(reference)
        ffmpeg(path, tallies["ffmpeg"], screen["width"], screen["height"])
        tallies["libvips"] = Tally(reference)
        libvips(path, tallies["libvips"], screen["width"], screen["height"])
        cells += [tallies["ffmpeg"].cell(), ffmpeg_durations(path, delays),
                  tallies["libvips"].cell()]
        print("| " + " | ".join(cells) + " |", flush=True)
        for name, tally in tallies.items():
            if tally.first_wrong:
                wrong.append("%s, %s: %s" % (os.path.basename(path), name, tally.first_wrong))
    for line in wrong:
        print("  first difference: " + line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
