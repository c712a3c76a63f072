#!/usr/bin/env python3
"""pixvane-thumbnailer against heif-thumbnailer (Debian's heif-thumbnailer package), the
way a file manager runs them: one process per photo and size, whole-process wall time and
peak memory, the two run in turn so a drifting machine weighs on both alike. Prints the
median of each and the smallest, median and largest of the pair-by-pair ratios, of wall
time and of processor time (user + system: on a loaded machine a process waits for a core,
and its wall time grows with the load, its processor time much less); asserts nothing.

  bench/thumbnail/thumbnail_bench.py [--runs N] [--sizes 256,1024] [--ours PATH] [PHOTO...]

Run from the project root; without photos it takes a set from ../shared/testdata/heic."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PHOTOS = [
    "immich/IMG_2682.heic",  # iPhone 7 grid, 320 x 240 thumbnail item
    "metadata-extractor/IMG_1034.heic",  # iPhone 8 grid, thumbnail item
    "libvips/heic-orientation-6.heic",  # turned by irot, thumbnail item
    "pillow_heif/cat.hif",  # camera, 4:2:2, thumbnail items of 320 and 1616
    "pillow_heif/xiaomi.heic",  # grid without a thumbnail item
    "libvips/oneplus-heic.heic",  # 12.6 MP grid without a thumbnail item
    "libheif/example.heic",  # 1280 x 854, thumbnail items
]


def run(command):
    """Wall seconds, processor seconds and peak resident KiB of one process."""
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, process.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sizes", default="256,1024")
    parser.add_argument("--ours", default="build/bin/pixvane-thumbnailer")
    parser.add_argument("photos", nargs="*")
    arguments = parser.parse_args()
    theirs = shutil.which("heif-thumbnailer")
    if theirs is None:
        sys.exit("heif-thumbnailer is missing: apt-get install heif-thumbnailer")
    photos = arguments.photos or [os.path.join("../shared/testdata/heic", p) for p in PHOTOS]
    sizes = [int(s) for s in arguments.sizes.split(",")]
    print(
        f"{'photo':40} {'size':>5} {'ours s':>7} {'theirs s':>8} {'ratio min/median/max':>20}"
        f" {'cpu ours':>8} {'cpu theirs':>10} {'cpu ratio':>20} {'ours MiB':>8} {'theirs MiB':>10}"
    )
    with tempfile.TemporaryDirectory() as folder:
        out_a, out_b = os.path.join(folder, "a.png"), os.path.join(folder, "b.png")
        for photo in photos:
            for size in sizes:
                a = [arguments.ours, "-s", str(size), photo, out_a]
                b = [theirs, "-s", str(size), photo, out_b]
                run(a), run(b)  # warm the file cache and the libraries
                walls_a, walls_b, peaks_a, peaks_b, ratios = [], [], [], [], []
                cpus_a, cpus_b, cpu_ratios = [], [], []
                for _ in range(arguments.runs):
                    wa, ca, pa, ra = run(a)
                    wb, cb, pb, rb = run(b)
                    if ra != 0 or rb != 0:
                        print(f"{photo}: exit {ra} (ours), {rb} (heif-thumbnailer)")
                    walls_a.append(wa), walls_b.append(wb), peaks_a.append(pa), peaks_b.append(pb)
                    ratios.append(wa / wb)
                    cpus_a.append(ca), cpus_b.append(cb), cpu_ratios.append(ca / cb if cb > 0 else float("nan"))
                name = os.path.relpath(photo, "../shared/testdata/heic") if not arguments.photos else photo
                print(
                    f"{name[-40:]:40} {size:5} {statistics.median(walls_a):7.3f} {statistics.median(walls_b):8.3f}"
                    f" {min(ratios):6.2f} {statistics.median(ratios):6.2f} {max(ratios):6.2f}"
                    f" {statistics.median(cpus_a):8.3f} {statistics.median(cpus_b):10.3f}"
                    f" {min(cpu_ratios):6.2f} {statistics.median(cpu_ratios):6.2f} {max(cpu_ratios):6.2f}"
                    f" {statistics.median(peaks_a) / 1024:8.1f}"
                    f" {statistics.median(peaks_b) / 1024:10.1f}"
                )


if __name__ == "__main__":
    main()
