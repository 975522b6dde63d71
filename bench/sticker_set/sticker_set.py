#!/usr/bin/env python3
"""gifloom-cli divide and info on small GIFs against gifsicle, in paired runs.

A sticker set of COUNT small animated GIFs (8 pages of 96x64, made by make_stickers.py) is
divided in one gifloom-cli run and by a shell loop of `gifsicle --explode`, the two in turns;
then one sticker is divided and described per run (`divide` against `--explode`, `info`
against `--info`), again in turns. Prints the medians and the ratios, with the load.

    GIFLOOM_CLI=build/bin/gifloom-cli bench/sticker_set/sticker_set.py [RUNS] [COUNT]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def timed(command, shell=False):
    start = time.perf_counter()
    subprocess.run(command, shell=shell, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def paired(runs, first, second):
    """Times first and second in turns, each starting half of the pairs."""
    a, b = [], []
    for i in range(runs):
        if i % 2 == 0:
            a.append(first())
            b.append(second())
        else:
            b.append(second())
            a.append(first())
    return statistics.median(a), statistics.median(b)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    cli = os.environ.get("GIFLOOM_CLI", "build/bin/gifloom-cli")
    gifsicle = shutil.which("gifsicle")
    if not gifsicle:
        sys.exit("gifsicle is missing: scripts/install-deps.sh --bench")
    work = tempfile.mkdtemp(prefix="sticker-set-")
    try:
        stickers = fresh(os.path.join(work, "stickers"))
        subprocess.run([sys.executable, os.path.join(HERE, "make_stickers.py"), str(count),
                        stickers], check=True)
        files = sorted(os.path.join(stickers, f) for f in os.listdir(stickers))
        out_a, out_b = os.path.join(work, "a"), os.path.join(work, "b")
        loop = ('for f in "$@"; do n=${f##*/}; "%s" --explode "$f" -o "%s/${n%%.gif}"; done'
                % (gifsicle, out_b))
        print(f"load before: {os.getloadavg()[0]:.1f}")
        batch = paired(runs,
                       lambda: fresh(out_a) and timed([cli, "divide", *files, "-o", out_a]),
                       lambda: fresh(out_b) and timed(["sh", "-c", loop, "sh", *files]))
        one = files[0]
        per_file_runs = runs * 10
        divide = paired(per_file_runs,
                        lambda: fresh(out_a) and timed([cli, "divide", one, "-o", out_a]),
                        lambda: fresh(out_b) and timed([gifsicle, "--explode", one, "-o",
                                                        os.path.join(out_b, "s")]))
        info = paired(per_file_runs, lambda: timed([cli, "info", one]),
                      lambda: timed([gifsicle, "--info", one]))
        print(f"load after: {os.getloadavg()[0]:.1f}")
        print("| case | gifloom-cli s (median) | gifsicle s (median) | ratio |")
        print("|---|---|---|---|")
        for name, (a, b) in [(f"divide {count} stickers in one run / shell loop ({runs} pairs)",
                              batch),
                             (f"divide one sticker ({per_file_runs} pairs)", divide),
                             (f"info one sticker ({per_file_runs} pairs)", info)]:
            print(f"| {name} | {a:.4f} | {b:.4f} | {a / b:.2f}x |")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
